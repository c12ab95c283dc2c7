/*
 * Tests the chat-completions assistant provider against a local fake chat server. It covers the
 * request the provider sends, how it reads messages, actions and artifacts, how each failure is
 * reported, and how the base URL, API key and redirects are handled. ProviderHarness holds the
 * server, the network manager and an environment map that the provider reads instead of the
 * process environment. init creates fresh ones for each test row, and cleanup records every
 * request body the server received before destroying them. cleanupTestCase then checks all
 * recorded bodies in one validator run against the API's request schema, with one deliberately
 * invalid body as a control.
 */
#include "assistantsystemprompt.h"
#include "awaitwithin.h"
#include "computerusetoolschema.h"
#include "fakechatserver.h"
#include "fixturehttpserver.h"
#include "openaiassistantprovider.h"
#include "schemavalidator.h"
#include "toolargumentcases.h"
#include "websearchservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The test key; several tests check that it never appears in the text shown to the user.
const QString kKey = QStringLiteral("sk-test-0123456789SECRETKEY");
// Prefix of every failure message. Rows in failures_data ending in "*" match just this prefix plus
// some detail.
const QString kFailed = QStringLiteral("OpenAI request failed: ");

// Builds a page with a JSON content type and sends the status exactly as given, so out-of-range
// codes such as 199 can be tested.
FixtureHttpServer::Page jsonPage(int status, const QByteArray &body)
{
    FixtureHttpServer::Page page;
    page.status = status;
    page.contentType = "application/json";
    page.body = body;
    return page;
}

// Starts from a 200 JSON page and sets the misbehaviour the fixture server performs, such as
// closing the connection or truncating the body.
FixtureHttpServer::Page behaviourPage(FixtureHttpServer::Page::Behaviour behaviour, const QByteArray &body = {})
{
    FixtureHttpServer::Page page = jsonPage(200, body);
    page.behaviour = behaviour;
    return page;
}

} // namespace

// Registered so that a Page can serve as a QTest data column.
Q_DECLARE_METATYPE(FixtureHttpServer::Page)

// The servers and environment one test works with.
struct ProviderHarness {

    std::unique_ptr<FakeChatServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // Variables the provider sees through options().environment; the process's own environment is
    // not consulted here.
    QHash<QString, QString> m_environment;

    // The lambda captures this, so the options are only usable while the harness lives. A key
    // missing from the map gives nullopt, while a key present with an empty value gives an empty
    // string; noApiKeyNeedsNoRequest tests both cases.
    OpenAIAssistantProvider::Options options()
    {
        OpenAIAssistantProvider::Options options;
        // The default is 5 s; failures() shortens it to 300 ms so that time-out rows finish
        // quickly.
        options.timeout = 5s;
        options.environment = [this](const QString &key) -> std::optional<QString> {
            if (!m_environment.contains(key))
                return std::nullopt;
            return m_environment.value(key);
        };
        return options;
    }

    // Builds a new provider for each call from the current network manager and options, so a
    // change to m_environment takes effect on the next ask. It then waits on the respond task.
    AssistantResponse ask(const QString &prompt, WebSearchService *search = nullptr,
                          std::optional<OpenAIAssistantProvider::Options> custom = std::nullopt)
    {
        OpenAIAssistantProvider provider(m_network.get(), search, custom ? *custom : options());
        AssistantRequest request;
        request.prompt = prompt;
        return awaitWithin(provider.respond(request));
    }

    AssistantResponse askWithContent(const QString &content)
    {
        // Queues the text as the model's reply for the next request, then sends a fixed prompt.
        m_server->enqueueContent(content);
        return ask(QStringLiteral("prompt"));
    }

};

// Inherits the harness privately, so test functions use m_server, m_network and ask() directly.
class TestOpenAIAssistantProvider : public QObject, private ProviderHarness
{
    Q_OBJECT

    // Every request body the provider sent, with the test that sent it.
    struct SentBody {
        QString test;
        QJsonObject body;
    };
    // Grows across every test function and is read only in cleanupTestCase, after all tests have
    // run.
    QList<SentBody> m_sentBodies;

private slots:
    void init()
    {
        // A new server for every test row keeps queued replies and recorded requests from carrying
        // over into the next row.
        m_server = std::make_unique<FakeChatServer>();
        QVERIFY(m_server->listen());
        m_network = std::make_unique<QNetworkAccessManager>();
        // Points the provider at the local server, so no request leaves the machine.
        m_environment = {{QStringLiteral("OPENAI_API_KEY"), kKey},
                         {QStringLiteral("OPENAI_BASE_URL"), m_server->baseUrl()}};
    }

    void cleanup()
    {
        // Names a data-driven row like "replies(fenced json)", so a schema failure can be traced
        // back to the row that sent the body.
        QString test = QString::fromLatin1(QTest::currentTestFunction());
        if (const char *tag = QTest::currentDataTag())
            test += QStringLiteral("(%1)").arg(QString::fromUtf8(tag));
        // Bodies must be copied out before the server is reset below, which destroys its record of
        // requests.
        for (const QJsonObject &body : m_server->requestBodies())
            m_sentBodies << SentBody{test, body};
        m_network.reset();
        m_server.reset();
    }

    // Every body the provider sent must be a valid request, with no member
    // the API does not declare: checked here, all at once, with one run of
    // the validator. A body with an undeclared member goes along as a
    // negative control: a validator that finds nothing wrong with it proves
    // nothing by finding nothing wrong with the others.
    void cleanupTestCase()
    {
        if (m_sentBodies.isEmpty()) // only functions that send nothing were run
            return;
        QJsonArray bodies;
        for (const SentBody &sent : std::as_const(m_sentBodies))
            bodies.append(sent.body);
        // The control is the first sent body plus one member the API does not declare. It is
        // appended last, so its index equals the count of sent bodies; for example, 40 sent bodies
        // put it at index 40.
        QJsonObject control = m_sentBodies.first().body;
        control.insert(QStringLiteral("kelvops_undeclared"), 1);
        const qsizetype controlIndex = bodies.size();
        bodies.append(control);

        QString failure;
        // A falsy result means validation could not run, with the reason in failure; otherwise the
        // result maps the index of each invalid body to a description.
        const auto invalid =
            SchemaValidator::invalidInstances(QStringLiteral("CreateChatCompletionRequest"), bodies, true, &failure);
        QVERIFY2(invalid, qPrintable(failure));
        // If the control is not flagged, the validator is not rejecting undeclared members, and an
        // empty result for the real bodies would prove nothing.
        QVERIFY2(invalid->contains(controlIndex), "the validator accepted a request with an undeclared member");
        QStringList problems;
        // The control is skipped; every other index matches the same position in m_sentBodies,
        // which names the test that sent that body.
        for (auto it = invalid->cbegin(); it != invalid->cend(); ++it) {
            if (it.key() != controlIndex)
                problems << m_sentBodies.at(it.key()).test + QStringLiteral(": ") + it.value();
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void kindAndModel()
    {
        // Built without options, so the model compared here is the provider's default.
        OpenAIAssistantProvider provider(m_network.get(), nullptr);
        QVERIFY(provider.kind() == AssistantProviderKind::openAI);
        QCOMPARE(provider.model(), QStringLiteral("gpt-4o"));
    }

    void sendsTheFixedRequest()
    {
        m_server->enqueueContent(QStringLiteral(R"({"message":"Hello there"})"));
        // Quotes and a non-ASCII check mark in the prompt show that it passes through JSON
        // encoding unchanged.
        const AssistantResponse response = ask(QStringLiteral("Make the sky \"bluer\" ✓"));
        QCOMPARE(response.message.content, QStringLiteral("Hello there"));
        QVERIFY(response.message.role == ConversationRole::assistant);
        // A reply with only a message comes back in the quiet input mode.
        QVERIFY(response.message.mode == std::optional<InputMode>(InputMode::quiet));

        QCOMPARE(m_server->requests().size(), 1);
        const FakeChatServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.headers.value("authorization"), "Bearer " + kKey.toUtf8());
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY2(!request.body.contains('\n'), "the body is compact JSON");

        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Sorting the keys and comparing them with exactly three names makes any extra top-level
        // member fail the test.
        QStringList keys = body.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"messages", "model", "response_format"}));
        QCOMPARE(body.value("model").toString(), QStringLiteral("gpt-4o"));
        QCOMPARE(body.value("response_format").toObject(), QJsonObject({{"type", "json_object"}}));
        const QJsonArray messages = body.value("messages").toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toObject(),
                 QJsonObject({{"role", "system"}, {"content", assistantSystemPrompt()}}));
        QCOMPARE(messages.at(1).toObject(),
                 QJsonObject({{"role", "user"}, {"content", QStringLiteral("Make the sky \"bluer\" ✓")}}));
    }

    void systemPromptCarriesSchemaNamesAndRecipes()
    {
        const QString prompt = assistantSystemPrompt();
        QVERIFY(prompt.startsWith(QStringLiteral(
            "You are KelvoPS, a highly capable Adobe Photoshop assistant. Your purpose is to answer Photoshop "
            "questions and control Adobe Photoshop. You must not launch, control, automate, or script any "
            "non-Photoshop application.")));
        const QStringList names = assistantActionNames();
        // Every action the tool offers except the two imported-image ones,
        // in the tool's order.
        QStringList offered = computerUseActionNames();
        // removeOne returns false when a name is absent, so these lines also check that the tool
        // still offers both imported-image actions.
        QVERIFY(offered.removeOne(QStringLiteral("ps_open_selected_images")));
        QVERIFY(offered.removeOne(QStringLiteral("ps_place_selected_images")));
        QCOMPARE(names, offered);
        // Equal lists with sizes two apart confirm that nothing else was dropped; for example, a
        // tool with 50 actions gives 48 names.
        QCOMPARE(names.size(), computerUseActionNames().size() - 2);
        for (const char *name : {"ps_redo", "ps_invert", "ps_crop_to_aspect_ratio", "ps_clear_selected_pixels"})
            QVERIFY2(names.contains(QLatin1StringView(name)), name);
        // The schema's type member lists the action names joined with " | ", in the tool's order.
        QVERIFY(prompt.contains(QStringLiteral("\"type\": \"") + names.join(QStringLiteral(" | ")) + QStringLiteral("\"")));
        QVERIFY(!prompt.contains(QStringLiteral("ps_open_selected_images")));
        QVERIFY(!prompt.contains(QStringLiteral("ps_place_selected_images")));
        const QStringList quoted{
            "You must respond ONLY with a JSON object in this exact schema:",
            "A conversational reply to the user. Keep it polite, helpful, and concise.",
            "Photoshop text parameter, such as layer name or blend mode.",
            "For type 'ps_adjust_layer', the layer opacity value (0-100).",
            "Use the same values allowed by action.type.",
            "\"kind\": \"markdown\" | \"note\" | \"presentation\" | \"search\"",
            "A short, descriptive title for the sidebar artifact",
            "Artifact & Photoshop Guidelines:",
            "Supported Photoshop actions: " + names.join(QStringLiteral(", ")),
            "Pro Retouch Stack recipe: ps_frequency_separation value 8, ps_dodge_and_burn, ps_eye_brighten, ps_teeth_whitening, ps_shine_reduction.",
            "Skin Polish recipe: ps_skin_smoothing value 6, ps_blemish_cleanup, ps_shine_reduction.",
            "Beauty Details recipe: ps_eye_brighten, ps_teeth_whitening.",
            "Cinematic grade: ps_brightness_contrast value 18, ps_hue_saturation value -8, ps_vibrance value 18, ps_exposure value -0.15.",
            "Matte Film recipe: ps_brightness_contrast value 12, ps_hue_saturation value -14, ps_vibrance value 10, ps_exposure value -0.10, ps_vignette.",
            "Clean Product Pop recipe: ps_brightness_contrast value 20, ps_vibrance value 22, ps_sharpen.",
            "Vintage Fade recipe: ps_brightness_contrast value -10, ps_hue_saturation value -18, ps_vibrance value -8, ps_exposure value 0.08.",
            "Black and white contrast grade: ps_black_and_white, ps_brightness_contrast value 28, ps_vibrance value -20.",
            "Subject mask: ps_select_subject, ps_add_layer_mask, ps_deselect.",
        };
        for (const QString &text : quoted)
            QVERIFY2(prompt.contains(text), qPrintable(text));
    }

    void replies_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("artifactKind"); // empty: no artifact
        QTest::addColumn<QString>("artifactTitle");
        QTest::addColumn<QString>("artifactBody");
        QTest::addColumn<QString>("actionType"); // empty: no single action
        QTest::addColumn<QStringList>("actionTypes");

        const QStringList none;
        // Each row gives the model's content, then the expected message, artifact kind, title and
        // body (an empty kind means no artifact), the single action type, and the list of action
        // types.
        QTest::newRow("fenced json") << "```json\n{\"message\":\"ok\"}\n```" << "ok" << "" << "" << "" << "" << none;
        QTest::newRow("fenced plain") << "```\n{\"message\":\"ok\"}\n```" << "ok" << "" << "" << "" << "" << none;
        QTest::newRow("artifact null") << R"({"message":"m","artifact":null})" << "m" << "" << "" << "" << "" << none;
        QTest::newRow("no artifact") << R"({"message":"m"})" << "m" << "" << "" << "" << "" << none;
        QTest::newRow("escaped line break in body")
            << R"({"message":"m","artifact":{"kind":"markdown","title":"T","body":"# A\\n\\n- b"}})" << "m"
            << "markdown" << "T" << "# A\n\n- b" << "" << none;
        // The diagram and presentation kinds are kept as given, while record and image become
        // note.
        QTest::newRow("diagram kept") << R"({"artifact":{"kind":"diagram","title":"D","body":"x"}})" << ""
                                      << "diagram" << "D" << "x" << "" << none;
        QTest::newRow("record becomes note") << R"({"artifact":{"kind":"record","title":"R","body":"x"}})" << ""
                                             << "note" << "R" << "x" << "" << none;
        QTest::newRow("image becomes note") << R"({"artifact":{"kind":"image","title":"I","body":"x"}})" << ""
                                            << "note" << "I" << "x" << "" << none;
        QTest::newRow("presentation") << R"({"artifact":{"kind":"presentation","title":"P","body":"s"}})" << ""
                                      << "presentation" << "P" << "s" << "" << none;
        // An artifact with no body, or with a title that is not a string, yields no artifact, but
        // the message is still read.
        QTest::newRow("artifact without body") << R"({"message":"m","artifact":{"kind":"note","title":"T"}})"
                                               << "m" << "" << "" << "" << "" << none;
        QTest::newRow("artifact title not a string") << R"({"artifact":{"kind":"note","title":5,"body":"b"}})"
                                                     << "" << "" << "" << "" << "" << none;
        // A message that is not a string gives empty content, yet the actions list is still read.
        QTest::newRow("message not a string, actions still taken")
            << R"({"message":42,"actions":[{"type":"ps_undo"}]})" << "" << "" << "" << "" << "" << QStringList{"ps_undo"};
        QTest::newRow("single action and list")
            << R"({"message":"m","action":{"type":"ps_adjust_layer","value":50},"actions":[{"type":"ps_copy"},{"type":"ps_paste"}]})"
            << "m" << "" << "" << "" << "ps_adjust_layer" << QStringList{"ps_copy", "ps_paste"};
        // List elements without a string type are dropped one by one. The next row shows that a
        // non-object element voids the whole list instead.
        QTest::newRow("element without string type dropped")
            << R"({"actions":[{"type":"ps_copy"},{"text":"x"},{"type":7},{"type":"ps_paste"}]})" << "" << "" << ""
            << "" << "" << QStringList{"ps_copy", "ps_paste"};
        QTest::newRow("actions holding a non-object count as absent")
            << R"({"actions":[{"type":"ps_copy"},"ps_paste"]})" << "" << "" << "" << "" << "" << none;
        QTest::newRow("action not an object") << R"({"action":"ps_copy"})" << "" << "" << "" << "" << "" << none;
        // Content that is not a JSON object comes back as the message exactly as received, fence
        // included.
        QTest::newRow("not JSON: the text itself, uncleaned")
            << "```json\nSure, I can help.```" << "```json\nSure, I can help.```" << "" << "" << "" << "" << none;
        QTest::newRow("JSON array: the text itself") << "[1,2]" << "[1,2]" << "" << "" << "" << "" << none;
        QTest::newRow("empty text") << "" << "" << "" << "" << "" << "" << none;
        // Surrounding whitespace and newlines are trimmed before the text is parsed.
        QTest::newRow("text trimmed") << "  \n{\"message\":\"x\"}\n " << "x" << "" << "" << "" << "" << none;
        QTest::newRow("truncated JSON") << "{\"message\":\"cut" << "{\"message\":\"cut" << "" << "" << "" << "" << none;
    }

    void replies()
    {
        QFETCH(QString, content);
        QFETCH(QString, message);
        QFETCH(QString, artifactKind);
        QFETCH(QString, artifactTitle);
        QFETCH(QString, artifactBody);
        QFETCH(QString, actionType);
        QFETCH(QStringList, actionTypes);

        const AssistantResponse response = askWithContent(content);
        QCOMPARE(response.message.content, message);
        // Every answer the server gave is an answer, prose and broken JSON included.
        QCOMPARE(toString(response.status), toString(OutcomeStatus::ok));
        if (artifactKind.isEmpty()) {
            QVERIFY(response.artifacts.isEmpty());
        } else {
            QCOMPARE(response.artifacts.size(), 1);
            const Artifact &artifact = response.artifacts.first();
            QCOMPARE(toString(artifact.kind), artifactKind);
            QCOMPARE(artifact.title, artifactTitle);
            QCOMPARE(artifact.body, artifactBody);
            QVERIFY(artifact.status == ArtifactStatus::ready);
            QVERIFY(!artifact.imagePath);
        }
        // An absent single action compares as an empty type, which matches the rows with no single
        // action.
        QCOMPARE(response.action ? response.action->type : QString(), actionType);
        QStringList types;
        for (const AssistantAction &action : response.actions)
            types << action.type;
        QCOMPARE(types, actionTypes);
    }

    void actionMembers_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<AssistantAction>("expected");

        AssistantAction number;
        number.type = "ps_adjust_layer";
        // The JSON integer 55 is read as the double 55.0.
        number.value = 55.0;
        QTest::newRow("integer value") << R"({"type":"ps_adjust_layer","value":55})" << number;
        AssistantAction fraction;
        fraction.type = "ps_exposure";
        fraction.value = 0.15;
        QTest::newRow("fraction value") << R"({"type":"ps_exposure","value":0.15})" << fraction;
        AssistantAction full;
        full.type = "run_python_script";
        full.scriptCode = "print(1)";
        full.slider = "exposure";
        full.value = -2;
        full.relative = true;
        full.text = "hello";
        QTest::newRow("every member")
            << R"j({"type":"run_python_script","script_code":"print(1)","slider":"exposure","value":-2,"relative":true,"text":"hello"})j"
            << full;
        // Members of the wrong JSON type, and a null value, are left unset rather than rejecting
        // the whole action.
        AssistantAction wrongTypes;
        wrongTypes.type = "ps_fill";
        QTest::newRow("members of the wrong type are absent")
            << R"({"type":"ps_fill","script_code":1,"slider":[],"relative":"yes","text":{},"value":null})" << wrongTypes;
    }

    void actionMembers()
    {
        QFETCH(QString, json);
        QFETCH(AssistantAction, expected);
        const auto action = OpenAIAssistantProvider::actionFrom(QJsonDocument::fromJson(json.toUtf8()).object());
        QVERIFY(action);
        QCOMPARE(*action, expected);
        // An object with no type gives no action at all, whatever else it holds.
        QVERIFY(!OpenAIAssistantProvider::actionFrom(QJsonDocument::fromJson(R"({"value":1})").object()));
    }

    // A chat answer's actions are read as every action is (the shared table),
    // both the single action and the list.
    void actionsReadLikeToolCalls_data() { addToolArgumentRows(); }
    // Each row of the shared table is built with "type" as the name member and sent both as the
    // single action and as a one-element list. Both must decode to the same expected action.
    void actionsReadLikeToolCalls()
    {
        QFETCH(ToolArgumentCase, toolCase);
        const QJsonObject action = toolCase.json(QStringLiteral("type"));
        const QJsonObject reply{{QStringLiteral("message"), QStringLiteral("m")},
                                {QStringLiteral("action"), action},
                                {QStringLiteral("actions"), QJsonArray{action}}};
        const AssistantResponse response =
            askWithContent(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        const AssistantAction expected = toolCase.expected.toAssistantAction();
        QVERIFY(response.action);
        // On a mismatch, the message shows the decoded action in the tool's own argument form.
        QVERIFY2(*response.action == expected,
                 qPrintable(describe(ComputerUseActionArguments::fromAssistantAction(*response.action))));
        QCOMPARE(response.actions.size(), 1);
        QVERIFY(response.actions.first() == expected);
    }

    void cleanJsonString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        // A leading ```json or ``` fence and a trailing ``` are removed and the rest is trimmed.
        // The tag match is case-sensitive, so ```JSON leaves "JSON{}".
        QTest::newRow("json fence") << "```json\n{}\n```" << "{}";
        QTest::newRow("plain fence") << " ```\n{}\n``` " << "{}";
        QTest::newRow("only closing fence") << "{}```" << "{}";
        QTest::newRow("no fence") << " {} " << "{}";
        QTest::newRow("JSON upper case is not the tag") << "```JSON{}```" << "JSON{}";
    }

    void cleanJsonString()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(OpenAIAssistantProvider::cleanJsonString(text), cleaned);
    }

    void failures_data()
    {
        using B = FixtureHttpServer::Page::Behaviour;
        QTest::addColumn<FixtureHttpServer::Page>("page");
        QTest::addColumn<QString>("message"); // exact, or a prefix when it ends with "*"

        // Statuses just below and just above the 2xx range fail like 401 and 500. The message
        // names only the status, never the body, as the 401 row's "bad key" shows.
        QTest::newRow("HTTP 199") << jsonPage(199, "{}") << kFailed + "HTTP 199";
        QTest::newRow("HTTP 300") << jsonPage(300, "{}") << kFailed + "HTTP 300";
        QTest::newRow("HTTP 401") << jsonPage(401, R"({"error":{"message":"bad key"}})") << kFailed + "HTTP 401";
        QTest::newRow("HTTP 500") << jsonPage(500, "oops") << kFailed + "HTTP 500";
        // A 200 response whose body is not JSON, has no choices, holds null content, has a
        // non-object choice or contains invalid UTF-8 gives the same no-text message.
        QTest::newRow("body not JSON") << jsonPage(200, "<html>hi</html>")
                                       << kFailed + "The OpenAI response did not include text output.";
        QTest::newRow("no choices") << jsonPage(200, R"({"choices":[]})")
                                    << kFailed + "The OpenAI response did not include text output.";
        QTest::newRow("content null") << jsonPage(200, R"({"choices":[{"message":{"content":null}}]})")
                                      << kFailed + "The OpenAI response did not include text output.";
        QTest::newRow("choice not an object") << jsonPage(200, R"({"choices":["x"]})")
                                              << kFailed + "The OpenAI response did not include text output.";
        QTest::newRow("invalid UTF-8 body") << jsonPage(200, "{\"choices\":[{\"message\":{\"content\":\"\xff\xfe\"}}]}")
                                            << kFailed + "The OpenAI response did not include text output.";
        // Transport failures are matched by prefix only, because their detail comes from the
        // network layer.
        QTest::newRow("broken connection") << behaviourPage(B::close) << kFailed + "*";
        QTest::newRow("truncated body") << behaviourPage(B::truncate, FakeChatServer::completionBody("{}"))
                                        << kFailed + "*";
        QTest::newRow("not HTTP") << behaviourPage(B::raw, "hello there\r\n\r\n") << kFailed + "*";
        FixtureHttpServer::Page huge = behaviourPage(B::stream);
        // 50 MB is streamed against the 1 MB maxBodyBytes set in failures(). The second row drops
        // the announced length, so the limit cannot rest only on the header.
        huge.streamBytes = 50 * 1024 * 1024;
        QTest::newRow("50 MB body announced") << huge << kFailed + "The OpenAI response is too large.";
        huge.announceLength = false;
        QTest::newRow("50 MB body unannounced") << huge << kFailed + "The OpenAI response is too large.";
        QTest::newRow("never answers") << behaviourPage(B::neverAnswer) << kFailed + "The request timed out.";
        FixtureHttpServer::Page slow = jsonPage(200, FakeChatServer::completionBody(R"({"message":"late"})"));
        // The 3000 ms delay is ten times the 300 ms time-out set in failures().
        slow.delayMs = 3000;
        QTest::newRow("answers after the time-out") << slow << kFailed + "The request timed out.";
    }

    void failures()
    {
        QFETCH(FixtureHttpServer::Page, page);
        QFETCH(QString, message);
        m_server->setFallback(page);
        OpenAIAssistantProvider::Options custom = options();
        custom.timeout = 300ms;
        custom.maxBodyBytes = 1024 * 1024;
        const AssistantResponse response = ask(QStringLiteral("hi"), nullptr, custom);
        // chopped(1) removes the star. The content must also be longer than the whole pattern;
        // with a 23-character prefix plus "*", that means at least 25 characters, so at least two
        // characters of detail follow the prefix.
        if (message.endsWith(QLatin1Char('*'))) {
            QVERIFY2(response.message.content.startsWith(message.chopped(1)), qPrintable(QStringLiteral("[%1]").arg(response.message.content)));
            QVERIFY2(response.message.content.size() > message.size(), "a transport failure says what went wrong");
        } else {
            QCOMPARE(response.message.content, message);
        }
        QVERIFY(response.artifacts.isEmpty());
        QVERIFY(!response.action);
        QVERIFY(response.actions.isEmpty());
        // Holds for every failure row: the key never appears in the text, even in transport
        // errors.
        QVERIFY(!response.message.content.contains(kKey));
        QVERIFY(response.message.role == ConversationRole::assistant);
        // The caller can tell a failure from an answer without reading the words.
        QCOMPARE(toString(response.status), toString(OutcomeStatus::failed));
        QVERIFY(!response.succeeded());
    }

    void noApiKeyNeedsNoRequest_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        QTest::newRow("absent") << false << QString();
        // The empty and blank rows put the variable in the map, so a key that is present but empty
        // or whitespace-only must count as missing.
        QTest::newRow("empty") << true << QString();
        QTest::newRow("blank") << true << QStringLiteral("  ");
    }

    void noApiKeyNeedsNoRequest()
    {
        QFETCH(bool, present);
        QFETCH(QString, value);
        m_environment.remove(QStringLiteral("OPENAI_API_KEY"));
        if (present)
            m_environment.insert(QStringLiteral("OPENAI_API_KEY"), value);
        const AssistantResponse response = ask(QStringLiteral("hi"));
        QCOMPARE(response.message.content,
                 QStringLiteral("OpenAI is not configured. Add `OPENAI_API_KEY` to `.env.local` for local development."));
        QVERIFY(response.artifacts.isEmpty() && response.actions.isEmpty() && !response.action);
        QCOMPARE(toString(response.status), toString(OutcomeStatus::failed));
        // Without a usable key, the provider answers without contacting the server at all.
        QVERIFY(m_server->requests().isEmpty());
    }

    void baseUrlForms_data()
    {
        QTest::addColumn<QString>("suffix");
        // Every form of the base URL must reach the same /v1/chat/completions target, with /v1
        // neither doubled nor dropped.
        QTest::newRow("bare") << "";
        QTest::newRow("trailing slash") << "/";
        QTest::newRow("with version") << "/v1";
        QTest::newRow("with version and slash") << "/v1/";
    }

    void baseUrlForms()
    {
        QFETCH(QString, suffix);
        m_environment.insert(QStringLiteral("OPENAI_BASE_URL"), m_server->baseUrl() + suffix);
        m_server->enqueueContent(QStringLiteral(R"({"message":"ok"})"));
        QCOMPARE(ask(QStringLiteral("hi")).message.content, QStringLiteral("ok"));
        QCOMPARE(m_server->requests().first().target, QByteArray("/v1/chat/completions"));
    }

    void defaultBaseUrlIsOpenAI()
    {
        QCOMPARE(OpenAIAssistantProvider::endpoint(QString::fromLatin1(OpenAIAssistantProvider::defaultBaseUrl)),
                 QUrl(QStringLiteral("https://api.openai.com/v1/chat/completions")));
        // A file: URL and unparsable text both give an invalid endpoint, which
        // unusableBaseUrlIsAFailure turns into a failed response.
        QVERIFY(!OpenAIAssistantProvider::endpoint(QStringLiteral("file:///tmp")).isValid());
        QVERIFY(!OpenAIAssistantProvider::endpoint(QStringLiteral("not a url")).isValid());
    }

    void unusableBaseUrlIsAFailure()
    {
        m_environment.insert(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("file:///etc"));
        const AssistantResponse response = ask(QStringLiteral("hi"));
        QVERIFY2(response.message.content.startsWith(kFailed), qPrintable(response.message.content));
        QCOMPARE(toString(response.status), toString(OutcomeStatus::failed));
    }

    void keyNeverFollowsARedirectToAnotherHost()
    {
        FixtureHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        // A 307 redirect keeps the method and body. The second server receiving no request shows
        // that the key was not resent to it.
        FixtureHttpServer::Page redirect = FixtureHttpServer::redirect(elsewhere.url("/v1/chat/completions").toUtf8(), 307);
        m_server->enqueue(redirect);
        const AssistantResponse response = ask(QStringLiteral("hi"));
        QVERIFY2(response.message.content.startsWith(kFailed), qPrintable(response.message.content));
        QVERIFY(!response.message.content.contains(kKey));
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void concurrentCallsAreIndependent()
    {
        // The first reply is queued with an extra argument of 200 and the second without one. The
        // tasks are then awaited in reverse order, and each must still get its own reply.
        m_server->enqueueContent(QStringLiteral(R"({"message":"first"})"), 200);
        m_server->enqueueContent(QStringLiteral(R"({"message":"second"})"));
        OpenAIAssistantProvider provider(m_network.get(), nullptr, options());
        AssistantRequest a;
        a.prompt = QStringLiteral("a");
        AssistantRequest b;
        b.prompt = QStringLiteral("b");
        auto first = provider.respond(a);
        auto second = provider.respond(b);
        const AssistantResponse r2 = awaitWithin(std::move(second));
        const AssistantResponse r1 = awaitWithin(std::move(first));
        QCOMPARE(r1.message.content, QStringLiteral("first"));
        QCOMPARE(r2.message.content, QStringLiteral("second"));
    }

    void searchArtifact_data()
    {
        QTest::addColumn<bool>("withHits");
        QTest::newRow("results") << true;
        QTest::newRow("no results") << false;
    }

    void searchArtifact()
    {
        QFETCH(bool, withHits);
        FixtureHttpServer search;
        QVERIFY(search.listen());
        QByteArray page = "<html><body>";
        if (withHits) {
            for (int i = 0; i < 2; ++i) {
                const QByteArray target = search.url(QStringLiteral("/dough%1").arg(i)).toUtf8();
                // Each hit has a result link and a snippet link to the same target. Only /dough1
                // serves an og:image, so only the second hit has an image.
                page += "<a rel=\"nofollow\" class=\"result__a\" href=\"" + target + "\">Dough <b>" + QByteArray::number(i)
                    + "</b></a><a class=\"result__snippet\" href=\"" + target + "\">Knead &amp; rest</a>";
            }
        }
        page += "</body></html>";
        search.setPage("/html/", FixtureHttpServer::html(page));
        search.setPage("/dough1", FixtureHttpServer::html("<meta property=\"og:image\" content=\"https://img.test/1.jpg\">"));

        WebSearchService::Options searchOptions;
        searchOptions.searchBaseUrl = search.baseUrl();
        searchOptions.imageProxyHost = QStringLiteral("proxy.test");
        searchOptions.enrichmentTimeout = 2s;
        WebSearchService service(m_network.get(), searchOptions);

        m_server->enqueueContent(QStringLiteral(
            R"({"message":"Here you go","artifact":{"kind":"search","title":"Ignored title","body":"best pizza dough"}})"));
        const AssistantResponse response = ask(QStringLiteral("find dough"), &service);
        QCOMPARE(response.message.content, QStringLiteral("Here you go"));
        QCOMPARE(response.artifacts.size(), 1);
        const Artifact artifact = response.artifacts.first();
        QVERIFY(artifact.kind == ArtifactKind::search);
        QCOMPARE(artifact.title, QStringLiteral("Search: \"best pizza dough\""));
        QVERIFY(artifact.status == ArtifactStatus::ready);
        // The query is percent-encoded, with %20 for each space.
        QCOMPARE(search.requests().first().target, QByteArray("/html/?q=best%20pizza%20dough"));
        if (!withHits) {
            // With no hits, the body is an empty JSON array.
            QCOMPARE(artifact.body, QStringLiteral("[]"));
            return;
        }
        const auto results = decodeSearchResults(artifact.body.toUtf8());
        QVERIFY(results);
        QCOMPARE(results->size(), 1); // only the hit with an image stays
        // The <b> markup is dropped from the title and &amp; is decoded in the snippet.
        QCOMPARE(results->first().title, QStringLiteral("Dough 1"));
        QCOMPARE(results->first().snippet, QStringLiteral("Knead & rest"));
        QCOMPARE(results->first().imageUrl, std::optional<QString>(QStringLiteral("https://img.test/1.jpg")));
    }
};

QTEST_GUILESS_MAIN(TestOpenAIAssistantProvider)
#include "tst_openaiassistantprovider.moc"
