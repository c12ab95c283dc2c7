#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Reads a short text aloud. One utterance at a time: a new request interrupts
// the current one. The real one is SpeechFeedbackService; tests use a fake.
class SpeechFeedback : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The completion runs on the main thread once speaking has finished (or at
    // once when there is nothing to say).
    virtual void speak(const QString &text, std::function<void()> completion) = 0;
};
