#pragma once

#include "records.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the application model needs of the live voice session. The real one is
// OpenAIRealtimeVoiceService; tests use a fake. Signals are emitted on the
// main thread, directly from within the session's handling of an event: a
// receiver that calls back into the session, or takes its time, connects
// with Qt::QueuedConnection.
class RealtimeVoiceSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Lets the model run an action itself (the imported-image actions). The
    // session awaits it before answering the tool call; no value means "run it
    // yourself".
    using ComputerUseOverride =
        std::function<QCoro::Task<std::optional<ComputerUseResult>>(QString action, QJsonObject arguments)>;

    // Toggles: stops a running session, otherwise connects, configures and (in
    // voice mode) starts recording. Never throws; failures go to errorOccurred.
    virtual QCoro::Task<> start(bool isVoice) = 0;
    // Ends the session; safe when nothing runs.
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> setVoiceMode(bool enabled) = 0;
    // True while a session is connected and configured.
    virtual bool isActive() const = 0;
    // The model has finished its own handling of a tool result.
    virtual void finishLocalFeedbackAndScheduleIdleDisconnect() = 0;
    // One line in the diagnostic log, through the voice logging category like
    // the session's own lines, so one message handler writes them all.
    virtual void writeLog(const QString &message) = 0;

    void setComputerUseOverride(ComputerUseOverride override) { m_override = std::move(override); }

Q_SIGNALS:
    void stateChanged(RealtimeVoiceState state);
    // The whole transcript of the current answer so far.
    void assistantTranscript(const QString &text);
    // Emitted directly before a tool call runs; scriptCode is null when absent.
    void computerUseStarted(const QString &action, const QString &scriptCode);
    void computerUseResult(const ComputerUseResult &result);
    void wakePhraseDetected();
    void errorOccurred(const QString &message);
    // A response ended without any tool call.
    void responseDone();

protected:
    const ComputerUseOverride &computerUseOverride() const { return m_override; }

private:
    ComputerUseOverride m_override;
};
