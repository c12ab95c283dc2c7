#pragma once

#include "computeruseactionarguments.h"
#include "maccomputeruseservice.h"
#include "realtimevoicesession.h"
#include "records.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <variant>

// One call of the computer_use function tool, from the server's
// "response.function_call_arguments.done" to the function_call_output that
// answers it.
struct RealtimeToolCall {
    QString callId;
    // The arguments as the server wrote them, for the log.
    QString argumentText;
    // The parsed arguments, as the model's override takes them.
    QJsonObject rawArguments;
    // The same, read as every action is read.
    ComputerUseActionArguments arguments;

    // A call without a call id: nothing can answer it.
    struct NotOurs {};
    // A tool the session does not offer: answered so that the model is not
    // left waiting, never run.
    struct OtherTool {
        QString callId;
        QString name;
    };
    // Our tool, but its arguments are no object with a string "action"; the
    // message quotes them cut short.
    struct Unreadable {
        QString message;
    };
    using Reading = std::variant<NotOurs, OtherTool, Unreadable, RealtimeToolCall>;
    static Reading read(const QJsonObject &event);

    // Runs the call: the override first (the imported-image actions are the
    // model's), the executor when the override leaves it.
    static QCoro::Task<ComputerUseResult> run(RealtimeToolCall call, RealtimeVoiceSession::ComputerUseOverride override,
                                              MacComputerUseService executor);

    // The conversation item that hands the result back to the model.
    static QJsonObject outputEvent(const QString &callId, const QString &output);
};
