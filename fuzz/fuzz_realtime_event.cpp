// What the voice session does with one server event: a real session (voice
// mode, silent audio seams, a bridge that answers every edit at once)
// connected to a Realtime server on loopback that sends the fuzzer's frame,
// then a closing text event. The input is done when the session has shown
// that closing text, or has ended because of the frame.
#include "audiodevices.h"
#include "fuzzsupport.h"
#include "maccomputeruseservice.h"
#include "openairealtimevoiceservice.h"
#include "photoshopbridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The key the session reads from its environment; after each input, every error message the
// session reported is checked for it.
const QString apiKey = QStringLiteral("sk-fuzz-0123456789abcdef");

// A microphone that never hears anything.
class SilentCapture : public AudioCapture
{
public:
    // Announces 48 kHz mono float samples, but no buffer ever arrives, because start only keeps
    // the handler and nothing here calls it.
    QAudioFormat inputFormat(QString *) override
    {
        QAudioFormat f;
        f.setSampleRate(48000);
        f.setChannelCount(1);
        f.setSampleFormat(QAudioFormat::Float);
        return f;
    }
    // Keeping the handler is what makes isRunning report true; stop clears it and so ends the
    // running state.
    bool start(BufferHandler handler, QString *) override
    {
        m_handler = std::move(handler);
        return true;
    }
    void stop() override { m_handler = nullptr; }
    bool isRunning() const override { return bool(m_handler); }
    bool isLive() const override { return true; }

private:
    BufferHandler m_handler;
};

// A loudspeaker that drops what it is given.
class SilentPlayback : public AudioPlayback
{
public:
    // Hands back the format the session asks for unchanged, and play drops every buffer, so output
    // never reaches a device.
    QAudioFormat outputFormat(const QAudioFormat &wanted, QString *) override { return wanted; }
    // The assignment sets the flag and returns true in one step.
    bool start(const QAudioFormat &, QString *) override { return m_running = true; }
    bool isRunning() const override { return m_running; }
    void play(const QByteArray &) override {}
    void discardQueued() override {}
    void stop() override { m_running = false; }

private:
    bool m_running = false;
};

// Every edit succeeds at once.
class AnsweringBridge : public PhotoshopBridge
{
public:
    // Every command resolves at once with a success message and no second value, so a tool call
    // made by a frame never waits on Photoshop.
    QCoro::Task<ComputerUseResult> execute(PhotoshopCommand) override
    {
        co_return ComputerUseResult{QStringLiteral("Photoshop: done"), std::nullopt};
    }
    QCoro::Task<bool> ping(bool) override { co_return true; }
    QCoro::Task<std::optional<QString>> sendPluginCommand(PhotoshopPluginCommand) override
    {
        co_return QStringLiteral(R"({"status":"success"})");
    }
    QCoro::Task<std::optional<QString>> contextSafeguardMessage(PhotoshopCommand) override { co_return std::nullopt; }
    void activatePhotoshop() override {}
};

// Made once in LLVMFuzzerInitialize and kept for the whole run; the newConnection handler reads
// it.
QWebSocketServer *server = nullptr;
// Replaced by each new connection the session opens; the fuzzer's frames are always sent on the
// current one.
QWebSocket *serverSide = nullptr; // the session's connection, as the server sees it
AnsweringBridge *bridge = nullptr;
OpenAIRealtimeVoiceService *session = nullptr;
// Set by the assistantTranscript signal and compared with each input's closing marker.
QString lastTranscript;
// Filled by errorOccurred and cleared at the start of each input, so it holds only that input's
// messages.
QStringList errors;

void makeServer()
{
    // Port 0 lets the system choose a free loopback port; makeSession reads it back through
    // serverPort.
    server = new QWebSocketServer(QStringLiteral("fuzz-realtime"), QWebSocketServer::NonSecureMode);
    if (!server->listen(QHostAddress::LocalHost, 0))
        fuzz::hang("the Realtime server could not listen");
    // A reconnecting session gets a fresh socket: the previous one is deleted later, and each new
    // one is greeted with session.created.
    QObject::connect(server, &QWebSocketServer::newConnection, server, [] {
        while (QWebSocket *socket = server->nextPendingConnection()) {
            if (serverSide)
                serverSide->deleteLater();
            serverSide = socket;
            socket->sendTextMessage(QStringLiteral(R"({"type":"session.created","event_id":"e0","session":{}})"));
        }
    });
}

void makeSession()
{
    bridge = new AnsweringBridge;
    OpenAIRealtimeVoiceService::Options options;
    // Tiny hold and suppression times keep each input short; the connect timeout stays well inside
    // ensureSession's 20 s wait.
    options.timing.connectTimeout = 10s;
    options.timing.speakingHold = 1ms;
    options.timing.feedbackSuppression = 1ms;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort());
    // Answers only the key and base-URL names, pointing the service at the loopback server; any
    // other name is reported as unset.
    options.environment = [base](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String(OpenAIRealtimeVoiceService::apiKeyName))
            return apiKey;
        if (name == QLatin1String(OpenAIRealtimeVoiceService::baseUrlName))
            return base;
        return std::nullopt;
    };
    session = new OpenAIRealtimeVoiceService(MacComputerUseService(bridge), options,
                                             std::make_unique<SilentCapture>(), std::make_unique<SilentPlayback>());
    // The session is the context object, so these lambdas are disconnected if it is destroyed.
    QObject::connect(session, &RealtimeVoiceSession::assistantTranscript, session,
                     [](const QString &text) { lastTranscript = text; });
    QObject::connect(session, &RealtimeVoiceSession::errorOccurred, session,
                     [](const QString &message) { errors << message; });
}

// Sets *done once start finishes, so runUntil has a condition to poll.
QCoro::Task<> startSession(bool *done)
{
    co_await session->start(true);
    *done = true;
}

QCoro::Task<> stopSession(bool *done)
{
    co_await session->stop();
    *done = true;
}

// A running session, started again when a frame ended the last one.
void ensureSession()
{
    // Active and still connected to the server: the session can take the next frame as it is.
    if (session->isActive() && serverSide && serverSide->state() == QAbstractSocket::ConnectedState)
        return;
    // Active with a closed or missing connection: it is stopped first, then started again below.
    if (session->isActive()) {
        bool stopped = false;
        QCoro::Task<> task = stopSession(&stopped);
        if (!fuzz::runUntil([&] { return stopped; }, 10000))
            fuzz::hang("the session did not stop");
    }
    bool done = false;
    QCoro::Task<> task = startSession(&done);
    // Fails on time-out or when start finished without an active session; the errors joined with
    // '|' go into the hang message.
    if (!fuzz::runUntil([&] { return done; }, 20000) || !session->isActive())
        fuzz::hang(qPrintable(QStringLiteral("the session did not start: ") + errors.join(u'|')));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::ensureApplication(argc, argv);
    makeServer();
    makeSession();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Gives each input its own marker, so a transcript left over from an earlier input cannot end
    // this wait; the third input waits for fuzz-closing-3.
    static quint64 counter = 0;
    // Cleared before ensureSession, so messages from a restart are checked for the key as well.
    errors.clear();
    ensureSession();

    const QString closing = QStringLiteral("fuzz-closing-%1").arg(++counter);
    // The fuzzer's bytes go out as one raw text frame, ahead of the closing event on the same
    // socket.
    serverSide->sendTextMessage(fuzz::text(data, size));
    serverSide->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("response.output_text.done")},
        {QStringLiteral("event_id"), closing},
        {QStringLiteral("text"), closing},
    }).toJson(QJsonDocument::Compact)));

    // The next input's ensureSession restarts the session when the frame ended it.
    if (!fuzz::runUntil([&] { return lastTranscript == closing || !session->isActive(); }, 30000))
        fuzz::hang("the session neither read the closing event nor ended");
    // The key never reaches the user.
    for (const QString &error : errors) {
        if (error.contains(apiKey))
            __builtin_trap();
    }
    return 0;
}
