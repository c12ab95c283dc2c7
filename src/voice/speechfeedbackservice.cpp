#include "speechfeedbackservice.h"

#include "voicelog.h"

#include <QTextToSpeech>

QtSpeechEngine::QtSpeechEngine(const QString &engineName, QObject *parent)
    : SpeechEngine(parent)
    , m_tts(engineName.isEmpty() ? new QTextToSpeech(this) : new QTextToSpeech(engineName, this))
{
    connect(m_tts, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State s) { onStateChanged(int(s)); });
    if (m_tts->state() == QTextToSpeech::Error)
        qCWarning(lcVoice) << "Text to speech is not available:" << m_tts->errorString();
}

quint64 QtSpeechEngine::say(const QString &text)
{
    const quint64 utterance = ++m_last;
    if (m_tts->state() == QTextToSpeech::Error) {
        // Nothing can be spoken; the caller still hears that it is over.
        QMetaObject::invokeMethod(this, [this, utterance] { Q_EMIT utteranceEnded(utterance); }, Qt::QueuedConnection);
        return utterance;
    }
    if (m_speaking != 0) {
        // Interrupted at once; the new text starts when the engine has
        // reported the old one's end, so that report is not taken for the new one.
        if (m_next != 0)
            QMetaObject::invokeMethod(this, [this, skipped = m_next] { Q_EMIT utteranceEnded(skipped); },
                                      Qt::QueuedConnection);
        m_next = utterance;
        m_nextText = text;
        m_tts->stop(QTextToSpeech::BoundaryHint::Immediate);
        return utterance;
    }
    m_next = utterance;
    m_nextText = text;
    startNext();
    return utterance;
}

void QtSpeechEngine::startNext()
{
    m_speaking = std::exchange(m_next, 0);
    const QString text = std::exchange(m_nextText, QString());
    m_tts->say(text);
    if (m_tts->state() != QTextToSpeech::Speaking && m_tts->state() != QTextToSpeech::Ready)
        onStateChanged(int(m_tts->state()));
}

void QtSpeechEngine::onStateChanged(int state)
{
    if (state == QTextToSpeech::Speaking || state == QTextToSpeech::Paused || m_speaking == 0)
        return;
    // Ready or Error: the utterance the engine was on is over.
    const quint64 ended = std::exchange(m_speaking, 0);
    Q_EMIT utteranceEnded(ended);
    if (m_next != 0)
        startNext();
}

SpeechFeedbackService::SpeechFeedbackService(SpeechEngine *engine, QObject *parent)
    : SpeechFeedbackService(engine, Timing{}, parent)
{
}

SpeechFeedbackService::SpeechFeedbackService(SpeechEngine *engine, Timing timing, QObject *parent)
    : SpeechFeedback(parent), m_engine(engine), m_timing(timing)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        qCWarning(lcVoice) << "Speech did not report its end in time; going on without it.";
        finish();
    });
    if (m_engine)
        connect(m_engine, &SpeechEngine::utteranceEnded, this, &SpeechFeedbackService::onUtteranceEnded,
                Qt::QueuedConnection);
}

void SpeechFeedbackService::speak(const QString &text, std::function<void()> completion)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_engine) {
        if (completion)
            completion();
        return;
    }
    m_completion = std::move(completion);
    m_utterance = m_engine->say(trimmed);
    m_deadline.start(m_timing.base + m_timing.perCharacter * trimmed.size());
}

void SpeechFeedbackService::onUtteranceEnded(quint64 utterance)
{
    if (utterance != m_utterance)
        return;
    finish();
}

void SpeechFeedbackService::finish()
{
    m_deadline.stop();
    if (!m_completion)
        return;
    // Taken out before the call: a completion that speaks again keeps its
    // new completion for the new utterance.
    auto completion = std::exchange(m_completion, {});
    completion();
}
