#pragma once

#include "realtimevoicesession.h"

#include <QStringList>

// A live voice session that records what the model asks of it. Tests play
// the service's side by emitting its signals (stateChanged,
// assistantTranscript, ...) and by calling the model's override through
// callOverride(), as the real session does for each tool call.
class FakeRealtimeSession : public RealtimeVoiceSession
{
    Q_OBJECT
public:
    using RealtimeVoiceSession::RealtimeVoiceSession;

    QList<bool> startCalls;        // isVoice of every start()
    int stopCalls = 0;
    QList<bool> voiceModeCalls;    // every setVoiceMode()
    int finishLocalFeedbackCalls = 0;
    QStringList logLines;
    // Whether start() reports the session's states (connecting, then
    // recording) the way the real one does.
    bool reportStates = true;

    QCoro::Task<> start(bool isVoice) override
    {
        startCalls << isVoice;
        m_active = true;
        if (reportStates) {
            Q_EMIT stateChanged(RealtimeVoiceState::connecting);
            Q_EMIT stateChanged(RealtimeVoiceState::recording);
        }
        co_return;
    }
    QCoro::Task<> stop() override
    {
        ++stopCalls;
        const bool wasActive = m_active;
        m_active = false;
        if (reportStates && wasActive)
            Q_EMIT stateChanged(RealtimeVoiceState::idle);
        co_return;
    }
    QCoro::Task<> setVoiceMode(bool enabled) override
    {
        voiceModeCalls << enabled;
        co_return;
    }
    bool isActive() const override { return m_active; }
    void setActive(bool active) { m_active = active; }
    void finishLocalFeedbackAndScheduleIdleDisconnect() override { ++finishLocalFeedbackCalls; }
    void writeLog(const QString &message) override { logLines << message; }

    bool hasOverride() const { return bool(computerUseOverride()); }
    // What the session does before running a tool call itself.
    QCoro::Task<std::optional<ComputerUseResult>> callOverride(QString action, QJsonObject arguments)
    {
        if (!computerUseOverride())
            return noOverride();
        return computerUseOverride()(std::move(action), std::move(arguments));
    }

private:
    static QCoro::Task<std::optional<ComputerUseResult>> noOverride() { co_return std::nullopt; }
    bool m_active = false;
};
