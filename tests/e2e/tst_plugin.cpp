// The real bridge against the simulator running the real plug-in: every basic
// plug-in action, asserted on the simulated document afterwards.
#include "photoshopcommand.h"
#include "photoshopplugincommand.h"
#include "photoshopservice.h"
#include "simulatedphotoshop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using C = PhotoshopCommandCase;

namespace {
// Builds a minimal spec for the simulator's addLayer control: a name, a kind defaulting to pixel,
// and 100x100 bounds at the origin. The transform and alignment numbers below start from these
// bounds.
QJsonObject layerSpec(const QString &name, const QString &kind = QStringLiteral("pixel"))
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("bounds"), QJsonObject{{"left", 0}, {"top", 0}, {"right", 100}, {"bottom", 100}}}};
}

// Gives a text layer whose contents equal its name, at size 24 in black, on top of the pixel
// layer's bounds.
QJsonObject textLayerSpec(const QString &name)
{
    QJsonObject layer = layerSpec(name, QStringLiteral("text"));
    layer.insert(QStringLiteral("text"), QJsonObject{{"contents", name}, {"size", 24}, {"color", QJsonObject{{"red", 0}, {"green", 0}, {"blue", 0}}}});
    return layer;
}

// Colours are compared as whole objects, so this has exactly the three keys the simulator stores.
QJsonObject rgbObject(int r, int g, int b)
{
    return {{QStringLiteral("red"), r}, {QStringLiteral("green"), g}, {QStringLiteral("blue"), b}};
}
} // namespace

// Every test shares one simulator and one bridge. initTestCase starts them once, init resets the
// document before each test function, and cleanupTestCase stops them. Qt Test runs the slots in
// declaration order.
class TestPlugin : public QObject
{
    Q_OBJECT

private:
    // Declared before the two references so it is constructed first. The references are bound to
    // its bridge and simulator during member initialisation, and reordering these lines would bind
    // them to an object not yet built.
    SimulatedPhotoshop m_photoshop;
    PhotoshopService &m_bridge = m_photoshop.bridge();
    PsSimulator &m_sim = m_photoshop.simulator();

    // Goes through the bridge, so its checks apply and the summary carries the "Photoshop: "
    // prefix. Replies from raw() are the plug-in's own message without that prefix.
    QString run(const PhotoshopCommand &command) { return QCoro::waitFor(m_bridge.execute(command)).summary; }

    // Sends a payload as it is (bypassing the bridge's safeguards) and returns the reply.
    QJsonObject raw(const QJsonObject &payload)
    {
        // Blocks on the coroutine until the plug-in answers or the send gives up.
        const std::optional<QString> reply =
            QCoro::waitFor(m_bridge.sendPluginCommand(PhotoshopPluginCommand::fromPayload(payload)));
        // With no reply the result is an empty object. Later value() lookups then give empty
        // strings or zero, and the comparison fails instead of the test crashing.
        if (!reply)
            return {};
        return QJsonDocument::fromJson(reply->toUtf8()).object();
    }

    // Returns the id from the control reply, or 0 when the reply has none. The tests rely on an
    // added layer going on top and becoming active.
    int addLayer(const QJsonObject &layer)
    {
        return m_sim.control(QStringLiteral("addLayer"), {{QStringLiteral("layer"), layer}}).value(QStringLiteral("id")).toInt();
    }

    // Gives an empty string when the history is empty, so callers never index an empty list.
    QString lastHistory()
    {
        const QStringList names = m_sim.historyNames();
        return names.isEmpty() ? QString() : names.last();
    }

private Q_SLOTS:
    // A failed start aborts the whole run, since every test needs the connected plug-in.
    void initTestCase()
    {
        QVERIFY2(m_photoshop.start(), qPrintable(m_photoshop.errorString()));
    }

    // Each test starts from the reset document: Portrait.jpg with only a Background layer, history
    // just "Open", and no selection. If an earlier test dropped the plug-in's connection, this
    // waits for it to come back.
    void init()
    {
        QVERIFY(m_sim.control(QStringLiteral("reset")).value(QStringLiteral("ok")).toBool());
        if (!m_bridge.isPluginConnected())
            QVERIFY(m_sim.waitForConnected(m_bridge));
    }

    void cleanupTestCase()
    {
        m_photoshop.stop();
    }

    // Reads the panel's status text and indicator class straight from simulator state, not through
    // the bridge.
    void panelShowsConnection()
    {
        const QJsonObject panel = m_sim.state().value(QStringLiteral("panel")).toObject();
        QCOMPARE(panel.value(QStringLiteral("statusText")).toString(), QStringLiteral("Status: Connected"));
        QCOMPARE(panel.value(QStringLiteral("indicatorClass")).toString(), QStringLiteral("status-indicator connected"));
        const QStringList log = m_sim.panelLog();
        // Initialisation is always the first log line. The connect lines may repeat after
        // reconnects, hence ">= 1".
        QVERIFY(log.first() == QStringLiteral("Initializing..."));
        QVERIFY(log.filter(QStringLiteral("Connecting to companion app WebSocket...")).size() >= 1);
        QVERIFY(log.filter(QStringLiteral("] Connected to companion app")).size() >= 1);
    }

    // The bridge summary and the raw status reply describe the same reset document from two sides.
    void pingAndStatus()
    {
        QVERIFY(QCoro::waitFor(m_bridge.ping(false)));
        QCOMPARE(run(PhotoshopCommand(C::getStatus)), QStringLiteral("Photoshop: Active document: Portrait.jpg"));
        const QJsonObject status = raw({{"action", "get_status"}});
        QCOMPARE(status.value("hasActiveDocument").toBool(), true);
        QCOMPARE(status.value("documentName").toString(), QStringLiteral("Portrait.jpg"));
        QCOMPARE(status.value("activeLayerName").toString(), QStringLiteral("Background"));
        QCOMPARE(status.value("activeLayerKind").toString(), QStringLiteral("pixel"));
        QCOMPARE(status.value("activeLayerOpacity").toDouble(), 100.0);
        QCOMPARE(status.value("hasSelection").toBool(), false);
        QCOMPARE(status.value("activeLayer").toObject().value("blendMode").toString(), QStringLiteral("normal"));

        // The selection is set directly on the simulator, so the next status must reflect it
        // without any bridge command.
        m_sim.control("setSelection", {{"left", 10}, {"top", 10}, {"right", 50}, {"bottom", 50}});
        QCOMPARE(raw({{"action", "get_status"}}).value("hasSelection").toBool(), true);
    }

    // The reset here drops the default document and replaces the one init opened.
    void statusWithoutDocument()
    {
        m_sim.control("reset", {{"noDocument", true}});
        const QJsonObject status = raw({{"action", "get_status"}});
        QCOMPARE(status.value("status").toString(), QStringLiteral("success"));
        QCOMPARE(status.value("message").toString(), QStringLiteral("No active document open"));
        QCOMPARE(status.value("hasActiveDocument").toBool(), false);
        QVERIFY(!status.contains("documentName"));
        // Document-bound actions, known or not, are refused by the plug-in itself.
        QCOMPARE(raw({{"action", "create_layer"}}).value("message").toString(), QStringLiteral("No active document open"));
        // An unknown action gets the same refusal as a known one, so the document check comes
        // before the action is looked up.
        QCOMPARE(raw({{"action", "no_such_action"}}).value("message").toString(), QStringLiteral("No active document open"));
        // And by the bridge before sending.
        QCOMPARE(run(PhotoshopCommand::createLayer(QStringLiteral("A"))),
                 QStringLiteral("Photoshop: Open or import an image in Photoshop before running this command."));
    }

    // Creates a document when none is open, then checks defaults and how odd inputs are read.
    void createDocument()
    {
        m_sim.control("reset", {{"noDocument", true}});
        // 800x600 at 150 ppi with a black background ends up as a Background layer whose fill is
        // "black".
        QCOMPARE(run(PhotoshopCommand::createDocument(QStringLiteral("Poster"), 800, 600, 150, PhotoshopDocumentBackground::black)),
                 QStringLiteral("Photoshop: Created document \"Poster\" (800x600, black)"));
        QJsonObject doc = m_sim.activeDocument();
        QCOMPARE(doc.value("name").toString(), QStringLiteral("Poster"));
        QCOMPARE(doc.value("width").toInt(), 800);
        QCOMPARE(doc.value("height").toInt(), 600);
        QCOMPARE(doc.value("resolution").toInt(), 150);
        QCOMPARE(doc.value("mode").toString(), QStringLiteral("RGBColorMode"));
        QCOMPARE(m_sim.layerNamed("Background").value("fill").toString(), QStringLiteral("black"));

        // With no name or size the document is "Untitled", 1080x1080 at 72 ppi. The unrecognised
        // "Purple" falls back to white.
        QCOMPARE(raw({{"action", "create_document"}, {"background", "Purple"}}).value("message").toString(),
                 QStringLiteral("Created document \"Untitled\" (1080x1080, white)"));
        doc = m_sim.activeDocument();
        QCOMPARE(doc.value("width").toInt(), 1080);
        QCOMPARE(doc.value("resolution").toInt(), 72);
        // Two documents: "Poster" and this "Untitled".
        QCOMPARE(m_sim.state().value("documents").toArray().size(), 2);

        // Width 10.6 rounds to 11, the string "20" is read as a number, and "TRANSPARENT" matches
        // regardless of case.
        QCOMPARE(raw({{"action", "create_document"}, {"text", "Clear"}, {"background", "TRANSPARENT"}, {"width", 10.6}, {"height", "20"}})
                     .value("message").toString(),
                 QStringLiteral("Created document \"Clear\" (11x20, transparent)"));
        // A transparent document's only layer is "Layer 1", not a Background.
        QCOMPARE(m_sim.layerNames(), QStringList{QStringLiteral("Layer 1")});
    }

    // Three queued faults, one for the DOM add and two for descriptor "make", are used up by the
    // plug-in's three attempts in order.
    void createDocumentFallsBackToDescriptors()
    {
        // Every attempt is refused; each failure is reported.
        m_sim.control("fault", {{"kind", "failDom"}, {"call", "documents.add"}, {"message", "Out of scratch space"}});
        m_sim.control("fault", {{"kind", "failDescriptor"}, {"event", "make"}, {"message", "Refused"}});
        m_sim.control("fault", {{"kind", "failDescriptor"}, {"event", "make"}, {"message", "Refused"}});
        const QJsonObject reply = raw({{"action", "create_document"}, {"width", 500}});
        QCOMPARE(reply.value("status").toString(), QStringLiteral("error"));
        const QString message = reply.value("message").toString();
        // The message starts with the DOM failure and then joins each batchPlay failure with " |
        // ".
        QVERIFY2(message.startsWith(QStringLiteral("Could not create document. DOM add: Out of scratch space")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral(" | batchPlay target: ")) && message.contains(QStringLiteral(" | batchPlay new: ")),
                 qPrintable(message));
    }

    // A created layer goes on top, becomes active and is recorded as "Create Layer".
    void layerBasics()
    {
        QCOMPARE(run(PhotoshopCommand::createLayer(QStringLiteral("Sky"))), QStringLiteral("Photoshop: Created layer \"Sky\""));
        QCOMPARE(m_sim.layerNames(), (QStringList{"Sky", "Background"}));
        QCOMPARE(m_sim.activeLayer().value("name").toString(), QStringLiteral("Sky"));
        QCOMPARE(lastHistory(), QStringLiteral("Create Layer"));
        // Without a name the layer is called "New Layer".
        QCOMPARE(run(PhotoshopCommand::createLayer(std::nullopt)), QStringLiteral("Photoshop: Created layer \"New Layer\""));
        QCOMPARE(m_sim.layerNames(), (QStringList{"New Layer", "Sky", "Background"}));

        QCOMPARE(run(PhotoshopCommand::renameActiveLayer(QStringLiteral("Clouds"))),
                 QStringLiteral("Photoshop: Renamed active layer to \"Clouds\""));
        QCOMPARE(m_sim.activeLayer().value("name").toString(), QStringLiteral("Clouds"));
        // An empty string and a non-string name are both treated as no name.
        QCOMPARE(raw({{"action", "rename_layer"}, {"text", ""}}).value("message").toString(), QStringLiteral("No layer name provided"));
        QCOMPARE(raw({{"action", "rename_layer"}, {"text", 42}}).value("message").toString(), QStringLiteral("No layer name provided"));

        // The duplicate takes the source name plus " copy", sits above it and becomes active. That
        // is why the delete that follows removes it.
        QCOMPARE(run(PhotoshopCommand(C::duplicateActiveLayer)), QStringLiteral("Photoshop: Duplicated active layer"));
        QCOMPARE(m_sim.layerNames(), (QStringList{"Clouds copy", "Clouds", "Sky", "Background"}));
        QCOMPARE(run(PhotoshopCommand(C::deleteActiveLayer)), QStringLiteral("Photoshop: Deleted active layer"));
        QCOMPARE(m_sim.layerNames(), (QStringList{"Clouds", "Sky", "Background"}));
        QCOMPARE(lastHistory(), QStringLiteral("Delete Layer"));
    }

    // The reset document has only Background, so deleting it fails with Photoshop's "not currently
    // available" wording and the layer stays.
    void deletingTheLastLayerFailsLikePhotoshop()
    {
        const QString reply = run(PhotoshopCommand(C::deleteActiveLayer));
        QVERIFY2(reply.startsWith(QStringLiteral("Photoshop: The command")) && reply.contains(QStringLiteral("not currently available")),
                 qPrintable(reply));
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
    }

    // Opacity is clamped to 0..100 (150 gives 100, -20 gives 0), and a numeric string such as
    // "12.5" is read as its value.
    void opacity_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("opacity");
        QTest::newRow("50") << QJsonValue(50) << QStringLiteral("Set active layer opacity to 50%") << 50.0;
        QTest::newRow("150 clamps") << QJsonValue(150) << QStringLiteral("Set active layer opacity to 100%") << 100.0;
        QTest::newRow("negative clamps") << QJsonValue(-20) << QStringLiteral("Set active layer opacity to 0%") << 0.0;
        QTest::newRow("numeric text") << QJsonValue("12.5") << QStringLiteral("Set active layer opacity to 12.5%") << 12.5;
    }
    void opacity()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, message);
        QFETCH(double, opacity);
        const QJsonObject reply = raw({{"action", "adjust_layer"}, {"value", value}});
        QCOMPARE(reply.value("message").toString(), message);
        QCOMPARE(m_sim.activeLayer().value("opacity").toDouble(), opacity);
        // The history entry is written even when the value was clamped.
        QCOMPARE(lastHistory(), QStringLiteral("Adjust Layer Opacity"));
    }

    // The "missing" row leaves the key out of the payload entirely. The other rows send a value of
    // the wrong type.
    void opacityRejectsNonNumbers_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("text") << QJsonValue("half");
        QTest::newRow("bool") << QJsonValue(true);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void opacityRejectsNonNumbers()
    {
        QFETCH(QJsonValue, value);
        QJsonObject payload{{"action", "adjust_layer"}};
        if (!value.isUndefined())
            payload.insert("value", value);
        const QJsonObject reply = raw(payload);
        QCOMPARE(reply.value("status").toString(), QStringLiteral("error"));
        QCOMPARE(reply.value("message").toString(), QStringLiteral("Invalid opacity value"));
        // Each rejected value leaves the reset opacity of 100.
        QCOMPARE(m_sim.activeLayer().value("opacity").toDouble(), 100.0);
    }

    void blendModeAndVisibility()
    {
        QCOMPARE(run(PhotoshopCommand::setBlendMode(PhotoshopBlendMode::softLight)),
                 QStringLiteral("Photoshop: Set active layer blend mode to softLight"));
        QCOMPARE(m_sim.activeLayer().value("blendMode").toString(), QStringLiteral("softLight"));
        // An unknown mode is an error and keeps the previous softLight.
        const QJsonObject bad = raw({{"action", "set_blend_mode"}, {"mode", "sparkly"}});
        QCOMPARE(bad.value("status").toString(), QStringLiteral("error"));
        QCOMPARE(m_sim.activeLayer().value("blendMode").toString(), QStringLiteral("softLight"));
        // A payload with no mode sets normal.
        QCOMPARE(raw({{"action", "set_blend_mode"}}).value("message").toString(), QStringLiteral("Set active layer blend mode to normal"));

        // Hiding and showing are separate summaries. Hiding records "Hide Layer".
        QCOMPARE(run(PhotoshopCommand::setLayerVisibility(false)), QStringLiteral("Photoshop: Hid active layer"));
        QCOMPARE(m_sim.activeLayer().value("visible").toBool(), false);
        QCOMPARE(lastHistory(), QStringLiteral("Hide Layer"));
        QCOMPARE(run(PhotoshopCommand::setLayerVisibility(true)), QStringLiteral("Photoshop: Showed active layer"));
        QCOMPARE(m_sim.activeLayer().value("visible").toBool(), true);
    }

    // The document is 1200x1600 and "Logo" is 100x100 at (300,200). Centering gives left
    // (1200-100)/2 = 550 and top (1600-100)/2 = 750. Right gives 1200-100 = 1100, and bottom gives
    // 1600-100 = 1500. A one-axis alignment keeps the other coordinate, and "diagonal" lands where
    // center does.
    void align_data()
    {
        QTest::addColumn<QString>("alignment");
        QTest::addColumn<QJsonObject>("bounds");
        const auto b = [](int l, int t) { return QJsonObject{{"left", l}, {"top", t}, {"right", l + 100}, {"bottom", t + 100}}; };
        QTest::newRow("center") << "center" << b(550, 750);
        QTest::newRow("diagonal aligns as center") << "diagonal" << b(550, 750);
        QTest::newRow("horizontalCenter") << "horizontalCenter" << b(550, 200);
        QTest::newRow("verticalCenter") << "verticalCenter" << b(300, 750);
        QTest::newRow("left") << "left" << b(0, 200);
        QTest::newRow("right") << "right" << b(1100, 200);
        QTest::newRow("top") << "top" << b(300, 0);
        QTest::newRow("bottom") << "bottom" << b(300, 1500);
    }
    void align()
    {
        QFETCH(QString, alignment);
        QFETCH(QJsonObject, bounds);
        QJsonObject layer = layerSpec("Logo");
        // Overrides the spec's origin bounds so every direction moves the layer.
        layer.insert("bounds", QJsonObject{{"left", 300}, {"top", 200}, {"right", 400}, {"bottom", 300}});
        addLayer(layer);
        const QJsonObject reply = raw({{"action", "align_layer"}, {"alignment", alignment}});
        QCOMPARE(reply.value("message").toString(), QStringLiteral("Aligned active layer (%1)").arg(alignment));
        QCOMPARE(m_sim.layerNamed("Logo").value("bounds").toObject(), bounds);
        // Alignment leaves no selection behind.
        QCOMPARE(m_sim.activeDocument().value("selection"), QJsonValue(QJsonValue::Null));
        QCOMPARE(lastHistory(), QStringLiteral("Align Layer"));
    }

    // Groups the layers that are selected, here the newly added "A", into a group named "Hero".
    void groups()
    {
        addLayer(layerSpec("A"));
        QCOMPARE(run(PhotoshopCommand::groupSelectedLayers(QStringLiteral("Hero"))),
                 QStringLiteral("Photoshop: Grouped selected layers as \"Hero\""));
        const QJsonObject group = m_sim.layerNamed("Hero");
        QCOMPARE(group.value("kind").toString(), QStringLiteral("group"));
        QCOMPARE(group.value("layers").toArray().first().toObject().value("name").toString(), QStringLiteral("A"));
        // mid(1) skips the reset's "Open". Grouping with a name is recorded as two steps, a group
        // and then a rename.
        QCOMPARE(m_sim.historyNames().mid(1), (QStringList{"Group Selected Layers", "Rename Group"}));

        // Without a name the group is called "Group". It goes on top and becomes active.
        QCOMPARE(run(PhotoshopCommand::createGroup(std::nullopt)), QStringLiteral("Photoshop: Created group \"Group\""));
        QCOMPARE(m_sim.activeLayer().value("kind").toString(), QStringLiteral("group"));
        QCOMPARE(m_sim.layerNames(), (QStringList{"Group", "Hero", "A", "Background"}));
    }

    // Soloing a group hides its children as well as every other layer, while the group itself
    // stays visible.
    void soloWithGroupActiveHidesItsChildren()
    {
        // The group holds "Eyes" and "Skin". "Top" is added above it, so the group is re-activated
        // by the id addLayer returned.
        const int group = addLayer({{"name", "Face"}, {"kind", "group"}, {"layers", QJsonArray{layerSpec("Eyes"), layerSpec("Skin")}}});
        addLayer(layerSpec("Top"));
        m_sim.control("setActiveLayer", {{"id", group}});
        QCOMPARE(run(PhotoshopCommand(C::soloActiveLayer)), QStringLiteral("Photoshop: Soloed active layer"));
        QCOMPARE(m_sim.layerNamed("Face").value("visible").toBool(), true);
        QCOMPARE(m_sim.layerNamed("Eyes").value("visible").toBool(), false);
        QCOMPARE(m_sim.layerNamed("Skin").value("visible").toBool(), false);
        QCOMPARE(m_sim.layerNamed("Top").value("visible").toBool(), false);
        QCOMPARE(m_sim.layerNamed("Background").value("visible").toBool(), false);

        // A child solo keeps its parents visible.
        m_sim.control("setActiveLayer", {{"name", "Eyes"}});
        run(PhotoshopCommand(C::soloActiveLayer));
        QCOMPARE(m_sim.layerNamed("Face").value("visible").toBool(), true);
        QCOMPARE(m_sim.layerNamed("Eyes").value("visible").toBool(), true);
        QCOMPARE(m_sim.layerNamed("Skin").value("visible").toBool(), false);

        // Show all makes every layer visible again, nested ones included.
        QCOMPARE(run(PhotoshopCommand(C::showAllLayers)), QStringLiteral("Photoshop: Showed all layers"));
        for (const QString &name : m_sim.layerNames())
            QVERIFY2(m_sim.layerNamed(name).value("visible").toBool(), qPrintable(name));
        QCOMPARE(lastHistory(), QStringLiteral("Show All Layers"));
    }

    // The stored label is not always the enum name: yellow is stored as "yellowColor" and green as
    // "grain", as listed here.
    void colorLabel_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("stored");
        QTest::newRow("red") << int(PhotoshopLayerColorLabel::red) << "red";
        QTest::newRow("yellow") << int(PhotoshopLayerColorLabel::yellow) << "yellowColor";
        QTest::newRow("green") << int(PhotoshopLayerColorLabel::green) << "grain";
        QTest::newRow("none") << int(PhotoshopLayerColorLabel::none) << "none";
    }
    void colorLabel()
    {
        QFETCH(int, label);
        QFETCH(QString, stored);
        // The data column holds ints, so the value is cast back to the enum.
        const QString reply = run(PhotoshopCommand::setLayerColorLabel(PhotoshopLayerColorLabel(label)));
        QVERIFY2(reply.startsWith(QStringLiteral("Photoshop: Set active layer color label to ")), qPrintable(reply));
        QCOMPARE(m_sim.activeLayer().value("colorLabel").toString(), stored);
    }

    // After the adds the stack is A, B, C, Background. Down swaps B below C. Up puts B above A.
    // Front lifts C to the top. Back drops A only as far as just above Background.
    void moveLayer_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("down") << int(PhotoshopLayerMoveDirection::down) << "B" << QStringList{"A", "C", "B", "Background"};
        QTest::newRow("up") << int(PhotoshopLayerMoveDirection::up) << "B" << QStringList{"B", "A", "C", "Background"};
        QTest::newRow("front") << int(PhotoshopLayerMoveDirection::front) << "C" << QStringList{"C", "A", "B", "Background"};
        QTest::newRow("back stays above Background") << int(PhotoshopLayerMoveDirection::back) << "A" << QStringList{"B", "C", "A", "Background"};
    }
    void moveLayer()
    {
        QFETCH(int, direction);
        QFETCH(QString, active);
        QFETCH(QStringList, order);
        // Added bottom-up, so "A" ends on top.
        addLayer(layerSpec("C"));
        addLayer(layerSpec("B"));
        addLayer(layerSpec("A"));
        m_sim.control("setActiveLayer", {{"name", active}});
        const auto command = PhotoshopCommand::moveActiveLayer(PhotoshopLayerMoveDirection(direction));
        // The summary names the direction through the enum's toString.
        QCOMPARE(run(command), QStringLiteral("Photoshop: Moved active layer %1").arg(toString(PhotoshopLayerMoveDirection(direction))));
        QCOMPARE(m_sim.layerNames(), order);
    }

    // Matching ignores case and surrounding spaces and searches inside groups. The summary echoes
    // the name exactly as sent.
    void selectLayer()
    {
        addLayer(layerSpec("Sky"));
        addLayer({{"name", "Group"}, {"kind", "group"}, {"layers", QJsonArray{layerSpec("Portrait Face")}}});
        QCOMPARE(run(PhotoshopCommand::selectLayer(QStringLiteral("  portrait FACE "))),
                 QStringLiteral("Photoshop: Selected layer \"  portrait FACE \""));
        QCOMPARE(m_sim.activeLayer().value("name").toString(), QStringLiteral("Portrait Face"));
        // Selecting a layer leaves it visible.
        QCOMPARE(m_sim.layerNamed("Portrait Face").value("visible").toBool(), true);

        // On no match, the available layers are listed top-down, with a nested layer right after
        // its group.
        QCOMPARE(run(PhotoshopCommand::selectLayer(QStringLiteral("Moon"))),
                 QStringLiteral("Photoshop: Layer \"Moon\" was not found. Available layers: Group, Portrait Face, Sky, Background"));
        // The failed lookups leave the earlier selection active.
        QCOMPARE(raw({{"action", "select_layer"}}).value("message").toString(), QStringLiteral("No layer name provided"));
        QCOMPARE(m_sim.activeLayer().value("name").toString(), QStringLiteral("Portrait Face"));
    }

    // With a fault queued on the select descriptor, the fault's message becomes the summary.
    void selectLayerReportsAFailedSelection()
    {
        addLayer(layerSpec("Sky"));
        m_sim.control("fault", {{"kind", "failDescriptor"}, {"event", "select"}, {"message", "Layer selection refused"}});
        QCOMPARE(run(PhotoshopCommand::selectLayer(QStringLiteral("background"))), QStringLiteral("Photoshop: Layer selection refused"));
        // The last added layer, "Sky", stays active.
        QCOMPARE(m_sim.activeLayer().value("name").toString(), QStringLiteral("Sky"));
        // Exactly one error line reaches the panel log.
        QVERIFY(m_sim.panelLog().filter(QStringLiteral("Error executing action: Layer selection refused")).size() == 1);
    }

    // Takes a text layer through lock, unlock, smart object, rasterize and clipping. Each step is
    // checked on the layer and recorded in order.
    void layerConversions()
    {
        addLayer(textLayerSpec("Title"));
        QCOMPARE(run(PhotoshopCommand(C::lockLayer)), QStringLiteral("Photoshop: Locked active layer"));
        QCOMPARE(m_sim.activeLayer().value("locked").toBool(), true);
        QCOMPARE(run(PhotoshopCommand(C::unlockLayer)), QStringLiteral("Photoshop: Unlocked active layer"));
        QCOMPARE(m_sim.activeLayer().value("locked").toBool(), false);
        QCOMPARE(run(PhotoshopCommand(C::convertToSmartObject)), QStringLiteral("Photoshop: Converted active layer to Smart Object"));
        QCOMPARE(m_sim.activeLayer().value("kind").toString(), QStringLiteral("smartObject"));
        QCOMPARE(run(PhotoshopCommand(C::rasterizeLayer)), QStringLiteral("Photoshop: Rasterized active layer"));
        QCOMPARE(m_sim.activeLayer().value("kind").toString(), QStringLiteral("pixel"));
        QCOMPARE(run(PhotoshopCommand(C::createClippingMask)), QStringLiteral("Photoshop: Created clipping mask"));
        QCOMPARE(m_sim.activeLayer().value("clipped").toBool(), true);
        QCOMPARE(run(PhotoshopCommand(C::releaseClippingMask)), QStringLiteral("Photoshop: Released clipping mask"));
        QCOMPARE(m_sim.activeLayer().value("clipped").toBool(), false);
        QCOMPARE(m_sim.historyNames().mid(1), (QStringList{"Lock Layer", "Unlock Layer", "Convert to Smart Object", "Rasterize Layer",
                                                           "Create Clipping Mask", "Release Clipping Mask"}));
    }

    // The stack starts as A, B, C, Background with A active. Merging down folds A into B.
    void merges()
    {
        addLayer(layerSpec("C"));
        addLayer(layerSpec("B"));
        addLayer(layerSpec("A"));
        QCOMPARE(run(PhotoshopCommand(C::mergeDown)), QStringLiteral("Photoshop: Merged active layer down"));
        QCOMPARE(m_sim.layerNames(), (QStringList{"B", "C", "Background"}));
        m_sim.control("setActiveLayer", {{"name", "C"}});
        run(PhotoshopCommand::setLayerVisibility(false));
        // C is hidden first, so merging visible folds B into Background and leaves only C above
        // it.
        QCOMPARE(run(PhotoshopCommand(C::mergeVisible)), QStringLiteral("Photoshop: Merged visible layers"));
        QCOMPARE(m_sim.layerNames(), (QStringList{"C", "Background"}));
        QCOMPARE(run(PhotoshopCommand(C::flattenImage)), QStringLiteral("Photoshop: Flattened image"));
        QCOMPARE(m_sim.layerNames(), QStringList{"Background"});
        // Flattening leaves a single layer flagged as the background.
        QCOMPARE(m_sim.layers().first().toObject().value("isBackground").toBool(), true);
    }

    // Each line reads "name (visibility, rounded opacity, blend mode)", so 33.4 shows as 33%. A
    // group reports passThrough. A nested layer is indented two spaces, and "*" marks the active
    // layer where others get "-".
    void listLayers()
    {
        addLayer({{"name", "Face"}, {"kind", "group"}, {"layers", QJsonArray{layerSpec("Eyes")}}});
        QJsonObject hidden = layerSpec("Notes");
        hidden.insert("visible", false);
        hidden.insert("opacity", 33.4);
        hidden.insert("blendMode", "multiply");
        addLayer(hidden);
        m_sim.control("setActiveLayer", {{"name", "Eyes"}});
        const QJsonObject reply = raw({{"action", "list_layers"}});
        QCOMPARE(reply.value("message").toString(),
                 QStringLiteral("Layers:\n- Notes (hidden, 33%, multiply)\n- Face (visible, 100%, passThrough)\n  * Eyes (visible, 100%, normal)\n"
                                "- Background (visible, 100%, normal)"));
        // The layers array is flat and top-down: Notes, Face, Eyes, Background. Eyes is at index 2
        // with depth 1.
        const QJsonArray layers = reply.value("layers").toArray();
        QCOMPARE(layers.size(), 4);
        QCOMPARE(layers.at(2).toObject().value("depth").toInt(), 1);
        QCOMPARE(layers.at(2).toObject().value("active").toBool(), true);
        QCOMPARE(layers.at(1).toObject().value("kind").toString(), QStringLiteral("group"));
        // Reading changes nothing.
        QCOMPARE(m_sim.historyNames(), QStringList{"Open"});
    }

    // Select all covers the reset document's 1200x1600 canvas.
    void selectionActions()
    {
        addLayer(layerSpec("Photo"));
        QCOMPARE(run(PhotoshopCommand(C::selectAll)), QStringLiteral("Photoshop: Selected all"));
        QCOMPARE(m_sim.activeDocument().value("selection").toObject(), (QJsonObject{{"left", 0}, {"top", 0}, {"right", 1200}, {"bottom", 1600}}));
        // Copy stores the source layer name on the clipboard. It adds no history entry, so the
        // list below has no "Copy".
        QCOMPARE(run(PhotoshopCommand(C::copySelection)), QStringLiteral("Photoshop: Copied selection"));
        QCOMPARE(m_sim.state().value("clipboard").toObject().value("fromLayer").toString(), QStringLiteral("Photo"));
        // Cut then paste creates "Layer 1" above "Photo".
        QCOMPARE(run(PhotoshopCommand(C::cutSelection)), QStringLiteral("Photoshop: Cut selection"));
        QCOMPARE(run(PhotoshopCommand(C::paste)), QStringLiteral("Photoshop: Pasted clipboard contents"));
        QCOMPARE(m_sim.layerNames(), (QStringList{"Layer 1", "Photo", "Background"}));
        QCOMPARE(run(PhotoshopCommand(C::invertSelection)), QStringLiteral("Photoshop: Inverted selection"));
        QCOMPARE(m_sim.activeDocument().value("selection").toObject().value("inverted").toBool(), true);
        QCOMPARE(run(PhotoshopCommand(C::deselect)), QStringLiteral("Photoshop: Deselected current selection"));
        QCOMPARE(m_sim.activeDocument().value("selection"), QJsonValue(QJsonValue::Null));
        QCOMPARE(run(PhotoshopCommand(C::selectSubject)), QStringLiteral("Photoshop: Selected subject"));
        QCOMPARE(m_sim.activeDocument().value("selection").toObject().value("subject").toBool(), true);
        QCOMPARE(m_sim.historyNames().mid(1), (QStringList{"Select All", "Cut", "Paste", "Invert Selection", "Deselect", "Select Subject"}));
    }

    // With no selection, copy fails with Photoshop's message and the clipboard stays null.
    void copyWithoutSelectionFails()
    {
        const QString reply = run(PhotoshopCommand(C::copySelection));
        QCOMPARE(reply, QStringLiteral("Photoshop: Could not complete the Copy command because the selected area is empty."));
        QCOMPARE(m_sim.state().value("clipboard"), QJsonValue(QJsonValue::Null));
    }

    // Foreground and background use the reset colours, black and white. Gray is stored as 128 on
    // each channel.
    void fill_data()
    {
        QTest::addColumn<int>("fill");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QJsonObject>("rgb");
        QTest::newRow("foreground") << int(PhotoshopFill::foreground) << "foregroundColor" << rgbObject(0, 0, 0);
        QTest::newRow("background") << int(PhotoshopFill::background) << "backgroundColor" << rgbObject(255, 255, 255);
        QTest::newRow("black") << int(PhotoshopFill::black) << "black" << rgbObject(0, 0, 0);
        QTest::newRow("white") << int(PhotoshopFill::white) << "white" << rgbObject(255, 255, 255);
        QTest::newRow("gray is 50% gray as recorded") << int(PhotoshopFill::gray) << "gray" << rgbObject(128, 128, 128);
    }
    void fill()
    {
        QFETCH(int, fill);
        QFETCH(QString, contents);
        QFETCH(QJsonObject, rgb);
        addLayer(layerSpec("Paint"));
        QCOMPARE(run(PhotoshopCommand::fill(PhotoshopFill(fill))), QStringLiteral("Photoshop: Filled with %1").arg(toString(PhotoshopFill(fill))));
        const QJsonObject stored = m_sim.activeLayer().value("fill").toObject();
        QCOMPARE(stored.value("using").toString(), contents);
        // Only the channels in the table are compared against the stored fill.
        for (const QString &k : rgb.keys())
            QCOMPARE(stored.value(k).toInt(), rgb.value(k).toInt());
        // Every fill here uses full opacity and normal mode.
        QCOMPARE(stored.value("opacity").toDouble(), 100.0);
        QCOMPARE(stored.value("mode").toString(), QStringLiteral("normal"));
    }

    // With no selection, the added mask reveals all.
    void masksAndCrop()
    {
        addLayer(layerSpec("Photo"));
        QCOMPARE(run(PhotoshopCommand(C::addLayerMask)), QStringLiteral("Photoshop: Added layer mask"));
        QCOMPARE(m_sim.activeLayer().value("mask").toObject().value("kind").toString(), QStringLiteral("revealAll"));
        // Applying the mask removes it and appends an "applyMask" filter. A second apply has no
        // mask to work on and fails.
        QCOMPARE(run(PhotoshopCommand(C::applyLayerMask)), QStringLiteral("Photoshop: Applied layer mask"));
        QCOMPARE(m_sim.activeLayer().value("mask"), QJsonValue(QJsonValue::Null));
        QCOMPARE(m_sim.activeLayer().value("filters").toArray().last().toObject().value("name").toString(), QStringLiteral("applyMask"));
        const QString noMask = run(PhotoshopCommand(C::applyLayerMask));
        QVERIFY2(noMask.contains(QStringLiteral("not currently available")), qPrintable(noMask));

        // With a selection the new mask reveals the selection, as Photoshop's mask button does.
        addLayer(layerSpec("Cutout"));
        // With a selection, the mask reveals that area, and its bounds are the selection's bounds.
        m_sim.control("setSelection", {{"left", 10}, {"top", 20}, {"right", 30}, {"bottom", 40}});
        QCOMPARE(run(PhotoshopCommand(C::addLayerMask)), QStringLiteral("Photoshop: Added layer mask"));
        const QJsonObject mask = m_sim.activeLayer().value("mask").toObject();
        QCOMPARE(mask.value("kind").toString(), QStringLiteral("selection"));
        QCOMPARE(mask.value("bounds").toObject().value("right").toInt(), 30);
        // Clears the selection so the first crop is refused by the bridge before sending.
        m_sim.control("setSelection", {{"none", true}});

        QCOMPARE(run(PhotoshopCommand(C::cropToSelection)),
                 QStringLiteral("Photoshop: Make a selection in Photoshop before running this command."));
        // The crop spans 100..500 by 200..800, leaving a 400x600 document.
        m_sim.control("setSelection", {{"left", 100}, {"top", 200}, {"right", 500}, {"bottom", 800}});
        QCOMPARE(run(PhotoshopCommand(C::cropToSelection)), QStringLiteral("Photoshop: Cropped to the active selection"));
        QCOMPARE(m_sim.activeDocument().value("width").toInt(), 400);
        QCOMPARE(m_sim.activeDocument().value("height").toInt(), 600);
    }

    // Named colours map to full-channel RGB, so red is 255,0,0 and blue is 0,0,255.
    void colours()
    {
        QCOMPARE(run(PhotoshopCommand::setForegroundColor(PhotoshopColor::red)), QStringLiteral("Photoshop: Set foreground color to red"));
        QCOMPARE(m_sim.state().value("foregroundColor").toObject(), rgbObject(255, 0, 0));
        QCOMPARE(run(PhotoshopCommand::setBackgroundColor(PhotoshopColor::blue)), QStringLiteral("Photoshop: Set background color to blue"));
        QCOMPARE(m_sim.state().value("backgroundColor").toObject(), rgbObject(0, 0, 255));
        // With no colour given, the message says "custom" and the stored colour is 255,255,255.
        QCOMPARE(raw({{"action", "set_foreground_color"}}).value("message").toString(), QStringLiteral("Set foreground color to custom"));
        QCOMPARE(m_sim.state().value("foregroundColor").toObject(), rgbObject(255, 255, 255));

        // A solid colour layer is named "<colour> Solid Color", and its fill holds the RGB values.
        QCOMPARE(run(PhotoshopCommand::createSolidColorLayer(PhotoshopColor::yellow)),
                 QStringLiteral("Photoshop: Created yellow solid color layer"));
        const QJsonObject layer = m_sim.activeLayer();
        QCOMPARE(layer.value("name").toString(), QStringLiteral("yellow Solid Color"));
        QCOMPARE(layer.value("kind").toString(), QStringLiteral("solidColor"));
        QCOMPARE(layer.value("fill").toObject(), rgbObject(255, 255, 0));
    }

    // A bare apply_adjustment reports success but records nothing, so the history stays at "Open".
    void adjustments()
    {
        QCOMPARE(raw({{"action", "apply_adjustment"}}).value("message").toString(), QStringLiteral("Adjustment layer applied successfully"));
        QCOMPARE(m_sim.historyNames(), QStringList{"Open"});

        // Brightness 20 and contrast -10 are read back from the created layer, with useLegacy
        // false.
        QCOMPARE(run(PhotoshopCommand::brightnessContrast(20, -10)),
                 QStringLiteral("Photoshop: Added Brightness/Contrast adjustment (20, -10)"));
        // The values are read back from the layer: Photoshop ignores them inside "make".
        QJsonObject a = m_sim.activeLayer();
        QCOMPARE(a.value("kind").toString(), QStringLiteral("brightnessContrast"));
        QCOMPARE(a.value("adjustment").toObject().value("brightness").toInt(), 20);
        QCOMPARE(a.value("adjustment").toObject().value("contrast").toInt(), -10);
        QCOMPARE(a.value("adjustment").toObject().value("useLegacy").toBool(), false);

        // The missing saturation becomes 0. The values sit in the first entry of the nested
        // adjustment array.
        QCOMPARE(run(PhotoshopCommand::hueSaturation(10, std::nullopt, -5)),
                 QStringLiteral("Photoshop: Added Hue/Saturation adjustment (10, 0, -5)"));
        a = m_sim.activeLayer();
        QCOMPARE(a.value("kind").toString(), QStringLiteral("hueSaturation"));
        QCOMPARE(a.value("adjustment").toObject().value("presetKind").toString(), QStringLiteral("presetKindCustom"));
        const QJsonObject hueEntry = a.value("adjustment").toObject().value("adjustment").toArray().first().toObject();
        QCOMPARE(hueEntry.value("hue").toInt(), 10);
        QCOMPARE(hueEntry.value("saturation").toInt(), 0);
        QCOMPARE(hueEntry.value("lightness").toInt(), -5);

        QCOMPARE(run(PhotoshopCommand::exposure(1.5)), QStringLiteral("Photoshop: Added Exposure adjustment (1.5)"));
        QCOMPARE(m_sim.activeLayer().value("adjustment").toObject().value("exposure").toDouble(), 1.5);
        // With no value, vibrance is 25.
        QCOMPARE(run(PhotoshopCommand::vibrance(std::nullopt)), QStringLiteral("Photoshop: Added Vibrance adjustment (25)"));
        QCOMPARE(m_sim.activeLayer().value("adjustment").toObject().value("vibrance").toInt(), 25);
        QCOMPARE(run(PhotoshopCommand(C::blackAndWhite)), QStringLiteral("Photoshop: Added Black and White adjustment"));
        QCOMPARE(m_sim.activeLayer().value("kind").toString(), QStringLiteral("blackAndWhite"));
        QCOMPARE(m_sim.historyNames().mid(1), (QStringList{"Brightness/Contrast", "Hue/Saturation", "Exposure", "Vibrance", "Black and White"}));
    }

    // Each filter is appended to the layer's list in order. A blur with no value uses 8px.
    void filters()
    {
        addLayer(layerSpec("Photo"));
        QCOMPARE(run(PhotoshopCommand::gaussianBlur(12)), QStringLiteral("Photoshop: Applied Gaussian Blur (12px)"));
        QCOMPARE(raw({{"action", "gaussian_blur"}}).value("message").toString(), QStringLiteral("Applied Gaussian Blur (8px)"));
        QCOMPARE(run(PhotoshopCommand(C::sharpen)), QStringLiteral("Photoshop: Applied Sharpen"));
        const QJsonArray filters = m_sim.activeLayer().value("filters").toArray();
        QCOMPARE(filters.size(), 3);
        QCOMPARE(filters.at(0).toObject().value("radius").toInt(), 12);
        QCOMPARE(filters.at(1).toObject().value("radius").toInt(), 8);
        QCOMPARE(filters.at(2).toObject().value("name").toString(), QStringLiteral("sharpen"));
    }

    // A size of 48 is stored as 96, while 200 is kept. A missing or non-numeric size gives 120.
    void textLayers_data()
    {
        QTest::addColumn<QJsonValue>("size");
        QTest::addColumn<double>("points");
        QTest::newRow("48 becomes 96") << QJsonValue(48) << 96.0;
        QTest::newRow("200 stays") << QJsonValue(200) << 200.0;
        QTest::newRow("missing is 120") << QJsonValue(QJsonValue::Undefined) << 120.0;
        QTest::newRow("text is 120") << QJsonValue("big") << 120.0;
    }
    // Whatever the size, a new text layer is white, named after its text, with a click point
    // horizontal of 35.
    void textLayers()
    {
        QFETCH(QJsonValue, size);
        QFETCH(double, points);
        QJsonObject payload{{"action", "create_text_layer"}, {"text", "Sale"}};
        if (!size.isUndefined())
            payload.insert("size", size);
        QCOMPARE(raw(payload).value("message").toString(), QStringLiteral("Created text layer \"Sale\""));
        const QJsonObject layer = m_sim.activeLayer();
        QCOMPARE(layer.value("name").toString(), QStringLiteral("Sale"));
        QCOMPARE(layer.value("kind").toString(), QStringLiteral("text"));
        const QJsonObject text = layer.value("text").toObject();
        QCOMPARE(text.value("contents").toString(), QStringLiteral("Sale"));
        QCOMPARE(text.value("size").toDouble(), points);
        QCOMPARE(text.value("color").toObject(), rgbObject(255, 255, 255));
        QCOMPARE(text.value("clickPoint").toObject().value("horizontal").toInt(), 35);
    }

    // Edits, resizes and recolours a text layer. Each change leaves the other attributes as they
    // were.
    void textEdits()
    {
        addLayer(textLayerSpec("Title"));
        QCOMPARE(run(PhotoshopCommand::editTextLayer(QStringLiteral("Hello"))), QStringLiteral("Photoshop: Changed text to \"Hello\""));
        QCOMPARE(m_sim.activeLayer().value("text").toObject().value("contents").toString(), QStringLiteral("Hello"));
        // A payload without text is refused.
        QCOMPARE(raw({{"action", "edit_text_layer"}}).value("message").toString(), QStringLiteral("No text provided"));
        QCOMPARE(run(PhotoshopCommand::setTextSize(30)), QStringLiteral("Photoshop: Set text size to 30 pt"));
        QCOMPARE(m_sim.activeLayer().value("text").toObject().value("size").toDouble(), 30.0);
        // A non-numeric size is refused.
        QCOMPARE(raw({{"action", "set_text_size"}, {"value", "large"}}).value("message").toString(), QStringLiteral("Invalid text size"));
        QCOMPARE(run(PhotoshopCommand::setTextColor(PhotoshopColor::green)), QStringLiteral("Photoshop: Set text color to green"));
        QCOMPARE(m_sim.activeLayer().value("text").toObject().value("color").toObject(), rgbObject(0, 255, 0));
        // Each change leaves the other attributes as they were.
        QCOMPARE(m_sim.activeLayer().value("text").toObject().value("size").toDouble(), 30.0);
        QCOMPARE(m_sim.activeLayer().value("text").toObject().value("contents").toString(), QStringLiteral("Hello"));
        QCOMPARE(m_sim.historyNames().mid(1), (QStringList{"Edit Text Layer", "Set Text Size", "Set Text Color"}));

        // On a pixel layer the bridge refuses; sent anyway, Photoshop's failure comes back.
        m_sim.control("setActiveLayer", {{"name", "Background"}});
        QCOMPARE(run(PhotoshopCommand::setTextSize(30)), QStringLiteral("Photoshop: Select a text layer before changing text."));
        // Sent raw, the same commands reach the plug-in and return an error status.
        QCOMPARE(raw({{"action", "set_text_size"}, {"value", 30}}).value("status").toString(), QStringLiteral("error"));
        QCOMPARE(raw({{"action", "edit_text_layer"}, {"text", "x"}}).value("status").toString(), QStringLiteral("error"));
    }

    // The drop shadow defaults are multiply, 45% opacity, distance 12, blur 18, angle 120, with
    // the layer concealing it.
    void effects()
    {
        addLayer(layerSpec("Logo"));
        QCOMPARE(run(PhotoshopCommand(C::addDropShadow)), QStringLiteral("Photoshop: Added drop shadow to active layer"));
        const QJsonObject shadow = m_sim.activeLayer().value("effects").toObject().value("dropShadow").toObject();
        QCOMPARE(shadow.value("mode").toString(), QStringLiteral("multiply"));
        QCOMPARE(shadow.value("opacity").toInt(), 45);
        QCOMPARE(shadow.value("distance").toInt(), 12);
        QCOMPARE(shadow.value("blur").toInt(), 18);
        QCOMPARE(shadow.value("localLightingAngle").toInt(), 120);
        QCOMPARE(shadow.value("layerConceals").toBool(), true);

        // A stroke of 6px red is stored as an outset frame effect.
        QCOMPARE(run(PhotoshopCommand::addStroke(PhotoshopColor::red, 6)), QStringLiteral("Photoshop: Added 6px red stroke to active layer"));
        const QJsonObject stroke = m_sim.activeLayer().value("effects").toObject().value("frameFX").toObject();
        QCOMPARE(stroke.value("size").toInt(), 6);
        QCOMPARE(stroke.value("style").toString(), QStringLiteral("outsetFrame"));
        QCOMPARE(stroke.value("color").toObject(), rgbObject(255, 0, 0));
        // The stroke joins the drop shadow instead of replacing the layer style.
        const QJsonObject kept = m_sim.activeLayer().value("effects").toObject().value("dropShadow").toObject();
        QCOMPARE(kept.value("distance").toInt(), 12);
        QCOMPARE(kept.value("mode").toString(), QStringLiteral("multiply"));
        // With no values, the stroke is 4px white.
        QCOMPARE(raw({{"action", "add_stroke"}}).value("message").toString(), QStringLiteral("Added 4px white stroke to active layer"));
    }

    // Starting from 0,0..100,100, scaling to 50% around the centre gives 25..75. Moving by 10,-20
    // then gives left 35, top 5, right 85, bottom 55.
    void transforms()
    {
        addLayer(layerSpec("Logo"));
        QCOMPARE(run(PhotoshopCommand(C::flipHorizontal)), QStringLiteral("Photoshop: Flipped active layer horizontally"));
        QCOMPARE(run(PhotoshopCommand(C::flipVertical)), QStringLiteral("Photoshop: Flipped active layer vertically"));
        QCOMPARE(run(PhotoshopCommand::rotate(45)), QStringLiteral("Photoshop: Rotated active layer 45 degrees"));
        QCOMPARE(run(PhotoshopCommand::scale(50)), QStringLiteral("Photoshop: Scaled active layer to 50%"));
        QCOMPARE(run(PhotoshopCommand::move(10, -20)), QStringLiteral("Photoshop: Moved active layer 10px, -20px"));
        const QJsonObject layer = m_sim.activeLayer();
        const QJsonArray t = layer.value("transforms").toArray();
        // Flip, flip, rotate and scale are recorded. The move only changes the bounds.
        QCOMPARE(t.size(), 4);
        // The flips appear as -100 on width and then on height.
        QCOMPARE(t.at(0).toObject().value("width").toInt(), -100);
        QCOMPARE(t.at(1).toObject().value("height").toInt(), -100);
        QCOMPARE(t.at(2).toObject().value("angle").toInt(), 45);
        QCOMPARE(t.at(3).toObject().value("interpolation").toString(), QStringLiteral("bicubic"));
        QCOMPARE(layer.value("bounds").toObject(), (QJsonObject{{"left", 35}, {"top", 5}, {"right", 85}, {"bottom", 55}}));
        // Non-numeric or missing values are refused with a specific message.
        QCOMPARE(raw({{"action", "rotate"}, {"value", "a lot"}}).value("message").toString(), QStringLiteral("Invalid rotation value"));
        QCOMPARE(raw({{"action", "scale"}}).value("message").toString(), QStringLiteral("Invalid scale percentage"));
    }

    // The document starts at 1200x1600. A height of 800 alone keeps proportions: width = 1200 *
    // 800 / 1600 = 600. Zero or non-numeric sizes count as absent and leave the size unchanged. A
    // canvas width alone keeps the height.
    void resize_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("image height only keeps proportions")
            << QJsonObject{{"action", "resize_image"}, {"height", 800}} << "Resized image to 800px tall" << 600 << 800;
        QTest::newRow("image both") << QJsonObject{{"action", "resize_image"}, {"width", 300}, {"height", 500}}
                                    << "Resized image to 300px wide to 500px tall" << 300 << 500;
        QTest::newRow("image neither") << QJsonObject{{"action", "resize_image"}} << "No image size provided" << 1200 << 1600;
        QTest::newRow("image both zero") << QJsonObject{{"action", "resize_image"}, {"width", 0}, {"height", 0}} << "No image size provided"
                                         << 1200 << 1600;
        QTest::newRow("canvas width only") << QJsonObject{{"action", "resize_canvas"}, {"width", 1400}} << "Resized canvas to 1400px wide"
                                           << 1400 << 1600;
        QTest::newRow("canvas neither") << QJsonObject{{"action", "resize_canvas"}, {"width", "wide"}} << "No canvas size provided" << 1200
                                        << 1600;
    }
    // Checks the message and then the document size that results from it.
    void resize()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, message);
        QFETCH(int, width);
        QFETCH(int, height);
        QCOMPARE(raw(payload).value("message").toString(), message);
        QCOMPARE(m_sim.activeDocument().value("width").toInt(), width);
        QCOMPARE(m_sim.activeDocument().value("height").toInt(), height);
    }

    // The format is matched regardless of case. JPEG is saved as "jpg". TIFF and WebP are refused
    // before any save dialog opens.
    void exportDocument_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("png") << "png" << "png" << "Exported document as PNG";
        QTest::newRow("jpeg") << "JPEG" << "jpg" << "Exported document as JPEG";
        QTest::newRow("psd") << "psd" << "psd" << "Exported document as PSD";
        const QString unsupported = QStringLiteral("Unsupported export format: %1. Photoshop can export PNG, JPEG or PSD from here.");
        QTest::newRow("tiff before the dialog") << "tiff" << QString() << unsupported.arg(QStringLiteral("tiff"));
        QTest::newRow("webp before the dialog") << "webp" << QString() << unsupported.arg(QStringLiteral("webp"));
    }
    void exportDocument()
    {
        QFETCH(QString, format);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        // The path in "text" is not used. The file comes from the save dialog.
        QCOMPARE(raw({{"action", "export"}, {"format", format}, {"text", "/nonexistent/ignored.png"}}).value("message").toString(), message);
        const QJsonObject state = m_sim.state();
        const QJsonArray dialogs = state.value("saveDialogs").toArray();
        // A format Photoshop cannot write is refused before the user is asked for a file.
        QCOMPARE(dialogs.size(), stored.isEmpty() ? 0 : 1);
        if (dialogs.isEmpty())
            return;
        // The suggested name and type use the format as sent, lowercased, so JPEG suggests
        // "Photoshop Export.jpeg".
        QCOMPARE(dialogs.first().toObject().value("suggestedName").toString(), QStringLiteral("Photoshop Export.") + format.toLower());
        QCOMPARE(dialogs.first().toObject().value("types").toArray(), QJsonArray{format.toLower()});
        const QJsonArray saved = state.value("saved").toArray();
        if (stored.isEmpty()) {
            QVERIFY(saved.isEmpty());
        } else {
            QCOMPARE(saved.size(), 1);
            QCOMPARE(saved.first().toObject().value("format").toString(), stored);
            // The document is saved as a copy. A JPEG is saved at quality 12.
            QCOMPARE(saved.first().toObject().value("asCopy").toBool(), true);
            if (stored == QStringLiteral("jpg"))
                QCOMPARE(saved.first().toObject().value("quality").toInt(), 12);
        }
    }

    // A cancelled dialog gives "Export canceled" and saves nothing.
    void exportCancelled()
    {
        m_sim.control("fault", {{"kind", "cancelSaveDialog"}});
        QCOMPARE(run(PhotoshopCommand::exportDocument(PhotoshopExportFormat::png, std::nullopt)), QStringLiteral("Photoshop: Export canceled"));
        QVERIFY(m_sim.state().value("saved").toArray().isEmpty());
    }

    // Each value out of range is clamped, and the message lists original and used values: blur
    // 1e300 gives 1000 and 0 gives 0.1; brightness 400 gives 150 and contrast -90 gives -50;
    // exposure -1e308 gives -20; scale 1e308 gives 10000. An in-range value adds no clamp note.
    void valuesStayInPhotoshopsRange_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("used");
        QTest::newRow("blur radius 1e300") << QJsonObject{{"action", "gaussian_blur"}, {"value", 1e300}}
                                           << "Applied Gaussian Blur (1000px). Clamped to Photoshop's range: radius 1e+300px to 1000px."
                                           << "filters/radius" << 1000.0;
        QTest::newRow("blur radius 0") << QJsonObject{{"action", "gaussian_blur"}, {"value", 0}}
                                       << "Applied Gaussian Blur (0.1px). Clamped to Photoshop's range: radius 0px to 0.1px."
                                       << "filters/radius" << 0.1;
        QTest::newRow("brightness and contrast") << QJsonObject{{"action", "brightness_contrast"}, {"brightness", 400}, {"contrast", -90}}
                                                 << "Added Brightness/Contrast adjustment (150, -50). Clamped to Photoshop's range: "
                                                    "brightness 400 to 150; contrast -90 to -50."
                                                 << "adjustment/contrast" << -50.0;
        QTest::newRow("exposure") << QJsonObject{{"action", "exposure"}, {"value", -1e308}}
                                  << "Added Exposure adjustment (-20). Clamped to Photoshop's range: exposure -1e+308 to -20."
                                  << "adjustment/exposure" << -20.0;
        QTest::newRow("scale") << QJsonObject{{"action", "scale"}, {"value", 1e308}}
                               << "Scaled active layer to 10000%. Clamped to Photoshop's range: scale 1e+308% to 10000%."
                               << "transforms/width" << 10000.0;
        QTest::newRow("in range says nothing") << QJsonObject{{"action", "gaussian_blur"}, {"value", 5}} << "Applied Gaussian Blur (5px)"
                                               << "filters/radius" << 5.0;
    }
    void valuesStayInPhotoshopsRange()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(double, used);
        addLayer(layerSpec("Photo"));
        const QJsonObject reply = raw(payload);
        QCOMPARE(reply.value("status").toString(), QStringLiteral("success"));
        QCOMPARE(reply.value("message").toString(), message);
        // The reply carries a "clamped" key exactly when the message mentions clamping.
        QCOMPARE(reply.contains("clamped"), message.contains(QStringLiteral("Clamped")));
        // "list/field" names where the used value is stored. For arrays (filters, transforms) the
        // last, newest entry is read. For objects the object itself is read.
        const QStringList path = field.split(u'/');
        const QJsonValue list = m_sim.activeLayer().value(path.first());
        const QJsonObject holder = list.isArray() ? list.toArray().last().toObject() : list.toObject();
        QCOMPARE(holder.value(path.last()).toDouble(), used);
    }

    // Width 1e308 becomes 300000, height 0.2 becomes 1, and resolution 1e9 becomes 29999 ppi, all
    // reported in one message.
    void documentSizesStayInPhotoshopsRange()
    {
        const QJsonObject reply = raw({{"action", "create_document"}, {"width", 1e308}, {"height", 0.2}, {"resolution", 1e9}});
        QCOMPARE(reply.value("message").toString(),
                 QStringLiteral("Created document \"Untitled\" (300000x1, white). Clamped to Photoshop's range: width 1e+308px to 300000px; "
                                "height 0.2px to 1px; resolution 1000000000 ppi to 29999 ppi."));
        QCOMPARE(m_sim.activeDocument().value("width").toInt(), 300000);
        QCOMPARE(m_sim.activeDocument().value("resolution").toInt(), 29999);
    }

    // The reset document has nothing to redo.
    void redoWithNothingToRedoFails()
    {
        const QString reply = run(PhotoshopCommand(C::redo));
        QVERIFY2(reply.contains(QStringLiteral("not currently available")), qPrintable(reply));
    }

    // A faulted filter, unknown actions and bad move values each produce an error. The layer
    // created at the end shows the plug-in still answers.
    void badInputKeepsThePluginWorking()
    {
        m_sim.control("fault", {{"kind", "failDescriptor"}, {"event", "gaussianBlur"}, {"message", "Simulated disk full"}});
        QCOMPARE(run(PhotoshopCommand::gaussianBlur(3)), QStringLiteral("Photoshop: Simulated disk full"));
        QCOMPARE(raw({{"action", "does_not_exist"}}).value("message").toString(), QStringLiteral("Unknown action: does_not_exist"));
        // A non-string action is echoed as its value in the unknown-action message.
        QCOMPARE(raw({{"action", 7}}).value("message").toString(), QStringLiteral("Unknown action: 7"));
        QCOMPARE(raw({{"action", "move"}, {"offsetX", "left"}, {"offsetY", QJsonArray{}}}).value("status").toString(),
                 QStringLiteral("error")); // the Background layer cannot move
        QCOMPARE(run(PhotoshopCommand::createLayer(QStringLiteral("Still fine"))), QStringLiteral("Photoshop: Created layer \"Still fine\""));
        QVERIFY(m_bridge.isPluginConnected());
    }
};

QTEST_MAIN(TestPlugin)
#include "tst_plugin.moc"
