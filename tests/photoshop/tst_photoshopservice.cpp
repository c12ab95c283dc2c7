/*
 * Tests the Photoshop bridge service end to end. Each test builds a PhotoshopService on port 0
 * with a FakeDesktop and a temporary plug-in folder, connects FakePluginClient WebSocket peers,
 * and drives commands through execute, sendPluginCommand or ping. The tests check the summary, the
 * status, the actions the client received and the log lines. Coroutine tasks are either awaited
 * under a time limit with awaitWithin or started with start() so several stay outstanding while
 * QTRY macros spin the event loop. Other tests cover writing the plug-in to disk, the secret and
 * origin checks in the handshake, and the pure reply-formatting helpers.
 */
#include "awaitwithin.h"
#include "fakedesktop.h"
#include "fakepluginclient.h"
#include "logcapture.h"
#include "photoshopservice.h"
#include "usersettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocketServer>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Starts a task and keeps its result, so a test can issue several commands
// at once and look at them later.
template <typename T>
QCoro::Task<> collectInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await std::move(task);
}

// QCoro tasks are eager, so the task runs up to its first suspension before start returns. The
// returned optional stays empty until the task completes, and tests poll it with has_value().
template <typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
{
    // Shared because both the caller and the running coroutine hold the slot. The result lands
    // there even if the caller only checks it much later.
    auto out = std::make_shared<std::optional<T>>();
    collectInto(std::move(task), out);
    return out;
}

// An invalid document or a non-object top level yields an empty object, so a later
// value("message") reads as an empty string rather than failing.
QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// Each private slot is one test case. A slot ending in _data supplies rows to the slot of the same
// name without the suffix.
class TestPhotoshopService : public QObject
{
    Q_OBJECT

    struct Bridge {
        // Declared before service, so it is destroyed after the service, which keeps a pointer to
        // it through Options::desktop.
        FakeDesktop desktop;
        // Receives every logLine emission. It also outlives the service, so the connected lambda's
        // pointer stays valid for the service's whole life.
        QStringList log;
        std::unique_ptr<PhotoshopService> service;
        // The plug-in is installed under this temporary folder, so tests never write to the user's
        // data folder.
        QTemporaryDir pluginDir;
    };

    // Returns a started service with an empty secret and a 400 ms reply time-out unless given
    // others. Port 0 lets the system choose a free port, read back with port(). The 50 ms
    // activation wait keeps the not-connected paths short. The result of start() is not checked
    // here; tests that care check isListening themselves.
    std::unique_ptr<Bridge> makeBridge(QString secret = {}, std::chrono::milliseconds timeout = 400ms)
    {
        auto b = std::make_unique<Bridge>();
        PhotoshopService::Options o;
        o.port = 0;
        o.secret = std::move(secret);
        o.pluginInstallDir = b->pluginDir.path() + QStringLiteral("/KelvoPS.uxp");
        o.timing.replyTimeout = timeout;
        o.timing.activationWait = 50ms;
        o.desktop = &b->desktop;
        b->service = std::make_unique<PhotoshopService>(o);
        // Connected before start() so the server-started line is the first entry in log;
        // startsAndInstallsPlugin relies on that.
        QObject::connect(b->service.get(), &PhotoshopService::logLine,
                         [log = &b->log](const QString &line) { log->append(line); });
        b->service->start();
        return b;
    }

    // Uses the port the service actually bound, on the loopback address. The optional query
    // carries the secret, for example "secret=…".
    QUrl urlOf(const Bridge &b, const QString &query = {})
    {
        QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(b.service->port()));
        if (!query.isEmpty())
            url.setQuery(query);
        return url;
    }

    // A successful connectTo only covers the client side. The server registers the plug-in
    // asynchronously, so this waits up to five seconds for isPluginConnected.
    bool connectClient(Bridge &b, FakePluginClient &client)
    {
        if (!client.connectTo(urlOf(b)))
            return false;
        return QTest::qWaitFor([&] { return b.service->isPluginConnected(); }, 5000);
    }

private Q_SLOTS:
    // Checks three things: the server listens, the three plug-in files exist, and index.js holds
    // the real loopback address with port and secret in place of the placeholder. The script
    // carries the secret, and the test requires that neither group nor others can read it.
    void startsAndInstallsPlugin()
    {
        auto b = makeBridge(QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef"));
        QVERIFY(b->service->isListening());
        QVERIFY(b->service->port() != 0);
        QCOMPARE(b->log.first(), QStringLiteral("Photoshop Bridge WebSocket server started on port %1").arg(b->service->port()));
        const QDir dir(b->service->installedPluginPath());
        for (const char *name : {"manifest.json", "index.html", "index.js"})
            QVERIFY2(dir.exists(QLatin1StringView(name)), name);
        QFile js(dir.filePath(QStringLiteral("index.js")));
        QVERIFY(js.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(js.readAll());
        QVERIFY(text.contains(QStringLiteral("ws://127.0.0.1:%1/?secret=0123456789abcdef0123456789abcdef0123456789abcdef").arg(b->service->port())));
        QVERIFY(!text.contains(QStringLiteral("@@KELVOPS_BRIDGE_ADDRESS@@")));
        // Masking keeps only the group and other read bits. An empty Permissions value means both
        // are cleared.
        QCOMPARE(QFileInfo(js).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    // A regular file named "file" sits where a folder is needed, so creating file/KelvoPS.uxp must
    // fail. The server still starts, and installPlugin returns false with a logged reason.
    void installFailureIsReportedAndServerStillRuns()
    {
        QTemporaryDir tmp;
        QFile blocker(tmp.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QStringList log;
        PhotoshopService::Options o;
        o.port = 0;
        o.pluginInstallDir = tmp.filePath(QStringLiteral("file/KelvoPS.uxp"));
        PhotoshopService service(o);
        QObject::connect(&service, &PhotoshopService::logLine, [&log](const QString &line) { log << line; });
        QVERIFY(service.start());
        QVERIFY(!service.installPlugin());
        QVERIFY(log.join(u'\n').contains(QStringLiteral("Failed to install plugin: ")));
    }

    // The TCP server holds the port first, so the service's listen fails. installPlugin is off so
    // no files are written, and a 10 ms activation wait keeps execute's not-connected path quick.
    // Without a server, execute still answers with the not-connected help text and status.
    void portTakenIsLoggedAndCommandsSayNotConnected()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        QStringList log;
        FakeDesktop desktop;
        PhotoshopService::Options o;
        o.port = blocker.serverPort();
        o.timing.activationWait = 10ms;
        o.desktop = &desktop;
        o.installPlugin = false;
        PhotoshopService service(o);
        QObject::connect(&service, &PhotoshopService::logLine, [&log](const QString &line) { log << line; });
        QVERIFY(!service.start());
        QVERIFY(!service.isListening());
        QVERIFY(log.last().startsWith(QStringLiteral("Failed to start WebSocket server: ")));
        const ComputerUseResult result = awaitWithin(service.execute(PhotoshopCommand(PhotoshopCommandCase::undo)));
        QCOMPARE(result.summary, PhotoshopTexts::notConnectedHelp);
        QCOMPARE(toString(result.status), toString(OutcomeStatus::notConnected));
    }

    // An orderly close must yield exactly two change signals: connected, then disconnected. A
    // second client then aborts its socket, and the service must still drop it and log a receive
    // error.
    void connectAndDisconnectUpdateState()
    {
        auto b = makeBridge();
        FakePluginClient client;
        QSignalSpy changed(b->service.get(), &PhotoshopBridge::isPluginConnectedChanged);
        QVERIFY(connectClient(*b, client));
        QVERIFY(b->log.contains(QStringLiteral("Photoshop Bridge: UXP Plugin connected via WebSocket.")));
        client.disconnectFromBridge();
        QTRY_VERIFY(!b->service->isPluginConnected());
        QVERIFY(b->log.contains(QStringLiteral("Photoshop Bridge: UXP Plugin disconnected.")));
        QCOMPARE(changed.count(), 2);

        // A peer that vanishes without a closing handshake is a receive error.
        FakePluginClient abrupt;
        QVERIFY(connectClient(*b, abrupt));
        abrupt.socket().abort();
        QTRY_VERIFY(!b->service->isPluginConnected());
        QVERIFY(std::any_of(b->log.cbegin(), b->log.cend(),
                            [](const QString &l) { return l.startsWith(QStringLiteral("Receive error: ")); }));
    }

    // The running list includes an unrelated process, and only the Photoshop entry can be
    // activated. execute first sends a get_status probe, then the command. setLayerOpacity(50)
    // goes out as action adjust_layer with value 50.
    void executeSendsStatusProbeThenCommand()
    {
        auto b = makeBridge();
        b->desktop.running = {QStringLiteral("bash"), QStringLiteral("Adobe Photoshop 2026")};
        b->desktop.activatable = {QStringLiteral("Adobe Photoshop 2026")};
        FakePluginClient client;
        QVERIFY(connectClient(*b, client));
        const ComputerUseResult result = awaitWithin(b->service->execute(PhotoshopCommand::setLayerOpacity(50)));
        QCOMPARE(result.summary, QStringLiteral("Photoshop: Done adjust_layer"));
        QCOMPARE(toString(result.status), toString(OutcomeStatus::ok));
        QCOMPARE(client.actions(), (QStringList{QStringLiteral("get_status"), QStringLiteral("adjust_layer")}));
        const QJsonObject sent = client.requests().last();
        // QJsonObject::keys() is sorted, so the request carries exactly these three keys and
        // nothing else.
        QCOMPARE(sent.keys(), (QStringList{QStringLiteral("action"), QStringLiteral("request_id"), QStringLiteral("value")}));
        QCOMPARE(sent.value(QStringLiteral("value")).toDouble(), 50.0);
        // Canonical upper-case UUID.
        const QString id = sent.value(QStringLiteral("request_id")).toString();
        // Equal to its upper-case form means no lower-case hex digits. Thirty-six characters is 32
        // hex digits plus four hyphens.
        QCOMPARE(id, id.toUpper());
        QCOMPARE(id.size(), 36);
        // Success brings Photoshop forward.
        QCOMPARE(b->desktop.activated, QStringList{QStringLiteral("Adobe Photoshop 2026")});
    }

    // The responder lets get_status through with the default reaction so the safeguards pass, then
    // answers every other action with an error reply. The error message becomes the summary after
    // the "Photoshop: " prefix, the status is failed, and nothing is activated.
    void pluginErrorIsFormattedAndDoesNotActivate()
    {
        auto b = makeBridge();
        b->desktop.running = {QStringLiteral("Adobe Photoshop 2026")};
        FakePluginClient client;
        // A Reaction pairs the reply text with a number (0 here, 400 and 30 elsewhere); an empty
        // Reaction sends no reply at all.
        client.setResponder([&client](const QJsonObject &r) -> FakePluginClient::Reaction {
            if (r.value(QStringLiteral("action")) == QStringLiteral("get_status"))
                return client.defaultReaction(r);
            return {FakePluginClient::reply(r, QStringLiteral("error"), QStringLiteral("Layer is locked")), 0};
        });
        QVERIFY(connectClient(*b, client));
        const ComputerUseResult result = awaitWithin(b->service->execute(PhotoshopCommand::rotate(90)));
        QCOMPARE(result.summary, QStringLiteral("Photoshop: Layer is locked"));
        QCOMPARE(toString(result.status), toString(OutcomeStatus::failed));
        QVERIFY(b->desktop.activated.isEmpty());
    }

    // Each row gives the status object the client returns for get_status, the command, the
    // expected summary and the actions the client should see. A refused command leaves only the
    // probe in that list. The fullStatus arguments vary the document, layer, layer-kind and
    // selection facts the row names describe.
    void safeguards_data()
    {
        QTest::addColumn<QJsonObject>("status");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("sent");
        using C = PhotoshopCommandCase;
        const QString gs = QStringLiteral("get_status");
        QTest::newRow("no document") << fullStatus(false) << int(C::undo)
                                     << QStringLiteral("Photoshop: ") + PhotoshopTexts::noDocument << QStringList{gs};
        QTest::newRow("layer-bound without layer") << fullStatus(true, false) << int(C::duplicateActiveLayer)
                                                   << QStringLiteral("Photoshop: ") + PhotoshopTexts::noLayer << QStringList{gs};
        QTest::newRow("document-only command without layer") << fullStatus(true, false) << int(C::selectAll)
                                                             << QStringLiteral("Photoshop: Done select_all")
                                                             << QStringList{gs, QStringLiteral("select_all")};
        // A "pixel" layer refuses a text-size change; the "LayerKind.TEXT" row below accepts it.
        QTest::newRow("text size on pixel layer") << fullStatus(true, true, QStringLiteral("pixel")) << int(C::setTextSize)
                                                  << QStringLiteral("Photoshop: ") + PhotoshopTexts::noTextLayer << QStringList{gs};
        QTest::newRow("text size on text layer") << fullStatus(true, true, QStringLiteral("LayerKind.TEXT")) << int(C::setTextSize)
                                                 << QStringLiteral("Photoshop: Done set_text_size")
                                                 << QStringList{gs, QStringLiteral("set_text_size")};
        QTest::newRow("crop without selection") << fullStatus(true, true) << int(C::cropToSelection)
                                                << QStringLiteral("Photoshop: ") + PhotoshopTexts::noSelection << QStringList{gs};
        QTest::newRow("crop with selection") << fullStatus(true, true, QStringLiteral("pixel"), true) << int(C::cropToSelection)
                                             << QStringLiteral("Photoshop: Done crop_to_selection")
                                             << QStringList{gs, QStringLiteral("crop_to_selection")};
        // create_document needs no open document, and get_status is itself the probe, so neither
        // row expects a preceding get_status.
        QTest::newRow("create document sends no probe") << fullStatus(false) << int(C::createDocument)
                                                        << QStringLiteral("Photoshop: Done create_document")
                                                        << QStringList{QStringLiteral("create_document")};
        QTest::newRow("get_status sends no probe") << fullStatus(false) << int(C::getStatus)
                                                   << QStringLiteral("Photoshop: No active document open")
                                                   << QStringList{gs};
        // A mistyped flag counts as false.
        QTest::newRow("mistyped document flag") << QJsonObject{{QStringLiteral("hasActiveDocument"), QStringLiteral("true")}}
                                                << int(C::undo) << QStringLiteral("Photoshop: ") + PhotoshopTexts::noDocument
                                                << QStringList{gs};
    }

    // Sends one safeguard row's command through a fresh bridge whose client reports the row's
    // status. The expected status is derived from the expected summary.
    void safeguards()
    {
        QFETCH(QJsonObject, status);
        QFETCH(int, command);
        QFETCH(QString, expected);
        QFETCH(QStringList, sent);
        auto b = makeBridge();
        FakePluginClient client;
        client.setStatus(status);
        QVERIFY(connectClient(*b, client));
        PhotoshopCommand c{PhotoshopCommandCase(command)};
        // A bare setTextSize command has no size to send, so it is rebuilt with 48.
        if (c.kind == PhotoshopCommandCase::setTextSize)
            c = PhotoshopCommand::setTextSize(48);
        const ComputerUseResult result = awaitWithin(b->service->execute(c));
        QCOMPARE(result.summary, expected);
        // A safeguard sends nothing and refuses; everything else here succeeded.
        bool refusedBySafeguard = false;
        // Refused only when the expected summary is one of the four safeguard texts with the
        // prefix. For example, "no document" expects "Photoshop: " + noDocument and is refused,
        // while "crop with selection" matches none and must be ok.
        for (const QString &reason : {PhotoshopTexts::noDocument, PhotoshopTexts::noLayer, PhotoshopTexts::noTextLayer,
                                      PhotoshopTexts::noSelection})
            refusedBySafeguard = refusedBySafeguard || expected == QStringLiteral("Photoshop: ") + reason;
        QCOMPARE(toString(result.status), toString(refusedBySafeguard ? OutcomeStatus::refused : OutcomeStatus::ok));
        QCOMPARE(client.actions(), sent);
    }

    // With a 100 ms time-out and a silent get_status, the probe times out. The command must still
    // be sent and succeed, so a probe that gets no answer does not block the command.
    void statusProbeTimeoutStillSendsCommand()
    {
        auto b = makeBridge({}, 100ms);
        FakePluginClient client;
        client.setResponder([&client](const QJsonObject &r) -> FakePluginClient::Reaction {
            if (r.value(QStringLiteral("action")) == QStringLiteral("get_status"))
                return {};
            return client.defaultReaction(r);
        });
        QVERIFY(connectClient(*b, client));
        QCOMPARE(awaitWithin(b->service->execute(PhotoshopCommand(PhotoshopCommandCase::sharpen))).summary,
                 QStringLiteral("Photoshop: Done sharpen"));
        QCOMPARE(client.actions(), (QStringList{QStringLiteral("get_status"), QStringLiteral("sharpen")}));
    }

    // The reply comes 400 ms after the request but the time-out is 150 ms. The sender gets
    // timeoutReply, which formats as the timed-out text, and the slot is freed. The late reply is
    // only logged, and no pending entry remains for it.
    void timeoutThenLateReplyIsDropped()
    {
        auto b = makeBridge({}, 150ms);
        FakePluginClient client;
        client.setResponder([](const QJsonObject &r) -> FakePluginClient::Reaction {
            return {FakePluginClient::reply(r, QStringLiteral("success"), QStringLiteral("late")), 400};
        });
        QVERIFY(connectClient(*b, client));
        auto reply = awaitWithin(b->service->sendPluginCommand(
            PhotoshopPluginCommand::fromPayload({{QStringLiteral("action"), QStringLiteral("undo")}})));
        QVERIFY(reply);
        QCOMPARE(*reply, PhotoshopTexts::timeoutReply);
        QCOMPARE(formattedPluginResponse(*reply), QStringLiteral("Photoshop: Command timed out."));
        QVERIFY(!b->service->isCommandInFlight());
        // The late reply arrives, is logged, and resumes nothing.
        QTRY_VERIFY(b->log.last().contains(QStringLiteral("\"message\":\"late\"")));
        QVERIFY(b->log.last().startsWith(QStringLiteral("Photoshop Bridge received message: ")));
        QCOMPARE(b->service->pendingReplyCount(), 0);
    }

    // The 2000 ms time-out keeps the command pending while junk arrives. The responder only
    // records the request_id and never answers. The junk covers non-JSON, an array, a missing id,
    // ids that match nothing, a numeric id and a truncated message starting with the real id. Each
    // is logged, none resumes the sender and the connection stays up.
    void garbageAndUnknownRepliesResumeNothing()
    {
        auto b = makeBridge({}, 2000ms);
        FakePluginClient client;
        QString pendingId;
        client.setResponder([&](const QJsonObject &r) -> FakePluginClient::Reaction {
            pendingId = r.value(QStringLiteral("request_id")).toString();
            return {};
        });
        QVERIFY(connectClient(*b, client));
        auto result = start(b->service->sendPluginCommand(
            PhotoshopPluginCommand::fromPayload({{QStringLiteral("action"), QStringLiteral("undo")}})));
        QTRY_VERIFY(!pendingId.isEmpty());
        const QStringList junk = {
            QStringLiteral("not json at all"),
            QStringLiteral("[1,2,3]"),
            QStringLiteral(R"({"status":"success"})"),
            QStringLiteral(R"({"request_id":"unknown","status":"success"})"),
            QStringLiteral(R"({"request_id":42,"status":"success"})"),
            QStringLiteral(R"({"request_id":"00000000-0000-0000-0000-000000000000","status":"success"})"),
            QStringLiteral("{\"request_id\":\"") + pendingId, // truncated
        };
        for (const QString &j : junk)
            client.sendText(j);
        // Counts the received-message log lines. Once they equal the seven junk entries, every
        // message has been processed before the result is checked.
        auto received = [&b] {
            return std::count_if(b->log.cbegin(), b->log.cend(), [](const QString &l) {
                return l.startsWith(QStringLiteral("Photoshop Bridge received message: "));
            });
        };
        QTRY_COMPARE(received(), std::ptrdiff_t(junk.size()));
        QVERIFY(!result->has_value());
        QVERIFY(b->service->isPluginConnected());
        // The real reply still finds its sender.
        client.sendText(FakePluginClient::reply({{QStringLiteral("request_id"), pendingId}}, QStringLiteral("success"), QStringLiteral("ok")));
        QTRY_VERIFY(result->has_value());
        // Three dereferences unwrap the shared_ptr, then the outer optional (task finished), then
        // the inner optional (reply present), leaving the reply text.
        QCOMPARE(parse(***result).value(QStringLiteral("message")).toString(), QStringLiteral("ok"));
        // A second copy of the same reply resumes nothing.
        client.sendText(FakePluginClient::reply({{QStringLiteral("request_id"), pendingId}}, QStringLiteral("success"), QStringLiteral("again")));
        QTRY_VERIFY(b->log.last().contains(QStringLiteral("again")));
        QCOMPARE(parse(***result).value(QStringLiteral("message")).toString(), QStringLiteral("ok"));
    }

    // Six create_layer commands start at once with a 3 s time-out. Each reply comes 30 ms late and
    // echoes the request's text. The responder counts requests the client has not yet answered; a
    // peak of 1 shows the service sends only one at a time.
    void commandsGoOneAtATimeInArrivalOrder()
    {
        auto b = makeBridge({}, 3000ms);
        FakePluginClient client;
        int inFlightAtClient = 0;
        int maxInFlight = 0;
        client.setResponder([&](const QJsonObject &r) -> FakePluginClient::Reaction {
            ++inFlightAtClient;
            maxInFlight = std::max(maxInFlight, inFlightAtClient);
            // The decrement runs after the same 30 ms as the reply delay, so the counter falls
            // once each reply is due.
            QTimer::singleShot(30, [&inFlightAtClient] { --inFlightAtClient; });
            return {FakePluginClient::reply(r, QStringLiteral("success"), r.value(QStringLiteral("text")).toString()), 30};
        });
        QVERIFY(connectClient(*b, client));
        std::vector<std::shared_ptr<std::optional<std::optional<QString>>>> results;
        for (int i = 0; i < 6; ++i) {
            QJsonObject payload{{QStringLiteral("action"), QStringLiteral("create_layer")}, {QStringLiteral("text"), QString::number(i)}};
            results.push_back(start(b->service->sendPluginCommand(PhotoshopPluginCommand::fromPayload(payload))));
        }
        // Because tasks run eagerly, the first command is already in flight right after the loop
        // and the other five wait for the slot.
        QCOMPARE(b->service->waitingSenderCount(), 5);
        QTRY_VERIFY(results.back()->has_value());
        QCOMPARE(maxInFlight, 1);
        QStringList order;
        for (const QJsonObject &r : client.requests())
            order << r.value(QStringLiteral("text")).toString();
        // Requests reach the client in start order, and each result's message equals its own
        // index, so replies go back to the right senders.
        QCOMPARE(order, (QStringList{"0", "1", "2", "3", "4", "5"}));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(parse(***results[i]).value(QStringLiteral("message")).toString(), QString::number(i));
        QVERIFY(!b->service->isCommandInFlight());
    }

    // The first client never answers, and a second client connects while a command is pending. The
    // service closes the first connection and resolves the pending command at once with
    // disconnectedReply instead of waiting out 60 s. The next command then travels over the second
    // client.
    void newestConnectionWins()
    {
        // A long time-out: the in-flight command must not wait it out.
        auto b = makeBridge({}, 60s);
        FakePluginClient first;
        first.setResponder([](const QJsonObject &) { return FakePluginClient::Reaction{}; });
        QVERIFY(connectClient(*b, first));
        auto result = start(b->service->sendPluginCommand(
            PhotoshopPluginCommand::fromPayload({{QStringLiteral("action"), QStringLiteral("undo")}})));
        QTRY_COMPARE(first.requests().size(), 1);

        FakePluginClient second;
        QVERIFY(second.connectTo(urlOf(*b)));
        QTRY_VERIFY(!first.isConnected());
        QVERIFY(b->service->isPluginConnected());
        // The in-flight command was sent on the old connection, which can never
        // answer it: it fails at once.
        QTRY_VERIFY(result->has_value());
        // value() unwraps only the outer optional, leaving the optional reply text that is
        // compared.
        QCOMPARE(result->value(), std::optional<QString>(PhotoshopTexts::disconnectedReply));
        QVERIFY(!b->service->isCommandInFlight());
        // The new connection carries the next command.
        QCOMPARE(awaitWithin(b->service->execute(PhotoshopCommand(PhotoshopCommandCase::redo))).summary,
                 QStringLiteral("Photoshop: Done redo"));
        // The old connection closed before that round trip began, so its close
        // has been handled by now: it changed nothing.
        QVERIFY(b->service->isPluginConnected());
        // The old connection's close must not be taken for the current plug-in going away, so no
        // disconnected line is logged.
        QVERIFY(!b->log.contains(QStringLiteral("Photoshop Bridge: UXP Plugin disconnected.")));
    }

    // The status of a result is set where the outcome is known, whatever the words say.
    void outcomeStatusFollowsTheSource_data()
    {
        // The text is either "status:message" for a reply, "silent" for no reply, or "disconnect"
        // to drop the connection on receiving the blur. The status column shows that only a
        // success reply gives ok, even when its message contains "error". Time-outs, disconnects
        // and error replies are failed whatever their wording.
        QTest::addColumn<QString>("reaction"); // what the plug-in does with the edit
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("status");
        QTest::newRow("success") << "success:Opacity set" << "Photoshop: Opacity set" << int(OutcomeStatus::ok);
        QTest::newRow("success that says error") << "success:Removed the error layer"
                                                 << "Photoshop: Removed the error layer" << int(OutcomeStatus::ok);
        QTest::newRow("error reply") << "error:Could not complete the Gaussian Blur command because the target layer is not a pixel layer."
                                     << "Photoshop: Could not complete the Gaussian Blur command because the target layer is not a pixel layer."
                                     << int(OutcomeStatus::failed);
        QTest::newRow("error without stop word") << "error:No active layer" << "Photoshop: No active layer"
                                                 << int(OutcomeStatus::failed);
        QTest::newRow("time-out") << "silent" << "Photoshop: Command timed out." << int(OutcomeStatus::failed);
        QTest::newRow("disconnect") << "disconnect"
                                    << "Photoshop: The Photoshop plugin disconnected before it replied; the command may not have finished."
                                    << int(OutcomeStatus::failed);
    }
    void outcomeStatusFollowsTheSource()
    {
        QFETCH(QString, reaction);
        QFETCH(QString, summary);
        QFETCH(int, status);
        // Long enough that a disconnect answered by the time-out would fail QTRY's limit below.
        const auto timeout = reaction == QStringLiteral("silent") ? 200ms : 60000ms;
        auto b = makeBridge({}, timeout);
        FakePluginClient client;
        client.setResponder([&client, reaction](const QJsonObject &r) -> FakePluginClient::Reaction {
            // Actions other than gaussian_blur, such as execute's get_status probe, get the
            // default reaction so the blur is actually sent.
            if (r.value(QStringLiteral("action")) != QStringLiteral("gaussian_blur"))
                return client.defaultReaction(r);
            if (reaction == QStringLiteral("silent"))
                return {};
            if (reaction == QStringLiteral("disconnect")) {
                client.disconnectFromBridge();
                return {};
            }
            // section(':', 0, 0) takes the status and section(':', 1) takes everything after the
            // first colon. For example, "error:No active layer" becomes status "error" and message
            // "No active layer", and later colons stay in the message.
            return {FakePluginClient::reply(r, reaction.section(u':', 0, 0), reaction.section(u':', 1)), 0};
        });
        QVERIFY(connectClient(*b, client));
        auto result = start(b->service->execute(PhotoshopCommand::gaussianBlur(5)));
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);
        QCOMPARE(result->value().summary, summary);
        QCOMPARE(toString(result->value().status), toString(OutcomeStatus(status)));
    }

    // The client is silent and the time-out is 60 s, so execute's probe holds the slot while undo
    // and ping wait. Destroying the service must resume all three, with bridge-closed results,
    // from the event loop rather than inside the destructor.
    void destroyedBridgeResumesEveryWaitingSender()
    {
        auto b = makeBridge({}, 60s);
        FakePluginClient client;
        client.setResponder([](const QJsonObject &) { return FakePluginClient::Reaction{}; });
        QVERIFY(connectClient(*b, client));
        // One command awaits its reply (execute's status probe); two wait for the slot.
        auto executed = start(b->service->execute(PhotoshopCommand(PhotoshopCommandCase::sharpen)));
        auto queued1 = start(b->service->sendPluginCommand(
            PhotoshopPluginCommand::fromPayload({{QStringLiteral("action"), QStringLiteral("undo")}})));
        auto queued2 = start(b->service->ping(false));
        QTRY_COMPARE(client.requests().size(), 1);
        QCOMPARE(b->service->pendingReplyCount(), 1);
        QCOMPARE(b->service->waitingSenderCount(), 2);

        // Only the service is destroyed; the Bridge's desktop and log stay alive for the remaining
        // checks.
        b->service.reset();
        // Nobody is resumed inside the destructor; all are resumed from the event loop.
        QVERIFY(!executed->has_value());
        QTRY_VERIFY(executed->has_value() && queued1->has_value() && queued2->has_value());
        QCOMPARE(executed->value().summary, PhotoshopTexts::bridgeClosed);
        QCOMPARE(toString(executed->value().status), toString(OutcomeStatus::failed));
        QCOMPARE(queued1->value(), std::optional<QString>(PhotoshopTexts::bridgeClosedReply));
        QCOMPARE(queued2->value(), false);
    }

    // Debug output for the category is switched on by filter rules and cleared at the end. The
    // message carries an escape character and 5000 'y' characters. Its log line must stay under
    // 400 characters, contain no escape character and note that more characters were left out. Its
    // request_id matches nothing, so it resumes no sender.
    void receivedMessagesAreOneShortSafeLine()
    {
        const QString rules = QStringLiteral("kelvops.photoshop.debug=true");
        QLoggingCategory::setFilterRules(rules);
        auto b = makeBridge();
        FakePluginClient client;
        QVERIFY(connectClient(*b, client));
        // Capture starts after connecting, so only the received message's debug line is expected
        // in it.
        LogCapture capture("kelvops.photoshop");
        const QString hostile = QStringLiteral("{\"request_id\":\"x\",\"message\":\"\u001b[2J") + QString(5000, u'y')
            + QStringLiteral("\"}");
        client.sendText(hostile);
        QTRY_COMPARE(capture.entries(QtDebugMsg).size(), 1);
        const QString line = capture.entries(QtDebugMsg).first().message;
        QVERIFY(line.startsWith(QStringLiteral("Photoshop Bridge received message: ")));
        QVERIFY(line.size() < 400);
        QVERIFY(!line.contains(QChar(0x1b)));
        QVERIFY(line.contains(QStringLiteral("more characters")));
        QLoggingCategory::setFilterRules(QString());
    }

    // The connection line must be logged at info level, and connecting must produce no warning.
    void connectionLinesAreInfoLines()
    {
        LogCapture capture("kelvops.photoshop");
        auto b = makeBridge();
        FakePluginClient client;
        QVERIFY(connectClient(*b, client));
        QStringList infos;
        for (const LogCapture::Entry &e : capture.entries(QtInfoMsg))
            infos << e.message;
        QVERIFY(infos.contains(QStringLiteral("Photoshop Bridge: UXP Plugin connected via WebSocket.")));
        QVERIFY(capture.entries(QtWarningMsg).isEmpty());
    }

    // Each row makes a different part of the install path a symbolic link: one of the two files
    // inside the plug-in folder, the plug-in folder itself, or the KelvoPS folder under the data
    // folder on the default path.
    void pluginIsNeverWrittenThroughALink_data()
    {
        QTest::addColumn<QString>("link"); // which part is a link
        QTest::newRow("index.js") << "index.js";
        QTest::newRow("manifest.json") << "manifest.json";
        QTest::newRow("plug-in folder") << "folder";
        QTest::newRow("parent folder in the data folder") << "parent";
    }
    // A file with known content and other-read permission, plus an empty folder, serve as link
    // targets. Installing must fail with exactly one warning naming a symbolic link. The file must
    // keep its content and permissions, and the folder must stay empty.
    void pluginIsNeverWrittenThroughALink()
    {
        QFETCH(QString, link);
        QTemporaryDir tmp;
        const QString victim = tmp.filePath(QStringLiteral("victim.txt"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own file");
        }
        QVERIFY(QFile::setPermissions(victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther));
        const QString victimDir = tmp.filePath(QStringLiteral("victim-dir"));
        QVERIFY(QDir().mkpath(victimDir));

        PhotoshopService::Options o;
        o.port = 0;
        o.installPlugin = false;
        // Only the "parent" row changes XDG_DATA_HOME. It is restored right after installPlugin
        // and before any check, so a failing check cannot leave it changed.
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        const QString pluginDir = tmp.filePath(QStringLiteral("KelvoPS.uxp"));
        if (link == QStringLiteral("folder")) {
            QVERIFY(QFile::link(victimDir, pluginDir));
            o.pluginInstallDir = pluginDir;
        } else if (link == QStringLiteral("parent")) {
            // The default location: <data>/KelvoPS/Plugin/KelvoPS.uxp, with KelvoPS a link.
            qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toUtf8());
            QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("data"))));
            QVERIFY(QFile::link(victimDir, tmp.filePath(QStringLiteral("data/KelvoPS"))));
        } else {
            QVERIFY(QDir().mkpath(pluginDir));
            // The link is named after the row, "index.js" or "manifest.json", inside a real
            // plug-in folder, and points at the file.
            QVERIFY(QFile::link(victim, QDir(pluginDir).filePath(link)));
            o.pluginInstallDir = pluginDir;
        }
        LogCapture capture("kelvops.photoshop");
        PhotoshopService service(o);
        const bool installed = service.installPlugin();
        if (link == QStringLiteral("parent"))
            qputenv("XDG_DATA_HOME", savedDataHome);
        QVERIFY(!installed);
        QCOMPARE(capture.entries(QtWarningMsg).size(), 1);
        QVERIFY(capture.entries(QtWarningMsg).first().message.contains(QStringLiteral("is a symbolic link")));
        // Nothing reached what the links point at.
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the user's own file"));
        // Installing strips other-read from index.js, as startsAndInstallsPlugin shows, so this
        // bit still being set shows no permission change went through the link.
        QVERIFY(QFileInfo(victim).permissions() & QFileDevice::ReadOther);
        QCOMPARE(QDir(victimDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The secret contains a quote and script text, so it is not well formed. The written script
    // must not contain that text. It must carry the address the service reports, and the secret in
    // that address must pass the well-formed check, so another secret is used in its place. One
    // warning is logged.
    void malformedSecretIsNeverPastedIntoTheScript()
    {
        LogCapture capture("kelvops.photoshop");
        const QString crafted = QStringLiteral("x\";alert(1);//#") + QString(40, u'a');
        auto b = makeBridge(crafted);
        QFile js(QDir(b->service->installedPluginPath()).filePath(QStringLiteral("index.js")));
        QVERIFY(js.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(js.readAll());
        QVERIFY(!text.contains(QStringLiteral("alert(1)")));
        const QString address = b->service->pluginConnectionAddress();
        QVERIFY(text.contains(address));
        // section("secret=", 1) takes the text after the first "secret=", which is the secret part
        // of the address.
        QVERIFY(UserSettings::isWellFormedBridgeSecret(address.section(QStringLiteral("secret="), 1)));
        QCOMPARE(capture.entries(QtWarningMsg).size(), 1);
    }

    // No client connects and activation fails with a given text. execute asks the desktop to
    // activate activationScriptTarget once, then gives up with the not-connected help and status.
    // lastMessage becomes the not-connected text rather than the activation error.
    void notConnectedPingsActivatesAndGivesUp()
    {
        auto b = makeBridge();
        b->desktop.activationError = QStringLiteral("Photoshop is not installed.");
        const ComputerUseResult result = awaitWithin(b->service->execute(PhotoshopCommand(PhotoshopCommandCase::undo)));
        QCOMPARE(result.summary, PhotoshopTexts::notConnectedHelp);
        QCOMPARE(toString(result.status), toString(OutcomeStatus::notConnected));
        QCOMPARE(b->desktop.activated, QStringList{PhotoshopService::activationScriptTarget});
        QCOMPARE(b->service->lastMessage(), PhotoshopTexts::notConnected);
        QVERIFY(!b->service->isPluginConnected());
    }

    // An activation error with no text falls back to the default message.
    void activationFailureWithoutTextUsesDefault()
    {
        auto b = makeBridge();
        b->desktop.activationError = QString();
        b->service->startPhotoshopBridgeFromMenu();
        QCOMPARE(b->service->lastMessage(), QStringLiteral("Could not activate Photoshop."));
    }

    // A ping answered with a default reply is true. Once the responder answers with an error, ping
    // is false and the service also drops the connection.
    void pingAnswersPong()
    {
        auto b = makeBridge();
        FakePluginClient client;
        QVERIFY(connectClient(*b, client));
        QVERIFY(awaitWithin(b->service->ping(false)));
        client.setResponder([](const QJsonObject &r) -> FakePluginClient::Reaction {
            return {FakePluginClient::reply(r, QStringLiteral("error"), QStringLiteral("busy")), 0};
        });
        QVERIFY(!awaitWithin(b->service->ping(false)));
        QVERIFY(!b->service->isPluginConnected());
    }

    // Encoding a NaN opacity fails, so adjust_layer is never sent and the slot is freed. The
    // summary is the not-connected help while lastMessage records the encoding failure.
    void encodingFailureIsReported()
    {
        auto b = makeBridge();
        FakePluginClient client;
        QVERIFY(connectClient(*b, client));
        const ComputerUseResult result = awaitWithin(b->service->execute(PhotoshopCommand::setLayerOpacity(std::nan(""))));
        QCOMPARE(result.summary, PhotoshopTexts::notConnectedHelp);
        QCOMPARE(b->service->lastMessage(), PhotoshopTexts::encodeFailed);
        QVERIFY(!client.actions().contains(QStringLiteral("adjust_layer")));
        QVERIFY(!b->service->isCommandInFlight());
    }

    // Three attempts must be closed without registering a plug-in: no secret, a secret differing
    // in its last character, and the right secret sent with a foreign Origin header. Only the
    // right secret without that header connects.
    void secretAndOriginAreChecked()
    {
        auto b = makeBridge(QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210"));
        FakePluginClient noSecret;
        noSecret.connectTo(urlOf(*b));
        QTRY_VERIFY(!noSecret.isConnected());
        QVERIFY(!b->service->isPluginConnected());

        FakePluginClient wrong;
        wrong.connectTo(urlOf(*b, QStringLiteral("secret=fedcba9876543210fedcba9876543210fedcba9876543211")));
        QTRY_VERIFY(!wrong.isConnected());
        QVERIFY(!b->service->isPluginConnected());

        // A raw QWebSocket sends the request with the Origin header set.
        QWebSocket page;
        QNetworkRequest request(urlOf(*b, QStringLiteral("secret=fedcba9876543210fedcba9876543210fedcba9876543210")));
        request.setRawHeader("Origin", "https://evil.example");
        QSignalSpy pageConnected(&page, &QWebSocket::connected);
        QSignalSpy pageClosed(&page, &QWebSocket::disconnected);
        page.open(request);
        // Refused in the handshake: the socket closes without having connected.
        QVERIFY(pageClosed.wait(5000));
        QCOMPARE(pageConnected.count(), 0);
        QVERIFY(page.state() != QAbstractSocket::ConnectedState);
        QVERIFY(!b->service->isPluginConnected());

        FakePluginClient right;
        QVERIFY(right.connectTo(urlOf(*b, QStringLiteral("secret=fedcba9876543210fedcba9876543210fedcba9876543210"))));
        QTRY_VERIFY(b->service->isPluginConnected());
    }

    // The message is 16 characters over the limit and all ASCII, so it is 16 bytes over. The
    // service drops it, logs it and loses the connection, and a new client then works normally.
    void oversizedMessageIsDroppedAndBridgeRecovers()
    {
        auto b = makeBridge();
        FakePluginClient client;
        QVERIFY(connectClient(*b, client));
        client.sendText(QString(int(PhotoshopService::maxIncomingMessageBytes) + 16, u'x'));
        QTRY_VERIFY(!b->service->isPluginConnected());
        QVERIFY(b->log.join(u'\n').contains(QStringLiteral("dropped an incoming message larger than")));
        FakePluginClient again;
        QVERIFY(connectClient(*b, again));
        QCOMPARE(awaitWithin(b->service->execute(PhotoshopCommand(PhotoshopCommandCase::redo))).summary,
                 QStringLiteral("Photoshop: Done redo"));
    }

    // Five thousand replies match no pending request. A real command still gets its answer, and
    // every one of them is logged, so the log eventually holds more than 5000 lines.
    void floodDoesNotStopTheBridge()
    {
        auto b = makeBridge();
        FakePluginClient client;
        QVERIFY(connectClient(*b, client));
        for (int i = 0; i < 5000; ++i)
            client.sendText(QStringLiteral(R"({"request_id":"flood-%1","status":"success"})").arg(i));
        QCOMPARE(awaitWithin(b->service->execute(PhotoshopCommand(PhotoshopCommandCase::redo))).summary,
                 QStringLiteral("Photoshop: Done redo"));
        QTRY_VERIFY(b->log.count() > 5000);
    }

    // Only a string status "success" counts as succeeded. A message, when present, becomes the
    // text after the prefix; otherwise default texts are used. A non-string status formats like a
    // success without message but is not succeeded. Text that is not a JSON object, including the
    // reply with an unescaped quote, is returned unchanged.
    void formattedResponses_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("formatted");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("success with message") << R"({"status":"success","message":"Opacity set"})" << "Photoshop: Opacity set" << true;
        QTest::newRow("success without message") << R"({"status":"success"})" << "Photoshop: Command completed." << true;
        QTest::newRow("error with message") << R"({"status":"error","message":"No layer"})" << "Photoshop: No layer" << false;
        QTest::newRow("error without message") << R"({"status":"error"})" << "Photoshop: Command failed." << false;
        QTest::newRow("other status") << R"({"status":"weird","message":"hm"})" << "Photoshop: hm" << false;
        QTest::newRow("status not a string") << R"({"status":true})" << "Photoshop: Command completed." << false;
        QTest::newRow("not json") << "plain words" << "plain words" << false;
        QTest::newRow("json array") << "[1]" << "[1]" << false;
        QTest::newRow("unescaped send failure") << R"({"status":"error","message":"Failed to send WebSocket command: bad "quote""})"
                                                << R"({"status":"error","message":"Failed to send WebSocket command: bad "quote""})" << false;
    }

    // pluginReplyOutcome must agree with both helpers: same summary, and ok exactly when
    // pluginResponseSucceeded is true.
    void formattedResponses()
    {
        QFETCH(QString, reply);
        QFETCH(QString, formatted);
        QFETCH(bool, succeeded);
        QCOMPARE(formattedPluginResponse(reply), formatted);
        QCOMPARE(pluginResponseSucceeded(reply), succeeded);
        const ComputerUseResult outcome = pluginReplyOutcome(reply);
        QCOMPARE(outcome.summary, formatted);
        QCOMPARE(toString(outcome.status), toString(succeeded ? OutcomeStatus::ok : OutcomeStatus::failed));
    }
};

// The GUI-less main runs the tests under a QCoreApplication, whose event loop the sockets, timers
// and QTRY waits need. The moc include is needed because the Q_OBJECT class is defined in this
// .cpp.
QTEST_GUILESS_MAIN(TestPhotoshopService)
#include "tst_photoshopservice.moc"
