#pragma once

#include "wakephraselistener.h"
#include "wakewordrecognizer.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

// Listens for "hey kelvo" while the application is idle and reports it with
// the words said after it in the same utterance. Stops itself after every
// wake; the owner starts it again when it wants to listen again.
//
// All listening state lives on the thread the service lives in (the main
// thread); the recogniser decodes elsewhere and hands its transcripts back
// through queued signals. Signals are emitted asynchronously, through the
// event loop. start() never waits for the recogniser (its model loads on its
// own thread): listeningStateChanged(true) follows once it listens, or
// errorOccurred when it could not start.
class WakeWordVoiceService : public WakePhraseListener
{
    Q_OBJECT

public:
    // The delays of the listener; tests shorten them.
    struct Timings {
        // A wake within this time of the last accepted one is ignored.
        double debounceSeconds = 1.0;
        // Pause between the end of a segment and listening again.
        int restartDelayMs = 100;
    };

    // Listens on the default microphone with the on-device recogniser.
    explicit WakeWordVoiceService(QObject *parent = nullptr);
    // Listens through the given recogniser, which the service takes over.
    explicit WakeWordVoiceService(WakeWordRecognizer *recognizer, QObject *parent = nullptr);
    ~WakeWordVoiceService() override;

    void start() override;
    void stop() override;

    // True once the recogniser listens; start() returns before that.
    bool isListening() const { return m_listening; }
    // Recogniser clock time of the last accepted wake, and the phrase heard.
    std::optional<double> lastWakeAt() const { return m_lastWakeAt; }
    QString lastWakePhrase() const { return m_lastWakePhrase; }
    WakeWordRecognizer *recognizer() const { return m_recognizer; }

    const QStringList &wakePhrases() const { return m_wakePhrases; }
    void setWakePhrases(const QStringList &phrases) { m_wakePhrases = phrases; }
    void setTimings(const Timings &timings) { m_timings = timings; }

    // Lower case; only letters, digits and white space kept (other characters
    // dropped without a blank); words joined by single blanks.
    static QString normalize(const QString &transcript);
    // The first phrase of the list that occurs in the normalised text.
    static std::optional<QString> matchWakePhrase(const QString &normalized, const QStringList &phrases);
    // What follows the first occurrence of the phrase, trimmed; null when nothing.
    static QString commandSuffix(const QString &normalized, const QString &phrase);

Q_SIGNALS:
    // The recogniser's audio source ran out (a file was read to its end).
    void inputEnded();

private:
    void startRecognition();
    void stopRecognition();
    void handleStarted();
    void handleStartFailure(const QString &message);
    void handleTranscript(const QString &text, bool isFinal, double at);
    void handleCaptureFailure(const QString &message);
    void deliver(std::function<void()> emitter);

    QPointer<WakeWordRecognizer> m_recognizer;
    QStringList m_wakePhrases;
    Timings m_timings;
    bool m_listening = false;
    bool m_starting = false; // asked the recogniser to start; it has not answered
    std::optional<double> m_lastWakeAt;
    QString m_lastWakePhrase;
    QTimer m_restartTimer;

    // A wake phrase seen in this segment: its suffix grows with the
    // transcript until the segment ends.
    struct PendingWake {
        QString phrase;
        QString suffix;
        std::optional<double> previousWakeAt; // restored when the end of the segment takes the wake back
    };
    std::optional<PendingWake> m_pending;
};
