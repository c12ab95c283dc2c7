#pragma once

#include "speechfeedback.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QTextToSpeech;

// The synthesiser under SpeechFeedbackService. One utterance at a time:
// say() interrupts whatever is being spoken at once. Every utterance that
// say() accepted ends with exactly one utteranceEnded carrying its number,
// whether it finished, was interrupted or could not be spoken at all.
class SpeechEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual quint64 say(const QString &text) = 0;

Q_SIGNALS:
    void utteranceEnded(quint64 utterance);
};

// Qt TextToSpeech, for builds without libflite (see createSpeechEngine()).
// Qt 6.4's own flite plug-in breaks off texts longer than a few words on
// PulseAudio ("Audio streaming error"), hence FliteSpeechEngine on Linux.
// Qt 6.4 has no utterance ids, so the engine's state changes are matched to
// utterances here: a new text waits until the interrupted one has reported
// its end.
class QtSpeechEngine : public SpeechEngine
{
    Q_OBJECT
public:
    // engineName: a Qt TextToSpeech plug-in ("flite", "speechd"); empty for Qt's default.
    explicit QtSpeechEngine(const QString &engineName = QString(), QObject *parent = nullptr);
    quint64 say(const QString &text) override;
    QTextToSpeech *textToSpeech() const { return m_tts; }

private:
    void onStateChanged(int state);
    void startNext();

    QTextToSpeech *m_tts = nullptr;
    quint64 m_last = 0;          // the newest utterance number given out
    quint64 m_speaking = 0;      // the utterance the engine is on, 0 when none
    quint64 m_next = 0;          // waiting for the interrupted one to end
    QString m_nextText;
};

// Reads short texts aloud (the summary of a wake-phrase command) and tells
// the caller when speaking is over. A new request interrupts the current
// one; the interrupted request's completion is dropped, never called, and a
// completion runs only when its own utterance ends.
class SpeechFeedbackService : public SpeechFeedback
{
    Q_OBJECT
public:
    // How long an utterance may take before it counts as over although the
    // engine never said so: a fixed part plus a part per character. Without
    // it a synthesiser that hangs would keep wake listening off for good.
    struct Timing {
        std::chrono::milliseconds base{8000};
        std::chrono::milliseconds perCharacter{150};
    };

    // engine: not owned; must outlive the service.
    explicit SpeechFeedbackService(SpeechEngine *engine, QObject *parent = nullptr);
    SpeechFeedbackService(SpeechEngine *engine, Timing timing, QObject *parent = nullptr);

    void speak(const QString &text, std::function<void()> completion) override;

private:
    void onUtteranceEnded(quint64 utterance);
    void finish();

    QPointer<SpeechEngine> m_engine;
    Timing m_timing;
    QTimer m_deadline;
    std::function<void()> m_completion;
    quint64 m_utterance = 0;
};
