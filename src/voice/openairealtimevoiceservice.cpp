/*
 * Runs one Realtime voice session: connecting, configuring, recording, receiving server events and
 * tearing everything down. doStart reads the key and base URL, opens the socket, and waits in
 * connectAndWait for connectionSettled. That signal comes from resolveConnection, from stopNow, or
 * from the timeout. Once settled, doStart sends the session update, opens the capture gate and
 * starts the microphone. Incoming messages pass through handleMessage to one handler per event
 * type, and every outgoing payload passes through sendJSON. Failures are redacted before they are
 * shown, and stopNow is the single path back to idle.
 */
#include "openairealtimevoiceservice.h"

#include "computerusetoolschema.h"
#include "localenvironment.h"
#include "realtimeprotocol.h"
#include "voicelog.h"
#include "wakewordgrammar.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

// Sent as the OpenAI-Safety-Identifier header on every connection attempt (see connectAndWait).
const QString OpenAIRealtimeVoiceService::safetyIdentifier = QStringLiteral("ttknq-xmyln-zga-hgqk");

namespace {

// connectTimeout bounds both the socket handshake here and the wait for connectionSettled in
// connectAndWait.
RealtimeConnection::Options connectionOptions(const OpenAIRealtimeVoiceService::Options &options)
{
    RealtimeConnection::Options o;
    o.maxIncomingMessageBytes = options.maxIncomingMessageBytes;
    o.pingInterval = options.timing.pingInterval;
    o.handshakeTimeout = options.timing.connectTimeout;
    return o;
}

} // namespace

OpenAIRealtimeVoiceService::OpenAIRealtimeVoiceService(MacComputerUseService executor, QObject *parent)
    : OpenAIRealtimeVoiceService(std::move(executor), Options{}, nullptr, nullptr, parent)
{
}

// m_gate is declared before m_audio, so the pipeline receives a gate that is already constructed.
// The connection hands every server message to handleMessage.
OpenAIRealtimeVoiceService::OpenAIRealtimeVoiceService(MacComputerUseService executor, Options options,
                                                       std::unique_ptr<AudioCapture> capture,
                                                       std::unique_ptr<AudioPlayback> playback, QObject *parent)
    : RealtimeVoiceSession(parent)
    , m_executor(std::move(executor))
    , m_options(std::move(options))
    , m_audio(m_gate, std::move(capture), std::move(playback))
    , m_connection(connectionOptions(m_options), [this](QString text) { return handleMessage(std::move(text)); })
{
    m_transcriptTimer.setSingleShot(true);
    // An interval of zero flushes a transcript grown by deltas on the next turn of the event loop.
    m_transcriptTimer.setInterval(0);
    connect(&m_transcriptTimer, &QTimer::timeout, this, &OpenAIRealtimeVoiceService::flushTranscript);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(m_options.timing.idleTimeout);
    // Inactivity ends the whole session, not just the recording.
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { stopNow(); });
    connect(&m_connection, &RealtimeConnection::receiveFailed, this, &OpenAIRealtimeVoiceService::handleReceiveFailure);
    // A failed append is not reported here; sendHousekeeping drops its error.
    connect(&m_audio, &RealtimeAudioPipeline::captured, this,
            [this](const QByteArray &pcm) { sendHousekeeping(RealtimeProtocol::inputAudioAppend(pcm)); });
    // A microphone that goes away mid-session ends the session with a
    // message rather than leaving it listening to nothing.
    connect(&m_audio, &RealtimeAudioPipeline::microphoneFailed, this, [this](const QString &message) {
        writeLog(QStringLiteral("Microphone failed: ") + message);
        fail(message);
        stopNow();
    });
}

OpenAIRealtimeVoiceService::~OpenAIRealtimeVoiceService()
{
    // The capture thread must be quiet before the gate it reads goes.
    m_audio.stop();
}

// ---- Operations ----

QCoro::Task<> OpenAIRealtimeVoiceService::start(bool isVoice)
{
    return doStart(isVoice);
}

// Stops synchronously; the returned task is already finished.
QCoro::Task<> OpenAIRealtimeVoiceService::stop()
{
    stopNow();
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::setVoiceMode(bool enabled)
{
    return doSetVoiceMode(enabled);
}

// Looked up again at each call, so a changed key or base URL takes effect at the next start.
OpenAIRealtimeVoiceService::EnvironmentLookup OpenAIRealtimeVoiceService::environment() const
{
    if (m_options.environment)
        return m_options.environment;
    return [](const QString &key) { return LocalEnvironment::value(key); };
}

QCoro::Task<> OpenAIRealtimeVoiceService::doStart(bool isVoice)
{
    // Each co_await can outlive this object, so self is checked after every resume.
    QPointer<OpenAIRealtimeVoiceService> self(this);
    // A second start while one is connecting or running ends it: the toggle.
    if (m_gate.active || m_connectionPending) {
        stopNow();
        co_return;
    }
    updateState(RealtimeVoiceState::connecting);

    // The key must be present and non-blank after trimming, or the session fails as not
    // configured.
    const std::optional<QString> key = environment()(QString::fromLatin1(apiKeyName));
    if (!key || key->trimmed().isEmpty()) {
        fail(RealtimeVoiceTexts::notConfigured);
        co_return;
    }
    m_apiKey = key->trimmed();
    // The same check as the text assistant's: a key that cannot go out as a
    // header as it is never goes out at all.
    if (const auto problem = LocalEnvironment::secretProblem(QString::fromLatin1(apiKeyName), m_apiKey)) {
        fail(*problem);
        co_return;
    }
    m_isVoiceSession = isVoice;

    // Playback is prepared before any network traffic, so an output that cannot open costs no
    // connection.
    if (isVoice) {
        if (const auto error = m_audio.preparePlayback()) {
            fail(*error);
            stopNow();
            co_return;
        }
    }

    const std::optional<QString> connectError = co_await connectAndWait(m_apiKey);
    if (!self)
        co_return;
    if (connectError) {
        fail(*connectError);
        stopNow();
        co_return;
    }
    // stopNow during the wait settles the connection with no error; only a closed socket tells
    // that case apart from success.
    if (!m_connection.isOpen()) // stopped while connecting
        co_return;

    if (const auto error = sendJSON(realtimeSessionUpdateEvent(isVoice ? RealtimeSessionMode::voice
                                                                       : RealtimeSessionMode::text))) {
        fail(*error);
        stopNow();
        co_return;
    }
    // The gate opens only after the session update went out, so captured audio is not appended to
    // an unconfigured session.
    m_gate.active = true;
    if (isVoice) {
        if (const auto error = beginRecording()) {
            fail(*error);
            stopNow();
            co_return;
        }
    }
    scheduleIdleDisconnect();
}

QCoro::Task<std::optional<QString>> OpenAIRealtimeVoiceService::connectAndWait(QString apiKey)
{
    QPointer<OpenAIRealtimeVoiceService> self(this);
    const QString base = environment()(QString::fromLatin1(baseUrlName)).value_or(QString());
    const QUrl url = realtimeUrl(base.trimmed().isEmpty() ? QString::fromLatin1(defaultBaseUrl) : base,
                                 m_options.model);
    if (!url.isValid())
        co_return RealtimeVoiceTexts::invalidUrl;

    // The flag must be set before open(): resolveConnection and handleReceiveFailure consult it to
    // route handshake failures to this waiter.
    m_connectionPending = true;
    m_connectionError.reset();
    m_connection.open(url, {{"Authorization", "Bearer " + apiKey.toUtf8()},
                            {"OpenAI-Safety-Identifier", safetyIdentifier.toUtf8()}});
    // settled tests false when connectTimeout passes without the signal.
    const auto settled = co_await qCoro(this, &OpenAIRealtimeVoiceService::connectionSettled,
                                        m_options.timing.connectTimeout);
    if (!self)
        co_return std::nullopt;
    if (!settled && m_connectionPending) {
        m_connectionPending = false;
        co_return RealtimeVoiceTexts::connectTimedOut;
    }
    m_connectionPending = false;
    // Holds whatever resolveConnection stored, or nothing after a stop.
    co_return m_connectionError;
}

void OpenAIRealtimeVoiceService::stopNow()
{
    // What the answer said so far is told before the session goes.
    flushTranscript();
    cancelIdleDisconnect();
    // The gate closes before the microphone stops and the socket closes, so capture callbacks
    // still in flight send nothing.
    m_gate.active = false;
    m_gate.recording = false;
    if (m_audio.isMicrophoneActive())
        m_audio.stop();
    // Appends already queued for the main thread find the gate closed and
    // send nothing; server messages still queued are dropped.
    m_connection.close();
    if (m_connectionPending) {
        // The waiting start() gives up quietly: the stop was asked for.
        m_connectionPending = false;
        m_connectionError.reset();
        // Wakes connectAndWait with no error. doStart then finds the connection closed and returns
        // without reporting a failure.
        Q_EMIT connectionSettled();
    }
    m_transcriptBuffer.clear();
    m_transcriptCut = false;
    m_toolCallsThisResponse = 0;
    updateState(RealtimeVoiceState::idle);
}

QCoro::Task<> OpenAIRealtimeVoiceService::doSetVoiceMode(bool enabled)
{
    // On any error below, the session stays up in a failed state without a stop, and
    // m_isVoiceSession keeps the requested mode.
    m_isVoiceSession = enabled;
    if (enabled) {
        std::optional<QString> error = m_audio.preparePlayback();
        if (!error)
            error = m_audio.startMicrophone();
        if (!error) {
            // recording is raised before the session update, so captured audio flows even if that
            // send then fails.
            m_gate.recording = true;
            error = sendJSON(realtimeSessionUpdateEvent(RealtimeSessionMode::voice));
        }
        if (error) {
            fail(*error);
            co_return;
        }
        updateState(RealtimeVoiceState::recording);
    } else {
        // Capture stops feeding the socket before the microphone itself is stopped.
        m_gate.recording = false;
        if (m_audio.isMicrophoneActive())
            m_audio.stop();
        if (const auto error = sendJSON(realtimeSessionUpdateEvent(RealtimeSessionMode::text))) {
            fail(*error);
            co_return;
        }
        updateState(RealtimeVoiceState::idle);
    }
}

void OpenAIRealtimeVoiceService::finishLocalFeedbackAndScheduleIdleDisconnect()
{
    if (!m_gate.active)
        return;
    m_gate.speaking = false;
    m_didExecuteComputerUseForCurrentResponse = false;
    // With the default 350 ms, a speech start detected within 350 ms after feedback ends does not
    // reset the tool-call flag.
    m_suppressComputerUseUntil =
        QDateTime::currentDateTime().addMSecs(m_options.timing.feedbackSuppression.count());
    updateState(RealtimeVoiceState::recording);
    // Clears audio the server buffered while local feedback played, so that sound is not taken for
    // user speech.
    sendHousekeeping(RealtimeProtocol::clientEvent("input_audio_buffer.clear"));
    scheduleIdleDisconnect();
}

std::optional<QString> OpenAIRealtimeVoiceService::sendUserText(const QString &text)
{
    if (!m_gate.active)
        return RealtimeVoiceTexts::notConnected;
    // Any held transcript of the previous answer is delivered before the new request clears it.
    resetResponse();
    if (auto error = sendJSON(RealtimeProtocol::userTextMessage(text)))
        return error;
    if (auto error = sendJSON(RealtimeProtocol::clientEvent("response.create")))
        return error;
    scheduleIdleDisconnect();
    return std::nullopt;
}

void OpenAIRealtimeVoiceService::resetResponse()
{
    flushTranscript();
    m_transcriptBuffer.clear();
    m_transcriptCut = false;
    m_toolCallsThisResponse = 0;
}

std::optional<QString> OpenAIRealtimeVoiceService::beginRecording()
{
    m_transcriptBuffer.clear();
    m_transcriptCut = false;
    m_didExecuteComputerUseForCurrentResponse = false;
    // Queued answer audio is dropped and the server buffer cleared before the microphone opens, so
    // the new turn starts from silence.
    m_audio.discardQueuedPlayback();
    if (auto error = sendJSON(RealtimeProtocol::clientEvent("input_audio_buffer.clear")))
        return error;
    if (auto error = m_audio.startMicrophone())
        return error;
    // recording becomes true only once the microphone has actually started.
    m_gate.recording = true;
    updateState(RealtimeVoiceState::recording);
    return std::nullopt;
}

// ---- Receiving ----

void OpenAIRealtimeVoiceService::handleReceiveFailure(const QString &error)
{
    const QString message = redacted(sentenceForReceiveFailure(error));
    // During a handshake, the failure goes to the waiting start(), which reports it and stops.
    if (m_connectionPending) {
        resolveConnection(message);
        return;
    }
    // A connection that is gone will carry nothing more: the session ends
    // here, so that whoever waits on it sees it end and a new start begins
    // afresh instead of stopping a dead session.
    if (m_gate.active) {
        writeLog(QStringLiteral("Realtime connection lost: ") + message);
        fail(message);
        stopNow();
    }
}

QString OpenAIRealtimeVoiceService::sentenceForReceiveFailure(const QString &error)
{
    // Qt words a refused handshake as its own internals ("...processHandshake:
    // Unhandled http status code: 401 (Unauthorized)."); the status is what
    // the user can act on.
    static const QRegularExpression status(QStringLiteral("status code: (\\d{3})\\b"));
    // Example: "Unhandled http status code: 401 (Unauthorized)." gives keyRefused, "status code:
    // 403" gives handshakeRefused(403), and text without a status is only clipped.
    const QRegularExpressionMatch match = status.match(error);
    if (!match.hasMatch())
        return RealtimeVoiceTexts::clipped(error);
    const int code = match.captured(1).toInt();
    return code == 401 ? RealtimeVoiceTexts::keyRefused : RealtimeVoiceTexts::handshakeRefused(code);
}

void OpenAIRealtimeVoiceService::resolveConnection(std::optional<QString> error)
{
    // A result arriving when nobody waits, such as after a timeout, is dropped and cannot
    // overwrite a later attempt's outcome.
    if (!m_connectionPending)
        return;
    m_connectionPending = false;
    m_connectionError = std::move(error);
    Q_EMIT connectionSettled();
}

QCoro::Task<> OpenAIRealtimeVoiceService::handleMessage(QString text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject event = document.object();
    const QJsonValue type = event.value(QStringLiteral("type"));
    // Non-JSON, non-object and untyped messages are ignored without a log line.
    if (!document.isObject() || !type.isString())
        co_return;
    qCDebug(lcVoice).noquote() << "Received Realtime WebSocket event:"
                                << RealtimeVoiceTexts::clipped(type.toString(), 100);
    // Unknown types give a null handler, which is only logged, though it still flushes a held
    // transcript.
    const EventHandler handler = eventHandlers().value(type.toString());
    if (handler != &OpenAIRealtimeVoiceService::onTranscriptDelta)
        flushTranscript();
    if (handler)
        co_await (this->*handler)(event);
}

// ---- Sending, state, failures ----

std::optional<QString> OpenAIRealtimeVoiceService::sendJSON(const QJsonObject &payload)
{
    // Transport errors may echo request data, so they are redacted like every other shown text.
    if (auto error = m_connection.send(payload))
        return redacted(*error);
    return std::nullopt;
}

void OpenAIRealtimeVoiceService::sendHousekeeping(const QJsonObject &payload)
{
    (void)sendJSON(payload);
}

void OpenAIRealtimeVoiceService::updateState(RealtimeVoiceState state)
{
    // The signal fires on every call, even when the state does not change.
    m_currentState = state;
    Q_EMIT stateChanged(state);
}

void OpenAIRealtimeVoiceService::fail(const QString &message)
{
    // Emits the error before the failed state. m_currentState keeps its previous value; only the
    // signal carries failed.
    const QString text = RealtimeVoiceTexts::clipped(redacted(message));
    Q_EMIT errorOccurred(text);
    Q_EMIT stateChanged(RealtimeVoiceState::failed);
}

void OpenAIRealtimeVoiceService::scheduleIdleDisconnect()
{
    // Restarting the timer pushes the deadline a full idleTimeout past the latest activity.
    m_idleTimer.start(m_options.timing.idleTimeout);
}

void OpenAIRealtimeVoiceService::cancelIdleDisconnect()
{
    m_idleTimer.stop();
}

QString OpenAIRealtimeVoiceService::redacted(const QString &text) const
{
    // Keys shorter than four characters are left in place; otherwise every occurrence is replaced.
    if (m_apiKey.size() < 4 || !text.contains(m_apiKey))
        return text;
    QString out = text;
    return out.replace(m_apiKey, QStringLiteral("[redacted]"));
}

void OpenAIRealtimeVoiceService::writeLog(const QString &message)
{
    // A line, not a dump: whatever a server sends is quoted at most this long.
    qCInfo(lcVoice).noquote() << RealtimeVoiceTexts::clipped(redacted(message), 4000);
}

// ---- Pure helpers ----

QUrl OpenAIRealtimeVoiceService::realtimeUrl(const QString &baseUrl, const QString &model)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base, QUrl::StrictMode);
    // Strict parsing together with a required host rejects bare paths and malformed input.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else
        return {};
    QString path = url.path();
    if (!path.endsWith(QLatin1String("/v1")))
        path += QStringLiteral("/v1");
    url.setPath(path + QStringLiteral("/realtime"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), model);
    // Any query in the base URL is replaced by the model parameter alone.
    url.setQuery(query);
    url.setFragment(QString());
    return url.isValid() ? url : QUrl();
}

QString OpenAIRealtimeVoiceService::normalizedTranscript(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    // Punctuation is dropped before splitting: "That's it!" becomes "thats it".
    for (const QChar c : text.toLower()) {
        if (c.isLetterOrNumber() || c.isSpace())
            kept += c;
    }
    // Split at the blank only, as written; other white space stays inside
    // the words.
    return kept.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

bool OpenAIRealtimeVoiceService::isStopPhrase(const QString &text)
{
    static const QStringList phrases{
        QStringLiteral("stop"),         QStringLiteral("done"),        QStringLiteral("all done"),
        QStringLiteral("thats it"),     QStringLiteral("that is it"),  QStringLiteral("cancel"),
        QStringLiteral("nevermind"),    QStringLiteral("never mind"),  QStringLiteral("end"),
        QStringLiteral("end session"),  QStringLiteral("stop listening"), QStringLiteral("close connection")};
    const QString normalized = normalizedTranscript(text);
    // Either the whole normalised text is a phrase, or "stop" or "cancel" appears as a word
    // anywhere: "please stop now" counts.
    if (phrases.contains(normalized))
        return true;
    const QStringList words = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.contains(QLatin1String("stop")) || words.contains(QLatin1String("cancel"));
}

bool OpenAIRealtimeVoiceService::containsWakePhrase(const QString &text)
{
    // The listener's list: whatever it wakes on, a transcription that holds
    // it brings the window up too.
    const QString normalized = normalizedTranscript(text);
    for (const QString &phrase : WakeWordGrammar::wakePhrases()) {
        // A plain substring test on the normalised text, so a phrase also matches inside longer
        // words.
        if (normalized.contains(phrase))
            return true;
    }
    return false;
}
