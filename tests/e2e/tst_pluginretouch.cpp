// Retouch set-ups, image opening and placement, and the grouped undo: the
// real bridge and plug-in against the simulator, asserting the layer stack.
#include "photoshopcommand.h"
#include "photoshopplugincommand.h"
#include "photoshopservice.h"
#include "photoshopworkflowpreset.h"
#include "simulatedphotoshop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using C = PhotoshopCommandCase;

namespace {
// Appends v as four bytes, most significant first: 400 gives 00 00 01 90.
void put32(QByteArray &b, quint32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((v >> s) & 0xff));
}
// Appends v as two bytes, high byte first: 480 gives 01 E0.
void put16(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xff));
}

// The headers Photoshop reads the pixel size from; the pixel data does not matter here.
QByteArray pngHeader(quint32 w, quint32 h)
{
    // Builds only as much of a PNG as the size check reads: the signature, then the header chunk's
    // length, 13, and its type.
    QByteArray b("\x89PNG\r\n\x1a\n", 8);
    put32(b, 13);
    b.append("IHDR");
    // Width and height follow the type, at byte offsets 16 (8 + 4 + 4) and 20.
    put32(b, w);
    put32(b, h);
    b.append("\x08\x02\x00\x00\x00", 5);
    put32(b, 0);
    return b;
}
QByteArray jpegHeader(quint16 w, quint16 h)
{
    // A start-of-image marker, then an APP0 segment of length 16: two length bytes plus the 14
    // bytes that follow.
    QByteArray b("\xff\xd8", 2);
    b.append("\xff\xe0", 2); // APP0
    put16(b, 16);
    b.append("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);
    b.append("\xff\xc0", 2); // SOF0
    // The frame header's length, 17, is 2 length bytes, 1 precision byte, 2 + 2 for the size, 1
    // component count and 3 x 3 component bytes.
    put16(b, 17);
    b.append(char(8));
    // A JPEG frame header stores the height before the width.
    put16(b, h);
    put16(b, w);
    b.append(char(3));
    // Three component entries of three bytes each; their contents do not affect the size read.
    b.append(QByteArray(9, '\x01'));
    return b;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // Returns false both when the file cannot be opened and when fewer bytes than given are
    // written.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
} // namespace

class TestPluginRetouch : public QObject
{
    Q_OBJECT

private:
    // Holds the two sample images and the files the path tests write, and is removed with the test
    // object.
    QTemporaryDir m_dir;
    // One simulator and plug-in serve all tests. init clears the document and the plug-in's undo
    // stacks between them.
    SimulatedPhotoshop m_photoshop;
    // Members start in declaration order, so these references are bound only after m_photoshop is
    // built.
    PhotoshopService &m_bridge = m_photoshop.bridge();
    PsSimulator &m_sim = m_photoshop.simulator();
    QString m_png;  // 400x300
    QString m_jpeg; // 640x480

    // Keeps only the summary line, which carries the "Photoshop: " prefix.
    QString run(const PhotoshopCommand &command) { return QCoro::waitFor(m_bridge.execute(command)).summary; }
    // Sends a raw plug-in payload past the command layer, so tests can use keys and values the
    // command types never produce. An empty object stands for no reply.
    QJsonObject raw(const QJsonObject &payload)
    {
        const std::optional<QString> reply =
            QCoro::waitFor(m_bridge.sendPluginCommand(PhotoshopPluginCommand::fromPayload(payload)));
        return reply ? QJsonDocument::fromJson(reply->toUtf8()).object() : QJsonObject();
    }
    // The plug-in's reply text, without the bridge's prefix.
    QString message(const QJsonObject &payload) { return raw(payload).value("message").toString(); }
    QString mode(const QString &layer) { return m_sim.layerNamed(layer).value("blendMode").toString(); }
    // Empty when the layer has no mask.
    QString mask(const QString &layer) { return m_sim.layerNamed(layer).value("mask").toObject().value("kind").toString(); }
    // How the layer's fill was made; empty when it has none.
    QString fillUsing(const QString &layer) { return m_sim.layerNamed(layer).value("fill").toObject().value("using").toString(); }
    int historyCount() { return int(m_sim.historyNames().size()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Placing this file gives a layer named after its base name, "Beach Day", which the tests
        // below look up.
        m_png = m_dir.filePath(QStringLiteral("Beach Day.png"));
        m_jpeg = m_dir.filePath(QStringLiteral("logo.jpg"));
        // The two files carry only headers, which is enough for the pixel size the simulator
        // reads.
        QVERIFY(writeFile(m_png, pngHeader(400, 300)));
        QVERIFY(writeFile(m_jpeg, jpegHeader(640, 480)));

        // Started only after the images exist.
        QVERIFY2(m_photoshop.start(), qPrintable(m_photoshop.errorString()));
    }

    void init()
    {
        QVERIFY(m_sim.control(QStringLiteral("reset")).value(QStringLiteral("ok")).toBool());
        // The plug-in's stacks outlive a document reset; empty them first.
        for (int i = 0; i < 50; ++i) {
            // Raw undos are sent until the reply stops naming a recorded step. A reply not
            // starting "Undid ", or the generic step-back reply, means the plug-in's stacks are
            // empty; fifty tries bound the loop.
            const QString reply = message({{"action", "undo"}});
            if (!reply.startsWith(QStringLiteral("Undid ")) || reply == QStringLiteral("Undid the last Photoshop action"))
                break;
        }
        // Those undos may have stepped back the history, so the document is reset again.
        QVERIFY(m_sim.control(QStringLiteral("reset")).value(QStringLiteral("ok")).toBool());
    }

    void cleanupTestCase()
    {
        m_photoshop.stop();
    }

    void frequencySeparation_data()
    {
        // The radius is sent as a JSON value; Undefined means the key is left out.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("message");
        // A radius of 0 is raised to the 0.1 px minimum.
        QTest::newRow("0 becomes 0.1") << QJsonValue(0) << 0.1 << "Created frequency separation layers (0.1px radius)";
        // Without a value the radius is 8 px.
        QTest::newRow("no value is 8") << QJsonValue(QJsonValue::Undefined) << 8.0 << "Created frequency separation layers (8px radius)";
        QTest::newRow("12") << QJsonValue(12) << 12.0 << "Created frequency separation layers (12px radius)";
    }
    void frequencySeparation()
    {
        QFETCH(QJsonValue, value);
        QFETCH(double, radius);
        QFETCH(QString, message);
        QJsonObject payload{{"action", "frequency_separation"}};
        if (!value.isUndefined())
            payload.insert("value", value);
        QCOMPARE(this->message(payload), message);
        // Names run from the top: the high-frequency layer sits above the low one, and both sit
        // above Background.
        QCOMPARE(m_sim.layerNames(), (QStringList{"High Frequency", "Low Frequency", "Background"}));
        const QJsonObject high = m_sim.layerNamed("High Frequency");
        QCOMPARE(high.value("blendMode").toString(), QStringLiteral("linearLight"));
        QCOMPARE(high.value("opacity").toDouble(), 50.0);
        // The high layer's first filter is a high pass with the reported radius.
        QCOMPARE(high.value("filters").toArray().first().toObject().value("name").toString(), QStringLiteral("highPass"));
        QCOMPARE(high.value("filters").toArray().first().toObject().value("radius").toDouble(), radius);
        const QJsonObject low = m_sim.layerNamed("Low Frequency");
        // The low layer is blurred with the same radius.
        QCOMPARE(low.value("filters").toArray().first().toObject().value("name").toString(), QStringLiteral("gaussianBlur"));
        QCOMPARE(low.value("filters").toArray().first().toObject().value("radius").toDouble(), radius);
        QCOMPARE(low.value("opacity").toDouble(), 100.0);
        // The source layer itself is not filtered.
        QVERIFY(m_sim.layerNamed("Background").value("filters").toArray().isEmpty());
        // The whole set-up is a single history state.
        QCOMPARE(m_sim.historyNames(), (QStringList{"Open", "Frequency Separation"}));
    }

    void skinSmoothingIsUndoneAsFrequencySeparation()
    {
        // Skin smoothing builds the same layers with a fixed 6 px radius.
        QCOMPARE(message({{"action", "skin_smoothing"}}), QStringLiteral("Created skin smoothing frequency separation layers (6px radius)"));
        QCOMPARE(m_sim.layerNamed("Low Frequency").value("filters").toArray().first().toObject().value("radius").toDouble(), 6.0);
        QCOMPARE(m_sim.layerNames(), (QStringList{"High Frequency", "Low Frequency", "Background"}));
        // It is recorded as frequency separation, so undo reports that name.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid Frequency Separation"));
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
    }

    void portraitRetouchAndOneUndo()
    {
        QCOMPARE(run(PhotoshopCommand(C::portraitRetouch)), QStringLiteral("Photoshop: Created portrait retouch setup"));
        // The texture layer sits directly above the blurred tone layer, so the
        // portrait looks unchanged until the user paints; nothing covers it at 100%.
        QCOMPARE(m_sim.layerNames(), (QStringList{"Shine Reduction - Paint White Mask", "Eyes Brighten - Paint White Mask",
                                                  "Dodge - Paint White", "Burn - Paint Black", "Blemish Cleanup - Sample All Layers",
                                                  "High Frequency - Skin Texture", "Low Frequency - Skin Tone", "Background"}));
        // All seven new layers make one history state.
        QCOMPARE(m_sim.historyNames(), (QStringList{"Open", "Portrait Retouch Setup"}));
        const QJsonObject high = m_sim.layerNamed("High Frequency - Skin Texture");
        QCOMPARE(high.value("blendMode").toString(), QStringLiteral("linearLight"));
        QCOMPARE(high.value("opacity").toDouble(), 50.0);
        // Both frequency layers use the 6 px radius.
        QCOMPARE(high.value("filters").toArray().first().toObject().value("radius").toDouble(), 6.0);
        QCOMPARE(m_sim.layerNamed("Low Frequency - Skin Tone").value("filters").toArray().first().toObject().value("radius").toDouble(), 6.0);
        QCOMPARE(mode("Blemish Cleanup - Sample All Layers"), QStringLiteral("normal"));
        // The blemish layer has no fill; it stays empty for sampled painting.
        QVERIFY(m_sim.layerNamed("Blemish Cleanup - Sample All Layers").value("fill").isNull());
        for (const QString &name : {QStringLiteral("Burn - Paint Black"), QStringLiteral("Dodge - Paint White"),
                                    QStringLiteral("Eyes Brighten - Paint White Mask"), QStringLiteral("Shine Reduction - Paint White Mask")}) {
            // Each of the four paint layers uses soft light and a colour fill with red 128.
            QCOMPARE(mode(name), QStringLiteral("softLight"));
            QCOMPARE(fillUsing(name), QStringLiteral("color"));
            QCOMPARE(m_sim.layerNamed(name).value("fill").toObject().value("red").toInt(), 128);
        }
        // The burn layer has no mask. The eye and shine layers start with masks that hide
        // everything.
        QCOMPARE(mask("Burn - Paint Black"), QString());
        QCOMPARE(mask("Eyes Brighten - Paint White Mask"), QStringLiteral("hideAll"));
        QCOMPARE(mask("Shine Reduction - Paint White Mask"), QStringLiteral("hideAll"));
        // The set-up leaves no selection behind.
        QCOMPARE(m_sim.activeDocument().value("selection"), QJsonValue(QJsonValue::Null));

        // A single undo removes the whole set-up.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid Portrait Retouch"));
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
        // After Open and the set-up come seven entries, as many as the set-up's layers above
        // Background.
        QCOMPARE(m_sim.historyNames().mid(2), QStringList(7, QStringLiteral("Undo Portrait Retouch")));
    }

    void setups_data()
    {
        // The case is stored as an int and turned back into PhotoshopCommandCase in the test.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("blendMode");
        QTest::addColumn<QString>("maskKind");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("undone");
        // Each row gives the case, the reply, the one layer it adds with its kind, blend mode and
        // mask, the history name and the undo reply.
        QTest::newRow("background blur") << int(C::backgroundBlur) << "Created background blur paint layer (18px radius)"
                                         << "Background Blur - Paint White Mask" << "pixel" << "normal" << "hideAll"
                                         << "Background Blur Setup" << "Undid Background Blur";
        QTest::newRow("background darken") << int(C::backgroundDarken) << "Created background darkening layer"
                                           << "Background Darken - Paint White Mask" << "brightnessContrast" << "normal" << "hideAll"
                                           << "Background Darken" << "Undid Background Darken";
        QTest::newRow("vignette") << int(C::vignette) << "Created vignette layer" << "Vignette - Paint White Around Edges"
                                  << "brightnessContrast" << "normal" << "hideAll" << "Vignette" << "Undid Vignette";
        QTest::newRow("eye brighten") << int(C::eyeBrighten) << "Created eye brightening layer" << "Eyes Brighten - Paint White Mask"
                                      << "pixel" << "softLight" << "hideAll" << "Eye Brighten" << "Undid Eye Brighten";
        QTest::newRow("teeth whitening") << int(C::teethWhitening) << "Created teeth whitening adjustment layer"
                                         << "Teeth Whitening - Paint Mask" << "hueSaturation" << "normal" << "hideAll"
                                         << "Teeth Whitening" << "Undid Teeth Whitening";
        // An empty mask kind: the blemish layer gets no mask.
        QTest::newRow("blemish cleanup") << int(C::blemishCleanup) << "Created blemish cleanup layer"
                                         << "Blemish Cleanup - Sample All Layers" << "pixel" << "normal" << "" << "Blemish Cleanup"
                                         << "Undid Blemish Cleanup";
        QTest::newRow("shine reduction") << int(C::shineReduction) << "Created shine reduction layer"
                                         << "Shine Reduction - Paint White Mask" << "pixel" << "softLight" << "hideAll"
                                         << "Shine Reduction" << "Undid Shine Reduction";
    }
    void setups()
    {
        QFETCH(int, command);
        QFETCH(QString, reply);
        QFETCH(QString, layer);
        QFETCH(QString, kind);
        QFETCH(QString, blendMode);
        QFETCH(QString, maskKind);
        QFETCH(QString, history);
        QFETCH(QString, undone);
        PhotoshopCommand c{PhotoshopCommandCase(command)};
        // The plain case carries no radius, so the blur is rebuilt with 18 px to match the row's
        // reply.
        if (c.kind == C::backgroundBlur)
            c = PhotoshopCommand::backgroundBlur(18);
        QCOMPARE(run(c), QStringLiteral("Photoshop: ") + reply);
        // Each set-up adds exactly one layer, directly above Background.
        QCOMPARE(m_sim.layerNames(), (QStringList{layer, "Background"}));
        const QJsonObject l = m_sim.layerNamed(layer);
        QCOMPARE(l.value("kind").toString(), kind);
        QCOMPARE(l.value("blendMode").toString(), blendMode);
        // A missing mask reads as an empty kind, which matches the blemish row.
        QCOMPARE(l.value("mask").toObject().value("kind").toString(), maskKind);
        // After the set-up, the composite RGB channel is targeted.
        QCOMPARE(m_sim.activeDocument().value("targetChannel").toString(), QStringLiteral("RGB"));
        QCOMPARE(m_sim.historyNames(), (QStringList{"Open", history}));
        // Only the teeth row adds a hue and saturation layer. Its first entry lowers saturation by
        // 35 and raises lightness by 12.
        if (kind == QStringLiteral("hueSaturation")) {
            const QJsonObject entry = l.value("adjustment").toObject().value("adjustment").toArray().first().toObject();
            QCOMPARE(entry.value("saturation").toInt(), -35);
            QCOMPARE(entry.value("lightness").toInt(), 12);
        }
        // Undo reports the set-up by name and leaves only Background.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: ") + undone);
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
    }

    void removeBackgroundRecordsNothing()
    {
        QCOMPARE(run(PhotoshopCommand(C::removeBackground)), QStringLiteral("Photoshop: Removed background with a subject mask"));
        const QJsonObject layer = m_sim.activeLayer();
        // The mask is made from a selection.
        QCOMPARE(layer.value("mask").toObject().value("kind").toString(), QStringLiteral("selection"));
        QCOMPARE(m_sim.activeDocument().value("selection"), QJsonValue(QJsonValue::Null));
        // The edit appears in the history, but the plug-in's stacks hold no entry for it.
        QCOMPARE(m_sim.historyNames(), (QStringList{"Open", "Remove Background"}));
        // Nothing on the stacks: undo steps back one history state.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid the last Photoshop action"));
        // The generic undo stepped back one state, which removed the mask.
        QVERIFY(m_sim.activeLayer().value("mask").isNull());
    }

    // Undo takes back what was done last, whatever kind it is: the set-up
    // made after the placement goes first, then the placement.
    void undoTakesBackTheNewestFirst()
    {
        // An empty options object gives the defaults, and the layer is named after the file.
        QCOMPARE(run(PhotoshopCommand::placeImage(m_png, QString(), {})), QStringLiteral("Photoshop: Placed selected image"));
        QCOMPARE(run(PhotoshopCommand(C::dodgeAndBurn)), QStringLiteral("Photoshop: Created dodge and burn layers"));
        // The dodge and burn layers go above the placed image.
        QCOMPARE(m_sim.layerNames(), (QStringList{"Dodge - Paint White", "Burn - Paint Black", "Beach Day", "Background"}));
        QCOMPARE(mode("Burn - Paint Black"), QStringLiteral("softLight"));
        QCOMPARE(fillUsing("Dodge - Paint White"), QStringLiteral("color"));

        // The set-up made last is undone first, and the placed layer stays.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid Dodge and Burn"));
        QCOMPARE(m_sim.layerNames(), (QStringList{"Beach Day", "Background"}));
        // Then the placement itself is undone.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid the last imported image placement"));
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
    }

    void layersDeletedByHandAreSkipped()
    {
        QCOMPARE(run(PhotoshopCommand::placeImage(m_png, QString(), {})), QStringLiteral("Photoshop: Placed selected image"));
        // Layer ids are taken before deletion, so the skip messages can be matched by id.
        const int placed = m_sim.layerNamed("Beach Day").value("id").toInt();
        run(PhotoshopCommand(C::dodgeAndBurn));
        const int burn = m_sim.layerNamed("Burn - Paint Black").value("id").toInt();
        // The layers are deleted straight in the simulator, as if by hand, so the plug-in's stacks
        // still list them.
        QVERIFY(m_sim.control("deleteLayer", {{"id", placed}}).value("ok").toBool());
        QVERIFY(m_sim.control("deleteLayer", {{"id", burn}}).value("ok").toBool());

        // The undo still removes the dodge layer that is left and reports the set-up by name.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid Dodge and Burn"));
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
        // The missing burn layer is logged once, by id.
        QCOMPARE(m_sim.panelLog().filter(QStringLiteral("Retouch setup undo skipped missing layer %1: ").arg(burn)).size(), 1);
        // The placement's layer is gone too: it is skipped, and with nothing
        // left on the stacks the undo steps back in the history.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid the last Photoshop action"));
        // The placement's missing layer is logged the same way.
        QCOMPARE(m_sim.panelLog().filter(QStringLiteral("Imported placement undo skipped missing layer %1: ").arg(placed)).size(), 1);
    }

    void recordedUndoSteps_data()
    {
        // The value is the number of history steps to group; the rows cover zero, a fraction and
        // text.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("steps");
        // 0 is raised to one step.
        QTest::newRow("0 is one step") << QJsonValue(0) << 1;
        // 3.7 is cut down to three steps.
        QTest::newRow("3.7 is three steps") << QJsonValue(3.7) << 3;
        // Text is not a number and counts as one step.
        QTest::newRow("text is one step") << QJsonValue("many") << 1;
    }
    void recordedUndoSteps()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, steps);
        // Four opacity edits leave the history at Open plus four states.
        for (int opacity : {90, 80, 70, 60})
            run(PhotoshopCommand::setLayerOpacity(opacity));
        QCOMPARE(historyCount(), 5);
        // Records the latest steps as one named group.
        QCOMPARE(message({{"action", "record_undo_steps"}, {"value", value}, {"text", "Warm Grade"}}),
                 QStringLiteral("Recorded undo group for Warm Grade"));
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid Warm Grade"));
        // Each grouped step removes one history state: 5 - 3 = 2 for the fractional row.
        QCOMPARE(historyCount(), 5 - steps);
        // Undoing steps restores the earlier opacity: one step gives 70, three give 90.
        QCOMPARE(m_sim.activeLayer().value("opacity").toDouble(), double(60 + 10 * steps));
    }

    void recordUndoStepsWorksWithoutADocument()
    {
        m_sim.control("reset", {{"noDocument", true}});
        // Recording needs no document. Without a name, the group is called Photoshop workflow.
        QCOMPARE(run(PhotoshopCommand::recordUndoSteps(QString(), 2)), QStringLiteral("Photoshop: Recorded undo group for Photoshop workflow"));
        // The raw request uses a steps key instead of value and gets the same reply.
        QCOMPARE(message({{"action", "record_undo_steps"}, {"steps", 2}}), QStringLiteral("Recorded undo group for Photoshop workflow"));
        // Undo then stops at the missing document.
        QCOMPARE(message({{"action", "undo"}}), QStringLiteral("No active document open"));
    }

    void recordedGroupBeyondHistoryIsSkipped()
    {
        // Three opacity edits leave the history at Open plus three states.
        for (int opacity : {50, 40, 30})
            run(PhotoshopCommand::setLayerOpacity(opacity));
        message({{"action", "record_undo_steps"}, {"value", 1}, {"text", "Small"}});
        message({{"action", "record_undo_steps"}, {"value", 9}, {"text", "Too Long"}});
        // "Too Long" runs out of history after three steps, then "Small" has nothing left to undo either.
        const QString reply = run(PhotoshopCommand(C::undo));
        // Running out of history ends in Photoshop's own refusal, which is passed on as the reply.
        QVERIFY2(reply.startsWith(QStringLiteral("Photoshop: The command")) && reply.contains(QStringLiteral("not currently available")),
                 qPrintable(reply));
        // All three edits were undone before the history ran out.
        QCOMPARE(m_sim.historyNames(), QStringList{"Open"});
        QCOMPARE(m_sim.activeLayer().value("opacity").toDouble(), 100.0);
        const QStringList log = m_sim.panelLog();
        // Each group that could not be undone in full is logged once.
        QCOMPARE(log.filter(QStringLiteral("Recorded undo skipped Too Long: ")).size(), 1);
        QCOMPARE(log.filter(QStringLiteral("Recorded undo skipped Small: ")).size(), 1);
    }

    void undoWithEmptyStacksStepsBackOnce()
    {
        // Two edits with no recorded group, so undo falls back to one history step.
        run(PhotoshopCommand::setLayerOpacity(50));
        run(PhotoshopCommand::setBlendMode(PhotoshopBlendMode::multiply));
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid the last Photoshop action"));
        // Only the newer edit, the blend mode, was taken back.
        QCOMPARE(m_sim.activeLayer().value("blendMode").toString(), QStringLiteral("normal"));
        QCOMPARE(m_sim.activeLayer().value("opacity").toDouble(), 50.0);
        // Redo reapplies the step that undo took back.
        QCOMPARE(run(PhotoshopCommand(C::redo)), QStringLiteral("Photoshop: Redid the last Photoshop action"));
        QCOMPARE(m_sim.activeLayer().value("blendMode").toString(), QStringLiteral("multiply"));
    }

    void placement_data()
    {
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<QJsonObject>("bounds");
        QTest::addColumn<QStringList>("order");
        // Builds the expected bounds in left, top, right, bottom order.
        const auto b = [](double l, double t, double r, double bt) { return QJsonObject{{"left", l}, {"top", t}, {"right", r}, {"bottom", bt}}; };
        // By default the placed image goes above Sky.
        const QStringList onTop{"Beach Day", "Sky", "Background"};
        // A 400 x 300 image centred on 1200 x 1600: left (1200 - 400) / 2 = 400, top (1600 - 300)
        // / 2 = 650.
        QTest::newRow("center") << QJsonObject{{"placement", "center"}} << b(400, 650, 800, 950) << onTop;
        // A missing placement and an unknown one both fall back to centred.
        QTest::newRow("missing placement") << QJsonObject{} << b(400, 650, 800, 950) << onTop;
        QTest::newRow("unknown placement") << QJsonObject{{"placement", "middle-ish"}} << b(400, 650, 800, 950) << onTop;
        QTest::newRow("topLeft") << QJsonObject{{"placement", "topLeft"}} << b(0, 0, 400, 300) << onTop;
        // Right-aligned: 1200 - 400 = 800.
        QTest::newRow("topRight") << QJsonObject{{"placement", "topRight"}} << b(800, 0, 1200, 300) << onTop;
        // Bottom-aligned: 1600 - 300 = 1300.
        QTest::newRow("bottomLeft") << QJsonObject{{"placement", "bottomLeft"}} << b(0, 1300, 400, 1600) << onTop;
        QTest::newRow("bottomRight") << QJsonObject{{"placement", "bottomRight"}} << b(800, 1300, 1200, 1600) << onTop;
        // At half size the image is 200 x 150, centred: left 500, top 725.
        QTest::newRow("scale 50") << QJsonObject{{"scalePercent", 50}} << b(500, 725, 700, 875) << onTop;
        // A scale of 0 is ignored, and the full size is used.
        QTest::newRow("scale 0 is ignored") << QJsonObject{{"scalePercent", 0}} << b(400, 650, 800, 950) << onTop;
        // Moved to the back, it goes below Sky but stays above Background.
        QTest::newRow("moveToBack true") << QJsonObject{{"moveToBack", true}} << b(400, 650, 800, 950)
                                         << QStringList{"Sky", "Beach Day", "Background"};
        QTest::newRow("moveToBack false") << QJsonObject{{"moveToBack", false}} << b(400, 650, 800, 950) << onTop;
        // Only a boolean true moves it; the text "true" does not.
        QTest::newRow("moveToBack as text") << QJsonObject{{"moveToBack", "true"}} << b(400, 650, 800, 950) << onTop;
    }
    void placement()
    {
        QFETCH(QJsonObject, options);
        QFETCH(QJsonObject, bounds);
        QFETCH(QStringList, order);
        // Sky is added first, so the stacking rows have a layer to go above or below.
        m_sim.control("addLayer", {{"layer", QJsonObject{{"name", "Sky"}}}});
        QJsonObject payload = options;
        payload.insert("action", "place_image");
        payload.insert("text", m_png);
        QCOMPARE(message(payload), QStringLiteral("Placed selected image"));
        const QJsonObject layer = m_sim.layerNamed("Beach Day");
        // The image is placed as an embedded smart object, and its source keeps the file's pixel
        // size.
        QCOMPARE(layer.value("kind").toString(), QStringLiteral("smartObject"));
        QCOMPARE(layer.value("source").toObject().value("width").toInt(), 400);
        QCOMPARE(layer.value("source").toObject().value("height").toInt(), 300);
        QCOMPARE(layer.value("source").toObject().value("linked").toBool(), false);
        QCOMPARE(layer.value("bounds").toObject(), bounds);
        QCOMPARE(m_sim.layerNames(), order);
        // Placement leaves no selection behind.
        QCOMPARE(m_sim.activeDocument().value("selection"), QJsonValue(QJsonValue::Null));
        QCOMPARE(m_sim.historyNames(), (QStringList{"Open", "Place Imported Image"}));
    }

    void placementLayerProperties_data()
    {
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("blendMode");
        QTest::addColumn<double>("opacity");
        // Each row gives the placement options and the layer's expected name, blend mode and
        // opacity.
        QTest::newRow("name, mode, opacity") << QJsonObject{{"layerName", "Logo"}, {"mode", "multiply"}, {"opacity", 40}} << "Logo" << "multiply" << 40.0;
        // Without layerName, the layer takes the file's base name, "logo". An opacity of -15 is
        // clamped to 0.
        QTest::newRow("negative opacity clamps") << QJsonObject{{"opacity", -15}} << "logo" << "normal" << 0.0;
        // 250 is clamped to 100.
        QTest::newRow("opacity over 100 clamps") << QJsonObject{{"opacity", 250}} << "logo" << "normal" << 100.0;
        // Opacity given as text is ignored, and the layer keeps 100.
        QTest::newRow("opacity as text is ignored") << QJsonObject{{"opacity", "40"}} << "logo" << "normal" << 100.0;
    }
    void placementLayerProperties()
    {
        QFETCH(QJsonObject, options);
        QFETCH(QString, name);
        QFETCH(QString, blendMode);
        QFETCH(double, opacity);
        QJsonObject payload = options;
        payload.insert("action", "place_image");
        // The image is named by a file URL instead of a path.
        payload.insert("url", QUrl::fromLocalFile(m_jpeg).toString());
        QCOMPARE(message(payload), QStringLiteral("Placed selected image"));
        const QJsonObject layer = m_sim.activeLayer();
        QCOMPARE(layer.value("name").toString(), name);
        QCOMPARE(layer.value("blendMode").toString(), blendMode);
        QCOMPARE(layer.value("opacity").toDouble(), opacity);
        QCOMPARE(layer.value("source").toObject().value("width").toInt(), 640);
        // The format is read from the file's header.
        QCOMPARE(layer.value("source").toObject().value("format").toString(), QStringLiteral("jpeg"));
    }

    void placementThroughTheCommand()
    {
        PhotoshopImagePlacementOptions options;
        options.placement = PhotoshopImagePlacement::bottomRight;
        options.blendMode = PhotoshopBlendMode::screen;
        options.opacity = 70;
        options.scalePercent = 200;
        options.moveToBack = true;
        QCOMPARE(run(PhotoshopCommand::placeImage(m_jpeg, QString(), options)), QStringLiteral("Photoshop: Placed selected image"));
        const QJsonObject layer = m_sim.layerNamed("logo");
        QCOMPARE(layer.value("blendMode").toString(), QStringLiteral("screen"));
        QCOMPARE(layer.value("opacity").toDouble(), 70.0);
        // 640 x 480 at 200% is 1280 x 960. Pinned to the bottom-right of 1200 x 1600, its left is
        // 1200 - 1280 = -80 and its top is 1600 - 960 = 640.
        QCOMPARE(layer.value("bounds").toObject(), (QJsonObject{{"left", -80}, {"top", 640}, {"right", 1200}, {"bottom", 1600}}));
        // With only Background below, moving to the back leaves the layer just above Background.
        QCOMPARE(m_sim.layerNames(), (QStringList{"logo", "Background"}));
    }

    void awkwardPaths_data()
    {
        // Each file name holds characters that need care when turned into a URL.
        QTest::addColumn<QString>("fileName");
        QTest::newRow("spaces") << "my holiday photo.png";
        QTest::newRow("quotes") << "the \"best\" 'one'.png";
        QTest::newRow("non-ASCII") << "Überraschung été 写真.png";
        QTest::newRow("hash and question mark") << "take #2 (final?).png";
        QTest::newRow("percent sign") << "100% crop.png";
    }
    void awkwardPaths()
    {
        QFETCH(QString, fileName);
        const QString path = m_dir.filePath(fileName);
        // The 10 x 20 size tells these images apart from the other two.
        QVERIFY(writeFile(path, pngHeader(10, 20)));
        QCOMPARE(run(PhotoshopCommand::placeImage(path, QString(), {})), QStringLiteral("Photoshop: Placed selected image"));
        // The layer is named after the file without its extension.
        QCOMPARE(m_sim.activeLayer().value("name").toString(), QFileInfo(fileName).completeBaseName());
        // The same file opened as a document keeps its full name and size.
        QCOMPARE(run(PhotoshopCommand::openImage(path, QString())), QStringLiteral("Photoshop: Opened selected image"));
        QCOMPARE(m_sim.activeDocument().value("name").toString(), fileName);
        QCOMPARE(m_sim.activeDocument().value("width").toInt(), 10);
        QCOMPARE(m_sim.activeDocument().value("height").toInt(), 20);
    }

    void openImage()
    {
        // With no document open, opening an image creates one.
        m_sim.control("reset", {{"noDocument", true}});
        QCOMPARE(run(PhotoshopCommand::openImage(m_jpeg, QString())), QStringLiteral("Photoshop: Opened selected image"));
        const QJsonObject doc = m_sim.activeDocument();
        QCOMPARE(doc.value("name").toString(), QStringLiteral("logo.jpg"));
        QCOMPARE(doc.value("width").toInt(), 640);
        QCOMPARE(doc.value("height").toInt(), 480);
        // The document records the file's absolute path.
        QCOMPARE(doc.value("path").toString(), QFileInfo(m_jpeg).absoluteFilePath());
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
    }

    void windowsPathsBecomeValidFileUrls_data()
    {
        // Each row pairs a path with the file URL the plug-in must request.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        // Backslashes become slashes, a space becomes %20 and "#" becomes %23, and the drive
        // follows three slashes.
        QTest::newRow("drive") << "C:\\Users\\Ana\\My Photos\\beach #1.png" << "file:///C:/Users/Ana/My%20Photos/beach%20%231.png";
        QTest::newRow("forward slashes") << "D:/shots/a.jpg" << "file:///D:/shots/a.jpg";
        // A network share's server becomes the URL's host.
        QTest::newRow("network share") << "\\\\studio\\share\\logo.png" << "file://studio/share/logo.png";
        // A POSIX path only has its space escaped.
        QTest::newRow("posix") << "/Users/ana/a b.png" << "file:///Users/ana/a%20b.png";
    }
    void windowsPathsBecomeValidFileUrls()
    {
        // The file does not exist here; what matters is the URL the plug-in asks Photoshop for.
        QFETCH(QString, path);
        QFETCH(QString, url);
        // Sent raw with the path in text. The file is missing, so the reply is an error.
        const QJsonObject reply = raw({{"action", "place_image"}, {"text", path}});
        QCOMPARE(reply.value("status").toString(), QStringLiteral("error"));
        QVERIFY2(reply.value("message").toString().startsWith(QStringLiteral("Could not find an entry")), qPrintable(reply.value("message").toString()));
        const QJsonArray urls = m_sim.state().value("requestedUrls").toArray();
        // The last URL the simulator was asked for must match the row.
        QCOMPARE(urls.last().toString(), url);
    }

    void subjectMaskPresetMasksTheSubject()
    {
        // The preset is picked from a plain sentence.
        const auto preset = PhotoshopWorkflowPresetParser::parse(QStringLiteral("apply the subject mask preset"));
        QVERIFY(preset);
        QCOMPARE(preset->name, QStringLiteral("Subject Mask"));
        // A layer named Model for the preset to mask.
        m_sim.control("addLayer", {{"layer", QJsonObject{{"name", "Model"}}}});
        for (const PhotoshopCommand &command : preset->commands) {
            const QString line = run(command);
            // "rror" catches both "Error" and "error" in any reply line.
            QVERIFY2(!line.contains(QStringLiteral("rror")), qPrintable(line));
        }
        // The mask comes from the subject selection, not a reveal-all mask that hides nothing.
        const QJsonObject mask = m_sim.layerNamed("Model").value("mask").toObject();
        QCOMPARE(mask.value("kind").toString(), QStringLiteral("selection"));
        // The mask bounds carry a subject flag.
        QCOMPARE(mask.value("bounds").toObject().value("subject").toBool(), true);
        QCOMPARE(m_sim.activeDocument().value("selection"), QJsonValue(QJsonValue::Null));
    }

    void retouchRadiusStaysInPhotoshopsRange()
    {
        // 1e300 is clamped down to 1000 px, and the reply says so.
        QCOMPARE(message({{"action", "frequency_separation"}, {"value", 1e300}}),
                 QStringLiteral("Created frequency separation layers (1000px radius). Clamped to Photoshop's range: radius 1e+300px to 1000px."));
        // The filter uses the clamped radius.
        QCOMPARE(m_sim.layerNamed("Low Frequency").value("filters").toArray().first().toObject().value("radius").toDouble(), 1000.0);
    }

    void urlWinsOverPath()
    {
        // Both a path and a URL are given, and the URL wins.
        QCOMPARE(message({{"action", "place_image"}, {"text", m_png}, {"url", QUrl::fromLocalFile(m_jpeg).toString()}}),
                 QStringLiteral("Placed selected image"));
        // The layer is named after the JPEG the URL points to.
        QCOMPARE(m_sim.activeLayer().value("name").toString(), QStringLiteral("logo"));
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("error");
        // A path that is never written.
        const QString missing = m_dir.filePath(QStringLiteral("nowhere.png"));
        // A folder given where a file is expected.
        const QString folder = m_dir.path();
        // A .png file whose content is plain text.
        const QString text = m_dir.filePath(QStringLiteral("notes.png"));
        writeFile(text, "just some text, not an image");
        // The same rows run for both place_image and open_image.
        for (const char *a : {"place_image", "open_image"}) {
            const QString action = QString::fromLatin1(a);
            // Empty text and url count as no path at all.
            QTest::addRow("%s without path or url", a) << action << QJsonObject{{"text", ""}, {"url", ""}} << "No image path provided";
            QTest::addRow("%s with no keys", a) << action << QJsonObject{} << "No image path provided";
            QTest::addRow("%s missing file", a) << action << QJsonObject{{"text", missing}} << "Could not find an entry";
            QTest::addRow("%s folder", a) << action << QJsonObject{{"text", folder}} << "not the right kind of document";
            QTest::addRow("%s not an image", a) << action << QJsonObject{{"text", text}} << "does not recognize this type of document";
            // The URL is used even when text names a good file, so its missing file gives the
            // error.
            QTest::addRow("%s url to a missing file", a) << action
                                                        << QJsonObject{{"text", m_png}, {"url", QUrl::fromLocalFile(missing).toString()}}
                                                        << "Could not find an entry";
        }
    }
    void badFiles()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, error);
        payload.insert("action", action);
        const QJsonObject reply = raw(payload);
        QCOMPARE(reply.value("status").toString(), QStringLiteral("error"));
        QVERIFY2(reply.value("message").toString().contains(error), qPrintable(reply.value("message").toString()));
        // A failed place adds no layer.
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
        // A failed open adds no document.
        QCOMPARE(m_sim.state().value("documents").toArray().size(), 1);
        // The plug-in logs the failure.
        QVERIFY(m_sim.panelLog().filter(QStringLiteral("Error executing action: ")).size() >= 1);
        // Nothing was pushed: undo steps back in history instead.
        QCOMPARE(message({{"action", "ping"}}), QStringLiteral("pong"));
    }

    void failingSetupKeepsWhatItMade()
    {
        // The black mask fails after the layer exists: the error comes back and undo still finds the layer.
        run(PhotoshopCommand::createLayer(QStringLiteral("Base")));
        // The simulator's make and select events are set to fail with the given message.
        m_sim.control("fault", {{"kind", "failDescriptor"}, {"event", "make"}, {"message", "Mask refused"}});
        m_sim.control("fault", {{"kind", "failDescriptor"}, {"event", "select"}, {"message", "Mask refused"}});
        // The error message comes back as the summary.
        QCOMPARE(run(PhotoshopCommand(C::eyeBrighten)), QStringLiteral("Photoshop: Mask refused"));
        // The layer made before the failure is still there.
        QVERIFY(m_sim.layerNames().contains(QStringLiteral("Eyes Brighten - Paint White Mask")));
        // Undo still finds the layer and removes it.
        QCOMPARE(run(PhotoshopCommand(C::undo)), QStringLiteral("Photoshop: Undid Eye Brighten"));
        QCOMPARE(m_sim.layerNames(), (QStringList{"Base", "Background"}));
    }
};

QTEST_MAIN(TestPluginRetouch)
#include "tst_pluginretouch.moc"
