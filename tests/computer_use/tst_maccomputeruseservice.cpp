// The executor against a real bridge on loopback (port 0) with a scripted
// plug-in client: what each action and prompt sends, what it refuses, and
// that a refused or malformed request sends nothing.
#include "awaitwithin.h"
#include "fakedesktop.h"
#include "fakepluginclient.h"
#include "computerusetoolschema.h"
#include "maccomputeruseservice.h"
#include "photoshopactioncatalogue.h"
#include "photoshopcommandparser.h"
#include "photoshopservice.h"
#include "toolargumentcases.h"
#include "xdgapplicationresolver.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace std::chrono_literals;

// Registering these types lets QTest::addColumn and QFETCH carry a command, and an optional
// command, through the data tables.
Q_DECLARE_METATYPE(PhotoshopCommand)
Q_DECLARE_METATYPE(std::optional<PhotoshopCommand>)

namespace {
// Arguments written with apostrophes for quotes, to keep the table readable.
QJsonObject json(const char *text)
{
    // The text is copied before each apostrophe becomes a double quote, so a table argument cannot
    // contain an apostrophe of its own.
    QByteArray raw(text);
    raw.replace('\'', '"');
    // Malformed text gives a null document whose object() is empty, so a typo in a row reads as
    // {}.
    return QJsonDocument::fromJson(raw).object();
}

// The object is taken by value, so the caller's copy keeps its request_id.
QJsonObject withoutRequestID(QJsonObject o)
{
    // The request_id differs from request to request, so it is dropped before a request is
    // compared with an expected payload.
    o.remove(QStringLiteral("request_id"));
    return o;
}

// Writes one desktop entry named file into dir, creating dir first if needed.
void writeEntry(const QString &dir, const QString &file, const QByteArray &body)
{
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(file));
    // On failure QVERIFY returns only from this helper, so initTestCase carries on, but the test
    // run is still marked failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
}
} // namespace

// One bridge, one plug-in client and one resolver are built once in initTestCase and shared by
// every test; init clears the per-test state between tests.
class TestMacComputerUseService : public QObject
{
    Q_OBJECT

    FakeDesktop m_bridgeDesktop;
    // The executor launches programs and reads the frontmost app through m_desktop, while the
    // bridge gets its own m_bridgeDesktop, so launches made by the bridge never show up in
    // m_desktop.launched.
    FakeDesktop m_desktop;
    // Both temporary directories, and everything written into them, are removed when the fixture
    // is destroyed.
    QTemporaryDir m_pluginDir;
    QTemporaryDir m_appsDir;
    // These are held through unique_ptr because they can only be built in initTestCase, once the
    // temporary directories and the port exist.
    std::unique_ptr<PhotoshopService> m_bridge;
    std::unique_ptr<FakePluginClient> m_client;
    std::unique_ptr<XdgApplicationResolver> m_resolver;

    // Builds a fresh executor for each call with short timings, so a wait for the frontmost app is
    // bounded: a 200 ms timeout polled every 10 ms makes about 20 checks.
    MacComputerUseService service()
    {
        MacComputerUseService::Timing t;
        t.frontmostTimeout = 200ms;
        t.frontmostPoll = 10ms;
        t.settleDelay = 5ms;
        // The executor keeps raw pointers to the bridge, the resolver and the desktop, which are
        // fixture members and outlive it.
        return MacComputerUseService(m_bridge.get(), m_resolver.get(), &m_desktop, t);
    }

    // The requests the plug-in received, status probes left out.
    QList<QJsonObject> sentCommands() const
    {
        QList<QJsonObject> out;
        // Dropping get_status and ping requests lets tests count only the commands themselves, for
        // example exactly one per action.
        for (const QJsonObject &r : m_client->requests()) {
            const QString action = r.value(QStringLiteral("action")).toString();
            if (action != u"get_status" && action != u"ping")
                out << withoutRequestID(r);
        }
        return out;
    }

private Q_SLOTS:
    // Runs once, before the first test.
    void initTestCase()
    {
        PhotoshopService::Options o;
        // Port 0 lets the system choose a free port, which is read back through port() when the
        // client connects.
        o.port = 0;
        // The plug-in install path lies inside the temporary directory, so nothing is written
        // outside it.
        o.pluginInstallDir = m_pluginDir.filePath(QStringLiteral("KelvoPS.uxp"));
        // The reply timeout bounds how long a command waits when the client never answers.
        o.timing.replyTimeout = 2s;
        o.timing.activationWait = 20ms;
        o.desktop = &m_bridgeDesktop;
        m_bridge = std::make_unique<PhotoshopService>(o);
        QVERIFY(m_bridge->start());
        m_client = std::make_unique<FakePluginClient>();
        // A text layer with a selection, so no command is refused by the bridge's own safeguard.
        m_client->setStatus(fullStatus(true, true, QStringLiteral("text"), true));
        // The connection completes asynchronously, so QTRY_VERIFY on the next line polls until the
        // bridge reports the plug-in as connected.
        QVERIFY(m_client->connectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_bridge->port()))));
        QTRY_VERIFY(m_bridge->isPluginConnected());

        // The four entries cover the openApp cases: a launchable Photoshop entry, a name that
        // normalises to "photoshop", an entry without an Exec line, and an unrelated application.
        const QString apps = m_appsDir.filePath(QStringLiteral("applications"));
        writeEntry(apps, "adobe-photoshop-2025.desktop",
                   "[Desktop Entry]\nType=Application\nName=Adobe Photoshop 2025\nExec=photoshop-launcher --new %U\n");
        writeEntry(apps, "photo-shop.desktop", "[Desktop Entry]\nType=Application\nName=Photo-shop\nExec=fake\n");
        writeEntry(apps, "viewer.desktop", "[Desktop Entry]\nType=Application\nName=Photoshop Viewer\n");
        writeEntry(apps, "safari.desktop", "[Desktop Entry]\nType=Application\nName=Safari\nExec=safari\n");
        // The resolver searches only this directory, using the aliases the executor knows.
        m_resolver = std::make_unique<XdgApplicationResolver>(MacComputerUseService::knownApplicationAliases(),
                                                              QStringList{apps});
    }

    // Runs before each test, so no test sees requests, launches, a failing launch or a frontmost
    // app left over from an earlier one.
    void init()
    {
        m_client->clearRequests();
        m_desktop.launched.clear();
        m_desktop.launchSucceeds = true;
        // The frontmost name matches the installed entry, so a wait for Photoshop to come to the
        // front can end without running into the timeout.
        m_desktop.frontmost = QStringLiteral("Adobe Photoshop 2025");
    }

    // The gate and every argument rule: one row per rule. Arguments arrive as
    // the tool call's JSON, so wrong JSON types are covered by the same table.
    void executeAction_data()
    {
        // One column drives two kinds of row: a non-empty summary means nothing may be sent, and
        // an empty one means exactly the given command must be sent.
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("summary");          // expected answer when nothing is sent
        QTest::addColumn<PhotoshopCommand>("command"); // expected command otherwise
        using P = PhotoshopCommand;
        // A default-built command fills the command column in rows that send nothing;
        // executeAction returns before reading it.
        const P none;
        // Rows whose summary equals this text expect the refused status, and any other non-empty
        // summary expects failed.
        const QString onlyPhotoshop = ComputerUseTexts::photoshopOnly;
        // refuse rows expect the gate's Photoshop-only answer and no command.
        const auto refuse = [&](const char *name, const char *args) {
            QTest::newRow(name) << json(args) << onlyPhotoshop << none;
        };
        const auto answer = [&](const char *name, const char *args, const QString &summary) {
            QTest::newRow(name) << json(args) << summary << none;
        };
        // An empty summary marks a row in which exactly one command must reach the plug-in.
        const auto sends = [&](const char *name, const char *args, const P &command) {
            QTest::newRow(name) << json(args) << QString() << command;
        };

        // Gate
        refuse("open_url", "{'action':'open_url','url':'https://example.com'}");
        // Each action name that lacks the ps_ prefix is refused, whatever its arguments.
        refuse("inspect_ui", "{'action':'inspect_ui'}");
        refuse("click", "{'action':'click','target_name':'ps_undo'}");
        refuse("type", "{'action':'type','text':'hello'}");
        refuse("press_key", "{'action':'press_key','key':'enter'}");
        refuse("search_web", "{'action':'search_web','query':'photoshop'}");
        refuse("get_recipe", "{'action':'get_recipe','query':'pancakes'}");
        refuse("run_python_script", "{'action':'run_python_script','script_code':'import os'}");
        // open_app is refused for an app outside Photoshop, and also when app_name is missing,
        // because text does not stand in for it.
        refuse("open_app Safari", "{'action':'open_app','app_name':'Safari'}");
        refuse("open_app without name", "{'action':'open_app','text':'Photoshop'}");
        refuse("empty action", "{'action':''}");
        // fromJson rejects an action that is not a string or is absent, so executeAction falls
        // back to default arguments, whose empty action the gate refuses.
        refuse("action of wrong type", "{'action':42}");
        refuse("no action", "{}");
        // The prefix must start the name, so a name that only contains ps_ is refused.
        refuse("ps inside", "{'action':'x_ps_undo'}");
        // The name is trimmed and matched without regard to case before lookup, so "  PS_UNDO \n"
        // runs undo.
        sends("blanks and capitals", "{'action':'  PS_UNDO \\n'}", P(PhotoshopCommandCase::undo));
        // An unknown ps_ name is not refused but fails, and the answer quotes the name exactly as
        // received, with its blanks and capitals.
        answer("unknown ps action", "{'action':'ps_blur_all'}", "Action 'ps_blur_all' is not supported.");
        answer("unknown ps action as received", "{'action':' Ps_Blur_All '}", "Action ' Ps_Blur_All ' is not supported.");
        // Both imported-image names are offered to the model, yet here they are answered as
        // unsupported; everyOfferedActionRoutes checks the same thing.
        answer("open selected images", "{'action':'ps_open_selected_images'}",
               "Action 'ps_open_selected_images' is not supported.");
        answer("place selected images", "{'action':'ps_place_selected_images','text':'logo'}",
               "Action 'ps_place_selected_images' is not supported.");

        // Actions without arguments (a sample; the table is data)
        sends("show layer", "{'action':'ps_show_layer'}", P::setLayerVisibility(true));
        sends("hide layer", "{'action':'ps_hide_layer'}", P::setLayerVisibility(false));
        // ps_apply_adjustment is the one accepted name that is not offered, and it builds
        // brightness and contrast with both values unset.
        sends("apply adjustment", "{'action':'ps_apply_adjustment'}", P::brightnessContrast(std::nullopt, std::nullopt));
        // An action that takes no arguments ignores extra ones, so value 3 changes nothing.
        sends("crop", "{'action':'ps_crop_to_selection','value':3}", P(PhotoshopCommandCase::cropToSelection));

        // Actions with arguments
        sends("create layer", "{'action':'ps_create_layer','target_name':'Glow'}", P::createLayer(QStringLiteral("Glow")));
        // Without target_name the layer name stays unset rather than becoming empty.
        sends("create layer unnamed", "{'action':'ps_create_layer'}", P::createLayer(std::nullopt));
        sends("opacity value", "{'action':'ps_adjust_layer','value':20}", P::setLayerOpacity(20));
        // When value is missing, the opacity is read from text; unreadable text such as abc or nan
        // gives 100, a numeric string in value is read as a number, and a value that is not a
        // number falls back to text.
        sends("opacity from text", "{'action':'ps_adjust_layer','text':'35'}", P::setLayerOpacity(35));
        sends("opacity text abc", "{'action':'ps_adjust_layer','text':'abc'}", P::setLayerOpacity(100));
        sends("opacity text nan", "{'action':'ps_adjust_layer','text':'nan'}", P::setLayerOpacity(100));
        sends("opacity value as string", "{'action':'ps_adjust_layer','value':'42'}", P::setLayerOpacity(42));
        sends("opacity value not a number", "{'action':'ps_adjust_layer','value':[1],'text':'7'}", P::setLayerOpacity(7));
        // Values are kept inside what Photoshop accepts, and the answer says so.
        sends("opacity brought into range", "{'action':'ps_adjust_layer','value':250}", P::setLayerOpacity(250));
        sends("blur radius brought into range", "{'action':'ps_gaussian_blur','value':1e300}", P::gaussianBlur(1e300));
        // A text member that is present but empty stops the fallback to target_name; when text is
        // absent, as in the next row, target_name supplies the name.
        answer("rename empty text, target ignored", "{'action':'ps_rename_layer','text':'','target_name':'Retouch'}",
               "No layer name provided.");
        sends("rename from target", "{'action':'ps_rename_layer','target_name':'Retouch'}",
              P::renameActiveLayer(QStringLiteral("Retouch")));
        // A number in text is not taken as a layer name, and neither is null in the row after it.
        answer("rename number text", "{'action':'ps_rename_layer','text':42}", "No layer name provided.");
        answer("select layer nothing", "{'action':'ps_select_layer','text':null}", "No layer name provided.");
        sends("select layer", "{'action':'ps_select_layer','text':'Sky'}", P::selectLayer(QStringLiteral("Sky")));
        // The blend mode is read from text or slider but never from target_name.
        answer("blend from target only", "{'action':'ps_set_blend_mode','target_name':'multiply'}",
               "Invalid or missing blend mode.");
        answer("blend unknown", "{'action':'ps_set_blend_mode','text':'sparkle'}", "Invalid or missing blend mode.");
        sends("blend from slider", "{'action':'ps_set_blend_mode','slider':'Soft Light'}",
              P::setBlendMode(PhotoshopBlendMode::softLight));
        // Alignment words are reduced to one alignment: "top left" gives left, and an unknown word
        // such as middle gives center.
        sends("align top left is left", "{'action':'ps_align_layer','slider':'top left'}",
              P::alignLayer(PhotoshopLayerAlignment::left));
        sends("align vertical", "{'action':'ps_align_layer','text':'Vertical centre'}",
              P::alignLayer(PhotoshopLayerAlignment::verticalCenter));
        sends("align unknown is center", "{'action':'ps_align_layer','text':'middle'}",
              P::alignLayer(PhotoshopLayerAlignment::center));
        sends("group", "{'action':'ps_create_group','text':'Retouch'}", P::createGroup(QStringLiteral("Retouch")));
        sends("group selected", "{'action':'ps_group_selected_layers'}", P::groupSelectedLayers(std::nullopt));
        sends("label", "{'action':'ps_set_layer_color_label','target_name':'Violet'}",
              P::setLayerColorLabel(PhotoshopLayerColorLabel::violet));
        answer("label missing", "{'action':'ps_set_layer_color_label'}", "Invalid or missing layer color label.");
        // "to the bottom" maps to back, "Down" read from slider maps to down, and with no argument
        // the layer moves up.
        sends("move layer bottom", "{'action':'ps_move_layer','text':'to the bottom'}",
              P::moveActiveLayer(PhotoshopLayerMoveDirection::back));
        sends("move layer down", "{'action':'ps_move_layer','slider':'Down'}",
              P::moveActiveLayer(PhotoshopLayerMoveDirection::down));
        sends("move layer default up", "{'action':'ps_move_layer'}", P::moveActiveLayer(PhotoshopLayerMoveDirection::up));
        // The fill colour comes from text only, so target_name black is ignored and the default
        // foreground fill is used.
        sends("fill default", "{'action':'ps_fill','target_name':'black'}", P::fill(PhotoshopFill::foreground));
        sends("fill black", "{'action':'ps_fill','text':'Black'}", P::fill(PhotoshopFill::black));
        // The same empty-text rule as for renaming applies: red in target_name is not used.
        answer("foreground empty text", "{'action':'ps_set_foreground_color','text':'','target_name':'red'}",
               "Invalid or missing foreground color.");
        sends("foreground from target", "{'action':'ps_set_foreground_color','target_name':'red'}",
              P::setForegroundColor(PhotoshopColor::red));
        answer("background unknown", "{'action':'ps_set_background_color','text':'peachy'}",
               "Invalid or missing background color.");
        // A missing or unknown colour fails with an answer naming which colour was wanted.
        answer("solid missing", "{'action':'ps_create_solid_color_layer'}", "Invalid or missing solid color.");
        sends("solid", "{'action':'ps_create_solid_color_layer','text':'Blue'}",
              P::createSolidColorLayer(PhotoshopColor::blue));
        // Each filter falls back to its own default when value is absent: 8, 18, 8 and 6 here.
        sends("gaussian default", "{'action':'ps_gaussian_blur'}", P::gaussianBlur(8));
        sends("gaussian value", "{'action':'ps_gaussian_blur','value':12}", P::gaussianBlur(12));
        sends("background blur default", "{'action':'ps_background_blur'}", P::backgroundBlur(18));
        sends("frequency default", "{'action':'ps_frequency_separation'}", P::frequencySeparation(8));
        sends("skin default", "{'action':'ps_skin_smoothing'}", P::skinSmoothing(6));
        // A single value fills the first parameter and leaves the others unset; for hue and
        // saturation it fills the saturation slot.
        sends("brightness", "{'action':'ps_brightness_contrast','value':-10}", P::brightnessContrast(-10, std::nullopt));
        sends("brightness absent", "{'action':'ps_brightness_contrast'}", P::brightnessContrast(std::nullopt, std::nullopt));
        sends("saturation", "{'action':'ps_hue_saturation','value':20}", P::hueSaturation(std::nullopt, 20, std::nullopt));
        sends("exposure absent", "{'action':'ps_exposure'}", P::exposure(std::nullopt));
        sends("vibrance", "{'action':'ps_vibrance','value':15}", P::vibrance(15));
        // The text for a new text layer comes only from text; value 30 in the next row sets its
        // size.
        answer("create text from target", "{'action':'ps_create_text','target_name':'Hi'}", "No text provided.");
        sends("create text", "{'action':'ps_create_text','text':'Hi','value':30}", P::createTextLayer(QStringLiteral("Hi"), 30));
        answer("edit text empty", "{'action':'ps_edit_text','text':''}", "No text provided.");
        sends("edit text", "{'action':'ps_edit_text','text':'Bye'}", P::editTextLayer(QStringLiteral("Bye")));
        // A value of 'big' cannot be read as a size, so the action fails instead of using a
        // default.
        answer("text size missing", "{'action':'ps_set_text_size','value':'big'}", "No text size provided.");
        sends("text size", "{'action':'ps_set_text_size','value':48}", P::setTextSize(48));
        sends("text color from target", "{'action':'ps_set_text_color','target_name':'blue'}",
              P::setTextColor(PhotoshopColor::blue));
        answer("text color unknown", "{'action':'ps_set_text_color','text':'peachy'}", "Invalid or missing text color.");
        // A CSS name without a colour case of its own builds an RGB colour that keeps the name as
        // given, here 0, 128, 128 for teal.
        sends("text color by name", "{'action':'ps_set_text_color','text':'teal'}",
              P::setTextColor({{0, 128, 128}, QStringLiteral("teal")}));
        // A stroke defaults to white, and an unreadable colour also gives white instead of
        // failing.
        sends("stroke default", "{'action':'ps_add_stroke'}", P::addStroke(PhotoshopColor::white, std::nullopt));
        sends("stroke unknown colour", "{'action':'ps_add_stroke','text':'peachy','value':4}",
              P::addStroke(PhotoshopColor::white, 4));
        sends("stroke red", "{'action':'ps_add_stroke','target_name':'Red','value':4}", P::addStroke(PhotoshopColor::red, 4));
        // A boolean value is not a number, so rotation fails for want of a value.
        answer("rotate missing", "{'action':'ps_rotate','value':true}", "No rotation value provided.");
        sends("rotate", "{'action':'ps_rotate','value':-90}", P::rotate(-90));
        answer("scale missing", "{'action':'ps_scale'}", "No scale percentage provided.");
        sends("scale", "{'action':'ps_scale','value':150}", P::scale(150));
        // x and y are read from text, and value replaces x only: "10x20" with value 5 gives (5,
        // 20), no numbers give (0, 0), and a single number sets x.
        sends("move comma", "{'action':'ps_move','text':'10, 20'}", P::move(10, 20));
        sends("move x with value", "{'action':'ps_move','text':'10x20','value':5}", P::move(5, 20));
        sends("move nothing", "{'action':'ps_move'}", P::move(0, 0));
        sends("move one number", "{'action':'ps_move','text':'left -15 px'}", P::move(-15, 0));
        sends("resize image", "{'action':'ps_resize_image','value':800}", P::resizeImage(800, std::nullopt));
        sends("resize canvas", "{'action':'ps_resize_canvas'}", P::resizeCanvas(std::nullopt, std::nullopt));
        // A format without a case of its own, such as TIFF, is exported as png.
        sends("export tiff is png", "{'action':'ps_export','text':'TIFF'}",
              P::exportDocument(PhotoshopExportFormat::png, std::nullopt));
        sends("export jpg", "{'action':'ps_export','text':'JPG'}", P::exportDocument(PhotoshopExportFormat::jpg, std::nullopt));
        // Image commands, filters, canvas and selection edits.
        sends("invert", "{'action':'ps_invert','value':3}", P(PhotoshopCommandCase::invertColors));
        sends("desaturate", "{'action':'ps_desaturate'}", P(PhotoshopCommandCase::desaturate));
        sends("auto tone", "{'action':'ps_auto_tone'}", P(PhotoshopCommandCase::autoTone));
        sends("auto contrast", "{'action':'ps_auto_contrast'}", P(PhotoshopCommandCase::autoContrast));
        sends("auto color", "{'action':'ps_auto_color'}", P(PhotoshopCommandCase::autoColor));
        sends("noise default", "{'action':'ps_add_noise'}", P::addNoise(10));
        // The 900 stays in the command, and its payload and note bring it into range as with
        // opacity.
        sends("noise above 400%", "{'action':'ps_add_noise','value':900}", P::addNoise(900));
        sends("motion blur default", "{'action':'ps_motion_blur'}", P::motionBlur(20, 0));
        // value is the blur distance and the number in text the angle; an unreadable angle gives
        // 0, and the default is distance 20 at angle 0.
        sends("motion blur angle in text", "{'action':'ps_motion_blur','value':40,'text':'45 degrees'}", P::motionBlur(40, 45));
        sends("motion blur unreadable angle", "{'action':'ps_motion_blur','value':40,'text':'diagonal'}", P::motionBlur(40, 0));
        answer("rotate canvas missing", "{'action':'ps_rotate_canvas'}", "No rotation value provided.");
        sends("rotate canvas", "{'action':'ps_rotate_canvas','value':90}", P::rotateCanvas(90));
        sends("rotate canvas number in text", "{'action':'ps_rotate_canvas','text':'180'}", P::rotateCanvas(180));
        // "left" or "counterclockwise" negates the angle, while "right" keeps it clockwise.
        sends("rotate canvas left", "{'action':'ps_rotate_canvas','text':'90 left'}", P::rotateCanvas(-90));
        sends("rotate canvas counterclockwise", "{'action':'ps_rotate_canvas','value':90,'text':'counterclockwise'}", P::rotateCanvas(-90));
        sends("rotate canvas right stays clockwise", "{'action':'ps_rotate_canvas','value':90,'text':'right'}", P::rotateCanvas(90));
        answer("crop ratio missing", "{'action':'ps_crop_to_aspect_ratio'}", "No aspect ratio provided.");
        // A ratio with a zero side or a negative value is treated as missing.
        answer("crop ratio with a zero side", "{'action':'ps_crop_to_aspect_ratio','text':'0:5'}", "No aspect ratio provided.");
        answer("crop ratio negative value", "{'action':'ps_crop_to_aspect_ratio','value':-2}", "No aspect ratio provided.");
        sends("crop square", "{'action':'ps_crop_to_aspect_ratio','text':'Square'}", P::cropToAspectRatio(1, 1));
        sends("crop colon", "{'action':'ps_crop_to_aspect_ratio','text':'16:9'}", P::cropToAspectRatio(16, 9));
        sends("crop by", "{'action':'ps_crop_to_aspect_ratio','text':'4 by 5'}", P::cropToAspectRatio(4, 5));
        // A ratio in text wins over value: "3x2" with value 7 gives 3:2.
        sends("crop x", "{'action':'ps_crop_to_aspect_ratio','text':'3x2','value':7}", P::cropToAspectRatio(3, 2));
        // A value alone is read as a width to 1 ratio, so 1.5 gives 1.5:1.
        sends("crop ratio as value", "{'action':'ps_crop_to_aspect_ratio','value':1.5}", P::cropToAspectRatio(1.5, 1));
        sends("feather", "{'action':'ps_feather_selection','value':3}", P::featherSelection(3));
        sends("expand default", "{'action':'ps_expand_selection'}", P::expandSelection(5));
        sends("contract above 500", "{'action':'ps_contract_selection','value':600}", P::contractSelection(600));
        sends("clear", "{'action':'ps_clear_selected_pixels'}", P(PhotoshopCommandCase::clearSelectedPixels));
        // The expected command comes from parsing one combined prompt, so text and target_name
        // together must build the same document that the parser does.
        const auto created = PhotoshopCommandParser::parse(QStringLiteral("create new document 1080x1080 transparent Instagram Post"));
        QVERIFY(created);
        sends("create document from text and target",
              "{'action':'ps_create_document','text':'1080x1080 transparent','target_name':'Instagram Post'}", *created);
    }
    void executeAction()
    {
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, summary);
        QFETCH(PhotoshopCommand, command);
        // No action's name: nothing the gate lets through.
        const auto args = ComputerUseActionArguments::fromJson(arguments).value_or(ComputerUseActionArguments{});
        const ComputerUseResult result = awaitWithin(service().executeAction(args));
        // No row in the table yields an artifact.
        QVERIFY(!result.artifact);
        if (!summary.isEmpty()) {
            QCOMPARE(result.summary, summary);
            // Refused by the Photoshop-only gate, or failed for want of an argument.
            QCOMPARE(toString(result.status), toString(summary == ComputerUseTexts::photoshopOnly ? OutcomeStatus::refused
                                                                                                   : OutcomeStatus::failed));
            QVERIFY(sentCommands().isEmpty());
            // No rejected row may launch a program either.
            QVERIFY(m_desktop.launched.isEmpty());
            return;
        }
        const auto sent = sentCommands();
        // Exactly one command must be sent per sending row.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first(), command.pluginPayload());
        // The summary is "Photoshop: Done " plus the wire action, followed by each range note
        // after a space, for example "Photoshop: Done adjust_layer Opacity 150% is more than
        // Photoshop accepts; used 100%.".
        QString expected = QStringLiteral("Photoshop: Done ") + command.wireAction();
        if (!command.rangeNotes.isEmpty())
            expected += u' ' + command.rangeNotes.join(u' ');
        QCOMPARE(result.summary, expected);
        QCOMPARE(toString(result.status), toString(OutcomeStatus::ok));
    }

    // The one reader of an action's JSON, against the table every path shares.
    void readsArguments_data() { addToolArgumentRows(); }
    // The rows come from addToolArgumentRows, the table shared by every path that reads action
    // arguments.
    void readsArguments()
    {
        QFETCH(ToolArgumentCase, toolCase);
        const auto read = ComputerUseActionArguments::fromJson(toolCase.json());
        QVERIFY(read);
        // On a mismatch, both what was read and what was expected are printed.
        QVERIFY2(*read == toolCase.expected, qPrintable(describe(*read) + QStringLiteral("\nexpected ") + describe(toolCase.expected)));
        // The assistant's list names the action "type" and reads the same.
        const auto listed = ComputerUseActionArguments::fromJson(toolCase.json(QStringLiteral("type")), QLatin1StringView("type"));
        QVERIFY(listed);
        QVERIFY(*listed == toolCase.expected);
    }

    void actionNameMustBeAString_data()
    {
        QTest::addColumn<QJsonObject>("arguments");
        QTest::newRow("absent") << json("{'value':50}");
        QTest::newRow("number") << json("{'action':42}");
        QTest::newRow("null") << json("{'action':null}");
        QTest::newRow("object") << json("{'action':{'name':'ps_undo'}}");
        // The default key is action, so "type" alone counts as absent unless the caller asks for
        // it.
        QTest::newRow("under the other name") << json("{'type':'ps_undo'}");
    }
    void actionNameMustBeAString()
    {
        QFETCH(QJsonObject, arguments);
        QVERIFY(!ComputerUseActionArguments::fromJson(arguments));
    }

    void helpAndCatalog_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        QTest::newRow("help") << "help" << "KelvoPS Tips";
        QTest::newRow("what can I do") << "What can I do?" << "KelvoPS Tips";
        // The prompt is trimmed and its case ignored, so "  Show-Tips \n" still gets the tips.
        QTest::newRow("show-tips") << "  Show-Tips \n" << "KelvoPS Tips";
        QTest::newRow("catalog") << "show Photoshop presets" << "Photoshop Presets";
    }
    void helpAndCatalog()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, title);
        QVERIFY(MacComputerUseService::canHandle(prompt));
        const ComputerUseResult r = awaitWithin(service().execute(prompt));
        // Help and the catalogue answer locally with a ready markdown artifact whose body equals
        // the summary, with no image and nothing sent to the plug-in.
        QVERIFY(r.artifact);
        QCOMPARE(r.artifact->title, title);
        QCOMPARE(toString(r.artifact->kind), QStringLiteral("markdown"));
        QCOMPARE(toString(r.artifact->status), QStringLiteral("ready"));
        QCOMPARE(r.artifact->body, r.summary);
        QCOMPARE(toString(r.status), toString(OutcomeStatus::ok));
        QVERIFY(!r.artifact->imagePath);
        QVERIFY(sentCommands().isEmpty());
        // The tips text is checked at its start, in its middle and at its end.
        if (title == u"KelvoPS Tips") {
            QVERIFY(r.summary.startsWith(QStringLiteral("## Start With An Image\n- Open the selected image")));
            QVERIFY(r.summary.contains(QStringLiteral("\n\n## Text And Layers\n- Create a text layer saying \"Hello\" at 72 pt\n")));
            QVERIFY(r.summary.endsWith(QStringLiteral("- Apply Matte Film")));
        } else {
            QVERIFY(r.summary.startsWith(QStringLiteral("# Photoshop Presets")));
        }
    }

    void refusalsAndFallThrough_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("canHandle");
        const QString only = ComputerUseTexts::photoshopOnly;
        // Requests for music, other apps, the web, search and keys are local refusals, so
        // canHandle is true for them.
        QTest::newRow("music") << "stop the music" << only << true;
        QTest::newRow("play") << "play some jazz" << only << true;
        QTest::newRow("other app") << "open Safari" << only << true;
        QTest::newRow("web page") << "go to example.com" << only << true;
        QTest::newRow("search") << "search for brushes" << only << true;
        QTest::newRow("key") << "press command shift 4" << only << true;
        // A prompt that is not understood is not handled locally, and execute answers with
        // notWired and the failed status.
        QTest::newRow("nothing understood") << "tell me a joke about pixels" << ComputerUseTexts::notWired << false;
        // A blank prompt is not handled either, and execute answers with noCommand.
        QTest::newRow("empty") << "  \n " << ComputerUseTexts::noCommand << false;
    }
    void refusalsAndFallThrough()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, summary);
        QFETCH(bool, canHandle);
        QCOMPARE(MacComputerUseService::canHandle(prompt), canHandle);
        const ComputerUseResult r = awaitWithin(service().execute(prompt));
        QCOMPARE(r.summary, summary);
        QCOMPARE(toString(r.status), toString(summary == ComputerUseTexts::photoshopOnly ? OutcomeStatus::refused
                                                                                         : OutcomeStatus::failed));
        QVERIFY(!r.artifact);
        QVERIFY(sentCommands().isEmpty());
        QVERIFY(m_desktop.launched.isEmpty());
    }

    // Where a typed prompt goes. canHandle agrees: a prompt is a local command
    // exactly when it is not left to the text assistant ("not_wired").
    void route_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::optional<PhotoshopCommand>>("command");
        QTest::addColumn<QString>("appName");
        using P = PhotoshopCommand;
        using B = PhotoshopDocumentBackground;
        // ps rows expect a photoshop_command route carrying exactly this command.
        const auto ps = [](const char *prompt, const P &command) {
            QTest::newRow(prompt) << QString::fromUtf8(prompt) << "photoshop_command" << std::optional<P>(command) << QString();
        };
        // Other rows expect only a route kind and, for open_app, the app name as it was read.
        const auto other = [](const char *prompt, const char *kind, const char *appName = "") {
            QTest::newRow(prompt) << QString::fromUtf8(prompt) << kind << std::optional<P>() << QString::fromUtf8(appName);
        };
        // Document requests are Photoshop requests, and a typed size stays a size.
        ps("create a 2000 x 1500 document with resolution 150 and a black background",
           P::createDocument(std::nullopt, 2000, 1500, 150, B::black));
        ps("new transparent canvas 1080x1080", P::createDocument(std::nullopt, 1080, 1080, 72, B::transparent));
        // A single number after "square" sets both sides, so 500 gives 500 by 500.
        ps("new square canvas 500", P::createDocument(std::nullopt, 500, 500, 72, B::white));
        ps("new canvas 768x1024", P::createDocument(std::nullopt, 768, 1024, 72, B::white));
        ps("new document 2048x1024", P::createDocument(std::nullopt, 2048, 1024, 72, B::white));
        ps("make the text size 48 pt", P::setTextSize(48));
        // Names are names; a mask is not a layer; the keyword's number wins.
        ps("make a new layer called Shadows", P::createLayer(QStringLiteral("Shadows")));
        // An "and" inside a layer name does not split the request into steps.
        ps("create a layer named Cut and Paste", P::createLayer(QStringLiteral("Cut and Paste"))); // one step
        other("remove the layer mask", "not_wired");
        ps("layer 2 opacity 30", P::setLayerOpacity(30));
        // Any colour: hex, rgb() and the CSS names; an unknown one goes to the text assistant.
        ps("set text color to #ff0000", P::setTextColor({{255, 0, 0}, QStringLiteral("#ff0000")}));
        ps("set foreground color to purple", P::setForegroundColor({{128, 0, 128}, QStringLiteral("purple")}));
        other("set foreground color to peachy", "not_wired");
        // Photoshop requests are never refused as desktop commands.
        ps("set layer opacity to 150", P::setLayerOpacity(150));
        // A trailing full stop and a ".app" suffix are dropped, and the app name keeps the case it
        // was typed in.
        other("Open Photoshop.", "open_app", "Photoshop");
        other("open photoshop.app", "open_app", "photoshop");
        // Opening Photoshop together with another action is not wired, and photoshop.com is a web
        // address, not the app.
        other("open Photoshop and press enter", "not_wired");
        other("open photoshop.com", "not_wired");
        other("click the Export button", "not_wired");
        other("play the song called Layer Cake", "refused"); // a name is no Photoshop word
        other("open Safari.", "refused");
        other("go to example.com", "refused");
        // Numbers: read whole, kept in range.
        ps("create a new document 1e308 by 1e308", P::createDocument(std::nullopt, 1e308, 1e308, 72, B::white));
        ps("scale layer 1e308%", P::scale(1e308));
        // Escaped quotes inside quoted text are unescaped in the layer's text.
        ps("add text \"he said \\\"hi\\\"\"", P::createTextLayer(QStringLiteral("he said \"hi\""), std::nullopt));
    }
    void route()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, kind);
        QFETCH(std::optional<PhotoshopCommand>, command);
        QFETCH(QString, appName);
        const ComputerUseRoute r = MacComputerUseService::route(prompt);
        QCOMPARE(toString(r.kind), kind);
        if (command) {
            QVERIFY(r.command);
            // Comparing the payloads first gives a readable difference on failure, and operator==
            // then checks the whole command.
            QCOMPARE(r.command->pluginPayload(), command->pluginPayload());
            QVERIFY(*r.command == *command);
        }
        QCOMPARE(r.appName, appName);
        // canHandle is true exactly when the route is anything other than not_wired.
        QCOMPARE(MacComputerUseService::canHandle(prompt), kind != u"not_wired");
    }

    void clampedValueIsReportedWithTheResult()
    {
        // waitFor blocks while running an event loop until the task finishes.
        const ComputerUseResult r = QCoro::waitFor(service().execute(QStringLiteral("set layer opacity to 150")));
        // The command holds 150, while the summary notes the range and the payload sent equals
        // that of opacity 100.
        QCOMPARE(r.summary, QStringLiteral("Photoshop: Done adjust_layer Opacity 150% is more than Photoshop accepts; used 100%."));
        QCOMPARE(sentCommands(), QList<QJsonObject>{PhotoshopCommand::setLayerOpacity(100).pluginPayload()});
    }

    void photoshopPromptRunsOverTheBridge()
    {
        const QString prompt = QStringLiteral("Set the active layer opacity to 50%");
        QVERIFY(MacComputerUseService::canHandle(prompt));
        const ComputerUseResult r = awaitWithin(service().execute(prompt));
        // 50 is within range, so the summary carries no note.
        QCOMPARE(r.summary, QStringLiteral("Photoshop: Done adjust_layer"));
        QCOMPARE(toString(r.status), toString(OutcomeStatus::ok));
        QCOMPARE(sentCommands(), QList<QJsonObject>{PhotoshopCommand::setLayerOpacity(50).pluginPayload()});
    }

    // Two requests the parser reads one by one run as steps, in order; when
    // one part is not read, the whole request goes to the text assistant
    // rather than running only the part that was.
    void compoundPromptIsLeftToTheAssistant()
    {
        // The parser reads only the first half of this prompt, so the whole prompt is compound and
        // canHandle turns it down.
        const QString prompt = QStringLiteral("duplicate the layer and then make it look vintage");
        QVERIFY(PhotoshopCommandParser::parse(prompt));
        QVERIFY(MacComputerUseService::isCompoundPhotoshopWorkflow(prompt));
        QVERIFY(!MacComputerUseService::canHandle(prompt));
        const QString readable = QStringLiteral("duplicate the layer and then rotate it 90 degrees");
        QVERIFY(MacComputerUseService::canHandle(readable));
        // When every part is read, the compound prompt becomes a preset whose steps follow the
        // prompt's order.
        const auto route = MacComputerUseService::route(readable);
        QCOMPARE(toString(route.kind), QStringLiteral("preset"));
        QVERIFY(route.preset->commands
                == (QList<PhotoshopCommand>{PhotoshopCommand(PhotoshopCommandCase::duplicateActiveLayer),
                                            PhotoshopCommand::rotate(90)}));
    }

    void createDocumentBeatsCompoundTest()
    {
        const QString prompt = QStringLiteral("create a new instagram post and make it transparent");
        QVERIFY(MacComputerUseService::isCompoundPhotoshopWorkflow(prompt));
        // A document request wins even when the prompt is compound, so it routes to one
        // createDocument command.
        const auto route = MacComputerUseService::route(prompt);
        QCOMPARE(toString(route.kind), QStringLiteral("photoshop_command"));
        QCOMPARE(toString(route.command->kind), QStringLiteral("createDocument"));
    }

    void presetRunsEveryStep()
    {
        const ComputerUseResult r = awaitWithin(service().execute(QStringLiteral("Apply Matte Film")));
        QStringList actions;
        for (const auto &o : sentCommands())
            actions << o.value(QStringLiteral("action")).toString();
        // The first five commands sent must come in this order, and the summary must contain
        // exactly five "Photoshop: " entries.
        QCOMPARE(actions.mid(0, 5), (QStringList{"brightness_contrast", "hue_saturation", "vibrance", "exposure", "vignette"}));
        QCOMPARE(r.summary.count(QStringLiteral("Photoshop: ")), 5);
    }

    void bridgeFailureIsPassedOn()
    {
        // Only rotate gets a scripted error reply; the bridge passes on its message after
        // "Photoshop: " with the failed status.
        m_client->setResponder([](const QJsonObject &r) -> FakePluginClient::Reaction {
            if (r.value(QStringLiteral("action")).toString() == u"rotate")
                return {FakePluginClient::reply(r, QStringLiteral("error"), QStringLiteral("Layer is locked")), 0};
            return {std::nullopt, -1};
        });
        // The guard restores the default responder even when a check returns early, so later tests
        // see the usual client.
        const auto restore = qScopeGuard([this] { m_client->setResponder({}); });
        ComputerUseActionArguments args;
        args.action = QStringLiteral("ps_rotate");
        args.value = 90;
        const ComputerUseResult r = awaitWithin(service().executeAction(args));
        QCOMPARE(r.summary, QStringLiteral("Photoshop: Layer is locked"));
        QCOMPARE(toString(r.status), toString(OutcomeStatus::failed));
    }

    // Whether a command succeeded is the reply's status, not its words.
    void successThatSaysErrorIsOk()
    {
        // The reply's status is success while its message contains "Error", and the outcome must
        // still be ok.
        m_client->setResponder([](const QJsonObject &r) -> FakePluginClient::Reaction {
            if (r.value(QStringLiteral("action")).toString() == u"delete_layer")
                return {FakePluginClient::reply(r, QStringLiteral("success"), QStringLiteral("Deleted layer Error Fix")), 0};
            return {std::nullopt, -1};
        });
        const auto restore = qScopeGuard([this] { m_client->setResponder({}); });
        const ComputerUseResult r = awaitWithin(service().execute(QStringLiteral("delete the layer")));
        QCOMPARE(r.summary, QStringLiteral("Photoshop: Deleted layer Error Fix"));
        QCOMPARE(toString(r.status), toString(OutcomeStatus::ok));
    }

    void safeguardIsARefusal()
    {
        // With the client reporting fullStatus(false), the bridge answers with its no-document
        // text, the executor reports that as refused, and no command is sent.
        m_client->setStatus(fullStatus(false));
        const auto restore = qScopeGuard([this] { m_client->setStatus(fullStatus(true, true, QStringLiteral("text"), true)); });
        const ComputerUseResult r = awaitWithin(service().execute(QStringLiteral("undo")));
        QCOMPARE(r.summary, QStringLiteral("Photoshop: ") + PhotoshopTexts::noDocument);
        QCOMPARE(toString(r.status), toString(OutcomeStatus::refused));
        QVERIFY(sentCommands().isEmpty());
    }

    void withoutBridgeNothingIsSent()
    {
        // Without a bridge there is nothing to send to, so the status is notConnected.
        MacComputerUseService lonely(nullptr);
        const ComputerUseResult r = awaitWithin(lonely.execute(QStringLiteral("undo")));
        QCOMPARE(r.summary, PhotoshopTexts::notConnected);
        QCOMPARE(toString(r.status), toString(OutcomeStatus::notConnected));
    }

    // --- bringing Photoshop up ---------------------------------------------

    void openApp_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("launchError"); // the desktop's answer; empty: the program runs
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("launched");
        const QStringList photoshop{"photoshop-launcher", "--new"};
        QTest::newRow("installed") << "Adobe Photoshop 2025" << "" << "Opened Adobe Photoshop 2025." << photoshop;
        // The name is matched without regard to case and may be contained in the entry's name.
        QTest::newRow("containment") << "adobe photoshop" << "" << "Opened Adobe Photoshop 2025." << photoshop;
        QTest::newRow("not installed") << "Photoshop Elements" << "" << "Could not find Photoshop Elements."
                                       << QStringList{};
        // "Photo-shop" normalises to "photoshop": the exact match wins over
        // containment, and the result is not Photoshop.
        QTest::newRow("resolves to another app") << "Photoshop" << "" << ComputerUseTexts::photoshopAppsOnly
                                                 << QStringList{};
        // An entry without an Exec line fails before anything is launched.
        QTest::newRow("no Exec line") << "Photoshop Viewer" << ""
                                      << "Could not open Photoshop Viewer: its desktop entry has no Exec line."
                                      << QStringList{};
        // The desktop's error follows the app name in the answer, and the launch attempt is still
        // recorded.
        QTest::newRow("launch fails") << "Adobe Photoshop 2025" << "the program photoshop-launcher could not be started."
                                      << "Could not open Adobe Photoshop 2025: the program photoshop-launcher could not be started."
                                      << photoshop;
        // Started, but ended at once (a Wine launcher whose target is missing):
        // not reported as opened.
        QTest::newRow("ends at once") << "Adobe Photoshop 2025"
                                      << "the program photoshop-launcher ended at once with exit status 53."
                                      << "Could not open Adobe Photoshop 2025: the program photoshop-launcher ended at once with exit status 53."
                                      << photoshop;
    }
    void openApp()
    {
        QFETCH(QString, appName);
        QFETCH(QString, launchError);
        QFETCH(QString, summary);
        QFETCH(QStringList, launched);
        // Both launch fields are set for every row, so a row with an empty error never inherits
        // the previous row's error.
        m_desktop.launchSucceeds = launchError.isEmpty();
        m_desktop.launchError = launchError;
        ComputerUseActionArguments args;
        args.action = QStringLiteral("open_app");
        args.appName = appName;
        const ComputerUseResult r = awaitWithin(service().executeAction(args));
        QCOMPARE(r.summary, summary);
        // "Opened …" means ok, the Photoshop-apps-only text means refused, and anything else means
        // failed.
        const OutcomeStatus expected = summary.startsWith(QStringLiteral("Opened ")) ? OutcomeStatus::ok
            : summary == ComputerUseTexts::photoshopAppsOnly                         ? OutcomeStatus::refused
                                                                                     : OutcomeStatus::failed;
        QCOMPARE(toString(r.status), toString(expected));
        // Only the first launch is compared, and the %U field code is dropped from Exec, so
        // "photoshop-launcher --new %U" becomes the two arguments photoshop-launcher and --new.
        QCOMPARE(m_desktop.launched.isEmpty() ? QStringList{} : m_desktop.launched.first(), launched);
        QVERIFY(sentCommands().isEmpty());
    }

    void openPhotoshopWithAFullStop()
    {
        // The final full stop is dropped even though it follows the version number.
        const ComputerUseResult r = QCoro::waitFor(service().execute(QStringLiteral("Open Adobe Photoshop 2025.")));
        QCOMPARE(r.summary, QStringLiteral("Opened Adobe Photoshop 2025."));
        QCOMPARE(m_desktop.launched, (QList<QStringList>{{"photoshop-launcher", "--new"}}));
    }

    void openPhotoshopByPromptWaitsForFront()
    {
        m_desktop.frontmost = QStringLiteral("Terminal"); // never comes to the front: gives up, still opened
        // The prompt path waits up to frontmostTimeout (200 ms here), then still reports the app
        // as opened, with exactly one launch.
        const ComputerUseResult r = awaitWithin(service().execute(QStringLiteral("launch the Adobe Photoshop app")));
        QCOMPARE(r.summary, QStringLiteral("Opened Adobe Photoshop 2025."));
        QCOMPARE(m_desktop.launched.size(), 1);
    }

    void withoutResolverNothingIsFound()
    {
        // Without a resolver, no application name can be found.
        MacComputerUseService bare(m_bridge.get());
        const ComputerUseResult r = awaitWithin(bare.openApp(QStringLiteral("Photoshop")));
        QCOMPARE(r.summary, QStringLiteral("Could not find Photoshop."));
    }

    // Enormous prompts are answered (here: not a local command, or refused)
    // without hanging; nothing is sent for them.
    void enormousPrompts_data()
    {
        QTest::addColumn<QString>("prompt");
        // Each prompt is about a million characters: 38 × 27000 is 1,026,000, 33 × 32000 is
        // 1,056,000 and 5 × 210000 is 1,050,000.
        QTest::newRow("1 MB chatter") << QStringLiteral("so anyway I was thinking about lunch, ").repeated(27000);
        QTest::newRow("1 MB of separators") << QStringLiteral("open a.com and then click b then ").repeated(32000);
        QTest::newRow("1 MB play") << QStringLiteral("play ").repeated(210000);
    }
    void enormousPrompts()
    {
        QFETCH(QString, prompt);
        (void)MacComputerUseService::canHandle(prompt);
        const auto route = MacComputerUseService::route(prompt);
        // A photoshop_command route must always carry its command.
        QVERIFY(route.kind != ComputerUseRouteKind::photoshopCommand || route.command);
        ComputerUseActionArguments args;
        // The whole prompt used as an action name is refused by the gate.
        args.action = prompt;
        QCOMPARE(awaitWithin(service().executeAction(args)).summary, ComputerUseTexts::photoshopOnly);
        QVERIFY(sentCommands().isEmpty());
    }

    // --- routing test versus execution ---------------------------------------

    // Every name the tool offers reaches a rule of its own: a command, or the
    // rule's own answer for a missing argument, never "not supported". The
    // imported-image actions are the one planned exception: the application
    // model runs them before they could reach the executor.
    void everyOfferedActionRoutes_data()
    {
        QTest::addColumn<QString>("action");
        for (const QString &name : computerUseActionNames())
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyOfferedActionRoutes()
    {
        QFETCH(QString, action);
        // Every offered name has a catalogue row that is marked as offered.
        const PhotoshopAction *row = findPhotoshopAction(action);
        QVERIFY(row);
        QVERIFY(row->offered);
        ComputerUseActionArguments args;
        args.action = action;
        // text "red" and value 10 give each action something to read, so rules that need an
        // argument can build a command.
        args.text = QStringLiteral("red");
        args.value = 10;
        const ComputerUseResult result = awaitWithin(service().executeAction(args));
        // Imported-image rows have no build function, are answered as not supported and send
        // nothing.
        if (row->group == PhotoshopActionGroup::importedImages) {
            QVERIFY(!row->build);
            QCOMPARE(result.summary, ComputerUseTexts::notSupported(action));
            QVERIFY(sentCommands().isEmpty());
            return;
        }
        QVERIFY2(result.summary != ComputerUseTexts::notSupported(action), qPrintable(result.summary));
        const auto sent = sentCommands();
        // At most one command is sent; none when the rule answers for a missing argument.
        QVERIFY(sent.size() <= 1);
        if (!sent.isEmpty()) {
            // The command sent is the one the row says it builds.
            const QString wire = sent.first().value(QStringLiteral("action")).toString();
            const QString rowWire = PhotoshopCommand(row->command).wireAction();
            // Only setLayerVisibility rows are excused from matching the row's wire action.
            QVERIFY2(wire == rowWire || row->command == PhotoshopCommandCase::setLayerVisibility,
                     qPrintable(wire + QStringLiteral(" / ") + rowWire));
        }
    }

    // The other way round: every name the executor dispatches is offered,
    // or is one of the accepted aliases that are on purpose not offered.
    void everyDispatchedNameIsOffered()
    {
        const QStringList offered = computerUseActionNames();
        QStringList aliases;
        // A row without a build function, or an offered row, must have its name offered; a built
        // row that is not offered counts as an alias.
        for (const PhotoshopAction &row : photoshopActionCatalogue()) {
            if (!row.build)
                QVERIFY2(offered.contains(row.actionName()), row.name);
            else if (!row.offered)
                aliases << row.actionName();
            else
                QVERIFY2(offered.contains(row.actionName()), row.name);
        }
        QCOMPARE(aliases, QStringList{QStringLiteral("ps_apply_adjustment")});
        // With 92 offered names and one alias, the catalogue must hold exactly 93 rows, so no row
        // can be both offered and an alias, or neither.
        QCOMPARE(offered.size() + aliases.size(), qsizetype(photoshopActionCatalogue().size()));
    }

    // canHandle answers "local command" exactly when execute has an answer
    // other than "not wired"; the one planned exception is a prompt the
    // Photoshop parser reads but that asks for several steps, which goes to
    // the text assistant even though execute could still refuse it.
    void canHandleAgreesWithExecute_data()
    {
        QTest::addColumn<QString>("prompt");
        const char *corpus[] = {
            "Set the active layer opacity to 50%", "set opacity 30", "make the layer multiply", "blur the background",
            "add a drop shadow", "create a new 1080x1080 transparent document", "new instagram story",
            "create text saying 'Hi' size 30", "set the text size to 48 pt", "undo", "redo that", "flip horizontal",
            "rotate 90 degrees", "select subject", "deselect", "crop to selection", "export as jpg",
            "apply the pro retouch stack", "use the soft glow preset with 12", "show presets", "list workflows",
            "help", "tips", "what can i ask you", "play some jazz", "stop the music", "resume playing",
            "open Safari", "open Photoshop", "launch adobe photoshop 2025", "start the music app",
            "go to apple.com", "open example.com and click the Pricing link", "search for cats and dogs",
            "research the topic", "type hello into the name field", "set the volume to 50", "press command shift 4",
            "inspect", "close the current tab", "tell me a joke", "what is the capital of France",
            "hello there", "", "   ", "duplicate the layer and then rotate it 90 degrees",
            "select the background layer and then blur it", "make it pop", "write a poem about layers",
            "how do masks work?", "Photoshop", "open", "click", "search", "thanks!", "  undo  ",
        };
        for (const char *p : corpus)
            QTest::newRow(p) << QString::fromUtf8(p);
    }
    void canHandleAgreesWithExecute()
    {
        QFETCH(QString, prompt);
        const bool handled = MacComputerUseService::canHandle(prompt);
        const auto route = MacComputerUseService::route(prompt);
        // A route of not_wired or empty means execute has no local answer.
        const bool answered = route.kind != ComputerUseRouteKind::notWired && route.kind != ComputerUseRouteKind::empty;
        // A prompt counts as the exception when the parser reads it and it is compound but fewer
        // than two of its steps can be read.
        const bool compoundPhotoshop = PhotoshopCommandParser::parse(prompt)
            && MacComputerUseService::isCompoundPhotoshopWorkflow(prompt)
            && PhotoshopCommandParser::parseSteps(prompt).size() < 2;
        if (compoundPhotoshop)
            QVERIFY(!handled);
        else
            QCOMPARE(handled, answered);
    }
};

QTEST_GUILESS_MAIN(TestMacComputerUseService)
#include "tst_maccomputeruseservice.moc"
