// The realtime session's handlers of the server's events, one per type, and
// the table that picks them.
#include "openairealtimevoiceservice.h"

#include "realtimeprotocol.h"
#include "realtimetoolcall.h"

#include <QJsonValue>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <variant>

namespace {

// Wraps text in double quotes for the log; quotes inside it are left as they are.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Gives the value at key only when it is a JSON string: a missing key, null or number all give
// nullopt, while an empty string comes back as a value.
std::optional<QString> stringMember(const QJsonObject &event, const QString &key)
{
    const QJsonValue v = event.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

} // namespace

// Built once, on first use, and shared by every instance; an event type without an entry here has
// no handler in this table.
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

// Calls resolveConnection with no error as soon as the server announces the session; none of the
// event's fields are read.
QCoro::Task<> OpenAIRealtimeVoiceService::onSessionCreated(QJsonObject)
{
    resolveConnection(std::nullopt);
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onSpeechStarted(QJsonObject)
{
    // Cancelled before the suppression check, so speech heard inside that window still cancels the
    // idle disconnect.
    cancelIdleDisconnect();
    // The microphone hearing the tail of our own feedback is no new turn.
    if (m_suppressComputerUseUntil && QDateTime::currentDateTime() < *m_suppressComputerUseUntil)
        co_return;
    // A real new turn: the next response.done may emit responseDone again unless this turn runs a
    // tool.
    m_didExecuteComputerUseForCurrentResponse = false;
}

// Each response starts with a fresh tool-call count, so the limit in onFunctionCallArgumentsDone
// applies per response.
QCoro::Task<> OpenAIRealtimeVoiceService::onResponseCreated(QJsonObject)
{
    m_didExecuteComputerUseForCurrentResponse = false;
    m_toolCallsThisResponse = 0;
    co_return;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onAudioDelta(QJsonObject event)
{
    if (!m_isVoiceSession)
        co_return;
    const std::optional<QString> delta = stringMember(event, QStringLiteral("delta"));
    if (!delta)
        co_return;
    // Strict decoding: a delta with any invalid base64 is dropped whole rather than played in
    // part, and an empty result is dropped too, so the state changes only when there is sound.
    const auto decoded = QByteArray::fromBase64Encoding(delta->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        co_return;
    // Set before playback; holdSpeakingAfterResponse clears it once a response is done and the
    // hold time has passed.
    m_gate.speaking = true;
    m_audio.play(decoded.decoded);
    updateState(RealtimeVoiceState::speaking);
}

// A receiver that keeps the transcript (the model, queued) holds a copy per
// signal, and each copy makes the next append copy the whole buffer: told
// once per delta, a long answer in small deltas would cost memory with the
// square of its length. So deltas are told once per turn of the event loop,
// and before any other event, and the transcript stops growing at its cap.
QCoro::Task<> OpenAIRealtimeVoiceService::onTranscriptDelta(QJsonObject event)
{
    const std::optional<QString> delta = stringMember(event, QStringLiteral("delta"));
    if (!delta || delta->isEmpty() || m_transcriptCut)
        co_return;
    // Room can be negative: finishTranscript may store a clipped text whose suffix runs past the
    // cap, and std::max below then keeps take at zero.
    const qsizetype room = m_options.maxTranscriptChars - m_transcriptBuffer.size();
    if (delta->size() <= room) {
        m_transcriptBuffer += *delta;
    } else {
        // With a cap of 100 and a 98-character buffer, a 5-character delta gives room 2 and take
        // 2, or take 1 when its second unit is a high surrogate, so no pair is split; later deltas
        // are dropped until m_transcriptCut is reset.
        qsizetype take = std::max<qsizetype>(room, 0);
        if (take > 0 && delta->at(take - 1).isHighSurrogate())
            --take;
        m_transcriptBuffer += QStringView(*delta).left(take);
        m_transcriptBuffer += QStringLiteral(" …");
        m_transcriptCut = true;
        writeLog(QStringLiteral("The answer's transcript was cut at %1 characters.").arg(m_options.maxTranscriptChars));
    }
    // Only the first delta since the last flush starts the timer; later ones just grow the buffer,
    // and one emission carries them all.
    if (!m_transcriptPending) {
        m_transcriptPending = true;
        m_transcriptTimer.start();
    }
    co_return;
}

// Emits the buffer gathered since the last flush, once; stopping the timer keeps an early flush
// from being followed by a second one.
void OpenAIRealtimeVoiceService::flushTranscript()
{
    if (!m_transcriptPending)
        return;
    m_transcriptPending = false;
    m_transcriptTimer.stop();
    Q_EMIT assistantTranscript(redacted(m_transcriptBuffer));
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

// The server's final text replaces whatever the deltas built, cut by clipped when over the cap,
// and is both emitted and logged.
void OpenAIRealtimeVoiceService::finishTranscript(const QString &text)
{
    m_transcriptBuffer = text.size() > m_options.maxTranscriptChars
        ? RealtimeVoiceTexts::clipped(text, m_options.maxTranscriptChars)
        : text;
    Q_EMIT assistantTranscript(redacted(m_transcriptBuffer));
    writeLog(QStringLiteral("Assistant response transcript: ") + quoted(m_transcriptBuffer));
}

QCoro::Task<> OpenAIRealtimeVoiceService::onUserTranscription(QJsonObject event)
{
    const std::optional<QString> said = stringMember(event, QStringLiteral("transcript"));
    if (!said)
        co_return;
    writeLog(QStringLiteral("User input transcription: ") + quoted(*said));
    // The wake phrase is reported even when the same words also stop the session.
    if (containsWakePhrase(*said))
        Q_EMIT wakePhraseDetected();
    // A stop phrase clears the server's pending input audio and stops; the idle timer and the
    // transcript reset below are skipped.
    if (isStopPhrase(*said)) {
        sendHousekeeping(RealtimeProtocol::clientEvent("input_audio_buffer.clear"));
        stopNow();
        co_return;
    }
    scheduleIdleDisconnect();
    // A new user turn: the next answer's transcript starts empty and may grow to the full cap
    // again.
    m_transcriptBuffer.clear();
    m_transcriptCut = false;
}

QCoro::Task<> OpenAIRealtimeVoiceService::onFunctionCallArgumentsDone(QJsonObject event)
{
    // The tool run below is awaited; self tells whether the service still exists when it returns.
    QPointer<OpenAIRealtimeVoiceService> self(this);
    cancelIdleDisconnect();
    RealtimeToolCall::Reading reading = RealtimeToolCall::read(event);
    if (std::holds_alternative<RealtimeToolCall::NotOurs>(reading))
        co_return;
    // One response's calls past the limit are answered, never run: a model
    // (or a server) that asks for a thousand edits at once gets a sentence.
    if (++m_toolCallsThisResponse > ComputerUseLimits::maxActionsPerAnswer) {
        const QString callId = std::visit(
            [](const auto &r) -> QString {
                // OtherTool and RealtimeToolCall carry a call id; an Unreadable yields a null
                // string, and then no answer is sent.
                if constexpr (requires { r.callId; })
                    return r.callId;
                return QString();
            },
            reading);
        if (m_toolCallsThisResponse == ComputerUseLimits::maxActionsPerAnswer + 1)
            writeLog(QStringLiteral("Tool calls past %1 in one response are answered without running.")
                         .arg(ComputerUseLimits::maxActionsPerAnswer));
        if (!callId.isNull())
            answerWithoutRunning(callId, RealtimeVoiceTexts::tooManyToolCalls, false);
        co_return;
    }
    // Unknown tools are answered with a text naming the only tool, and here a new response is
    // requested, unlike for the over-limit answers.
    if (const auto *other = std::get_if<RealtimeToolCall::OtherTool>(&reading)) {
        const QString name = RealtimeVoiceTexts::clipped(other->name, 100);
        writeLog(QStringLiteral("Tool call of an unknown tool answered: ") + quoted(name));
        answerWithoutRunning(other->callId, RealtimeVoiceTexts::unknownTool(name), true);
        co_return;
    }
    // The Unreadable reading keeps no call id, so nothing is answered; the session fails with the
    // clipped message instead.
    if (const auto *unreadable = std::get_if<RealtimeToolCall::Unreadable>(&reading)) {
        writeLog(unreadable->message);
        fail(unreadable->message);
        co_return;
    }
    const RealtimeToolCall call = std::get<RealtimeToolCall>(std::move(reading));
    writeLog(QStringLiteral("Tool call 'computer_use': action = ") + RealtimeVoiceTexts::clipped(call.arguments.action)
             + QStringLiteral(", args = ") + RealtimeVoiceTexts::clipped(call.argumentText, 2000));
    // Set before running, so the coming response.done does not emit responseDone.
    m_didExecuteComputerUseForCurrentResponse = true;
    Q_EMIT computerUseStarted(redacted(call.arguments.action), call.arguments.scriptCode.value_or(QString()));

    // The service may be destroyed while this awaits; self is checked before any member is touched
    // again.
    const ComputerUseResult result = co_await RealtimeToolCall::run(call, computerUseOverride(), m_executor);
    if (!self)
        co_return;
    writeLog(QStringLiteral("Tool execution result: summary = ") + quoted(result.summary)
             + QStringLiteral(", artifact body length = ")
             + QString::number(result.artifact ? result.artifact->body.size() : 0));

    // The output goes first; the input buffer is cleared and a response requested only if it was
    // sent, and the housekeeping send's outcome is not checked here.
    std::optional<QString> error = sendJSON(RealtimeToolCall::outputEvent(call.callId, result.summary));
    if (!error) {
        sendHousekeeping(RealtimeProtocol::clientEvent("input_audio_buffer.clear"));
        error = sendJSON(RealtimeProtocol::clientEvent("response.create"));
    }
    // Told once the server has its answer, so that a receiver who reacts at
    // once (local feedback that reopens the microphone) comes after it. What
    // is shown never holds the key, whatever a layer was called.
    ComputerUseResult shown = result;
    // Only the emitted copy is redacted; the log line above keeps the result's own summary.
    shown.summary = redacted(shown.summary);
    Q_EMIT computerUseResult(shown);
    // self is checked again because receivers connected directly to computerUseResult run before
    // this line.
    if (error && self)
        fail(*error);
    // The following response.done schedules the idle disconnect again.
}

// Sends a text as the call's output instead of running it; a failed send of either event fails the
// session.
void OpenAIRealtimeVoiceService::answerWithoutRunning(const QString &callId, const QString &output, bool askForResponse)
{
    std::optional<QString> error = sendJSON(RealtimeToolCall::outputEvent(callId, output));
    if (!error && askForResponse)
        error = sendJSON(RealtimeProtocol::clientEvent("response.create"));
    if (error)
        fail(*error);
}

QCoro::Task<> OpenAIRealtimeVoiceService::onResponseDone(QJsonObject)
{
    if (m_isVoiceSession) {
        // Started, not awaited: the state turns to recording at once while the gate stays speaking
        // for the hold time.
        holdSpeakingAfterResponse();
        updateState(RealtimeVoiceState::recording);
    } else {
        updateState(RealtimeVoiceState::idle);
    }
    m_toolCallsThisResponse = 0;
    if (!m_didExecuteComputerUseForCurrentResponse)
        Q_EMIT responseDone();
    scheduleIdleDisconnect();
    co_return;
}

// Clears the server's input buffer, waits speakingHold, then clears the gate's speaking flag if
// the service still exists.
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
    // A missing error object or message falls back to the generic text; either is clipped to 400
    // characters before logging.
    const QJsonValue error = event.value(QStringLiteral("error"));
    const std::optional<QString> text =
        error.isObject() ? stringMember(error.toObject(), QStringLiteral("message")) : std::nullopt;
    const QString message = RealtimeVoiceTexts::clipped(text.value_or(RealtimeVoiceTexts::genericApiError));
    writeLog(QStringLiteral("Received Realtime API error: ") + message);
    // Races between the server's own turn detection and our
    // response.create; harmless.
    if (message.contains(QLatin1String("no active response found"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("already has an active response"), Qt::CaseInsensitive))
        co_return;
    // Any other error is reported and ends the session.
    fail(message);
    stopNow();
}
