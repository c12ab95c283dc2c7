// The image commands, filters, canvas turns, aspect crops and selection
// edits: the real bridge and executor against the simulator running the real
// plug-in, asserted on the simulated document afterwards.
#include "maccomputeruseservice.h"
#include "photoshopactioncatalogue.h"
#include "photoshopcommand.h"
#include "photoshopservice.h"
#include "simulatedphotoshop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <qcoro/qcorotask.h>

using C = PhotoshopCommandCase;
using P = PhotoshopCommand;

namespace {
// A 100 by 100 pixel layer at the document's top-left corner. The rotate and crop rows use it to
// track where layers move.
QJsonObject pixelLayer(const QString &name)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("kind"), QStringLiteral("pixel")},
            {QStringLiteral("bounds"), QJsonObject{{"left", 0}, {"top", 0}, {"right", 100}, {"bottom", 100}}}};
}

QJsonObject box(double left, double top, double right, double bottom)
{
    return {{QStringLiteral("left"), left}, {QStringLiteral("top"), top}, {QStringLiteral("right"), right},
            {QStringLiteral("bottom"), bottom}};
}

// The rectangle of a selection or bounds, without the extra keys a selection may carry.
QJsonObject boxOf(const QJsonObject &o)
{
    // A missing key reads as 0, so an absent selection compares as a box of zeros.
    return box(o.value("left").toDouble(), o.value("top").toDouble(), o.value("right").toDouble(),
               o.value("bottom").toDouble());
}
} // namespace

class TestPluginImageActions : public QObject
{
    Q_OBJECT

private:
    // One simulator and plug-in serve every test; init resets the document between them.
    SimulatedPhotoshop m_photoshop;
    // Members start in declaration order, so these references are bound only after m_photoshop
    // exists and must stay below it.
    PhotoshopService &m_bridge = m_photoshop.bridge();
    PsSimulator &m_sim = m_photoshop.simulator();

    // Blocks on the bridge's coroutine by running the event loop until it finishes.
    ComputerUseResult run(const PhotoshopCommand &command) { return QCoro::waitFor(m_bridge.execute(command)); }

    void addPixelLayer(const QString &name)
    {
        // The simulator's control reply carries an "ok" flag, and a false one fails the calling
        // test.
        QVERIFY(m_sim.control(QStringLiteral("addLayer"), {{QStringLiteral("layer"), pixelLayer(name)}})
                    .value(QStringLiteral("ok")).toBool());
    }

    void select(const QJsonObject &rect)
    {
        QVERIFY(m_sim.control(QStringLiteral("setSelection"), rect).value(QStringLiteral("ok")).toBool());
    }

    QJsonObject lastFilter()
    {
        // Filters accumulate on the active layer in the order they were applied, so the last entry
        // is the newest.
        const QJsonArray filters = m_sim.activeLayer().value(QStringLiteral("filters")).toArray();
        // With no filters an empty object is returned, and every key looked up in it is absent.
        return filters.isEmpty() ? QJsonObject() : filters.last().toObject();
    }

    QString lastHistory()
    {
        const QStringList names = m_sim.historyNames();
        // Empty when there is no history; otherwise the name of the most recent state.
        return names.isEmpty() ? QString() : names.last();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Started once for the whole suite.
        QVERIFY2(m_photoshop.start(), qPrintable(m_photoshop.errorString()));
    }

    void init()
    {
        // Every test starts from the simulator's default document.
        QVERIFY(m_sim.control(QStringLiteral("reset")).value(QStringLiteral("ok")).toBool());
        // If the plug-in is not connected, for instance while reconnecting, this waits for it so
        // the next send does not fail.
        if (!m_bridge.isPluginConnected())
            QVERIFY(m_sim.waitForConnected(m_bridge));
    }

    void cleanupTestCase()
    {
        m_photoshop.stop();
    }

    // Each adjustment and filter lands on the active pixel layer as one
    // history state with its values.
    void pixelCommands_data()
    {
        // Each row gives the command, the summary it must produce, the new history state's name
        // and the filter keys to check.
        QTest::addColumn<PhotoshopCommand>("command");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QJsonObject>("filter"); // the keys the layer's last filter must have
        QTest::newRow("invert") << P(C::invertColors) << "Photoshop: Inverted the colors of the active layer" << "Invert"
                                << QJsonObject{{"name", "invert"}};
        QTest::newRow("desaturate") << P(C::desaturate) << "Photoshop: Desaturated the active layer" << "Desaturate"
                                    << QJsonObject{{"name", "desaturate"}};
        QTest::newRow("auto tone") << P(C::autoTone) << "Photoshop: Applied Auto Tone" << "Auto Tone"
                                   << QJsonObject{{"name", "autoTone"}};
        QTest::newRow("auto contrast") << P(C::autoContrast) << "Photoshop: Applied Auto Contrast" << "Auto Contrast"
                                       << QJsonObject{{"name", "autoContrast"}};
        QTest::newRow("auto color") << P(C::autoColor) << "Photoshop: Applied Auto Color" << "Auto Color"
                                    << QJsonObject{{"name", "autoColor"}};
        // The noise amount keeps its fraction, 12.5, and the distribution is Gaussian.
        QTest::newRow("noise") << P::addNoise(12.5) << "Photoshop: Added 12.5% noise" << "Add Noise"
                               << QJsonObject{{"name", "addNoise"}, {"amount", 12.5}, {"distribution", "gaussianDistribution"}};
        // motionBlur takes the distance first and the angle second: 30 px at 45 degrees. In the
        // next row, 225 becomes 225 - 360 = -135, and only the name and angle are checked.
        QTest::newRow("motion blur") << P::motionBlur(30, 45) << "Photoshop: Applied Motion Blur (30px at 45 degrees)"
                                     << "Motion Blur" << QJsonObject{{"name", "motionBlur"}, {"angle", 45}, {"distance", 30}};
        // A streak at 225 degrees is the streak at 45 pointing the other way: the same blur.
        QTest::newRow("motion blur opposite way") << P::motionBlur(30, 225)
                                                  << "Photoshop: Applied Motion Blur (30px at -135 degrees)" << "Motion Blur"
                                                  << QJsonObject{{"name", "motionBlur"}, {"angle", -135}};
    }
    void pixelCommands()
    {
        QFETCH(PhotoshopCommand, command);
        QFETCH(QString, summary);
        QFETCH(QString, history);
        QFETCH(QJsonObject, filter);
        addPixelLayer(QStringLiteral("Photo"));
        // Counted before the command, so exactly one new state is required whatever addPixelLayer
        // left behind.
        const int states = m_sim.historyNames().size();
        const ComputerUseResult result = run(command);
        QCOMPARE(result.summary, summary);
        // Comparing as strings makes a mismatch print readable status names.
        QCOMPARE(toString(result.status), toString(OutcomeStatus::ok));
        QCOMPARE(m_sim.historyNames().size(), states + 1);
        QCOMPARE(lastHistory(), history);
        const QJsonObject applied = lastFilter();
        // Only the keys listed in the row are checked; the applied filter may carry more. A
        // mismatch prints the whole filter.
        for (auto it = filter.begin(); it != filter.end(); ++it)
            QVERIFY2(applied.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" in ") + QString::fromUtf8(QJsonDocument(applied).toJson())));
    }

    // Pixel adjustments on a type layer fail as Photoshop fails, and say so;
    // nothing changes.
    void pixelCommandsOnTypeFail()
    {
        // Starts from the pixel layer and turns it into a type layer with text contents.
        QJsonObject text = pixelLayer(QStringLiteral("Title"));
        text.insert(QStringLiteral("kind"), QStringLiteral("text"));
        text.insert(QStringLiteral("text"), QJsonObject{{"contents", "Title"}, {"size", 24}, {"color", QJsonObject{{"red", 0}, {"green", 0}, {"blue", 0}}}});
        QVERIFY(m_sim.control(QStringLiteral("addLayer"), {{QStringLiteral("layer"), text}}).value("ok").toBool());
        const QStringList before = m_sim.historyNames();
        // A colour adjustment, an auto adjustment and a filter: each must be refused on a type
        // layer.
        for (const PhotoshopCommand &c : {P(C::invertColors), P(C::autoColor), P::addNoise(5)}) {
            const ComputerUseResult result = run(c);
            QCOMPARE(toString(result.status), toString(OutcomeStatus::failed));
            // The refusal must tell the user that the layer needs rasterizing.
            QVERIFY2(result.summary.contains(QStringLiteral("rasterized")), qPrintable(result.summary));
        }
        // None of the three added a history state.
        QCOMPARE(m_sim.historyNames(), before);
        QVERIFY(m_sim.activeLayer().value("filters").toArray().isEmpty());
    }

    // The canvas turns with its layers; the default document is 1200 x 1600
    // and a test layer sits at its top-left corner, 100 px square.
    void rotateCanvas_data()
    {
        // Each row gives the angle, the summary, the new document size and where the 100 px corner
        // layer must end up.
        QTest::addColumn<double>("degrees");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QJsonObject>("layerBounds");
        // A clockwise quarter turn of 1200 x 1600 gives 1600 x 1200. The top-left layer moves to
        // the top-right, with its left at 1600 - 100 = 1500.
        QTest::newRow("quarter clockwise") << 90.0 << "Photoshop: Rotated the canvas 90 degrees clockwise" << 1600 << 1200
                                           << box(1500, 0, 1600, 100);
        // Turned counterclockwise, the layer goes to the bottom-left, with its top at 1200 - 100 =
        // 1100.
        QTest::newRow("quarter counterclockwise") << -90.0 << "Photoshop: Rotated the canvas 90 degrees counterclockwise"
                                                  << 1600 << 1200 << box(0, 1100, 100, 1200);
        // A half turn keeps the size and moves the layer to the far corner: 1200 - 100 = 1100
        // across and 1600 - 100 = 1500 down.
        QTest::newRow("half turn") << 180.0 << "Photoshop: Rotated the canvas 180 degrees clockwise" << 1200 << 1600
                                   << box(1100, 1500, 1200, 1600);
        // 270 degrees is reported and applied as 90 counterclockwise, so the result matches the
        // second row.
        QTest::newRow("three quarters is a quarter back") << 270.0 << "Photoshop: Rotated the canvas 90 degrees counterclockwise"
                                                          << 1600 << 1200 << box(0, 1100, 100, 1200);
        // 450 - 360 = 90, so the result matches the first row.
        QTest::newRow("whole turns dropped") << 450.0 << "Photoshop: Rotated the canvas 90 degrees clockwise" << 1600
                                             << 1200 << box(1500, 0, 1600, 100);
    }
    void rotateCanvas()
    {
        QFETCH(double, degrees);
        QFETCH(QString, summary);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QJsonObject, layerBounds);
        addPixelLayer(QStringLiteral("Corner"));
        QCOMPARE(run(P::rotateCanvas(degrees)).summary, summary);
        const QJsonObject doc = m_sim.activeDocument();
        QCOMPARE(doc.value("width").toInt(), width);
        QCOMPARE(doc.value("height").toInt(), height);
        // boxOf drops any extra bound keys before the comparison.
        QCOMPARE(boxOf(m_sim.layerNamed(QStringLiteral("Corner")).value("bounds").toObject()), layerBounds);
        QCOMPARE(lastHistory(), QStringLiteral("Rotate Canvas"));
    }

    // Any angle: the canvas grows to hold the turned image.
    void rotateCanvasAnyAngle()
    {
        QCOMPARE(run(P::rotateCanvas(30)).summary, QStringLiteral("Photoshop: Rotated the canvas 30 degrees clockwise"));
        const QJsonObject doc = m_sim.activeDocument();
        // 1200 cos 30 + 1600 sin 30 and 1200 sin 30 + 1600 cos 30.
        QCOMPARE(doc.value("width").toInt(), 1839);
        // The values are rounded: 1039.2 + 800 = 1839.2 gives 1839, and 600 + 1385.6 = 1985.6
        // gives 1986.
        QCOMPARE(doc.value("height").toInt(), 1986);
        // A whole turn asks nothing of Photoshop.
        const QStringList before = m_sim.historyNames();
        // 360 degrees is answered without sending anything, so the history stays the same.
        QCOMPARE(run(P::rotateCanvas(360)).summary, QStringLiteral("Photoshop: A whole turn leaves the canvas as it is"));
        QCOMPARE(m_sim.historyNames(), before);
    }

    // The largest rectangle of the ratio, centred; layers keep their place on the image.
    void cropToAspectRatio_data()
    {
        // Each row gives the ratio, the summary, the new size and the corner layer's new top on
        // the 1200 x 1600 canvas.
        QTest::addColumn<double>("ratioWidth");
        QTest::addColumn<double>("ratioHeight");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("layerTop"); // the test layer was at the top, 0
        // A square keeps the full 1200 width and cuts (1600 - 1200) / 2 = 200 from the top, so the
        // layer's top moves to -200.
        QTest::newRow("square") << 1.0 << 1.0 << "Photoshop: Cropped the canvas to 1:1 (1200x1200px, centred)" << 1200 << 1200 << -200.0;
        // 1200 / 16 x 9 = 675 high, which cuts (1600 - 675) / 2 = 462.5 from the top. The layer's
        // top is expected at -462.
        QTest::newRow("wide") << 16.0 << 9.0 << "Photoshop: Cropped the canvas to 16:9 (1200x675px, centred)" << 1200 << 675 << -462.0;
        // 1200 / 4 x 5 = 1500 high, which cuts 50 from the top.
        QTest::newRow("portrait") << 4.0 << 5.0 << "Photoshop: Cropped the canvas to 4:5 (1200x1500px, centred)" << 1200 << 1500 << -50.0;
        // A ratio taller than the canvas keeps the full height instead: 1600 / 2 = 800 wide,
        // trimmed at the sides, so the top stays 0.
        QTest::newRow("taller than the canvas") << 1.0 << 2.0 << "Photoshop: Cropped the canvas to 1:2 (800x1600px, centred)" << 800 << 1600 << 0.0;
    }
    void cropToAspectRatio()
    {
        QFETCH(double, ratioWidth);
        QFETCH(double, ratioHeight);
        QFETCH(QString, summary);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, layerTop);
        addPixelLayer(QStringLiteral("Mark"));
        QCOMPARE(run(P::cropToAspectRatio(ratioWidth, ratioHeight)).summary, summary);
        const QJsonObject doc = m_sim.activeDocument();
        QCOMPARE(doc.value("width").toInt(), width);
        QCOMPARE(doc.value("height").toInt(), height);
        // Only the top is checked, because the vertical shift is what these rows vary.
        QCOMPARE(m_sim.layerNamed(QStringLiteral("Mark")).value("bounds").toObject().value("top").toDouble(), layerTop);
        QCOMPARE(lastHistory(), QStringLiteral("Crop to Aspect Ratio"));
    }

    // 1200 x 1600 reduces to 3:4, so the request changes nothing and still counts as a success.
    void cropToTheRatioItHasChangesNothing()
    {
        const QStringList before = m_sim.historyNames();
        const ComputerUseResult result = run(P::cropToAspectRatio(3, 4));
        QCOMPARE(result.summary, QStringLiteral("Photoshop: The canvas already is 3:4; nothing cropped"));
        QCOMPARE(toString(result.status), toString(OutcomeStatus::ok));
        QCOMPARE(m_sim.historyNames(), before);
    }

    void selectionEdges_data()
    {
        QTest::addColumn<PhotoshopCommand>("command");
        QTest::addColumn<QJsonObject>("before");
        QTest::addColumn<QJsonObject>("after");
        QTest::addColumn<QString>("summary");
        // Each side moves out by 10: 100 - 10 = 90 and 300 + 10 = 310.
        QTest::newRow("expand") << P::expandSelection(10) << box(100, 100, 300, 300) << box(90, 90, 310, 310)
                                << "Photoshop: Expanded the selection by 10px";
        // Growing (0, 50, 300, 300) by 100 would put the left at -100 and the top at -50. Both are
        // held at the canvas edge, 0.
        QTest::newRow("expand stops at the canvas") << P::expandSelection(100) << box(0, 50, 300, 300) << box(0, 0, 400, 400)
                                                    << "Photoshop: Expanded the selection by 100px";
        // Each side moves in by 20, giving 120 and 280.
        QTest::newRow("contract") << P::contractSelection(20) << box(100, 100, 300, 300) << box(120, 120, 280, 280)
                                  << "Photoshop: Contracted the selection by 20px";
        // Feathering leaves the rectangle where it is and records the radius instead.
        QTest::newRow("feather keeps the edge") << P::featherSelection(4) << box(100, 100, 300, 300) << box(100, 100, 300, 300)
                                                << "Photoshop: Feathered the selection by 4px";
    }
    void selectionEdges()
    {
        QFETCH(PhotoshopCommand, command);
        QFETCH(QJsonObject, before);
        QFETCH(QJsonObject, after);
        QFETCH(QString, summary);
        select(before);
        QCOMPARE(run(command).summary, summary);
        const QJsonObject selection = m_sim.activeDocument().value("selection").toObject();
        QCOMPARE(boxOf(selection), after);
        // The 4.0 matches the radius in the only feather row.
        if (command.kind == C::featherSelection)
            QCOMPARE(selection.value("feather").toDouble(), 4.0);
    }

    // Without a selection the bridge asks for one before sending anything.
    void selectionCommandsNeedASelection()
    {
        const QStringList before = m_sim.historyNames();
        // Three edge commands and Clear, each of which needs a selection.
        for (const PhotoshopCommand &c : {P::featherSelection(2), P::expandSelection(2), P::contractSelection(2), P(C::clearSelectedPixels)}) {
            const ComputerUseResult result = run(c);
            QCOMPARE(result.summary, QStringLiteral("Photoshop: ") + PhotoshopTexts::noSelection);
            // Any status other than ok is accepted here.
            QVERIFY(result.status != OutcomeStatus::ok);
        }
        // Nothing reached Photoshop, so the history is unchanged.
        QCOMPARE(m_sim.historyNames(), before);
    }

    // Edit > Clear: transparent on a layer, the background colour on the Background.
    void clearSelectedPixels()
    {
        addPixelLayer(QStringLiteral("Paint"));
        select(box(10, 10, 60, 60));
        QCOMPARE(run(P(C::clearSelectedPixels)).summary, QStringLiteral("Photoshop: Cleared the selected pixels"));
        // The clear is recorded as a filter over the selected rectangle.
        QCOMPARE(lastFilter().value("name").toString(), QStringLiteral("clear"));
        QCOMPARE(boxOf(lastFilter().value("bounds").toObject()), box(10, 10, 60, 60));
        // An ordinary layer gets no fill key: its cleared pixels become transparent.
        QVERIFY(!lastFilter().contains("fill"));
        QCOMPARE(lastHistory(), QStringLiteral("Clear"));

        // The same selection is still active when the Background becomes the target.
        QVERIFY(m_sim.control(QStringLiteral("setActiveLayer"), {{QStringLiteral("name"), QStringLiteral("Background")}}).value("ok").toBool());
        QCOMPARE(run(P(C::clearSelectedPixels)).summary, QStringLiteral("Photoshop: Cleared the selected pixels"));
        // On the Background the cleared area is filled with white instead.
        QCOMPARE(lastFilter().value("fill").toObject(), (QJsonObject{{"red", 255}, {"green", 255}, {"blue", 255}}));
    }

    // The tool's new actions through the executor, as the voice session and
    // the text assistant send them: each runs and changes the document.
    void toolActionsThroughTheExecutor_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value"); // NaN: absent
        QTest::addColumn<QString>("history");
        const double none = qQNaN();
        QTest::newRow("invert") << "ps_invert" << QString() << none << "Invert";
        QTest::newRow("desaturate") << "ps_desaturate" << QString() << none << "Desaturate";
        QTest::newRow("auto tone") << "ps_auto_tone" << QString() << none << "Auto Tone";
        QTest::newRow("auto contrast") << "ps_auto_contrast" << QString() << none << "Auto Contrast";
        QTest::newRow("auto color") << "ps_auto_color" << QString() << none << "Auto Color";
        QTest::newRow("noise") << "ps_add_noise" << QString() << 8.0 << "Add Noise";
        // The motion blur gets its distance as the value and its angle as text.
        QTest::newRow("motion blur") << "ps_motion_blur" << QStringLiteral("45 degrees") << 25.0 << "Motion Blur";
        // The direction comes as text and the angle as the value. The width check below confirms a
        // quarter turn.
        QTest::newRow("rotate canvas left") << "ps_rotate_canvas" << QStringLiteral("left") << 90.0 << "Rotate Canvas";
        // The ratio is named in words, with no value.
        QTest::newRow("crop square") << "ps_crop_to_aspect_ratio" << QStringLiteral("square") << none << "Crop to Aspect Ratio";
        QTest::newRow("feather") << "ps_feather_selection" << QString() << 3.0 << "Feather Selection";
        QTest::newRow("expand") << "ps_expand_selection" << QString() << 3.0 << "Expand Selection";
        QTest::newRow("contract") << "ps_contract_selection" << QString() << 3.0 << "Contract Selection";
        QTest::newRow("clear") << "ps_clear_selected_pixels" << QString() << none << "Clear";
    }
    void toolActionsThroughTheExecutor()
    {
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(QString, history);
        // The action must appear in the tool's own action list, so a renamed or removed name fails
        // here rather than as an unknown action.
        QVERIFY2(photoshopToolActionNames().contains(action), qPrintable(action));
        addPixelLayer(QStringLiteral("Photo"));
        // A layer and a selection are both present, so pixel actions and selection actions each
        // have something to work on.
        select(box(100, 100, 300, 300));
        ComputerUseActionArguments args;
        args.action = action;
        // Text and value are set only when the row gives them, so absent fields stay unset.
        if (!text.isEmpty())
            args.text = text;
        if (!qIsNaN(value))
            args.value = value;
        const MacComputerUseService executor(&m_bridge);
        const ComputerUseResult result = QCoro::waitFor(executor.executeAction(args));
        QVERIFY2(result.status == OutcomeStatus::ok, qPrintable(result.summary));
        QCOMPARE(lastHistory(), history);
        // Only the rotate row changes the size: a quarter turn makes the 1200-wide canvas 1600
        // wide.
        if (action == u"ps_rotate_canvas")
            QCOMPARE(m_sim.activeDocument().value("width").toInt(), 1600);
    }
};

// Runs without a GUI application object, unlike the other two suites.
QTEST_GUILESS_MAIN(TestPluginImageActions)
#include "tst_pluginimageactions.moc"
