/*
 * Sorts a function-call event into one of four readings, runs a computer_use call through the
 * model's override or else the executor, and builds the function_call_output item that answers a
 * call. read decides by call id first, then tool name, then whether the arguments parse; only a
 * full RealtimeToolCall reaches run.
 */
#include "realtimetoolcall.h"

#include "realtimevoicetexts.h"

#include <QJsonDocument>

RealtimeToolCall::Reading RealtimeToolCall::read(const QJsonObject &event)
{
    const QJsonValue name = event.value(QStringLiteral("name"));
    const QJsonValue callId = event.value(QStringLiteral("call_id"));
    // Checked before the name, so an unknown tool with an id becomes OtherTool, its name empty
    // when it is not a string.
    if (!callId.isString())
        return NotOurs{};
    if (!name.isString() || name.toString() != QLatin1String("computer_use"))
        return OtherTool{callId.toString(), name.isString() ? name.toString() : QString()};
    const QJsonValue argumentsValue = event.value(QStringLiteral("arguments"));
    // Missing or non-string arguments are read as "{}", and text that is not a JSON object fails
    // the parse and becomes Unreadable.
    const QString argumentText = argumentsValue.isString() ? argumentsValue.toString() : QStringLiteral("{}");
    const QJsonDocument document = QJsonDocument::fromJson(argumentText.toUtf8());
    const std::optional<ComputerUseActionArguments> arguments =
        document.isObject() ? ComputerUseActionArguments::fromJson(document.object()) : std::nullopt;
    if (!arguments)
        return Unreadable{RealtimeVoiceTexts::argumentsParseFailed + RealtimeVoiceTexts::clipped(argumentText)};
    return RealtimeToolCall{callId.toString(), argumentText, document.object(), *arguments};
}

QCoro::Task<ComputerUseResult> RealtimeToolCall::run(RealtimeToolCall call,
                                                     RealtimeVoiceSession::ComputerUseOverride override,
                                                     MacComputerUseService executor)
{
    // An unset override is skipped; a set one that returns no value falls through to the executor.
    if (override) {
        if (std::optional<ComputerUseResult> result = co_await override(call.arguments.action, call.rawArguments))
            co_return *result;
    }
    co_return co_await executor.executeAction(call.arguments);
}

QJsonObject RealtimeToolCall::outputEvent(const QString &callId, const QString &output)
{
    return {{QStringLiteral("type"), QStringLiteral("conversation.item.create")},
            {QStringLiteral("item"), QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                                                 {QStringLiteral("call_id"), callId},
                                                 {QStringLiteral("output"), output}}}};
}
