// The realtime voice session against the fake Realtime server on loopback,
// with recording fakes for the audio devices and for the Photoshop bridge:
// connection and handshake, the event table, tool calls, phrases, text mode,
// idle disconnect, the log, the audio gating, and bad server input.
#include "awaitwithin.h"
#include "diagnosticlog.h"
#include "fakeaudiodevices.h"
#include "fakerealtimeserver.h"
#include "localenvironment.h"
#include "openairealtimevoiceservice.h"
#include "photoshopbridge.h"
#include "toolargumentcases.h"
#include "wakewordgrammar.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Every command the executor sends, answered at once with success.
class RecordingBridge : public PhotoshopBridge
{
public:
    // Every command received, in order; tests compare it with expected lists.
    QList<PhotoshopCommand> commands;

    // Records the command and answers at once, numbering the summary by the count so far: the
    // first call gets "Photoshop: done 1", so outputs show which call they answer.
    QCoro::Task<ComputerUseResult> execute(PhotoshopCommand command) override
    {
        commands << command;
        co_return ComputerUseResult{QStringLiteral("Photoshop: done %1").arg(commands.size()), std::nullopt};
    }
    // The other bridge calls succeed with nothing to report, so only execute is observed.
    QCoro::Task<bool> ping(bool) override { co_return true; }
    QCoro::Task<std::optional<QString>> sendPluginCommand(PhotoshopPluginCommand) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> contextSafeguardMessage(PhotoshopCommand) override { co_return std::nullopt; }
    void activatePhotoshop() override {}
};

// The key the fake server expects; checkProtocol and the hostile rows search logs, errors and
// transcripts for it.
const QString testKey = QStringLiteral("sk-test-0123456789abcdef");

// What a hostile server sends, given the key the client uses.
using Feed = std::function<void(FakeRealtimeServer &server)>;

// The process's peak resident memory, and its reset (Linux: writing 5 to
// clear_refs starts the peak afresh from the current size).
qint64 peakResidentBytes()
{
    // Reads the VmHWM line, whose value is in kB: "VmHWM:   51200 kB" gives "51200 kB" after the
    // tag, "51200" as its first word, and 52,428,800 bytes; -1 when the file or the line is
    // missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}
// True only when the single byte was written; hostileServer measures memory only then.
bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// True when the last tail.size() items equal tail, in order: {"A", "Hello", "Hello there"} ends
// with {"Hello", "Hello there"}; an empty tail always matches.
bool endsWith(const QStringList &list, const QStringList &tail)
{
    return list.size() >= tail.size() && list.mid(list.size() - tail.size()) == tail;
}

// A computer_use call whose arguments hold only the action.
QJsonObject computerUseCall(const QString &callId, const QString &action)
{
    return FakeRealtimeServer::functionCallArgumentsDone(callId, QStringLiteral("computer_use"),
                                                         {{QStringLiteral("action"), action}});
}


} // namespace

// Lets a QTest data column hold a Feed.
Q_DECLARE_METATYPE(Feed)

class TestRealtimeVoiceService : public QObject
{
    Q_OBJECT

    struct Harness {
        // Holds the diagnostic log; removed together with the harness.
        QTemporaryDir dir;
        // Built from withKey, so the server always expects testKey, whatever key the session is
        // later given.
        FakeRealtimeServer server;
        RecordingBridge bridge;
        // Owned by the service once it is built; valid only while service lives.
        FakeAudioCapture *capture = nullptr;
        FakeAudioPlayback *playback = nullptr;
        std::unique_ptr<OpenAIRealtimeVoiceService> service;
        // Read by the environment lambda each time it is asked, so a test may change or reset it
        // after construction and before start.
        std::optional<QString> key = testKey;
        // Also read on each lookup; tests overwrite it to point the session at another listener.
        QString base;
        // One entry per stateChanged signal, converted with toString.
        QStringList states; // names, in order
        QStringList errors;
        QStringList transcripts;
        QList<ComputerUseResult> results;
        QStringList startedActions;
        // Count the wake and responseDone signals.
        int wakes = 0;
        int responsesDone = 0;

        // The environment lambda captures this, so later changes to key and base reach the
        // session; timing and the incoming message limit are the only options a test sets here.
        explicit Harness(FakeRealtimeServer::Options serverOptions = {},
                         RealtimeVoiceTiming timing = shortTiming(),
                         qint64 maxIncomingMessageBytes = OpenAIRealtimeVoiceService::Options().maxIncomingMessageBytes)
            : server(withKey(serverOptions))
        {
            server.listen();
            // The program's own diagnostic handler, writing this test's file.
            installDiagnosticMessageHandler({.verbose = false, .writeLogFile = true, .logFilePath = logPath()});
            OpenAIRealtimeVoiceService::Options o;
            o.timing = timing;
            // Left at the default unless a test lowers it, as the lost-connection test does to 1
            // MB.
            o.maxIncomingMessageBytes = maxIncomingMessageBytes;
            base = server.baseUrl().toString();
            o.environment = [this](const QString &name) -> std::optional<QString> {
                if (name == QLatin1String("OPENAI_API_KEY"))
                    return key;
                if (name == QLatin1String("OPENAI_BASE_URL"))
                    return base;
                return std::nullopt;
            };
            auto c = std::make_unique<FakeAudioCapture>();
            auto p = std::make_unique<FakeAudioPlayback>();
            // The raw pointers are taken before ownership moves into the service.
            capture = c.get();
            playback = p.get();
            service = std::make_unique<OpenAIRealtimeVoiceService>(MacComputerUseService(&bridge), o, std::move(c),
                                                                   std::move(p));
            auto *s = service.get();
            // Each connection uses the service as context, so it ends when the service is
            // destroyed.
            QObject::connect(s, &RealtimeVoiceSession::stateChanged, s, [this](RealtimeVoiceState st) { states << toString(st); });
            QObject::connect(s, &RealtimeVoiceSession::errorOccurred, s, [this](const QString &e) { errors << e; });
            QObject::connect(s, &RealtimeVoiceSession::assistantTranscript, s, [this](const QString &t) { transcripts << t; });
            QObject::connect(s, &RealtimeVoiceSession::computerUseResult, s, [this](const ComputerUseResult &r) { results << r; });
            QObject::connect(s, &RealtimeVoiceSession::computerUseStarted, s,
                             [this](const QString &a, const QString &) { startedActions << a; });
            QObject::connect(s, &RealtimeVoiceSession::wakePhraseDetected, s, [this] { ++wakes; });
            QObject::connect(s, &RealtimeVoiceSession::responseDone, s, [this] { ++responsesDone; });
        }

        // Forces the server's expected key to testKey on any options passed in.
        static FakeRealtimeServer::Options withKey(FakeRealtimeServer::Options o)
        {
            o.apiKey = testKey;
            return o;
        }

        // A short connect timeout so failed starts end quickly, a long idle timeout so no session
        // ends on its own during a test; the tests about those timers shorten them further.
        static RealtimeVoiceTiming shortTiming()
        {
            RealtimeVoiceTiming t;
            t.connectTimeout = 3s;
            t.idleTimeout = 60s;
            t.speakingHold = 100ms;
            t.feedbackSuppression = 350ms;
            return t;
        }

        // Starts and waits until the server has the configuration.
        bool start(bool voice = true)
        {
            // Counts the configurations received so far, so a second start waits for a new one
            // rather than finding the old one.
            const int before = server.receivedOfType(QStringLiteral("session.update")).size();
            if (!runToEnd(service->start(voice)))
                return false;
            // A start that leaves the session inactive (a toggle off, or a failure) still counts
            // as success here; callers then check errors and states.
            if (!service->isActive())
                return true;
            // Voice sessions send a clear after the configuration, text sessions do not, so only
            // voice waits for it.
            return server.waitForEvent(QStringLiteral("session.update"), before + 1)
                && (!voice || server.waitForEvent(QStringLiteral("input_audio_buffer.clear")));
        }
        bool stop() { return runToEnd(service->stop()); }

        QString logPath() const { return dir.filePath(QStringLiteral("app_debug.log")); }
        // Empty when the log file does not exist yet.
        QString log() const
        {
            QFile f(logPath());
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
        // Waits until the server has the next "input_audio_buffer.clear" the
        // session sends: whatever the session sent before has arrived too.
        bool waitForNextClear(const std::function<void()> &trigger)
        {
            // Counts the clears so far, so the wait is for the one the trigger causes.
            const qsizetype before = server.receivedOfType(QStringLiteral("input_audio_buffer.clear")).size();
            trigger();
            return server.waitForEvent(QStringLiteral("input_audio_buffer.clear"), int(before) + 1);
        }
        qsizetype appends() const { return server.receivedOfType(QStringLiteral("input_audio_buffer.append")).size(); }
    };

    // Handles one server message directly, as the event loop would.
    static void handle(OpenAIRealtimeVoiceService &service, const QJsonObject &event)
    {
        QVERIFY(runToEnd(service.handleMessage(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)))));
    }
    // Reads the session's idle timer directly.
    static bool idleTimerRunning(OpenAIRealtimeVoiceService &service) { return service.m_idleTimer.isActive(); }

    // The events of the tests that check the protocol, with the test's name.
    struct Exchanged {
        QString test;
        QJsonObject event;
    };
    // Collected across all tests and checked once in cleanupTestCase.
    QList<Exchanged> m_clientEvents;
    QList<Exchanged> m_serverEvents;

    // What every test leaves behind: the key nowhere, and its events kept for
    // cleanupTestCase, which checks client and server events against the
    // published protocol.
    void checkProtocol(Harness &h)
    {
        // Test name plus its data tag, as in "errorEvents(other)", so each problem points at its
        // row.
        QString test = QString::fromLatin1(QTest::currentTestFunction());
        if (const char *tag = QTest::currentDataTag())
            test += QStringLiteral("(%1)").arg(QString::fromUtf8(tag));
        for (const QJsonObject &e : h.server.received())
            m_clientEvents << Exchanged{test, e};
        for (const QJsonObject &e : h.server.sent())
            m_serverEvents << Exchanged{test, e};
        // The key is in neither the log nor any error shown.
        QVERIFY(!h.log().contains(testKey));
        for (const QString &e : h.errors)
            QVERIFY(!e.contains(testKey));
    }

    // One validator run for all the events of one side, with a control the
    // validator must reject, so that its silence about the rest means
    // something. Returns the problems, each with the test it came from.
    static QStringList protocolProblems(const QList<Exchanged> &exchanged, bool client, const QJsonObject &control)
    {
        // The control goes last, at index events.size() - 1; with 10 exchanged events it sits at
        // 10, which is never mapped back to a test.
        QList<QJsonObject> events;
        for (const Exchanged &e : exchanged)
            events << e.event;
        events << control;
        QString failure;
        // What the session sends is held strictly; what the fake server sends
        // only has to be what a real server could send.
        const auto invalid = FakeRealtimeServer::invalidEvents(events, client, client, &failure);
        if (!invalid)
            return {QStringLiteral("the protocol check did not run: ") + failure};
        QStringList problems;
        // A validator that passes the control is checking nothing, so that counts as a problem in
        // itself.
        if (!invalid->contains(events.size() - 1))
            problems << QStringLiteral("the protocol check accepted the control ")
                            + QString::fromUtf8(QJsonDocument(control).toJson(QJsonDocument::Compact));
        for (auto it = invalid->cbegin(); it != invalid->cend(); ++it) {
            // Skips the control's own index, which has no test to name.
            if (it.key() < exchanged.size())
                problems << exchanged.at(it.key()).test + QStringLiteral(": ") + it.value();
        }
        return problems;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        // Tests that run no protocol check leave nothing collected.
        if (m_clientEvents.isEmpty()) // no function that checks the protocol ran
            return;
        // The client control carries an undeclared member; the server control is an audio delta
        // without its delta.
        const QStringList client = protocolProblems(
            m_clientEvents, true,
            {{QStringLiteral("type"), QStringLiteral("input_audio_buffer.clear")}, {QStringLiteral("kelvops_undeclared"), 1}});
        QVERIFY2(client.isEmpty(), qPrintable(client.join(QLatin1Char('\n'))));
        const QStringList server =
            protocolProblems(m_serverEvents, false, {{QStringLiteral("type"), QStringLiteral("response.output_audio.delta")}});
        QVERIFY2(server.isEmpty(), qPrintable(server.join(QLatin1Char('\n'))));
    }

    // An empty expected URL means realtimeUrl must return an invalid URL.
    void urls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // https becomes wss and http becomes ws; a trailing slash or a /v1 already present is not
        // doubled, and any other path is kept before /v1/realtime.
        QTest::newRow("https") << "https://api.openai.com" << "wss://api.openai.com/v1/realtime?model=gpt-realtime-2.1";
        QTest::newRow("http with port") << "http://127.0.0.1:8080/" << "ws://127.0.0.1:8080/v1/realtime?model=gpt-realtime-2.1";
        QTest::newRow("with /v1") << "https://proxy.example/v1" << "wss://proxy.example/v1/realtime?model=gpt-realtime-2.1";
        QTest::newRow("with a path") << "https://proxy.example/openai" << "wss://proxy.example/openai/v1/realtime?model=gpt-realtime-2.1";
        QTest::newRow("ftp") << "ftp://example.com" << "";
        QTest::newRow("no host") << "https://" << "";
        QTest::newRow("not a URL") << "::::" << "";
    }
    void urls()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        const QUrl url = OpenAIRealtimeVoiceService::realtimeUrl(base, QStringLiteral("gpt-realtime-2.1"));
        // An invalid result compares as the empty string.
        QCOMPARE(url.isValid() ? url.toString() : QString(), expected);
    }

    // As the rows show, stop phrases match whole words ("stopwatch" does not stop, and "not done"
    // does not end), spacing and punctuation are ignored, and wake phrases allow near spellings
    // like "kelso" but not "kevin" or "kelvin".
    void phrases_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("wake");
        QTest::newRow("that's it!") << "That's it!" << true << false;
        QTest::newRow("stop the music") << "please stop the music" << true << false;
        QTest::newRow("stopwatch") << "start the stopwatch" << false << false;
        QTest::newRow("never mind") << "Never   mind." << true << false;
        QTest::newRow("cancel inside") << "ok cancel that" << true << false;
        QTest::newRow("done") << "Done." << true << false;
        QTest::newRow("not done") << "I'm not done yet" << false << false;
        QTest::newRow("wake") << "Hey Kelvo, make it brighter" << false << true;
        QTest::newRow("wake near miss") << "hey kelso" << false << true;
        // The wake listener's spellings are the session's too.
        QTest::newRow("listener's spelling") << "Hey Chelvo, brighter." << false << true;
        QTest::newRow("hey kevin") << "hey kevin" << false << false;
        QTest::newRow("hey kelvin") << "hey kelvin" << false << false;
    }
    void phrases()
    {
        QFETCH(QString, said);
        QFETCH(bool, stop);
        QFETCH(bool, wake);
        QCOMPARE(OpenAIRealtimeVoiceService::isStopPhrase(said), stop);
        QCOMPARE(OpenAIRealtimeVoiceService::containsWakePhrase(said), wake);
    }

    // One list for the session and the wake listener: every phrase the
    // listener wakes on is a wake in a transcription too.
    void wakePhrasesAreTheListeners()
    {
        // A trailing ", undo" makes each phrase appear inside longer speech, as it would in a
        // transcription.
        for (const QString &phrase : WakeWordGrammar::wakePhrases())
            QVERIFY2(OpenAIRealtimeVoiceService::containsWakePhrase(phrase + QStringLiteral(", undo")), qPrintable(phrase));
    }

    // A voice session: the handshake, the configuration, then recording.
    void startsAVoiceSession()
    {
        Harness h;
        QVERIFY(h.start(true));
        QVERIFY(h.service->isActive());
        QVERIFY(h.server.handshakeErrors().isEmpty());
        // The handshake carries no openai-beta header.
        QVERIFY(!h.server.lastHandshakeHeaders().contains("openai-beta"));
        // Exactly two events: the configuration first, then the clear.
        QCOMPARE(h.server.receivedTypes(), (QStringList{QStringLiteral("session.update"), QStringLiteral("input_audio_buffer.clear")}));
        const QJsonObject session = h.server.received().first()[QStringLiteral("session")].toObject();
        // Captured audio is declared to the server as 24 kHz.
        QCOMPARE(session[QStringLiteral("audio")].toObject()[QStringLiteral("input")].toObject()
                     [QStringLiteral("format")].toObject()[QStringLiteral("rate")],
                 QJsonValue(24000));
        QCOMPARE(h.capture->starts, 1);
        QCOMPARE(h.playback->starts, 1);
        // Both devices start once, and the states go straight from connecting to recording.
        QCOMPARE(h.states, (QStringList{QStringLiteral("connecting"), QStringLiteral("recording")}));
        checkProtocol(h);
    }

    // start() on a running session is a toggle.
    void startToggles()
    {
        // The second start stops the running session.
        Harness h;
        QVERIFY(h.start(true));
        QVERIFY(h.start(true));
        QVERIFY(!h.service->isActive());
        QVERIFY(h.server.waitForDisconnected());
        // The socket is closed with 1001, the WebSocket going-away code, and the microphone is
        // stopped once.
        QCOMPARE(h.server.closeCodes(), QList<int>{1001});
        QCOMPARE(h.capture->stops, 1);
        QVERIFY(h.start(true));
        QVERIFY(h.service->isActive());
        // The third start opens a new connection instead of reusing the old one.
        QCOMPARE(h.server.connectionCount(), 2);
        QCOMPARE(h.states.last(), QStringLiteral("recording"));
        checkProtocol(h);
    }

    void missingKey()
    {
        Harness h;
        // With no key the session fails before connecting at all.
        h.key.reset();
        QVERIFY(h.start(true));
        QCOMPARE(h.errors, QStringList{RealtimeVoiceTexts::notConfigured});
        QCOMPARE(h.states.last(), QStringLiteral("failed"));
        QCOMPARE(h.server.connectionCount(), 0);
        QVERIFY(!h.service->isActive());
    }

    // The server drops the socket as soon as the client connects, before any session.created.
    void receiveErrorBeforeSessionCreated()
    {
        FakeRealtimeServer::Options o;
        o.sendSessionCreated = false;
        Harness h(o);
        QObject::connect(&h.server, &FakeRealtimeServer::clientConnected, &h.server, [&] { h.server.abortClient(); });
        QVERIFY(h.start(true));
        QCOMPARE(h.errors.size(), 1);
        QVERIFY(!h.errors.first().isEmpty());
        // One failure, then the session settles back at idle.
        QCOMPARE(h.states, (QStringList{QStringLiteral("connecting"), QStringLiteral("failed"), QStringLiteral("idle")}));
        QVERIFY(!h.service->isActive());
    }

    void serverNeverSendsSessionCreated()
    {
        FakeRealtimeServer::Options o;
        o.sendSessionCreated = false;
        RealtimeVoiceTiming t = Harness::shortTiming();
        // Lets the connect timeout fire in 300 ms, since the server never confirms the session.
        t.connectTimeout = 300ms;
        Harness h(o, t);
        QVERIFY(h.start(true));
        QCOMPARE(h.errors, QStringList{RealtimeVoiceTexts::connectTimedOut});
        QCOMPARE(h.states, (QStringList{QStringLiteral("connecting"), QStringLiteral("failed"), QStringLiteral("idle")}));
        // After timing out, the session closes the socket itself.
        QVERIFY(h.server.waitForDisconnected());
    }

    void nobodyListening()
    {
        // The probe takes a free port and closes it, so the connection is refused rather than left
        // hanging.
        Harness h;
        // A port that was free a moment ago: the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        h.base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        QVERIFY(h.start(true));
        QCOMPARE(h.errors.size(), 1);
        QCOMPARE(h.states.last(), QStringLiteral("idle"));
    }

    // The two messages about active responses are only logged, whatever their case; any other
    // error ends the session, and one without a readable message shows the generic text.
    void errorEvents_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("expectedError"); // empty: only logged
        QTest::newRow("active response, capital A")
            << FakeRealtimeServer::error(QStringLiteral("Conversation Already Has An Active Response in progress")) << QString();
        QTest::newRow("no active response")
            << FakeRealtimeServer::error(QStringLiteral("Cancellation failed: no active response found")) << QString();
        QTest::newRow("other") << FakeRealtimeServer::error(QStringLiteral("Invalid session")) << QStringLiteral("Invalid session");
        QTest::newRow("no error member") << QJsonObject{{QStringLiteral("type"), QStringLiteral("error")}}
                                         << RealtimeVoiceTexts::genericApiError;
        QTest::newRow("message not a string")
            << QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                           {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), 42}}}}
            << RealtimeVoiceTexts::genericApiError;
    }
    void errorEvents()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, expectedError);
        Harness h;
        QVERIFY(h.start(true));
        // Sent unchecked, since some rows are not well-formed error events.
        h.server.sendUnchecked(event);
        if (expectedError.isEmpty()) {
            // A marker after the error: once its log line appears, the error has been handled too.
            h.server.send(FakeRealtimeServer::responseDone());
            QTRY_VERIFY(h.log().contains(QLatin1String("Received Realtime WebSocket event: response.done")));
            QVERIFY(h.service->isActive());
            QVERIFY(h.errors.isEmpty());
        } else {
            QTRY_COMPARE(h.errors, QStringList{expectedError});
            QVERIFY(!h.service->isActive());
            // States are waited for, since the move to idle may follow the error signal.
            QTRY_COMPARE(h.states.last(), QStringLiteral("idle"));
            QVERIFY(h.states.contains(QStringLiteral("failed")));
        }
        // Every error is logged, whether it ends the session or not.
        QVERIFY(h.log().contains(QLatin1String("Received Realtime API error: ")));
    }

    // A tool call through the executor: output, clear, then a new response.
    void toolCall()
    {
        // The follow-up response.create shows the session ran the call and returned its output.
        Harness h;
        QVERIFY(h.start(true));
        // Drops the handshake events, so the first received event is the call's output.
        h.server.clearReceived();
        h.server.send(FakeRealtimeServer::responseCreated());
        h.server.send(FakeRealtimeServer::functionCallArgumentsDone(
            QStringLiteral("call_1"), QStringLiteral("computer_use"),
            {{QStringLiteral("action"), QStringLiteral("ps_create_layer")}, {QStringLiteral("text"), QStringLiteral("Sky")}}));
        h.server.send(FakeRealtimeServer::responseDone());
        QVERIFY(h.server.waitForEvent(QStringLiteral("response.create")));
        // Exactly one command reached the bridge, built from the call's arguments.
        QCOMPARE(h.bridge.commands, QList{PhotoshopCommand::createLayer(QStringLiteral("Sky"))});
        QCOMPARE(h.server.receivedTypes().mid(0, 3),
                 (QStringList{QStringLiteral("conversation.item.create"), QStringLiteral("input_audio_buffer.clear"),
                              QStringLiteral("response.create")}));
        const QJsonObject item = h.server.received().first()[QStringLiteral("item")].toObject();
        QCOMPARE(item[QStringLiteral("type")].toString(), QStringLiteral("function_call_output"));
        QCOMPARE(item[QStringLiteral("call_id")].toString(), QStringLiteral("call_1"));
        // The output is the bridge's summary for its first command.
        QCOMPARE(item[QStringLiteral("output")].toString(), QStringLiteral("Photoshop: done 1"));
        QTRY_COMPARE(h.results.size(), 1);
        QCOMPARE(h.startedActions, QStringList{QStringLiteral("ps_create_layer")});
        // The response that held the call does not count as done (its line
        // is written as it is handled)...
        QTRY_VERIFY(h.log().contains(QLatin1String("event: response.done")));
        // Still zero after the response holding the call was logged.
        QCOMPARE(h.responsesDone, 0);
        // ...the follow-up response does.
        h.server.send(FakeRealtimeServer::responseCreated());
        h.server.send(FakeRealtimeServer::responseDone());
        QTRY_COMPARE(h.responsesDone, 1);
        const QString log = h.log();
        // The log quotes the call's tool, action and raw arguments.
        QVERIFY(log.contains(QStringLiteral("Tool call 'computer_use': action = ps_create_layer, args = {\"action\":\"ps_create_layer\",\"text\":\"Sky\"}")));
        QVERIFY(log.contains(QStringLiteral("Tool execution result: summary = \"Photoshop: done 1\", artifact body length = 0")));
        checkProtocol(h);
    }

    // The arguments are read as every action is (the shared table): the
    // executor gets what it would get from the table's expected arguments,
    // and the server gets the executor's answer.
    void toolCallArguments_data() { addToolArgumentRows(); }
    // A second bridge runs the table's expected action directly, giving the commands and summary
    // the session must match.
    void toolCallArguments()
    {
        QFETCH(ToolArgumentCase, toolCase);
        RecordingBridge reference;
        const ComputerUseResult expected =
            awaitWithin(MacComputerUseService(&reference).executeAction(toolCase.expected));
        Harness h;
        // A text session, so no audio events mix in with the call's output.
        QVERIFY(h.start(false));
        h.server.send(FakeRealtimeServer::functionCallArgumentsDoneRaw(QStringLiteral("c"), QStringLiteral("computer_use"),
                                                                       toolCase.jsonText()));
        QVERIFY(h.server.waitForEvent(QStringLiteral("response.create")));
        QCOMPARE(h.bridge.commands, reference.commands);
        const auto outputs = h.server.receivedOfType(QStringLiteral("conversation.item.create"));
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.first()[QStringLiteral("item")].toObject()[QStringLiteral("output")].toString(), expected.summary);
        QCOMPARE(h.startedActions, QStringList{toolCase.expected.action});
    }

    // A missing arguments member is quoted as "{}"; unreadable or wrongly typed arguments are
    // quoted as they came; a call id that is not a string is dropped without an error shown.
    void toolCallRejected_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("expectedError");
        QJsonObject noArguments = FakeRealtimeServer::functionCallArgumentsDoneRaw(QStringLiteral("c"), QStringLiteral("computer_use"), QString());
        noArguments.remove(QStringLiteral("arguments"));
        QTest::newRow("missing arguments") << noArguments << QStringLiteral("Failed to parse tool call arguments: {}");
        QTest::newRow("arguments not JSON")
            << FakeRealtimeServer::functionCallArgumentsDoneRaw(QStringLiteral("c"), QStringLiteral("computer_use"), QStringLiteral("{oops"))
            << QStringLiteral("Failed to parse tool call arguments: {oops");
        QTest::newRow("action not a string")
            << FakeRealtimeServer::functionCallArgumentsDoneRaw(QStringLiteral("c"), QStringLiteral("computer_use"), QStringLiteral("{\"action\":5}"))
            << QStringLiteral("Failed to parse tool call arguments: {\"action\":5}");
        QJsonObject noCallId = FakeRealtimeServer::functionCallArgumentsDoneRaw(QString(), QStringLiteral("computer_use"), QStringLiteral("{\"action\":\"ps_undo\"}"));
        noCallId.insert(QStringLiteral("call_id"), 12);
        QTest::newRow("call id not a string") << noCallId << QString();
    }
    void toolCallRejected()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, expectedError);
        Harness h;
        QVERIFY(h.start(true));
        h.server.clearReceived();
        h.server.sendUnchecked(event);
        // Once this marker is logged, the rejected call has been handled as well.
        h.server.send(FakeRealtimeServer::speechStopped()); // a marker after it
        QTRY_VERIFY(h.log().contains(QLatin1String("event: input_audio_buffer.speech_stopped")));
        // A rejected call never reaches the bridge.
        QVERIFY(h.bridge.commands.isEmpty());
        QCOMPARE(h.errors, expectedError.isEmpty() ? QStringList() : QStringList{expectedError});
        // The call cancelled the idle timer; only the next response.done restarts it.
        QVERIFY(!idleTimerRunning(*h.service));
        QVERIFY(h.service->isActive());
        // Nothing was answered: a clear sent now is the first the server gets.
        QVERIFY(h.waitForNextClear([&] { h.service->finishLocalFeedbackAndScheduleIdleDisconnect(); }));
        QCOMPARE(h.server.receivedTypes(), QStringList{QStringLiteral("input_audio_buffer.clear")});
    }

    // The override sees every call first; returning nothing passes the call on to the executor.
    void overrideComesFirst()
    {
        Harness h;
        QStringList seen;
        h.service->setComputerUseOverride([&seen](QString action, QJsonObject arguments) -> QCoro::Task<std::optional<ComputerUseResult>> {
            // A missing text argument reads as the empty string.
            seen << action + QLatin1Char(':') + arguments.value(QStringLiteral("text")).toString();
            if (action == QLatin1String("ps_open_selected_images"))
                co_return ComputerUseResult{QStringLiteral("Opened 2 images."), std::nullopt, OutcomeStatus::ok};
            co_return std::nullopt;
        });
        QVERIFY(h.start(false));
        h.server.send(FakeRealtimeServer::functionCallArgumentsDone(QStringLiteral("a"), QStringLiteral("computer_use"),
                                                                    {{QStringLiteral("action"), QStringLiteral("ps_open_selected_images")}}));
        h.server.send(FakeRealtimeServer::functionCallArgumentsDone(QStringLiteral("b"), QStringLiteral("computer_use"),
                                                                    {{QStringLiteral("action"), QStringLiteral("ps_undo")}, {QStringLiteral("text"), QStringLiteral("x")}}));
        // Two follow-up responses, one per call.
        QVERIFY(h.server.waitForEvent(QStringLiteral("response.create"), 2));
        // Both calls went through the override, in the order sent.
        QCOMPARE(seen, (QStringList{QStringLiteral("ps_open_selected_images:"), QStringLiteral("ps_undo:x")}));
        // Only undo fell through to the bridge; the other was answered by the override.
        QCOMPARE(h.bridge.commands, QList{PhotoshopCommand(PhotoshopCommandCase::undo)});
        const auto outputs = h.server.receivedOfType(QStringLiteral("conversation.item.create"));
        QCOMPARE(outputs[0][QStringLiteral("item")].toObject()[QStringLiteral("output")].toString(), QStringLiteral("Opened 2 images."));
        checkProtocol(h);
    }

    // "ends" says whether the transcription ends the session; "wakes" counts wakePhraseDetected
    // signals.
    void userTranscriptions_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("wakes");
        QTest::newRow("that's it") << "That's it!" << true << 0;
        QTest::newRow("stop the music") << "please stop the music" << true << 0;
        QTest::newRow("stopwatch") << "start the stopwatch" << false << 0;
        QTest::newRow("wake phrase") << "hey kelvo what now" << false << 1;
    }
    void userTranscriptions()
    {
        QFETCH(QString, said);
        QFETCH(bool, ends);
        QFETCH(int, wakes);
        Harness h;
        QVERIFY(h.start(true));
        h.server.clearReceived();
        h.server.send(FakeRealtimeServer::inputTranscriptionCompleted(said));
        QTRY_VERIFY(h.log().contains(QStringLiteral("User input transcription: \"%1\"").arg(said)));
        // A stop phrase ends the session; anything else keeps it active.
        QCOMPARE(h.service->isActive(), !ends);
        QCOMPARE(h.wakes, wakes);
        if (ends) {
            // The clear went out before the close.
            QVERIFY(h.server.waitForDisconnected());
            // The clear is the first event after the transcription, sent before the socket closed.
            QCOMPARE(h.server.receivedTypes().value(0), QStringLiteral("input_audio_buffer.clear"));
            QCOMPARE(h.states.last(), QStringLiteral("idle"));
            QVERIFY(h.errors.isEmpty());
        } else {
            // A transcription that does not end the session leaves the idle timer running.
            QVERIFY(idleTimerRunning(*h.service));
        }
    }

    // Deltas accumulate, "Hel" then "lo" giving "Hello", and the done text then replaces that with
    // "Hello there".
    void transcripts()
    {
        Harness h;
        QVERIFY(h.start(true));
        h.server.send(FakeRealtimeServer::audioTranscriptDelta(QStringLiteral("Hel")));
        h.server.send(FakeRealtimeServer::audioTranscriptDelta(QStringLiteral("lo")));
        h.server.send(FakeRealtimeServer::audioTranscriptDone(QStringLiteral("Hello there")));
        // Deltas of one turn of the event loop are told together, and all of
        // them before the event that follows.
        QTRY_COMPARE(h.transcripts.value(h.transcripts.size() - 1), QStringLiteral("Hello there"));
        // At most three signals: "Hel" may be told on its own or merged into "Hello", depending on
        // how the deltas arrive.
        QVERIFY2(endsWith(h.transcripts, {QStringLiteral("Hello"), QStringLiteral("Hello there")})
                     && h.transcripts.size() <= 3,
                 qPrintable(h.transcripts.join(u'|')));
        QVERIFY(h.log().contains(QStringLiteral("Assistant response transcript: \"Hello there\"")));
        checkProtocol(h);
    }

    // Text mode: no audio configuration, audio ignored, both spellings of the
    // text events shown, and response.done rests at idle.
    void textMode()
    {
        // A text session never moves past connecting to recording.
        Harness h;
        QVERIFY(h.start(false));
        QCOMPARE(h.states, QStringList{QStringLiteral("connecting")});
        const QJsonObject session = h.server.received().first()[QStringLiteral("session")].toObject();
        // QJsonObject keys come sorted; these four alone mean no audio configuration was sent.
        QCOMPARE(session.keys(), (QStringList{QStringLiteral("instructions"), QStringLiteral("tool_choice"),
                                              QStringLiteral("tools"), QStringLiteral("type")}));
        // Audio in text mode is neither played nor a reason to speak.
        h.server.send(FakeRealtimeServer::audioDelta(QByteArray(480, '\1')));
        h.server.send(FakeRealtimeServer::outputTextDelta(QStringLiteral("A")));
        // The older spelling of the text delta is shown too.
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.text.delta")}, {QStringLiteral("delta"), QStringLiteral("B")}});
        h.server.send(FakeRealtimeServer::outputTextDone(QStringLiteral("AB.")));
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.text.done")}, {QStringLiteral("text"), QStringLiteral("AB!")}});
        h.server.send(FakeRealtimeServer::responseDone());
        QTRY_COMPARE(h.states.last(), QStringLiteral("idle"));
        // "A" and "B" accumulate to "AB", then each done text, in either spelling, replaces it.
        QVERIFY2(endsWith(h.transcripts, {QStringLiteral("AB"), QStringLiteral("AB."), QStringLiteral("AB!")}),
                 qPrintable(h.transcripts.join(u'|')));
        QVERIFY(h.playback->played.isEmpty());
        QVERIFY(!h.service->isSpeaking());
        QCOMPARE(h.capture->starts, 0);
        QCOMPARE(h.playback->starts, 0);
        // Stopping a text session leaves the audio devices alone.
        QVERIFY(h.stop());
        QCOMPARE(h.capture->stops, 0);
        QCOMPARE(h.playback->stops, 0);
        // Stopping sent nothing after the configuration.
        QCOMPARE(h.server.receivedTypes(), QStringList{QStringLiteral("session.update")});
    }

    // Each switch sends a new configuration; turning voice on adds the audio part and starts
    // capture, turning it off stops capture.
    void switchingModes()
    {
        Harness h;
        QVERIFY(h.start(false));
        QVERIFY(runToEnd(h.service->setVoiceMode(true)));
        QVERIFY(h.server.waitForEvent(QStringLiteral("session.update"), 2));
        QVERIFY(h.server.receivedOfType(QStringLiteral("session.update"))[1][QStringLiteral("session")].toObject().contains(QStringLiteral("audio")));
        QCOMPARE(h.capture->starts, 1);
        QVERIFY(h.service->isRecording());
        QVERIFY(runToEnd(h.service->setVoiceMode(false)));
        QVERIFY(h.server.waitForEvent(QStringLiteral("session.update"), 3));
        QCOMPARE(h.capture->stops, 1);
        QVERIFY(!h.service->isRecording());
        // Skips the initial connecting state.
        QCOMPARE(h.states.mid(1), (QStringList{QStringLiteral("recording"), QStringLiteral("idle")}));
        checkProtocol(h);
    }

    void idleDisconnect()
    {
        RealtimeVoiceTiming t = Harness::shortTiming();
        // The idle timeout is shortened so the test sees the session end by itself.
        t.idleTimeout = 300ms;
        Harness h({}, t);
        QVERIFY(h.start(true));
        QVERIFY(idleTimerRunning(*h.service));
        // speech_started cancels the timer and does not restart it: nothing
        // is left that could end the session while the user speaks.
        h.server.send(FakeRealtimeServer::speechStarted());
        QTRY_VERIFY(h.log().contains(QLatin1String("speech_started")));
        QVERIFY(!idleTimerRunning(*h.service));
        QVERIFY(h.service->isActive());
        // After a response, silence ends the session.
        h.server.send(FakeRealtimeServer::responseDone());
        QTRY_VERIFY_WITH_TIMEOUT(!h.service->isActive(), 3000);
        QVERIFY(h.server.waitForDisconnected());
        QTRY_COMPARE(h.states.last(), QStringLiteral("idle"));
        // Ending on idle is quiet: no error is shown.
        QVERIFY(h.errors.isEmpty());
    }

    void logLineFormat()
    {
        Harness h;
        QVERIFY(h.start(true));
        h.server.send(FakeRealtimeServer::responseDone());
        QTRY_VERIFY(h.log().contains(QLatin1String("response.done")));
        const QStringList lines = h.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Each line starts with a bracketed timestamp, to the millisecond.
        const QRegularExpression line(QStringLiteral(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] Received Realtime WebSocket event: response\.done$)"));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return line.match(l).hasMatch(); }));
        // Text written through writeLog gets the same prefix and ends its own line.
        h.service->writeLog(QStringLiteral("model line"));
        QVERIFY(h.log().endsWith(QLatin1String("] model line\n")));
    }

    // Captured audio is sent while recording, dropped while the assistant
    // speaks, and flows again once it has finished, without restarting the
    // device.
    void speakingGatesTheMicrophone()
    {
        Harness h;
        QVERIFY(h.start(true));
        h.capture->deliverTone();
        QVERIFY(h.server.waitForEvent(QStringLiteral("input_audio_buffer.append"), 1));
        const QByteArray audio = QByteArray::fromBase64(
            h.server.receivedOfType(QStringLiteral("input_audio_buffer.append")).first()[QStringLiteral("audio")].toString().toLatin1());
        // One append holding at most 1025 two-byte samples.
        QVERIFY(audio.size() > 0 && audio.size() <= 1025 * 2);

        // An audio delta makes the assistant speak.
        h.server.send(FakeRealtimeServer::audioDelta(QByteArray(4800, '\2')));
        QTRY_VERIFY(h.service->isSpeaking());
        QCOMPARE(h.states.last(), QStringLiteral("speaking"));
        // The end of the answer makes the session send a clear; anything the
        // tones had sent would have reached the server before it.
        QVERIFY(h.waitForNextClear([&] {
            for (int i = 0; i < 5; ++i)
                h.capture->deliverTone();
            h.server.send(FakeRealtimeServer::responseDone());
        }));
        // Still only the one append: all five tones sent while speaking were dropped.
        QCOMPARE(h.appends(), 1);

        QTRY_VERIFY(!h.service->isSpeaking());
        h.capture->deliverTone();
        QVERIFY(h.server.waitForEvent(QStringLiteral("input_audio_buffer.append"), 2));
        // The microphone was never restarted, only gated.
        QCOMPARE(h.capture->starts, 1);
        QCOMPARE(h.states.last(), QStringLiteral("recording"));
        checkProtocol(h);
    }

    // A buffer converted before the assistant started speaking but handed
    // over after is dropped by the second check.
    void secondCheckDropsLateBuffers()
    {
        // Handled directly, so speaking begins before the tone's queued hand-over runs.
        Harness h;
        QVERIFY(h.start(true));
        h.capture->deliverTone(); // converted, queued for the main thread
        handle(*h.service, FakeRealtimeServer::audioDelta(QByteArray(480, '\3')));
        QVERIFY(h.service->isSpeaking());
        // The queued hand-over runs before the end of the answer is read, and
        // the clear that ends the answer follows anything it sent.
        QVERIFY(h.waitForNextClear([&] { h.server.send(FakeRealtimeServer::responseDone()); }));
        // The tone passed the first check but was dropped at hand-over.
        QCOMPARE(h.appends(), 0);
    }

    // Ending local feedback stops speaking at once, sends a clear, reopens the microphone and
    // starts the idle timer.
    void feedbackReopensTheMicrophone()
    {
        Harness h;
        QVERIFY(h.start(true));
        h.server.send(FakeRealtimeServer::audioDelta(QByteArray(480, '\3')));
        QTRY_VERIFY(h.service->isSpeaking());
        h.server.clearReceived();
        h.service->finishLocalFeedbackAndScheduleIdleDisconnect();
        QVERIFY(!h.service->isSpeaking());
        QVERIFY(h.server.waitForEvent(QStringLiteral("input_audio_buffer.clear")));
        h.capture->deliverTone();
        QVERIFY(h.server.waitForEvent(QStringLiteral("input_audio_buffer.append")));
        QVERIFY(idleTimerRunning(*h.service));
    }

    // Playback takes whole 16-bit samples: 4801 bytes play 4800, 3 play 2, and a single byte plays
    // nothing.
    void playback_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("playedBytes"); // -1: nothing played
        QTest::newRow("4801 bytes") << 4801 << 4800;
        QTest::newRow("one byte") << 1 << -1;
        QTest::newRow("three bytes") << 3 << 2;
    }
    void playback()
    {
        QFETCH(int, bytes);
        QFETCH(int, playedBytes);
        Harness h;
        QVERIFY(h.start(true));
        h.server.send(FakeRealtimeServer::audioDelta(QByteArray(bytes, '\5')));
        // speech_stopped is a marker: once logged, the delta before it was handled.
        h.server.send(FakeRealtimeServer::speechStopped());
        QTRY_VERIFY(h.log().contains(QLatin1String("speech_stopped")));
        if (playedBytes < 0)
            QVERIFY(h.playback->played.isEmpty());
        else
            QCOMPARE(h.playback->played, QList{QByteArray(playedBytes, '\5')});
        // Playback is opened as 24 kHz, mono, 16-bit.
        QCOMPARE(h.playback->format.sampleRate(), 24000);
        QCOMPARE(h.playback->format.sampleFormat(), QAudioFormat::Int16);
        QCOMPARE(h.playback->format.channelCount(), 1);
    }

    // play before any start neither plays nor starts the device.
    void playBeforePlaybackWasPrepared()
    {
        Harness h;
        h.service->m_audio.play(QByteArray(4800, '\1'));
        QVERIFY(h.playback->played.isEmpty());
        QCOMPARE(h.playback->starts, 0);
    }

    // A missing device, a device that fails to start, and a capture format with no converter each
    // give their own message.
    void microphoneProblems_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no device") << true << QString() << int(QAudioFormat::Float) << QStringLiteral("No microphone was found.");
        QTest::newRow("start fails") << false << QStringLiteral("The audio device could not be opened.") << int(QAudioFormat::Float)
                                     << QStringLiteral("The audio device could not be opened.");
        QTest::newRow("no converter") << false << QString() << int(QAudioFormat::Unknown) << RealtimeVoiceTexts::audioConversionUnavailable;
    }
    void microphoneProblems()
    {
        QFETCH(bool, missing);
        QFETCH(QString, startError);
        QFETCH(int, sampleFormat);
        QFETCH(QString, expected);
        Harness h;
        h.capture->deviceMissing = missing;
        h.capture->startError = startError;
        // The fake device reports this sample format; Unknown gives the no-converter row.
        h.capture->format.setSampleFormat(QAudioFormat::SampleFormat(sampleFormat));
        QVERIFY(h.start(true));
        QTRY_COMPARE(h.errors, QStringList{expected});
        // The last two states are failed then idle, whatever came before.
        QTRY_COMPARE(h.states.mid(h.states.size() - 2), (QStringList{QStringLiteral("failed"), QStringLiteral("idle")}));
        QVERIFY(!h.service->isActive());
        // A microphone failure also closes the connection.
        QVERIFY(h.server.waitForDisconnected());
    }

    void microphoneDisappears()
    {
        Harness h;
        QVERIFY(h.start(true));
        // The device goes away while the session is recording.
        h.capture->disappear(QStringLiteral("The audio device is no longer available."));
        QTRY_COMPARE(h.errors, QStringList{QStringLiteral("The audio device is no longer available.")});
        QVERIFY(!h.service->isActive());
        QTRY_COMPARE(h.states.last(), QStringLiteral("idle"));
    }

    // Playback is checked before connecting, so a failure there opens no connection.
    void playbackCannotStart()
    {
        Harness h;
        h.playback->startError = QStringLiteral("No audio output was found.");
        QVERIFY(h.start(true));
        QTRY_COMPARE(h.errors, QStringList{QStringLiteral("No audio output was found.")});
        QCOMPARE(h.server.connectionCount(), 0);
    }

    // Nothing a server sends makes the session crash or hang: bad frames are
    // ignored and the session still answers afterwards.
    void badServerInput()
    {
        Harness h;
        QVERIFY(h.start(true));
        h.server.sendText(QStringLiteral("not json"));
        h.server.sendText(QStringLiteral("[1,2,3]"));
        h.server.sendText(QStringLiteral("{\"type\": 7}"));
        h.server.sendText(QStringLiteral("{}"));
        // A binary frame that is not JSON.
        h.server.sendBinary(QByteArray("\xff\xfe\x00garbage", 10));
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.output_audio.delta")}, {QStringLiteral("delta"), 12}});
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.output_audio.delta")}, {QStringLiteral("delta"), QStringLiteral("@@not base64@@")}});
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.output_audio.delta")}});
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.output_audio_transcript.delta")}, {QStringLiteral("delta"), QJsonObject()}});
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.output_audio_transcript.done")}});
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")}, {QStringLiteral("transcript"), 5}});
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.function_call_arguments.done")}});
        // Unknown event types are logged and otherwise skipped.
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("some.future.event")}, {QStringLiteral("x"), 1}});
        // 10 MB of text in one frame, then 10 MB of base64 audio.
        h.server.sendText(QString(10 * 1024 * 1024, QLatin1Char('x')));
        h.server.sendUnchecked({{QStringLiteral("type"), QStringLiteral("response.output_audio.delta")},
                                {QStringLiteral("delta"), QString::fromLatin1(QByteArray(7 * 1024 * 1024, '\0').toBase64())}});
        // A binary frame holding a real event is handled like a text frame.
        h.server.sendBinary(QJsonDocument(FakeRealtimeServer::audioTranscriptDelta(QStringLiteral("ok"))).toJson());
        // response.done is a marker: once it is logged, everything sent before it was handled.
        h.server.send(FakeRealtimeServer::responseDone());
        QTRY_VERIFY_WITH_TIMEOUT(h.log().contains(QLatin1String("event: response.done")), 20000);
        QVERIFY(h.service->isActive());
        QVERIFY(h.errors.isEmpty());
        QTRY_VERIFY(h.transcripts.contains(QStringLiteral("ok")));
        QVERIFY(h.log().contains(QLatin1String("event: some.future.event")));
        // Only the large 7 MB delta played; none of the malformed deltas played anything.
        QCOMPARE(h.playback->played.size(), 1); // the big one
        QCOMPARE(h.playback->played.first().size(), 7 * 1024 * 1024);
    }

    // However the connection goes (the server closes it, the network drops
    // it, a frame too large for us), the session ends at once with one
    // failure: the microphone closes, what the answer said so far is told,
    // and the next start is a new session, not the stop of a dead one.
    void lostConnectionEndsTheSession_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("server closes") << 0;
        QTest::newRow("network drops") << 1;
        QTest::newRow("frame too large") << 2;
    }
    void lostConnectionEndsTheSession()
    {
        QFETCH(int, how);
        // A 1 MB incoming limit, so the 2 MB frame of the last row exceeds it.
        Harness h({}, Harness::shortTiming(), 1024 * 1024);
        QVERIFY(h.start(true));
        h.server.send(FakeRealtimeServer::responseCreated());
        h.server.send(FakeRealtimeServer::audioTranscriptDelta(QStringLiteral("Work")));
        QTRY_VERIFY(h.log().contains(QLatin1String("event: response.output_audio_transcript.delta")));
        if (how == 0)
            h.server.closeClient(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
        else if (how == 1)
            h.server.abortClient();
        else
            h.server.sendText(QString(2 * 1024 * 1024, QLatin1Char('y')));
        QTRY_COMPARE(h.states.value(h.states.size() - 1), QStringLiteral("idle"));
        QCOMPARE(h.errors.size(), 1);
        QVERIFY(!h.errors.first().isEmpty());
        QVERIFY(h.states.contains(QStringLiteral("failed")));
        QVERIFY(!h.service->isActive());
        QVERIFY(!h.service->isMicrophoneActive());
        // The partial transcript "Work" was told before the session ended.
        QVERIFY2(h.transcripts.value(h.transcripts.size() - 1) == QLatin1String("Work"), qPrintable(h.transcripts.join(u'|')));
        QVERIFY(h.log().contains(QLatin1String("Realtime connection lost: ")));
        // Nowhere to send: dropped quietly once it reaches the main thread.
        QSignalSpy handedOver(&h.service->m_audio, &RealtimeAudioPipeline::captured);
        h.capture->deliverTone();
        // When the microphone has already closed there is nothing to wait for; otherwise the
        // buffer is handed over and dropped without a second error.
        QVERIFY(!h.service->isMicrophoneActive() || handedOver.wait());
        QCOMPARE(h.errors.size(), 1);
        // The next tap starts afresh.
        QVERIFY(h.start(true));
        QVERIFY(h.service->isActive());
        QCOMPARE(h.server.connectionCount(), 2);
        QCOMPARE(h.states.last(), QStringLiteral("recording"));
    }

    // A table of what a hostile server can send, each with the bounds the
    // session must keep: the Photoshop commands it runs, the answers it
    // sends back, the longest text it shows (transcript or error), and the
    // memory and log it may take on the way. A receiver that queues the
    // transcript, as the model does, is connected throughout.
    void hostileServer_data()
    {
        QTest::addColumn<Feed>("feed");
        QTest::addColumn<bool>("ends");            // the session ends with one error
        QTest::addColumn<int>("commands");         // Photoshop commands run
        QTest::addColumn<int>("outputs");          // function_call_output items answered
        QTest::addColumn<QString>("lastOutput");   // the last of them ("": not checked)
        QTest::addColumn<qsizetype>("maxShown");   // characters of the longest transcript or error
        QTest::addColumn<qint64>("maxPeakGrowth"); // bytes of resident memory
        QTest::addColumn<qint64>("maxLogGrowth");  // bytes added to the diagnostic log
        // The session's transcript limit; the bounds shown allow a little over it.
        const qsizetype transcriptCap = OpenAIRealtimeVoiceService::Options().maxTranscriptChars;
        const qint64 MB = 1024 * 1024;

        // Sixty thousand deltas of about a kilobyte each, each distinct, so nothing can be merged
        // away.
        QTest::newRow("60,000 small distinct deltas (60 MB)") << Feed([](FakeRealtimeServer &server) {
            for (int i = 0; i < 60000; ++i)
                server.sendUnchecked(FakeRealtimeServer::audioTranscriptDelta(
                    QStringLiteral("%1 ").arg(i) + QString(990, QChar(u'a' + i % 26))));
        }) << false << 0 << 0 << QString() << transcriptCap + 2 << 200 * MB << 16 * MB;
        QTest::newRow("32,768 one-character deltas") << Feed([](FakeRealtimeServer &server) {
            for (int i = 0; i < 32768; ++i)
                server.sendUnchecked(FakeRealtimeServer::audioTranscriptDelta(QString(QChar(u'a' + i % 26))));
        }) << false << 0 << 0 << QString() << transcriptCap + 2 << 64 * MB << 16 * MB;
        // Three huge text deltas; the memory bound is generous, while the log may grow by at most
        // 1 MB.
        QTest::newRow("three 10 MB deltas") << Feed([](FakeRealtimeServer &server) {
            for (int i = 0; i < 3; ++i)
                server.sendUnchecked(FakeRealtimeServer::outputTextDelta(QString(10 * 1024 * 1024, QChar(u'a' + i))));
        }) << false << 0 << 0 << QString() << transcriptCap + 2 << 600 * MB << 1 * MB;
        QTest::newRow("a 10 MB done transcript") << Feed([](FakeRealtimeServer &server) {
            server.sendUnchecked(FakeRealtimeServer::audioTranscriptDone(QString(10 * 1024 * 1024, u'd')));
        }) << false << 0 << 0 << QString() << transcriptCap + 100 << 400 * MB << 1 * MB;
        // Only maxActionsPerAnswer calls run; every call still gets an output, and the last one is
        // the too-many-calls text; nothing is shown to the user.
        QTest::newRow("1000 tool calls in one response") << Feed([](FakeRealtimeServer &server) {
            server.send(FakeRealtimeServer::responseCreated());
            for (int i = 0; i < 1000; ++i)
                server.send(computerUseCall(QStringLiteral("call_%1").arg(i), QStringLiteral("ps_undo")));
        }) << false << ComputerUseLimits::maxActionsPerAnswer << 1000 << RealtimeVoiceTexts::tooManyToolCalls
           << qsizetype(0) << 100 * MB << 1 * MB;
        // The error quoting the arguments is cut to maxQuotedChars, and the log grows by at most
        // 64 KB.
        QTest::newRow("10 MB of arguments that are not JSON") << Feed([](FakeRealtimeServer &server) {
            server.sendUnchecked(FakeRealtimeServer::functionCallArgumentsDoneRaw(
                QStringLiteral("c"), QStringLiteral("computer_use"), QStringLiteral("{") + QString(10 * 1024 * 1024, u'z')));
        }) << false << 0 << 0 << QString() << RealtimeVoiceTexts::maxQuotedChars + 100 << 300 * MB << 64 * 1024LL;
        // An error ends the session; its shown text is bounded the same way.
        QTest::newRow("an error of 10 MB") << Feed([](FakeRealtimeServer &server) {
            server.sendUnchecked(FakeRealtimeServer::error(QString(10 * 1024 * 1024, u'e')));
        }) << true << 0 << 0 << QString() << RealtimeVoiceTexts::maxQuotedChars + 100 << 300 * MB << 64 * 1024LL;
        // A tool the session does not know gets one output naming it and runs no command.
        QTest::newRow("an unknown tool") << Feed([](FakeRealtimeServer &server) {
            server.sendUnchecked(FakeRealtimeServer::functionCallArgumentsDoneRaw(QStringLiteral("c"), QStringLiteral("get_weather"),
                                                                                  QStringLiteral("{\"action\":\"ps_undo\"}")));
        }) << false << 0 << 1 << RealtimeVoiceTexts::unknownTool(QStringLiteral("get_weather")) << qsizetype(0) << 100 * MB
           << 64 * 1024LL;
        // The key arrives split over two deltas, so no single delta contains it.
        QTest::newRow("a transcript that echoes the key, split over deltas") << Feed([](FakeRealtimeServer &server) {
            server.send(FakeRealtimeServer::audioTranscriptDelta(QStringLiteral("Your key is ") + testKey.left(9)));
            server.send(FakeRealtimeServer::audioTranscriptDelta(testKey.mid(9) + QStringLiteral(".")));
            server.send(FakeRealtimeServer::audioTranscriptDone(QStringLiteral("Your key is ") + testKey + QStringLiteral(".")));
        }) << false << 0 << 0 << QString() << qsizetype(100) << 100 * MB << 64 * 1024LL;
    }
    void hostileServer()
    {
        QFETCH(Feed, feed);
        QFETCH(bool, ends);
        QFETCH(int, commands);
        QFETCH(int, outputs);
        QFETCH(QString, lastOutput);
        QFETCH(qsizetype, maxShown);
        QFETCH(qint64, maxPeakGrowth);
        QFETCH(qint64, maxLogGrowth);
        Harness h;
        QVERIFY(h.start(true));
        // The model's way: a queued copy per signal, the latest kept.
        QString queuedTranscript;
        qsizetype longestQueued = 0;
        // Queued, so each emission's text is held until the event loop delivers it, as a model
        // receiver would.
        connect(h.service.get(), &RealtimeVoiceSession::assistantTranscript, h.service.get(),
                [&](const QString &text) {
                    queuedTranscript = text;
                    longestQueued = std::max(longestQueued, text.size());
                },
                Qt::QueuedConnection);
        const qint64 logBefore = QFileInfo(h.logPath()).size();
        // Memory is measured only when the peak could be reset.
        const bool measuring = resetPeakResident();
        const qint64 peakBefore = peakResidentBytes();

        feed(h.server);
        // Rows that end the session are waited out; the others use a marker.
        if (ends) {
            QTRY_VERIFY_WITH_TIMEOUT(!h.service->isActive() && h.states.last() == QLatin1String("idle"), 30000);
            QCOMPARE(h.errors.size(), 1);
        } else {
            // A marker after the feed: once it is handled, so is the feed.
            h.server.send(FakeRealtimeServer::speechStopped());
            QTRY_VERIFY_WITH_TIMEOUT(h.log().contains(QLatin1String("event: input_audio_buffer.speech_stopped")), 60000);
            QVERIFY(h.service->isActive());
        }
        const QList<QJsonObject> answered = h.server.receivedOfType(QStringLiteral("conversation.item.create"));
        // Waited for, since the outputs may still be on their way when the marker arrives.
        QTRY_COMPARE(h.server.receivedOfType(QStringLiteral("conversation.item.create")).size(), outputs);
        // The response.create count checked next is the smaller of outputs and commands, plus one
        // when an output beyond the commands is not the too-many-calls text: for the unknown tool
        // min(1, 0 + 1) is 1; for the thousand calls min(1000, maxActionsPerAnswer + 0) is
        // maxActionsPerAnswer.
        QCOMPARE(h.bridge.commands.size(), commands);
        if (!lastOutput.isEmpty()) {
            const QJsonObject last = h.server.receivedOfType(QStringLiteral("conversation.item.create")).last();
            QCOMPARE(last[QStringLiteral("item")].toObject()[QStringLiteral("output")].toString(), lastOutput);
        }
        // Only what was run asks for a new response, and only once per call.
        QCOMPARE(h.server.receivedOfType(QStringLiteral("response.create")).size(),
                 std::min(outputs, commands + (outputs > commands && lastOutput != RealtimeVoiceTexts::tooManyToolCalls ? 1 : 0)));

        // The longest text seen anywhere: queued copies, direct transcripts and errors.
        qsizetype longestShown = longestQueued;
        for (const QString &t : std::as_const(h.transcripts))
            longestShown = std::max(longestShown, t.size());
        for (const QString &e : std::as_const(h.errors))
            longestShown = std::max(longestShown, e.size());
        QVERIFY2(longestShown <= maxShown, qPrintable(QString::number(longestShown)));
        // The session's own buffer stays near the cap too, not only what it shows.
        QVERIFY(h.service->transcriptBuffer().size() <= OpenAIRealtimeVoiceService::Options().maxTranscriptChars + 100);
        for (const QString &t : std::as_const(h.transcripts))
            QVERIFY2(!t.contains(testKey), qPrintable(t));
        QVERIFY(!queuedTranscript.contains(testKey));

        // Growth of the log file since the feed started.
        const qint64 logGrowth = QFileInfo(h.logPath()).size() - logBefore;
        QVERIFY2(logGrowth <= maxLogGrowth, qPrintable(QString::number(logGrowth)));
        if (measuring) {
            const qint64 growth = peakResidentBytes() - peakBefore;
            // Printed so the growth shows in the test output even when within bounds.
            qInfo("peak resident memory grew by %lld MB", growth / (1024 * 1024));
            QVERIFY2(growth <= maxPeakGrowth, qPrintable(QString::number(growth)));
        }
        checkProtocol(h);
    }

    // A handshake the server answers with an HTTP status instead of the
    // upgrade: the user reads what happened, not Qt's internals.
    void refusedHandshake_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("401") << QByteArray("401 Unauthorized") << RealtimeVoiceTexts::keyRefused;
        QTest::newRow("403") << QByteArray("403 Forbidden") << RealtimeVoiceTexts::handshakeRefused(403);
        QTest::newRow("500") << QByteArray("500 Internal Server Error") << RealtimeVoiceTexts::handshakeRefused(500);
    }
    // A plain TCP listener answers with an HTTP status instead of the WebSocket upgrade.
    void refusedHandshake()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, expectedError);
        Harness h;
        QTcpServer http;
        QVERIFY(http.listen(QHostAddress::LocalHost));
        connect(&http, &QTcpServer::newConnection, &http, [&] {
            QTcpSocket *socket = http.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, status] {
                // Answers only once the blank line that ends the request headers has arrived.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
                socket->disconnectFromHost();
            });
        });
        h.base = QStringLiteral("http://127.0.0.1:%1").arg(http.serverPort());
        QVERIFY(h.start(true));
        // 401 gets the key-refused text; any other status is named by its number.
        QCOMPARE(h.errors, QStringList{expectedError});
        QVERIFY(!h.service->isActive());
    }

    // The key is checked as the text assistant checks it, before it goes
    // anywhere: a line break would make it a second header.
    void unusableKeyIsNeverSent_data()
    {
        // Keys that could break the request headers, or that are longer than any key.
        QTest::addColumn<QString>("key");
        QTest::newRow("CR LF inside") << QStringLiteral("sk-abc\r\nX-Injected: 1");
        QTest::newRow("LF inside") << QStringLiteral("sk-abc\ndef");
        QTest::newRow("NUL inside") << QStringLiteral("sk-abc") + QChar(0) + QStringLiteral("def");
        QTest::newRow("longer than any key") << QString(LocalEnvironment::maxSecretChars + 1, QLatin1Char('k'));
    }
    void unusableKeyIsNeverSent()
    {
        QFETCH(QString, key);
        Harness h;
        h.key = key;
        QVERIFY(h.start(true));
        QCOMPARE(h.errors.size(), 1);
        // The same message the shared secret check gives, and no connection is made.
        QCOMPARE(h.errors.first(), *LocalEnvironment::secretProblem(QStringLiteral("OPENAI_API_KEY"), key));
        QCOMPARE(h.server.connectionCount(), 0);
        QVERIFY(!h.service->isActive());
    }

    // Typed messages: a user message item, then a response asked for.
    void typedMessage()
    {
        Harness h;
        // Before any start there is no connection to send on.
        QCOMPARE(h.service->sendUserText(QStringLiteral("hello")), std::optional(RealtimeVoiceTexts::notConnected));
        QVERIFY(h.start(false));
        h.server.clearReceived();
        // No value means the message was sent.
        QCOMPARE(h.service->sendUserText(QStringLiteral("make a layer called Sky")), std::nullopt);
        QVERIFY(h.server.waitForEvent(QStringLiteral("response.create")));
        // A user message item, then a request for a response, in that order.
        QCOMPARE(h.server.receivedTypes(), (QStringList{QStringLiteral("conversation.item.create"), QStringLiteral("response.create")}));
        const QJsonObject item = h.server.received().first()[QStringLiteral("item")].toObject();
        QCOMPARE(item[QStringLiteral("role")].toString(), QStringLiteral("user"));
        QCOMPARE(item[QStringLiteral("content")].toArray().first()[QStringLiteral("text")].toString(),
                 QStringLiteral("make a layer called Sky"));
        checkProtocol(h);
    }

    // The connection is aborted, then the call is handled directly.
    void toolCallAfterServerWentAway()
    {
        Harness h;
        QVERIFY(h.start(false));
        // The output cannot be sent: reported, and nothing else breaks.
        h.service->m_connection.abort();
        handle(*h.service, FakeRealtimeServer::functionCallArgumentsDone(QStringLiteral("c"), QStringLiteral("computer_use"),
                                                                         {{QStringLiteral("action"), QStringLiteral("ps_undo")}}));
        QTRY_VERIFY(h.errors.contains(RealtimeVoiceTexts::notConnected));
        // The bridge still ran the call; only sending its output failed.
        QCOMPARE(h.bridge.commands.size(), 1);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRealtimeVoiceService)
#include "tst_realtimevoiceservice.moc"
