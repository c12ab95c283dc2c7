/*
 * Tests the workflow presets in two halves. The first half checks the parser: which free-text
 * requests ask for the catalog or name a preset, which commands each preset expands to (with
 * numbers and quoted text taken from the request), the exact catalog text, and that very large or
 * unusual input still parses. The second half runs presets through a real PhotoshopService on a
 * loopback port, with a scripted FakePluginClient and a FakeDesktop. It checks the summary lines,
 * the outcome status, the actions the plug-in received, the record_undo_steps group and how often
 * Photoshop was activated. Each test builds its own fixture with connectedBridge, and some install
 * a responder that replaces the client's default reply for one action to simulate errors, silence,
 * disconnects or the bridge closing.
 */
#include "awaitwithin.h"
#include "fakedesktop.h"
#include "fakepluginclient.h"
#include "photoshopservice.h"
#include "photoshopcommandparser.h"
#include "photoshopworkflowpreset.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace std::chrono_literals;
using C = PhotoshopCommand;
using Case = PhotoshopCommandCase;

// Registers the list type so data rows can carry expected command lists through QFETCH.
Q_DECLARE_METATYPE(QList<PhotoshopCommand>)

namespace {

// Writes each command as its kind name plus its payload as compact JSON, one per line, so a
// mismatch in QCOMPARE shows a readable diff instead of two opaque lists.
QString describe(const QList<PhotoshopCommand> &commands)
{
    QStringList out;
    for (const PhotoshopCommand &c : commands)
        out << toString(c.kind) + u' ' + QString::fromUtf8(QJsonDocument(c.pluginPayload()).toJson(QJsonDocument::Compact));
    return out.join(u'\n');
}

// Turns a parse result into a plain string, with "none" for no match, so data rows can state a
// miss the same way as a hit.
QString presetName(const QString &text)
{
    const auto p = PhotoshopWorkflowPresetParser::parse(text);
    return p ? p->name : QStringLiteral("none");
}

// Expected summary whenever the plug-in is unreachable or drops before a step.
const QString notConnected = PhotoshopTexts::notConnectedHelp;

} // namespace

// Each slot builds its own bridge, so no state is carried between tests.
class TestWorkflowPresets : public QObject
{
    Q_OBJECT

    struct Bridge {
        // The desktop is declared first so it is destroyed last: the service is given a pointer to
        // it and is destroyed earlier, because members are destroyed in reverse order.
        FakeDesktop desktop;
        QTemporaryDir pluginDir;
        // Held by pointer so bridgeClosedMidPresetEndsIt can destroy the service while a preset is
        // still awaiting a reply.
        std::unique_ptr<PhotoshopService> service;
        FakePluginClient client;
    };

    // A real bridge on a free loopback port with the scripted plug-in connected.
    std::unique_ptr<Bridge> connectedBridge(bool connectClient = true)
    {
        auto b = std::make_unique<Bridge>();
        // Marking the process both running and activatable lets activation succeed, and each
        // activation is appended to desktop.activated, which several tests count.
        b->desktop.running = {QStringLiteral("Adobe Photoshop 2026")};
        b->desktop.activatable = b->desktop.running;
        PhotoshopService::Options o;
        // Port 0 lets the system pick a free port; the real one is read back through port() when
        // the client connects.
        o.port = 0;
        // The plug-in is installed inside the temporary directory, which is removed when the
        // Bridge is destroyed.
        o.pluginInstallDir = b->pluginDir.path() + QStringLiteral("/KelvoPS.uxp");
        // A 300 ms reply timeout keeps the rows that never answer fast.
        o.timing.replyTimeout = 300ms;
        o.timing.activationWait = 20ms;
        o.desktop = &b->desktop;
        b->service = std::make_unique<PhotoshopService>(o);
        // Returns nullptr rather than asserting, so the caller's QVERIFY(b) reports the failure
        // and the test stops cleanly.
        if (!b->service->start())
            return nullptr;
        if (connectClient) {
            if (!b->client.connectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(b->service->port()))))
                return nullptr;
            // connectTo can return before the service has registered the plug-in, so this waits up
            // to 5000 ms for the service's own view; otherwise the first step could see no
            // plug-in.
            if (!QTest::qWaitFor([&] { return b->service->isPluginConnected(); }, 5000))
                return nullptr;
        }
        return b;
    }

    static ComputerUseResult run(Bridge &b, const QString &name)
    {
        // Without a request text, the preset is built with its default values.
        const auto preset = PhotoshopWorkflowPresetParser::preset(name);
        Q_ASSERT(preset);
        // awaitWithin drives the coroutine returned by executePhotoshopWorkflowPreset and hands
        // back its ComputerUseResult to the synchronous test.
        return awaitWithin(executePhotoshopWorkflowPreset(*b.service, *preset));
    }

    // The edits the plug-in was asked for, without the status probes.
    static QStringList edits(const FakePluginClient &client)
    {
        // Actions are listed in the order the plug-in received them, so comparisons also check the
        // order of steps.
        QStringList out = client.actions();
        out.removeAll(QStringLiteral("get_status"));
        out.removeAll(QStringLiteral("ping"));
        return out;
    }

    // Returns the first record_undo_steps request; tests read its "text" (the group's name) and
    // its "value" (how many steps it folds).
    static std::optional<QJsonObject> undoGroup(const FakePluginClient &client)
    {
        for (const QJsonObject &r : client.requests()) {
            if (r.value(QStringLiteral("action")).toString() == QStringLiteral("record_undo_steps"))
                return r;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    // ---- recognising requests ---------------------------------------------

    void catalogRequests_data()
    {
        // The rows accept any letter case and surrounding whitespace, but reject a bare "apply
        // preset", a request about a layer, and a hyphen splitting the noun.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("available presets") << "show me the available presets" << true;
        QTest::newRow("list workflows") << "List your workflows" << true;
        QTest::newRow("what recipes") << "  WHAT RECIPES DO YOU HAVE?\n" << true;
        QTest::newRow("apply preset") << "apply preset" << false;
        QTest::newRow("show layer") << "show me the layer" << false;
        QTest::newRow("hyphen breaks the noun") << "show the pre-sets" << false;
        QTest::newRow("empty") << "" << false;
    }
    void catalogRequests()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(PhotoshopWorkflowPresetParser::isCatalogRequest(text), expected);
    }

    void recognisesPresets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The tag is the input text itself, so a failing row names the exact phrase.
        const auto row = [](const char *text, const char *name) { QTest::newRow(text) << text << name; };
        row("apply the cinematic preset", "Cinematic Grade");
        // A style word alone is not enough; matching rows add words such as "apply", "preset",
        // "grade", "effect", "workflow" or "please".
        row("cinematic", "none"); // no workflow intent word
        row("black and white", "none");
        row("moody black and white grade", "Moody Black And White");
        row("mono grade", "Moody Black And White");
        row("apply the Pro Retouch Stack", "Pro Retouch Stack");
        // Hyphens between the words of a preset's own name still match, unlike the hyphen that
        // splits "pre-sets".
        row("Pro-Retouch-Stack", "Pro Retouch Stack");
        row("advanced retouch please", "Pro Retouch Stack");
        row("retouch this portrait", "Portrait Retouch");
        row("make the portrait look polished", "Portrait Retouch");
        row("use the product pop preset", "Clean Product Pop");
        row("soft glow 30", "Soft Glow");
        row("dreamy glow", "Soft Glow");
        row("show me the available presets", "none");
        row("apply preset", "none");
        row("polish skin preset", "Skin Polish");
        row("beauty details", "Beauty Details");
        row("enhance face details effect", "Beauty Details");
        row("smooth skin", "Skin Smoothing");
        row("brighten the eyes", "none"); // no intent word
        // The same phrase that failed above matches once "in this portrait" is added.
        row("brighten the eyes in this portrait", "Eye Brighten");
        row("whiten teeth", "Teeth Whitening");
        row("clean skin", "none");
        row("clean skin workflow", "Blemish Cleanup");
        row("reduce forehead shine", "Shine Reduction");
        row("frequency separation 12", "Frequency Separation");
        // Short forms are recognised too, e.g. "d&b" for Dodge and Burn.
        row("d&b", "Dodge and Burn");
        row("matte film look", "Matte Film");
        row("muted film effect", "Matte Film");
        row("retro fade effect", "Vintage Fade");
        row("subject mask", "Subject Mask");
        row("retouch prep", "Cleanup Prep");
        row("setup retouch workspace", "Retouch Workspace");
        row("add a watermark", "Text Overlay");
        row("text overlay", "Text Overlay");
        // A bare "retouch" matches nothing, although "retouch this portrait" and "retouch prep"
        // do.
        row("retouch", "none");
        row("", "none");
    }
    void recognisesPresets()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(presetName(text), expected);
    }

    // Every preset, its commands and values; numbers and quotes come from the request.
    void presetCommands_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QList<PhotoshopCommand>>("expected");
        using L = QList<PhotoshopCommand>;
        // An empty request means the preset uses its default values; a request supplies the
        // numbers or quoted text it carries.
        const auto row = [](const char *tag, const char *name, const QString &request, const L &commands) {
            QTest::newRow(tag) << QString::fromUtf8(name) << request << commands;
        };
        row("portrait", "Portrait Retouch", {}, L{C(Case::portraitRetouch)});
        // Default frequency-separation radius is 8, and the four steps after it carry no values.
        row("pro default", "Pro Retouch Stack", {},
            L{C::frequencySeparation(8), C(Case::dodgeAndBurn), C(Case::eyeBrighten), C(Case::teethWhitening),
              C(Case::shineReduction)});
        // A decimal in the request replaces only the radius: 4.5 here, while the other four steps
        // are unchanged.
        row("pro radius", "Pro Retouch Stack", QStringLiteral("pro retouch stack at 4.5 px"),
            L{C::frequencySeparation(4.5), C(Case::dodgeAndBurn), C(Case::eyeBrighten), C(Case::teethWhitening),
              C(Case::shineReduction)});
        row("skin polish", "Skin Polish", {}, L{C::skinSmoothing(6), C(Case::blemishCleanup), C(Case::shineReduction)});
        row("beauty", "Beauty Details", {}, L{C(Case::eyeBrighten), C(Case::teethWhitening)});
        row("skin smoothing", "Skin Smoothing", QStringLiteral("smooth skin 3"), L{C::skinSmoothing(3)});
        row("eyes", "Eye Brighten", {}, L{C(Case::eyeBrighten)});
        row("teeth", "Teeth Whitening", {}, L{C(Case::teethWhitening)});
        row("blemish", "Blemish Cleanup", {}, L{C(Case::blemishCleanup)});
        row("shine", "Shine Reduction", {}, L{C(Case::shineReduction)});
        row("frequency", "Frequency Separation", QStringLiteral("frequency separation 12"), L{C::frequencySeparation(12)});
        row("dodge", "Dodge and Burn", {}, L{C(Case::dodgeAndBurn)});
        row("glow default", "Soft Glow", {},
            L{C(Case::duplicateActiveLayer), C::gaussianBlur(18), C::setBlendMode(PhotoshopBlendMode::softLight),
              C::setLayerOpacity(55)});
        // "soft glow 30" changes only the blur radius from 18 to 30; the blend mode and the
        // opacity of 55 stay fixed.
        row("glow 30", "Soft Glow", QStringLiteral("soft glow 30"),
            L{C(Case::duplicateActiveLayer), C::gaussianBlur(30), C::setBlendMode(PhotoshopBlendMode::softLight),
              C::setLayerOpacity(55)});
        // The 99 in the request changes nothing: every value here is fixed, so this preset reads
        // no number.
        row("cinematic", "Cinematic Grade", QStringLiteral("cinematic grade 99"),
            L{C::brightnessContrast(-4, 18), C::hueSaturation(std::nullopt, -8, std::nullopt), C::vibrance(18),
              C::exposure(-0.15)});
        row("matte", "Matte Film", {},
            L{C::brightnessContrast(-8, 12), C::hueSaturation(std::nullopt, -14, std::nullopt), C::vibrance(10),
              C::exposure(-0.1), C(Case::vignette)});
        row("product", "Clean Product Pop", {}, L{C::brightnessContrast(8, 20), C::vibrance(22), C(Case::sharpen)});
        row("mono", "Moody Black And White", {},
            L{C(Case::blackAndWhite), C::brightnessContrast(4, 28), C::vibrance(-20)});
        row("vintage", "Vintage Fade", {},
            L{C::brightnessContrast(8, -10), C::hueSaturation(std::nullopt, -18, std::nullopt), C::vibrance(-8),
              C::exposure(0.08)});
        row("subject", "Subject Mask", {}, L{C(Case::selectSubject), C(Case::addLayerMask), C(Case::deselect)});
        row("cleanup", "Cleanup Prep", {},
            L{C(Case::duplicateActiveLayer), C::renameActiveLayer(QStringLiteral("Retouch Prep")),
              C(Case::convertToSmartObject)});
        row("workspace", "Retouch Workspace", {},
            L{C(Case::duplicateActiveLayer), C::renameActiveLayer(QStringLiteral("Retouch Base")),
              C(Case::convertToSmartObject), C::setLayerColorLabel(PhotoshopLayerColorLabel::violet)});
        // The four steps shared by every Text Overlay row, after the text layer is created.
        const L overlayTail{C::setTextColor(PhotoshopColor::white), C::alignLayer(PhotoshopLayerAlignment::center),
                            C(Case::addDropShadow), C::setLayerOpacity(80)};
        // Without quotes or a number, the text defaults to "Watermark" at size 120.
        row("overlay default", "Text Overlay", QStringLiteral("add a watermark"),
            L{C::createTextLayer(QStringLiteral("Watermark"), 120)} + overlayTail);
        // Double-quoted text becomes the layer text, and the number after it (64) becomes the
        // size.
        row("overlay quoted", "Text Overlay", QStringLiteral("add a \"KelvoPS\" watermark at 64"),
            L{C::createTextLayer(QStringLiteral("KelvoPS"), 64)} + overlayTail);
        // The expected size is 2, the digit inside the quoted text, not the 48 given after "size".
        row("overlay single quotes", "Text Overlay", QStringLiteral("watermark 'Draft 2' size 48"),
            L{C::createTextLayer(QStringLiteral("Draft 2"), 2)} + overlayTail); // the first number is F
    }
    void presetCommands()
    {
        QFETCH(QString, name);
        QFETCH(QString, request);
        QFETCH(QList<PhotoshopCommand>, expected);
        const auto preset = PhotoshopWorkflowPresetParser::preset(name, request);
        QVERIFY(preset);
        QCOMPARE(preset->name, name);
        // The described strings are compared first so a failure prints a readable diff; the ==
        // check that follows also covers any fields the payload does not show.
        QCOMPARE(describe(preset->commands), describe(expected));
        QVERIFY(preset->commands == expected);
    }

    void parseFillsInTheRequest()
    {
        // parse both picks the preset and fills in the request's values, unlike preset(name),
        // which takes the request separately.
        const auto p = PhotoshopWorkflowPresetParser::parse(QStringLiteral("add a \"Sale\" watermark 64"));
        QVERIFY(p);
        QVERIFY(p->commands.first() == C::createTextLayer(QStringLiteral("Sale"), 64));
        // 21 equals the number of distinct preset names in presetCommands_data, so adding a preset
        // means adding a row there and changing this count.
        QCOMPARE(PhotoshopWorkflowPresetParser::presetNames().size(), 21);
        // An unknown name yields an empty result, which the assertion in run relies on never
        // happening for the names used.
        QVERIFY(!PhotoshopWorkflowPresetParser::preset(QStringLiteral("No Such Preset")));
    }

    void catalogText()
    {
        const QString expected = QStringLiteral(
            "# Photoshop Presets\n\n"
            "## Portrait Retouching\n"
            "- Natural Portrait Retouch: balanced retouch setup for portraits.\n"
            "- Pro Retouch Stack: frequency separation, dodge and burn, eyes, teeth, and shine controls.\n"
            "- Skin Polish: skin smoothing, blemish cleanup, and shine reduction.\n"
            "- Beauty Details: eye brightening and teeth whitening.\n"
            "- Frequency Separation: professional texture/tone separation.\n"
            "- Dodge and Burn: paint-ready non-destructive dodge and burn layers.\n\n"
            "## Color And Effects\n"
            "- Cinematic Grade: contrast, saturation, vibrance, and exposure shaping.\n"
            "- Matte Film: softer contrast, muted color, and subtle vignette.\n"
            "- Clean Product Pop: crisp contrast, vibrance, and sharpening.\n"
            "- Moody Black And White: monochrome conversion with stronger contrast.\n"
            "- Soft Glow: duplicate, blur, soft-light blend, and opacity.\n"
            "- Vintage Fade: warm faded contrast with lower saturation.\n\n"
            "## Production Prep\n"
            "- Cleanup Prep: duplicate, rename, and convert the active layer to a smart object.\n"
            "- Retouch Workspace: cleanup prep plus layer color labeling.\n"
            "- Subject Mask: select subject, add a mask, and clear the selection.\n"
            "- Text Overlay: centered white text with shadow and opacity.");
        // The catalog is compared character for character, so any change to a heading or
        // description must be mirrored here.
        QCOMPARE(PhotoshopWorkflowPresetParser::catalogText(), expected);
        QCOMPARE(PhotoshopWorkflowPresetParser::catalogTitle, QStringLiteral("Photoshop Presets"));
    }

    void hostileInput()
    {
        QString huge;
        // Builds about a million characters (1 << 20) of chatter containing no preset or catalog
        // words.
        while (huge.size() < (1 << 20))
            huge += QStringLiteral("nothing to see here, just chatter and more chatter ");
        const QStringList inputs = {QString(), QStringLiteral(" \n "), QStringLiteral("🎨 soft glow 🎨"),
                                    QStringLiteral("סגנון soft glow 1e309"), QStringLiteral("soft glow ") + QString(1000, u'9'),
                                    huge, huge + QStringLiteral(" pro retouch stack"), QStringLiteral("watermark \"")};
        // The return values are discarded; this loop passes as long as both calls come back on
        // every input.
        for (const QString &t : inputs) {
            PhotoshopWorkflowPresetParser::isCatalogRequest(t);
            PhotoshopWorkflowPresetParser::parse(t);
        }
        // Preset words at the very end of a megabyte of text are still found. A run of 1000 nines
        // is too large to read as a number, so the blur stays at its default of 18. Emoji around
        // the words do not block a match.
        QCOMPARE(presetName(huge + QStringLiteral(" pro retouch stack")), QStringLiteral("Pro Retouch Stack"));
        // Too big to read: the default radius stays.
        QVERIFY(PhotoshopWorkflowPresetParser::parse(QStringLiteral("soft glow ") + QString(1000, u'9'))->commands.at(1)
                == C::gaussianBlur(18));
        QCOMPARE(PhotoshopWorkflowPresetParser::parse(QStringLiteral("🎨 soft glow 🎨"))->name, QStringLiteral("Soft Glow"));
    }

    // ---- running presets over the real bridge -------------------------------

    void completedPresetIsOneUndoGroup()
    {
        auto b = connectedBridge();
        QVERIFY(b);
        // Every step succeeds under the client's default replies, so there is one "Done" line per
        // step, in order.
        const ComputerUseResult result = run(*b, QStringLiteral("Pro Retouch Stack"));
        QCOMPARE(result.summary, QStringLiteral("Photoshop: Done frequency_separation\n"
                                                "Photoshop: Done dodge_and_burn\n"
                                                "Photoshop: Done eye_brighten\n"
                                                "Photoshop: Done teeth_whitening\n"
                                                "Photoshop: Done shine_reduction"));
        // Running a preset produces only a summary, not an artifact.
        QVERIFY(!result.artifact);
        // Statuses are compared as strings so a failure prints the names instead of enum numbers.
        QCOMPARE(toString(result.status), toString(OutcomeStatus::ok));
        // record_undo_steps is sent once, after the last edit.
        QCOMPARE(edits(b->client), (QStringList{"frequency_separation", "dodge_and_burn", "eye_brighten",
                                                "teeth_whitening", "shine_reduction", "record_undo_steps"}));
        // Each edit is checked against the document first.
        QCOMPARE(b->client.actions().count(QStringLiteral("get_status")), 5);
        // The group is named after the preset and counts the five successful edits.
        const auto group = undoGroup(b->client);
        QVERIFY(group);
        QCOMPARE(group->value(QStringLiteral("text")).toString(), QStringLiteral("Pro Retouch Stack"));
        QCOMPARE(group->value(QStringLiteral("value")).toDouble(), 5.0);
        // Photoshop comes forward after each successful step (and after the group).
        QCOMPARE(b->desktop.activated.size(), 6);
    }

    void singleStepPresetRecordsNoGroup()
    {
        auto b = connectedBridge();
        QVERIFY(b);
        const ComputerUseResult result = run(*b, QStringLiteral("Eye Brighten"));
        QCOMPARE(result.summary, QStringLiteral("Photoshop: Done eye_brighten"));
        // With a single command, no record_undo_steps request is sent at all.
        QVERIFY(!undoGroup(b->client));
    }

    // Steps read from one sentence run as a preset: edits become one undo
    // group, steps back through the history do not (a group recorded after
    // them would fold older states into one).
    void sentenceStepsAndTheUndoGroup_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("expected");
        // The parsed edits are followed by a group, while the three undos in the next row are sent
        // alone.
        QTest::newRow("edits") << "flip it and make it brighter"
                               << QStringList{"flip_horizontal", "brightness_contrast", "record_undo_steps"};
        QTest::newRow("undos") << "undo three times" << QStringList{"undo", "undo", "undo"};
    }
    void sentenceStepsAndTheUndoGroup()
    {
        QFETCH(QString, request);
        QFETCH(QStringList, expected);
        auto b = connectedBridge();
        QVERIFY(b);
        // Builds a preset by hand from the parsed steps, using the sentence itself as its name.
        const PhotoshopWorkflowPreset preset{request, PhotoshopCommandParser::parseSteps(request)};
        // At least two steps are needed for the undo-group rule to apply.
        QVERIFY(preset.commands.size() >= 2);
        awaitWithin(executePhotoshopWorkflowPreset(*b->service, preset));
        QCOMPARE(edits(b->client), expected);
    }

    // Which reply lines stop a preset: the stop words, in any case. Which steps
    // go into the undo group: those that succeeded, whatever their words.
    void stopWords_data()
    {
        QTest::addColumn<QString>("status");
        // An empty message makes the bridge fall back to "Command failed.", as the first row
        // shows.
        QTest::addColumn<QString>("message"); // "<silent>": no reply at all (time-out)
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<int>("undoSteps");
        QTest::addColumn<bool>("succeeded");
        // Vibrance is the third step, so a stop there leaves two successful steps in the group and
        // no exposure line.
        QTest::newRow("error without message") << "error" << "" << "Photoshop: Command failed." << true << 2 << false;
        QTest::newRow("failed") << "error" << "Vibrance FAILED" << "Photoshop: Vibrance FAILED" << true << 2 << false;
        // A success reply is still counted and the outcome stays ok, even though a stop word in
        // its message ends the run: three steps are grouped.
        QTest::newRow("not found on success") << "success" << "Layer not found" << "Photoshop: Layer not found" << true
                                              << 3 << true;
        QTest::newRow("error word on success") << "success" << "Error in descriptor" << "Photoshop: Error in descriptor"
                                               << true << 3 << true;
        // An error whose message has no stop word lets exposure run, giving 3 grouped steps
        // (brightness/contrast, hue/saturation, exposure), yet the outcome is failed.
        QTest::newRow("plug-in error without stop word") << "error" << "No active layer" << "Photoshop: No active layer"
                                                         << false << 3 << false;
        // Silence runs into the 300 ms reply timeout; the run goes on like the previous row.
        QTest::newRow("time-out") << "" << "<silent>" << "Photoshop: Command timed out." << false << 3 << false;
    }
    void stopWords()
    {
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(QString, line);
        QFETCH(bool, stops);
        QFETCH(int, undoSteps);
        QFETCH(bool, succeeded);
        auto b = connectedBridge();
        QVERIFY(b);
        FakePluginClient *client = &b->client;
        // The responder captures the client pointer so every other action keeps the default reply.
        client->setResponder([client, status, message](const QJsonObject &request) -> FakePluginClient::Reaction {
            if (request.value(QStringLiteral("action")).toString() != QStringLiteral("vibrance"))
                return client->defaultReaction(request);
            if (message == QStringLiteral("<silent>"))
                return {std::nullopt, 0};
            // The request_id is echoed so the bridge can match the reply to its pending request.
            QJsonObject o{{QStringLiteral("request_id"), request.value(QStringLiteral("request_id"))},
                          {QStringLiteral("status"), status}};
            if (!message.isEmpty())
                o.insert(QStringLiteral("message"), message);
            return {QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)), 0};
        });
        // Cinematic Grade: brightness/contrast, hue/saturation, vibrance (step 3), exposure.
        const ComputerUseResult result = run(*b, QStringLiteral("Cinematic Grade"));
        const QStringList lines = result.summary.split(u'\n');
        // Index 2 is the summary line for the vibrance step.
        QCOMPARE(lines.at(2), line);
        // Four lines mean the exposure step still ran; three mean the run stopped at vibrance.
        QCOMPARE(lines.size(), stops ? 3 : 4);
        // The preset failed when a step did, not when a line holds a stop word.
        QCOMPARE(toString(result.status), toString(succeeded ? OutcomeStatus::ok : OutcomeStatus::failed));
        const auto group = undoGroup(*client);
        QVERIFY(group);
        QCOMPARE(group->value(QStringLiteral("value")).toDouble(), double(undoSteps));
        QCOMPARE(group->value(QStringLiteral("text")).toString(), QStringLiteral("Cinematic Grade"));
    }

    void secondStepFailureRecordsNothing()
    {
        auto b = connectedBridge();
        QVERIFY(b);
        FakePluginClient *client = &b->client;
        // Only dodge_and_burn fails; the word "failed" in its message also stops the run.
        client->setResponder([client](const QJsonObject &request) -> FakePluginClient::Reaction {
            if (request.value(QStringLiteral("action")).toString() == QStringLiteral("dodge_and_burn"))
                return {FakePluginClient::reply(request, QStringLiteral("error"), QStringLiteral("Dodge and burn failed")), 0};
            return client->defaultReaction(request);
        });
        const ComputerUseResult result = run(*b, QStringLiteral("Pro Retouch Stack"));
        // No later step is sent after the failure.
        QCOMPARE(result.summary, QStringLiteral("Photoshop: Done frequency_separation\nPhotoshop: Dodge and burn failed"));
        QCOMPARE(toString(result.status), toString(OutcomeStatus::failed));
        QCOMPARE(edits(*client), (QStringList{"frequency_separation", "dodge_and_burn"}));
        // Only frequency_separation succeeded, and as with a single-step preset, one successful
        // step gets no group.
        QVERIFY(!undoGroup(*client));
        // A failed step does not bring Photoshop forward.
        QCOMPARE(b->desktop.activated.size(), 1);
    }

    // A step the safeguard skipped made no history state: the undo group
    // holds only the steps that ran, so one "undo" stops where the preset began.
    void safeguardSkippedStepIsNotCounted()
    {
        auto b = connectedBridge();
        QVERIFY(b);
        FakePluginClient *client = &b->client;
        // The first probe finds no active layer; later ones find one.
        auto probes = std::make_shared<int>(0);
        client->setResponder([client, probes](const QJsonObject &request) -> FakePluginClient::Reaction {
            if (request.value(QStringLiteral("action")).toString() == QStringLiteral("get_status") && (*probes)++ == 0) {
                // This status reply replaces only the first probe; every later get_status gets the
                // default reply.
                const QJsonObject status = fullStatus(true, false);
                return {FakePluginClient::reply(request, QStringLiteral("success"), QStringLiteral("Status"), status), 0};
            }
            return client->defaultReaction(request);
        });
        const ComputerUseResult result = run(*b, QStringLiteral("Soft Glow"));
        // The skipped duplicate step yields the safeguard's message line, and the run continues
        // with the remaining three steps.
        QCOMPARE(result.summary, QStringLiteral("Photoshop: Select a layer in Photoshop before running this command.\n"
                                                "Photoshop: Done gaussian_blur\n"
                                                "Photoshop: Done set_blend_mode\n"
                                                "Photoshop: Done adjust_layer"));
        // duplicate_active_layer is never sent to the plug-in, because the safeguard skips it
        // before any request.
        QCOMPARE(edits(*client), (QStringList{"gaussian_blur", "set_blend_mode", "adjust_layer", "record_undo_steps"}));
        // The group counts the three steps that ran, not the four in the preset.
        QCOMPARE(undoGroup(*client)->value(QStringLiteral("value")).toDouble(), 3.0);
        // The overall outcome is refused, even though the later steps succeeded.
        QCOMPARE(toString(result.status), toString(OutcomeStatus::refused));
    }

    void textLayerStepsAreSkippedOnPixelLayers()
    {
        auto b = connectedBridge();
        QVERIFY(b);
        const ComputerUseResult result = run(*b, QStringLiteral("Text Overlay"));
        const QStringList lines = result.summary.split(u'\n');
        // One line for each of the five commands, so the run did not stop at the refusal.
        QCOMPARE(lines.size(), 5);
        // The probe still reports the pixel layer, so the colour change is refused and the run goes on.
        QCOMPARE(lines.at(1), QStringLiteral("Photoshop: Select a text layer before changing text."));
        // 4 = text layer, align, shadow and opacity; the refused colour step is not counted.
        QCOMPARE(undoGroup(b->client)->value(QStringLiteral("value")).toDouble(), 4.0);
    }

    void unreachablePluginStopsAtOnce()
    {
        // The service starts and listens, but no plug-in ever connects.
        auto b = connectedBridge(false);
        QVERIFY(b);
        const ComputerUseResult result = run(*b, QStringLiteral("Pro Retouch Stack"));
        QCOMPARE(result.summary, notConnected);
        QCOMPARE(toString(result.status), toString(OutcomeStatus::notConnected));
        // The one connection attempt activated Photoshop; nothing was recorded.
        QCOMPARE(b->desktop.activated.size(), 1);
        // The fake client never connected, so it recorded no requests at all.
        QVERIFY(b->client.requests().isEmpty());
    }

    void connectionIsCheckedBeforeEachStep()
    {
        auto b = connectedBridge();
        QVERIFY(b);
        FakePluginClient *client = &b->client;
        PhotoshopService *service = b->service.get();
        // After the first edit the plug-in goes away (the reply is already on its way).
        client->setResponder([client](const QJsonObject &request) -> FakePluginClient::Reaction {
            // The default reply is built first so it can be sent by hand before the disconnect.
            const FakePluginClient::Reaction r = client->defaultReaction(request);
            if (request.value(QStringLiteral("action")).toString() == QStringLiteral("select_subject")) {
                client->sendText(*r.reply);
                client->disconnectFromBridge();
                // Returns no reply because it was already sent above; sending it again would
                // duplicate it.
                return {std::nullopt, 0};
            }
            return r;
        });
        const auto preset = PhotoshopWorkflowPresetParser::preset(QStringLiteral("Subject Mask"));
        // The task is created first and then moved into awaitWithin.
        auto task = executePhotoshopWorkflowPreset(*service, *preset);
        const ComputerUseResult result = awaitWithin(std::move(task));
        const QStringList lines = result.summary.split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("Photoshop: Done select_subject"));
        // add_layer_mask is never sent; the check before that step finds the plug-in gone and ends
        // the run with the not-connected text.
        QCOMPARE(lines.last(), notConnected);
        // Only select_subject succeeded before the disconnect, and no group is recorded.
        QVERIFY(!undoGroup(*client));
    }

    void bridgeClosedMidPresetEndsIt()
    {
        auto b = connectedBridge();
        QVERIFY(b);
        FakePluginClient *client = &b->client;
        Bridge *bridge = b.get();
        // The bridge goes away while the second edit waits for its reply.
        client->setResponder([client, bridge](const QJsonObject &request) -> FakePluginClient::Reaction {
            if (request.value(QStringLiteral("action")).toString() == QStringLiteral("add_layer_mask")) {
                // Deferring the reset with a zero-delay timer lets the responder return first, so
                // the service is destroyed while the preset awaits the reply, not inside the
                // callback.
                QTimer::singleShot(0, [bridge] { bridge->service.reset(); });
                return {std::nullopt, 0};
            }
            return client->defaultReaction(request);
        });
        const auto preset = PhotoshopWorkflowPresetParser::preset(QStringLiteral("Subject Mask"));
        // The service is dereferenced here before the reset, so the preset starts on a live
        // bridge.
        const ComputerUseResult result = awaitWithin(executePhotoshopWorkflowPreset(*bridge->service, *preset));
        // The run ends with the bridge-closed text rather than waiting for the reply timeout.
        QCOMPARE(result.summary, QStringLiteral("Photoshop: Done select_subject\n") + PhotoshopTexts::bridgeClosed);
        QCOMPARE(toString(result.status), toString(OutcomeStatus::failed));
        // One successful step before the close leaves no group.
        QVERIFY(!undoGroup(*client));
    }
};

// A GUI-less application still provides the event loop that the sockets, timers and qWaitFor
// depend on.
QTEST_GUILESS_MAIN(TestWorkflowPresets)
#include "tst_workflowpresets.moc"
