#include "openairealtimevoiceservice.h"

#include "computerusetoolschema.h"
#include "diagnosticlog.h"
#include "localenvironment.h"
#include "pcmconverter.h"
#include "voicelog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

const QString OpenAIRealtimeVoiceService::safetyIdentifier = QStringLiteral("ttknq-xmyln-zga-hgqk");

namespace {

QJsonObject clientEvent(const char *type)
{
    return {{QStringLiteral("type"), QString::fromLatin1(type)}};
}

std::optional<QString> optionalString(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The tool call's arguments as the executor takes them. Members of the wrong
// type count as absent: the JSON string "50" is no value.
ComputerUseActionArguments toolArguments(const QJsonObject &o)
{
    ComputerUseActionArguments a;
    a.action = o.value(QStringLiteral("action")).toString();
    a.appName = optionalString(o, "app_name");
    a.url = optionalString(o, "url");
    a.targetName = optionalString(o, "target_name");
    a.text = optionalString(o, "text");
    a.key = optionalString(o, "key");
    a.query = optionalString(o, "query");
    a.prompt = optionalString(o, "prompt");
    a.aspectRatio = optionalString(o, "aspect_ratio");
    a.scriptCode = optionalString(o, "script_code");
    a.slider = optionalString(o, "slider");
    const QJsonValue value = o.value(QStringLiteral("value"));
    if (value.isDouble())
        a.value = value.toDouble();
    const QJsonValue relative = o.value(QStringLiteral("relative"));
    if (relative.isBool())
        a.relative = relative.toBool();
    return a;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QAudioFormat sessionFormat()
{
    QAudioFormat f;
    f.setSampleRate(OpenAIRealtimeVoiceService::sessionSampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

} // namespace

OpenAIRealtimeVoiceService::OpenAIRealtimeVoiceService(MacComputerUseService executor, QObject *parent)
    : OpenAIRealtimeVoiceService(std::move(executor), Options{}, nullptr, nullptr, parent)
{
}

OpenAIRealtimeVoiceService::OpenAIRealtimeVoiceService(MacComputerUseService executor, Options options,
                                                       std::unique_ptr<AudioCapture> capture,
                                                       std::unique_ptr<AudioPlayback> playback, QObject *parent)
    : RealtimeVoiceSession(parent)
    , m_executor(std::move(executor))
    , m_options(std::move(options))
    , m_capture(capture ? std::move(capture) : std::make_unique<QtAudioCapture>())
    , m_playback(playback ? std::move(playback) : std::make_unique<QtAudioPlayback>())
{
    m_pingTimer.setInterval(m_options.timing.pingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, [this] {
        if (!m_socket)
            return;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            writeLog(QStringLiteral("WebSocket ping failed: ") + RealtimeVoiceTexts::notConnected);
        else
            m_socket->ping();
    });
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(m_options.timing.idleTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { stopNow(); });
    // A microphone that goes away mid-session ends the session with a
    // message rather than leaving it listening to nothing.
    connect(m_capture.get(), &AudioCapture::failed, this, [this](const QString &message) {
        if (!m_isMicrophoneActive)
            return;
        writeLog(QStringLiteral("Microphone failed: ") + message);
        fail(message);
        stopNow();
    });
}

OpenAIRealtimeVoiceService::~OpenAIRealtimeVoiceService()
{
    // The capture thread must be quiet before the members it reads go.
    m_capture->stop();
    m_playback->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QString OpenAIRealtimeVoiceService::logFilePath() const
{
    return m_options.logFilePath.isEmpty() ? diagnosticLogPath() : m_options.logFilePath;
}

// ---- Operations ----

QCoro::Task<> OpenAIRealtimeVoiceService::start(bool isVoice)
{
    return doStart(isVoice);
}

QCoro::Task<> OpenAIRealtimeVoiceService::stop()
{
    stopNow();
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::setVoiceMode(bool enabled)
{
    return doSetVoiceMode(enabled);
}

QCoro::Task<> OpenAIRealtimeVoiceService::doStart(bool isVoice)
{
    QPointer<OpenAIRealtimeVoiceService> self(this);
    // A second start while one is connecting or running ends it: the toggle.
    if (m_isActive || m_connectionPending) {
        stopNow();
        co_return;
    }
    updateState(RealtimeVoiceState::connecting);

    const EnvironmentLookup lookup = m_options.environment
        ? m_options.environment
        : EnvironmentLookup([](const QString &key) { return LocalEnvironment::value(key); });
    const std::optional<QString> key = lookup(QString::fromLatin1(apiKeyName));
    if (!key || key->trimmed().isEmpty()) {
        fail(RealtimeVoiceTexts::notConfigured);
        co_return;
    }
    m_apiKey = key->trimmed();
    m_isVoiceSession = isVoice;

    if (isVoice) {
        if (const auto error = preparePlayback()) {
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
    if (!m_socket) // stopped while connecting
        co_return;

    if (const auto error = sendJSON(realtimeSessionUpdateEvent(isVoice ? RealtimeSessionMode::voice
                                                                       : RealtimeSessionMode::text))) {
        fail(*error);
        stopNow();
        co_return;
    }
    m_isActive = true;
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
    const QString base = (m_options.environment ? m_options.environment
                                                : EnvironmentLookup([](const QString &k) {
                                                      return LocalEnvironment::value(k);
                                                  }))(QString::fromLatin1(baseUrlName))
                             .value_or(QString());
    const QUrl url = realtimeUrl(base.trimmed().isEmpty() ? QString::fromLatin1(defaultBaseUrl) : base,
                                 m_options.model);
    if (!url.isValid())
        co_return RealtimeVoiceTexts::invalidUrl;

    m_connectionPending = true;
    m_connectionError.reset();
    openSocket(url, apiKey);
    const auto settled = co_await qCoro(this, &OpenAIRealtimeVoiceService::connectionSettled,
                                        m_options.timing.connectTimeout);
    if (!self)
        co_return std::nullopt;
    if (!settled && m_connectionPending) {
        m_connectionPending = false;
        co_return RealtimeVoiceTexts::connectTimedOut;
    }
    m_connectionPending = false;
    co_return m_connectionError;
}

void OpenAIRealtimeVoiceService::openSocket(const QUrl &url, const QString &apiKey)
{
    ++m_generation;
    m_inbox.clear();
    m_draining = false;
    m_receiveFailed = false;
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(quint64(m_options.maxIncomingMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(m_options.maxIncomingMessageBytes));
    m_socket = socket;
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_socket)
            enqueue({text, std::nullopt});
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &data) {
        if (socket == m_socket)
            enqueue({QString::fromUtf8(data), std::nullopt});
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        if (socket == m_socket && !m_receiveFailed) {
            m_receiveFailed = true;
            enqueue({QString(), socket->errorString()});
        }
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket && !m_receiveFailed) {
            m_receiveFailed = true;
            QString why = socket->closeReason();
            if (why.isEmpty() && socket->error() != QAbstractSocket::UnknownSocketError)
                why = socket->errorString();
            if (why.isEmpty())
                why = QStringLiteral("The Realtime connection was closed (code %1).").arg(int(socket->closeCode()));
            enqueue({QString(), why});
        }
    });

    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_options.timing.connectTimeout.count()));
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("OpenAI-Safety-Identifier", safetyIdentifier.toUtf8());
    socket->open(request);

    m_pingTimer.start();
}

void OpenAIRealtimeVoiceService::stopNow()
{
    cancelIdleDisconnect();
    m_isActive = false;
    m_isRecording = false;
    if (m_isMicrophoneActive)
        teardownAudio();
    // Appends already queued for the main thread find the flags cleared and
    // send nothing.
    m_pingTimer.stop();
    if (QWebSocket *socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        else {
            socket->abort();
            socket->deleteLater();
        }
    }
    ++m_generation;
    m_inbox.clear();
    m_draining = false;
    if (m_connectionPending) {
        // The waiting start() gives up quietly: the stop was asked for.
        m_connectionPending = false;
        m_connectionError.reset();
        Q_EMIT connectionSettled();
    }
    m_transcriptBuffer.clear();
    updateState(RealtimeVoiceState::idle);
}

QCoro::Task<> OpenAIRealtimeVoiceService::doSetVoiceMode(bool enabled)
{
    m_isVoiceSession = enabled;
    if (enabled) {
        std::optional<QString> error = preparePlayback();
        if (!error)
            error = startMicrophone();
        if (!error) {
            m_isRecording = true;
            error = sendJSON(realtimeSessionUpdateEvent(RealtimeSessionMode::voice));
        }
        if (error) {
            fail(*error);
            co_return;
        }
        updateState(RealtimeVoiceState::recording);
    } else {
        m_isRecording = false;
        if (m_isMicrophoneActive)
            teardownAudio();
        if (const auto error = sendJSON(realtimeSessionUpdateEvent(RealtimeSessionMode::text))) {
            fail(*error);
            co_return;
        }
        updateState(RealtimeVoiceState::idle);
    }
}

void OpenAIRealtimeVoiceService::finishLocalFeedbackAndScheduleIdleDisconnect()
{
    if (!m_isActive)
        return;
    m_isSpeaking = false;
    m_didExecuteComputerUseForCurrentResponse = false;
    m_suppressComputerUseUntil =
        QDateTime::currentDateTime().addMSecs(m_options.timing.feedbackSuppression.count());
    updateState(RealtimeVoiceState::recording);
    sendHousekeeping(clientEvent("input_audio_buffer.clear"));
    scheduleIdleDisconnect();
}

// ---- Receiving ----

void OpenAIRealtimeVoiceService::enqueue(Inbound inbound)
{
    m_inbox.push_back(std::move(inbound));
    if (!m_draining)
        drainInbox(m_generation);
}

QCoro::Task<> OpenAIRealtimeVoiceService::drainInbox(quint64 generation)
{
    QPointer<OpenAIRealtimeVoiceService> self(this);
    m_draining = true;
    while (!m_inbox.empty()) {
        Inbound next = std::move(m_inbox.front());
        m_inbox.pop_front();
        if (next.receiveError) {
            handleReceiveFailure(*next.receiveError);
            break;
        }
        // One message completely (a tool call included) before the next.
        co_await handleMessage(next.text);
        if (!self || m_generation != generation)
            co_return; // a stop or a new connection took over
    }
    m_draining = false;
}

void OpenAIRealtimeVoiceService::handleReceiveFailure(const QString &error)
{
    m_inbox.clear();
    const QString message = redacted(error);
    if (m_connectionPending) {
        resolveConnection(message);
        return;
    }
    if (m_isActive)
        fail(message);
}

void OpenAIRealtimeVoiceService::resolveConnection(std::optional<QString> error)
{
    if (!m_connectionPending)
        return;
    m_connectionPending = false;
    m_connectionError = std::move(error);
    Q_EMIT connectionSettled();
}

QCoro::Task<> OpenAIRealtimeVoiceService::handleMessage(QString text)
{
    QPointer<OpenAIRealtimeVoiceService> self(this);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject event = doc.object();
    const QJsonValue typeValue = event.value(QStringLiteral("type"));
    if (!doc.isObject() || !typeValue.isString())
        co_return;
    const QString type = typeValue.toString();
    writeLog(QStringLiteral("Received Realtime WebSocket event: ") + type);

    if (type == QLatin1String("input_audio_buffer.speech_started")) {
        cancelIdleDisconnect();
        if (m_suppressComputerUseUntil && QDateTime::currentDateTime() < *m_suppressComputerUseUntil)
            co_return;
        m_didExecuteComputerUseForCurrentResponse = false;
    } else if (type == QLatin1String("response.output_audio.delta")) {
        if (!m_isVoiceSession)
            co_return;
        const QJsonValue delta = event.value(QStringLiteral("delta"));
        if (!delta.isString())
            co_return;
        const auto decoded = QByteArray::fromBase64Encoding(delta.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            co_return;
        m_isSpeaking = true;
        play(decoded.decoded);
        updateState(RealtimeVoiceState::speaking);
    } else if (type == QLatin1String("response.created")) {
        m_didExecuteComputerUseForCurrentResponse = false;
    } else if (type == QLatin1String("session.created")) {
        resolveConnection(std::nullopt);
    } else if (type == QLatin1String("response.done")) {
        if (m_isVoiceSession) {
            holdSpeakingAfterResponse();
            updateState(RealtimeVoiceState::recording);
        } else {
            updateState(RealtimeVoiceState::idle);
        }
        if (!m_didExecuteComputerUseForCurrentResponse)
            QMetaObject::invokeMethod(this, [this] { Q_EMIT responseDone(); }, Qt::QueuedConnection);
        scheduleIdleDisconnect();
    } else if (type == QLatin1String("response.output_audio_transcript.delta")
               || type == QLatin1String("response.text.delta")
               || type == QLatin1String("response.output_text.delta")) {
        const QJsonValue delta = event.value(QStringLiteral("delta"));
        if (!delta.isString())
            co_return;
        m_transcriptBuffer += delta.toString();
        deliverTranscript(m_transcriptBuffer);
    } else if (type == QLatin1String("response.output_audio_transcript.done")
               || type == QLatin1String("response.text.done")
               || type == QLatin1String("response.output_text.done")) {
        const QJsonValue done = event.value(type == QLatin1String("response.output_audio_transcript.done")
                                                ? QStringLiteral("transcript")
                                                : QStringLiteral("text"));
        if (!done.isString())
            co_return;
        m_transcriptBuffer = done.toString();
        deliverTranscript(m_transcriptBuffer);
        writeLog(QStringLiteral("Assistant response transcript: ") + quoted(m_transcriptBuffer));
    } else if (type == QLatin1String("conversation.item.input_audio_transcription.completed")) {
        const QJsonValue transcript = event.value(QStringLiteral("transcript"));
        if (!transcript.isString())
            co_return;
        const QString said = transcript.toString();
        writeLog(QStringLiteral("User input transcription: ") + quoted(said));
        if (containsWakePhrase(said))
            QMetaObject::invokeMethod(this, [this] { Q_EMIT wakePhraseDetected(); }, Qt::QueuedConnection);
        if (isStopPhrase(said)) {
            sendHousekeeping(clientEvent("input_audio_buffer.clear"));
            stopNow();
            co_return;
        }
        scheduleIdleDisconnect();
        m_transcriptBuffer.clear();
    } else if (type == QLatin1String("response.function_call_arguments.done")) {
        co_await handleToolCall(event);
    } else if (type == QLatin1String("error")) {
        const QJsonValue error = event.value(QStringLiteral("error"));
        const QJsonValue messageValue = error.toObject().value(QStringLiteral("message"));
        const QString message = error.isObject() && messageValue.isString() ? messageValue.toString()
                                                                            : RealtimeVoiceTexts::genericApiError;
        writeLog(QStringLiteral("Received Realtime API error: ") + message);
        // Races between the server's own turn detection and our
        // response.create; harmless.
        if (message.contains(QLatin1String("no active response found"), Qt::CaseInsensitive)
            || message.contains(QLatin1String("already has an active response"), Qt::CaseInsensitive))
            co_return;
        fail(message);
        stopNow();
    }
    // Every other type (speech_stopped, output_audio.done, output_item.done,
    // ...) is only logged.
}

QCoro::Task<> OpenAIRealtimeVoiceService::handleToolCall(QJsonObject event)
{
    QPointer<OpenAIRealtimeVoiceService> self(this);
    cancelIdleDisconnect();
    const QJsonValue name = event.value(QStringLiteral("name"));
    const QJsonValue callId = event.value(QStringLiteral("call_id"));
    if (!name.isString() || name.toString() != QLatin1String("computer_use") || !callId.isString())
        co_return;
    const QJsonValue argumentsValue = event.value(QStringLiteral("arguments"));
    const QString argumentText = argumentsValue.isString() ? argumentsValue.toString() : QStringLiteral("{}");
    const QJsonDocument argumentsDoc = QJsonDocument::fromJson(argumentText.toUtf8());
    const QJsonObject arguments = argumentsDoc.object();
    if (!argumentsDoc.isObject() || !arguments.value(QStringLiteral("action")).isString()) {
        const QString message = RealtimeVoiceTexts::argumentsParseFailed + argumentText;
        writeLog(message);
        fail(message);
        co_return;
    }
    const ComputerUseActionArguments actionArguments = toolArguments(arguments);
    const QString action = actionArguments.action;
    writeLog(QStringLiteral("Tool call 'computer_use': action = ") + action + QStringLiteral(", args = ")
             + argumentText);
    m_didExecuteComputerUseForCurrentResponse = true;
    Q_EMIT computerUseStarted(action, actionArguments.scriptCode.value_or(QString()));

    std::optional<ComputerUseResult> result;
    if (const ComputerUseOverride &override = computerUseOverride()) {
        result = co_await override(action, arguments);
        if (!self)
            co_return;
    }
    if (!result) {
        result = co_await m_executor.executeAction(actionArguments);
        if (!self)
            co_return;
    }
    writeLog(QStringLiteral("Tool execution result: summary = ") + quoted(result->summary)
             + QStringLiteral(", artifact body length = ")
             + QString::number(result->artifact ? result->artifact->body.size() : 0));
    QMetaObject::invokeMethod(this, [this, r = *result] { Q_EMIT computerUseResult(r); }, Qt::QueuedConnection);

    const QJsonObject output{{QStringLiteral("type"), QStringLiteral("conversation.item.create")},
                             {QStringLiteral("item"),
                              QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                                          {QStringLiteral("call_id"), callId.toString()},
                                          {QStringLiteral("output"), result->summary}}}};
    if (const auto error = sendJSON(output)) {
        fail(*error);
        co_return;
    }
    sendHousekeeping(clientEvent("input_audio_buffer.clear"));
    if (const auto error = sendJSON(clientEvent("response.create")))
        fail(*error);
    // The following response.done schedules the idle disconnect again.
}

QCoro::Task<> OpenAIRealtimeVoiceService::holdSpeakingAfterResponse()
{
    QPointer<OpenAIRealtimeVoiceService> self(this);
    sendHousekeeping(clientEvent("input_audio_buffer.clear"));
    co_await QCoro::sleepFor(m_options.timing.speakingHold);
    if (self)
        m_isSpeaking = false;
}

// ---- Sending, state, failures ----

std::optional<QString> OpenAIRealtimeVoiceService::sendJSON(const QJsonObject &payload)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return RealtimeVoiceTexts::notConnected;
    const QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const qint64 sent = m_socket->sendTextMessage(text);
    if (sent != text.toUtf8().size())
        return redacted(m_socket->errorString().isEmpty() ? RealtimeVoiceTexts::notConnected : m_socket->errorString());
    return std::nullopt;
}

void OpenAIRealtimeVoiceService::sendHousekeeping(const QJsonObject &payload)
{
    (void)sendJSON(payload);
}

void OpenAIRealtimeVoiceService::updateState(RealtimeVoiceState state)
{
    m_currentState = state;
    QMetaObject::invokeMethod(this, [this, state] { Q_EMIT stateChanged(state); }, Qt::QueuedConnection);
}

void OpenAIRealtimeVoiceService::fail(const QString &message)
{
    const QString text = redacted(message);
    QMetaObject::invokeMethod(this, [this, text] {
        Q_EMIT errorOccurred(text);
        Q_EMIT stateChanged(RealtimeVoiceState::failed);
    }, Qt::QueuedConnection);
}

void OpenAIRealtimeVoiceService::deliverTranscript(const QString &text)
{
    QMetaObject::invokeMethod(this, [this, text] { Q_EMIT assistantTranscript(text); }, Qt::QueuedConnection);
}

void OpenAIRealtimeVoiceService::scheduleIdleDisconnect()
{
    m_idleTimer.start(m_options.timing.idleTimeout);
}

void OpenAIRealtimeVoiceService::cancelIdleDisconnect()
{
    m_idleTimer.stop();
}

QString OpenAIRealtimeVoiceService::redacted(const QString &text) const
{
    if (m_apiKey.size() < 4 || !text.contains(m_apiKey))
        return text;
    QString out = text;
    return out.replace(m_apiKey, QStringLiteral("[redacted]"));
}

void OpenAIRealtimeVoiceService::writeLog(const QString &message)
{
    QFile f(logFilePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // The first line of a fresh data folder.
        QDir().mkpath(QFileInfo(f.fileName()).absolutePath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    f.write(formatLogLine(QDateTime::currentDateTime(), terminalSafeText(redacted(message), maxDiagnosticLineChars))
                .toUtf8());
}

// ---- Audio ----

std::optional<QString> OpenAIRealtimeVoiceService::preparePlayback()
{
    const QAudioFormat format = sessionFormat();
    m_outputFormat = format;
    QString error;
    if (!m_playback->start(format, &error))
        return error.isEmpty() ? QStringLiteral("The audio output could not be started.") : error;
    return std::nullopt;
}

std::optional<QString> OpenAIRealtimeVoiceService::startMicrophone()
{
    QString error;
    const QAudioFormat input = m_capture->inputFormat(&error);
    if (!error.isEmpty())
        return error;
    auto converter = std::make_shared<PcmConverter>(input, sessionSampleRate);
    if (!converter->isValid())
        return RealtimeVoiceTexts::audioConversionUnavailable;
    m_capture->stop();
    // Runs on the capture thread: the first check of the flags, the
    // conversion, and a queued hand-over to the main thread.
    auto handler = [this, converter](const QByteArray &buffer) {
        if (!mayCapture())
            return;
        QByteArray pcm = converter->convert(buffer);
        if (pcm.isEmpty())
            return;
        QMetaObject::invokeMethod(this, [this, pcm = std::move(pcm)] { sendCapturedAudio(pcm); },
                                  Qt::QueuedConnection);
    };
    if (!m_capture->start(handler, &error))
        return error.isEmpty() ? QStringLiteral("The microphone could not be started.") : error;
    m_isMicrophoneActive = true;
    return std::nullopt;
}

std::optional<QString> OpenAIRealtimeVoiceService::beginRecording()
{
    m_transcriptBuffer.clear();
    m_didExecuteComputerUseForCurrentResponse = false;
    m_playback->discardQueued();
    if (auto error = sendJSON(clientEvent("input_audio_buffer.clear")))
        return error;
    if (auto error = startMicrophone())
        return error;
    m_isRecording = true;
    updateState(RealtimeVoiceState::recording);
    return std::nullopt;
}

void OpenAIRealtimeVoiceService::teardownAudio()
{
    m_capture->stop();
    m_playback->stop();
    m_isMicrophoneActive = false;
}

void OpenAIRealtimeVoiceService::sendCapturedAudio(const QByteArray &pcm)
{
    // The second check: the flags may have changed since the capture thread
    // converted this buffer.
    if (!mayCapture())
        return;
    sendHousekeeping({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
                      {QStringLiteral("audio"), QString::fromLatin1(pcm.toBase64())}});
}

void OpenAIRealtimeVoiceService::play(const QByteArray &data)
{
    if (!m_outputFormat)
        return;
    const qint64 frames = data.size() / 2;
    if (frames == 0)
        return;
    if (!m_playback->isRunning()) {
        QString ignored;
        m_playback->start(*m_outputFormat, &ignored);
    }
    m_playback->play(data.left(qsizetype(frames * 2)));
}

// ---- Pure helpers ----

QUrl OpenAIRealtimeVoiceService::realtimeUrl(const QString &baseUrl, const QString &model)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base, QUrl::StrictMode);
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
    url.setQuery(query);
    url.setFragment(QString());
    return url.isValid() ? url : QUrl();
}

QString OpenAIRealtimeVoiceService::normalizedTranscript(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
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
    if (phrases.contains(normalized))
        return true;
    const QStringList words = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.contains(QLatin1String("stop")) || words.contains(QLatin1String("cancel"));
}

const QStringList &OpenAIRealtimeVoiceService::wakePhrases()
{
    // The wake name and the ways a transcriber tends to write it.
    static const QStringList phrases{QStringLiteral("hey kelvo"), QStringLiteral("hey kelso"),
                                     QStringLiteral("hey calvo"), QStringLiteral("hey kelvin"),
                                     QStringLiteral("hey kelbo"), QStringLiteral("hey kel vo")};
    return phrases;
}

bool OpenAIRealtimeVoiceService::containsWakePhrase(const QString &text)
{
    const QString normalized = normalizedTranscript(text);
    for (const QString &phrase : wakePhrases()) {
        if (normalized.contains(phrase))
            return true;
    }
    return false;
}
