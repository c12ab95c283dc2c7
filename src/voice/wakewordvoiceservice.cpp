#include "wakewordvoiceservice.h"

#include "numberwords.h"
#include "voicelog.h"
#include "wakewordgrammar.h"
#include "wakewordpocketsphinx.h"
#include "wakewordrecognizer.h"

WakeWordVoiceService::WakeWordVoiceService(QObject *parent)
    : WakeWordVoiceService(new PocketSphinxWakeRecognizer(PocketSphinxWakeRecognizer::Options{}), parent)
{
}

WakeWordVoiceService::WakeWordVoiceService(WakeWordRecognizer *recognizer, QObject *parent)
    : WakePhraseListener(parent)
    , m_recognizer(recognizer)
    , m_wakePhrases(WakeWordGrammar::wakePhrases())
{
    recognizer->setParent(this);
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &WakeWordVoiceService::startRecognition);
    connect(recognizer, &WakeWordRecognizer::started, this, &WakeWordVoiceService::handleStarted);
    connect(recognizer, &WakeWordRecognizer::startFailed, this, &WakeWordVoiceService::handleStartFailure);
    connect(recognizer, &WakeWordRecognizer::transcript, this, &WakeWordVoiceService::handleTranscript);
    connect(recognizer, &WakeWordRecognizer::captureFailed, this, &WakeWordVoiceService::handleCaptureFailure);
    connect(recognizer, &WakeWordRecognizer::inputEnded, this, [this] { deliver([this] { Q_EMIT inputEnded(); }); });
}

WakeWordVoiceService::~WakeWordVoiceService()
{
    if (m_recognizer)
        m_recognizer->stopRecognition();
}

void WakeWordVoiceService::start()
{
    // No permission to ask for on this platform: the microphone is the
    // desktop session's, and a missing model only means nothing is heard.
    startRecognition();
}

void WakeWordVoiceService::stop()
{
    m_restartTimer.stop();
    stopRecognition();
}

void WakeWordVoiceService::startRecognition()
{
    if (m_listening || m_starting)
        return;
    m_restartTimer.stop();
    m_pending.reset();
    // Set first: a recogniser may answer from inside the call.
    m_starting = true;
    m_recognizer->startRecognition();
}

void WakeWordVoiceService::handleStarted()
{
    if (!m_starting)
        return; // stopped meanwhile
    m_starting = false;
    m_listening = true;
    deliver([this] { Q_EMIT listeningStateChanged(true); });
}

void WakeWordVoiceService::handleStartFailure(const QString &message)
{
    if (!m_starting)
        return;
    m_starting = false;
    // Whoever listens to errorOccurred tells the user; this is for the log.
    qCInfo(lcVoice).noquote() << "Wake phrase listening could not start:" << message;
    deliver([this, message] { Q_EMIT errorOccurred(message); });
    stopRecognition();
}

void WakeWordVoiceService::stopRecognition()
{
    const bool wasListening = m_listening;
    m_listening = false;
    m_starting = false;
    m_pending.reset();
    m_recognizer->stopRecognition();
    if (wasListening)
        deliver([this] { Q_EMIT listeningStateChanged(false); });
}

void WakeWordVoiceService::handleTranscript(const QString &text, bool isFinal, double at)
{
    if (!m_listening)
        return;
    const QString normalized = normalize(text);
    if (!m_pending) {
        if (const auto phrase = matchWakePhrase(normalized, m_wakePhrases)) {
            if (m_lastWakeAt && at - *m_lastWakeAt < m_timings.debounceSeconds) {
                qCDebug(lcVoice) << "wake phrase ignored, too soon after the last one";
            } else {
                m_pending = PendingWake{*phrase, commandSuffix(normalized, *phrase), m_lastWakeAt};
                m_lastWakeAt = at;
                m_lastWakePhrase = *phrase;
            }
        }
    } else if (normalized.contains(m_pending->phrase)) {
        // Later hypotheses of the same segment hear more of the command.
        m_pending->suffix = commandSuffix(normalized, m_pending->phrase);
    } else if (const auto phrase = isFinal ? matchWakePhrase(normalized, m_wakePhrases) : std::nullopt) {
        // The final heard the phrase as another of the wake phrases: its
        // words are the segment's last word, the phrase and the command both.
        m_pending->phrase = *phrase;
        m_pending->suffix = commandSuffix(normalized, *phrase);
        m_lastWakePhrase = *phrase;
    }

    if (!isFinal)
        return;
    // The wake is decided as soon as a partial transcript holds the phrase,
    // but it is handed on at the end of the segment: a suffix cut at the
    // first partial ("hey kelvo make") would be of no use to anyone. The
    // segment's final text has the last word: "hey kelvin" passes through
    // "hey kelvo" on its way, and a final that no longer holds a wake phrase
    // takes the wake back.
    if (m_pending && !normalized.isEmpty() && !matchWakePhrase(normalized, m_wakePhrases)) {
        qCDebug(lcVoice) << "wake phrase taken back by the end of the segment";
        m_lastWakeAt = m_pending->previousWakeAt;
        m_pending.reset();
    }
    if (m_pending) {
        const QString suffix = m_pending->suffix.isEmpty() ? QString() : numberWordsToDigits(m_pending->suffix);
        stopRecognition();
        deliver([this, suffix] { Q_EMIT wake(suffix); });
        return;
    }
    // The recogniser finished a segment without a wake: listen again shortly.
    stopRecognition();
    m_restartTimer.start(m_timings.restartDelayMs);
}

void WakeWordVoiceService::handleCaptureFailure(const QString &message)
{
    if (!m_listening)
        return;
    qCWarning(lcVoice) << "Wake phrase capture failed:" << message;
    m_restartTimer.stop();
    stopRecognition();
    deliver([this, message] { Q_EMIT errorOccurred(message); });
}

void WakeWordVoiceService::deliver(std::function<void()> emitter)
{
    QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

QString WakeWordVoiceService::normalize(const QString &transcript)
{
    QString kept;
    kept.reserve(transcript.size());
    for (QChar c : transcript.toLower()) {
        if (c.isLetterOrNumber() || c.isSpace())
            kept.append(c);
    }
    return kept.simplified();
}

std::optional<QString> WakeWordVoiceService::matchWakePhrase(const QString &normalized, const QStringList &phrases)
{
    for (const QString &phrase : phrases) {
        if (!phrase.isEmpty() && normalized.contains(phrase))
            return phrase;
    }
    return std::nullopt;
}

QString WakeWordVoiceService::commandSuffix(const QString &normalized, const QString &phrase)
{
    const qsizetype at = normalized.indexOf(phrase);
    if (at < 0)
        return {};
    const QString rest = normalized.mid(at + phrase.size()).trimmed();
    return rest.isEmpty() ? QString() : rest;
}
