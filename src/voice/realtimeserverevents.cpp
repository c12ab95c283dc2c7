// The realtime session's handlers of the server's events, one per type, and
// the table that picks them.
#include "openairealtimevoiceservice.h"

#include "realtimeprotocol.h"
#include "realtimetoolcall.h"

#include <QJsonValue>

#include <qcoro/qcorotimer.h>

#include <variant>

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::optional<QString> stringMember(const QJsonObject &event, const QString &key)
{
    const QJsonValue v = event.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

} // namespace

const QHash<QString, OpenAIRealtimeVoiceService::EventHandler> &OpenAIRealtimeVoiceService::eventHandlers()
{
    using S = OpenAIRealtimeVoiceService;
    // Older spellings of the text events ("response.text.*") still come from
    // some servers; they mean the same.
    static const QHash<QString, EventHandler> table{
        {QStringLiteral("session.created"), &S::onSessionCreated},
        {QStringLiteral("input_audio_buffer.speech_started"), &S::onSpeechStarted},
        {QStringLiteral("response.created"), &S::onResponseCreated},
        {QStringLiteral("response.output_audio.delta"), &S::onAudioDelta},
        {QStringLiteral("response.output_audio_transcript.delta"), &S::onTranscriptDelta},
        {QStringLiteral("response.output_text.delta"), &S::onTranscriptDelta},
        {QStringLiteral("response.text.delta"), &S::onTranscriptDelta},
        {QStringLiteral("response.output_audio_transcript.done"), &S::onAudioTranscriptDone},
        {QStringLiteral("response.output_text.done"), &S::onTextDone},
        {QStringLiteral("response.text.done"), &S::onTextDone},
        {QStringLiteral("conversation.item.input_audio_transcription.completed"), &S::onUserTranscription},
        {QStringLiteral("response.function_call_arguments.done"), &S::onFunctionCallArgumentsDone},
        {QStringLiteral("response.done"), &S::onResponseDone},
        {QStringLiteral("error"), &S::onError},
    };
    return table;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onSessionCreated(QJsonObject)
{
    resolveConnection(std::nullopt);
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onSpeechStarted(QJsonObject)
{
    cancelIdleDisconnect();
    // The microphone hearing the tail of our own feedback is no new turn.
    if (m_suppressComputerUseUntil && QDateTime::currentDateTime() < *m_suppressComputerUseUntil)
        co_return;
    m_didExecuteComputerUseForCurrentResponse = false;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onResponseCreated(QJsonObject)
{
    m_didExecuteComputerUseForCurrentResponse = false;
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onAudioDelta(QJsonObject event)
{
    if (!m_isVoiceSession)
        co_return;
    const std::optional<QString> delta = stringMember(event, QStringLiteral("delta"));
    if (!delta)
        co_return;
    const auto decoded = QByteArray::fromBase64Encoding(delta->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        co_return;
    m_gate.speaking = true;
    m_audio.play(decoded.decoded);
    updateState(RealtimeVoiceState::speaking);
}

QCoro::Task<> OpenAIRealtimeVoiceService::onTranscriptDelta(QJsonObject event)
{
    if (const std::optional<QString> delta = stringMember(event, QStringLiteral("delta"))) {
        m_transcriptBuffer += *delta;
        Q_EMIT assistantTranscript(m_transcriptBuffer);
    }
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onAudioTranscriptDone(QJsonObject event)
{
    if (const std::optional<QString> transcript = stringMember(event, QStringLiteral("transcript")))
        finishTranscript(*transcript);
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onTextDone(QJsonObject event)
{
    if (const std::optional<QString> text = stringMember(event, QStringLiteral("text")))
        finishTranscript(*text);
    co_return;
}

void OpenAIRealtimeVoiceService::finishTranscript(const QString &text)
{
    m_transcriptBuffer = text;
    Q_EMIT assistantTranscript(m_transcriptBuffer);
    writeLog(QStringLiteral("Assistant response transcript: ") + quoted(m_transcriptBuffer));
}

QCoro::Task<> OpenAIRealtimeVoiceService::onUserTranscription(QJsonObject event)
{
    const std::optional<QString> said = stringMember(event, QStringLiteral("transcript"));
    if (!said)
        co_return;
    writeLog(QStringLiteral("User input transcription: ") + quoted(*said));
    if (containsWakePhrase(*said))
        Q_EMIT wakePhraseDetected();
    if (isStopPhrase(*said)) {
        sendHousekeeping(RealtimeProtocol::clientEvent("input_audio_buffer.clear"));
        stopNow();
        co_return;
    }
    scheduleIdleDisconnect();
    m_transcriptBuffer.clear();
}

QCoro::Task<> OpenAIRealtimeVoiceService::onFunctionCallArgumentsDone(QJsonObject event)
{
    QPointer<OpenAIRealtimeVoiceService> self(this);
    cancelIdleDisconnect();
    RealtimeToolCall::Reading reading = RealtimeToolCall::read(event);
    if (std::holds_alternative<RealtimeToolCall::NotOurs>(reading))
        co_return;
    if (const auto *unreadable = std::get_if<RealtimeToolCall::Unreadable>(&reading)) {
        writeLog(unreadable->message);
        fail(unreadable->message);
        co_return;
    }
    const RealtimeToolCall call = std::get<RealtimeToolCall>(std::move(reading));
    writeLog(QStringLiteral("Tool call 'computer_use': action = ") + call.arguments.action
             + QStringLiteral(", args = ") + call.argumentText);
    m_didExecuteComputerUseForCurrentResponse = true;
    Q_EMIT computerUseStarted(call.arguments.action, call.arguments.scriptCode.value_or(QString()));

    const ComputerUseResult result = co_await RealtimeToolCall::run(call, computerUseOverride(), m_executor);
    if (!self)
        co_return;
    writeLog(QStringLiteral("Tool execution result: summary = ") + quoted(result.summary)
             + QStringLiteral(", artifact body length = ")
             + QString::number(result.artifact ? result.artifact->body.size() : 0));

    std::optional<QString> error = sendJSON(RealtimeToolCall::outputEvent(call.callId, result.summary));
    if (!error) {
        sendHousekeeping(RealtimeProtocol::clientEvent("input_audio_buffer.clear"));
        error = sendJSON(RealtimeProtocol::clientEvent("response.create"));
    }
    // Told once the server has its answer, so that a receiver who reacts at
    // once (local feedback that reopens the microphone) comes after it.
    Q_EMIT computerUseResult(result);
    if (error && self)
        fail(*error);
    // The following response.done schedules the idle disconnect again.
}

QCoro::Task<> OpenAIRealtimeVoiceService::onResponseDone(QJsonObject)
{
    if (m_isVoiceSession) {
        holdSpeakingAfterResponse();
        updateState(RealtimeVoiceState::recording);
    } else {
        updateState(RealtimeVoiceState::idle);
    }
    if (!m_didExecuteComputerUseForCurrentResponse)
        Q_EMIT responseDone();
    scheduleIdleDisconnect();
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::holdSpeakingAfterResponse()
{
    QPointer<OpenAIRealtimeVoiceService> self(this);
    sendHousekeeping(RealtimeProtocol::clientEvent("input_audio_buffer.clear"));
    co_await QCoro::sleepFor(m_options.timing.speakingHold);
    if (self)
        m_gate.speaking = false;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onError(QJsonObject event)
{
    const QJsonValue error = event.value(QStringLiteral("error"));
    const std::optional<QString> text =
        error.isObject() ? stringMember(error.toObject(), QStringLiteral("message")) : std::nullopt;
    const QString message = text.value_or(RealtimeVoiceTexts::genericApiError);
    writeLog(QStringLiteral("Received Realtime API error: ") + message);
    // Races between the server's own turn detection and our
    // response.create; harmless.
    if (message.contains(QLatin1String("no active response found"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("already has an active response"), Qt::CaseInsensitive))
        co_return;
    fail(message);
    stopNow();
}
