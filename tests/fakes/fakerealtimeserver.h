#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWebSocket;
class QWebSocketServer;

// A stand-in for the OpenAI Realtime endpoint on loopback (port 0) that speaks
// the published event protocol.
//
// - Handshake: path "/v1/realtime", the single query item model=<model>,
//   "Authorization: Bearer <key>", the safety identifier header and no
//   "OpenAI-Beta" header. A wrong handshake is recorded in handshakeErrors()
//   and the connection is closed with 1008.
// - Client events are recorded in arrival order. validateReceived() checks
//   them strictly (no undeclared members) against the published schemas in
//   tests/data/openai, one validator run per event type.
// - Server events are sent by hand (send()) or by a script (addStep(),
//   loadScript()); each is checked leniently against its published schema
//   (validateSent()), so scripts cannot drift from the real protocol.
//   sendUnchecked() / sendText() / sendBinary() are for deliberate deviations
//   (old event names, broken frames).
//
// Script file (JSON): {"model"?: name, "key"?: key, "steps": [step, ...]}, a
// step {"on": "connected" | client event type, "delayMs"?: n, "send": [event...]}.
// Steps fire in order, each once: step i waits for its trigger after step i-1
// has fired. An event may carry "delayMs" (removed before sending); events
// without "event_id" get one.
class FakeRealtimeServer : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString apiKey = QStringLiteral("test-key");
        QString model = QStringLiteral("gpt-realtime-2.1");
        // Send "session.created" as soon as a client connects.
        bool sendSessionCreated = true;
        // The address to listen on; 0 picks a free port.
        quint16 port = 0;
        // Keep "input_audio_buffer.append" events in received(); long runs
        // (benchmarks) only count them.
        bool keepAppends = true;
    };

    explicit FakeRealtimeServer(QObject *parent = nullptr);
    explicit FakeRealtimeServer(Options options, QObject *parent = nullptr);
    ~FakeRealtimeServer() override;

    bool listen();
    quint16 port() const;
    // What OPENAI_BASE_URL should be: "http://127.0.0.1:<port>".
    QUrl baseUrl() const;
    const Options &options() const { return m_options; }

    int connectionCount() const { return m_connections; }
    bool isClientConnected() const;
    QStringList handshakeErrors() const { return m_handshakeErrors; }
    // The last accepted handshake's request headers (lower-case names).
    QHash<QByteArray, QByteArray> lastHandshakeHeaders() const { return m_lastHeaders; }
    QUrl lastHandshakeUrl() const { return m_lastUrl; }
    // Close codes of finished client connections, in order.
    QList<int> closeCodes() const { return m_closeCodes; }

    QList<QJsonObject> received() const { return m_received; }
    // Every "input_audio_buffer.append" received, kept or not.
    qint64 appendCount() const { return m_appendCount; }
    QList<QJsonObject> receivedOfType(const QString &type) const;
    QStringList receivedTypes() const;
    // Frames that were not JSON objects with a string "type".
    QStringList malformedFrames() const { return m_malformed; }
    void clearReceived();

    bool waitForClient(int timeoutMs = 5000);
    bool waitForDisconnected(int timeoutMs = 5000);
    // Waits until at least `count` events of `type` have been received in all.
    bool waitForEvent(const QString &type, int count = 1, int timeoutMs = 5000);

    // Strict validation of every received event; returns the problems.
    QStringList validateReceived() const;
    // Lenient validation of every event sent through send() and the script.
    QStringList validateSent() const;
    static QStringList validateEvents(const QList<QJsonObject> &events, bool strict);
    // Every event sent through send() and the script.
    QList<QJsonObject> sent() const { return m_sent; }
    // Many events of any types at once, each against the protocol's union of
    // client (or server) events, with one validator run: index -> problems,
    // empty when all are valid. No value when the check could not run, with
    // the reason in *failure. For a test file that checks everything its
    // functions exchanged in the end.
    static std::optional<QMap<qsizetype, QString>> invalidEvents(const QList<QJsonObject> &events, bool client,
                                                                 bool strict, QString *failure = nullptr);

    void send(QJsonObject event);
    void sendUnchecked(const QJsonObject &event);
    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);
    void closeClient(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    // Closes the TCP connection without a WebSocket close frame.
    void abortClient();

    // Script.
    void addStep(const QString &trigger, const QList<QJsonObject> &events, int delayMs = 0);
    bool loadScript(const QJsonObject &script, QString *error);
    bool loadScriptFile(const QString &path, QString *error);
    bool scriptFinished() const { return m_nextStep >= m_steps.size(); }

    // Complete server events, as the published schemas describe them.
    static QJsonObject sessionCreated();
    static QJsonObject speechStarted();
    static QJsonObject speechStopped();
    static QJsonObject responseCreated();
    static QJsonObject responseDone();
    static QJsonObject audioDelta(const QByteArray &pcm16);
    static QJsonObject audioDone();
    static QJsonObject audioTranscriptDelta(const QString &delta);
    static QJsonObject audioTranscriptDone(const QString &transcript);
    static QJsonObject outputTextDelta(const QString &delta);
    static QJsonObject outputTextDone(const QString &text);
    static QJsonObject inputTranscriptionCompleted(const QString &transcript);
    static QJsonObject functionCallArgumentsDone(const QString &callId, const QString &name,
                                                 const QJsonObject &arguments);
    static QJsonObject functionCallArgumentsDoneRaw(const QString &callId, const QString &name,
                                                    const QString &arguments);
    static QJsonObject error(const QString &message);

    static const QString safetyIdentifier;

    // What a client's environment lookup should answer to reach this server:
    // OPENAI_API_KEY is the expected key, OPENAI_BASE_URL is baseUrl().
    std::function<std::optional<QString>(const QString &)> environment() const;

Q_SIGNALS:
    void clientConnected();
    void clientDisconnected();
    void eventReceived(const QJsonObject &event);

private:
    void onNewConnection();
    void onText(const QString &text);
    void runTrigger(const QString &trigger);
    void fireStep(int index);
    QStringList checkHandshake(QWebSocket *socket);

    struct Step {
        QString trigger;
        int delayMs = 0;
        QList<QJsonObject> events;
    };

    Options m_options;
    QWebSocketServer *m_server = nullptr;
    QPointer<QWebSocket> m_client;
    int m_connections = 0;
    QStringList m_handshakeErrors;
    QHash<QByteArray, QByteArray> m_lastHeaders;
    QUrl m_lastUrl;
    QList<int> m_closeCodes;
    QList<QJsonObject> m_received;
    QStringList m_malformed;
    QList<QJsonObject> m_sent;
    QList<Step> m_steps;
    int m_nextStep = 0;
    int m_eventCounter = 0;
    qint64 m_appendCount = 0;
};

// Runs a coroutine to its end inside the event loop, for at most timeoutMs;
// false when it did not finish in time.
bool runToEnd(QCoro::Task<> task, int timeoutMs = 10000);
