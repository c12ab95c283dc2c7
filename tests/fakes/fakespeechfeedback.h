#pragma once

#include "speechfeedback.h"

#include <QStringList>

// Spoken feedback that records every text. Speaking "finishes" when the test
// calls finishSpeaking(), or at once with finishImmediately.
class FakeSpeechFeedback : public SpeechFeedback
{
    Q_OBJECT
public:
    using SpeechFeedback::SpeechFeedback;

    QStringList spoken;
    bool finishImmediately = false;

    void speak(const QString &text, std::function<void()> completion) override
    {
        spoken << text;
        m_completion = std::move(completion);
        if (finishImmediately)
            finishSpeaking();
    }
    bool isSpeaking() const { return bool(m_completion); }
    void finishSpeaking()
    {
        auto completion = std::exchange(m_completion, {});
        if (completion)
            completion();
    }

private:
    std::function<void()> m_completion;
};
