#pragma once

#include "wakewordrecognizer.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

class AudioCapture;
class WakeWordDecoderWorker;

// The on-device recogniser: PocketSphinx with the wake grammar, decoding on a
// thread of its own ("com.kelvo.KelvoPS.wake-word"), fed by an AudioCapture:
// the microphone, or a file read as one.
//
// Nothing here waits for that thread: the model loads there as soon as the
// recogniser is built, a start queues behind the load, and every outcome
// comes back as a signal. When the acoustic model is missing the recogniser
// is unavailable: capture still runs, nothing is recognised, and the log and
// modelLoaded() say why.
class PocketSphinxWakeRecognizer : public WakeWordRecognizer
{
    Q_OBJECT

public:
    struct Options {
        QString modelDir; // empty: the model Debian installs
        // A live input (the microphone) stays open this long after a stop,
        // so that the restart after each segment finds it running:
        // reopening it loses the first words said and starts with a click
        // the decoder hears.
        int keepMicrophoneOpenMs = 2000;
        // An open microphone gives audio all the time, silence included; one
        // that gives nothing at all for this long while listening has gone
        // (the sound server died or suspended it) and is reported lost.
        // 0: never.
        int silentMicrophoneMs = 3000;
        int silenceMs = 0;         // 0: the decoder's default
        double maxSegmentSeconds = 0; // 0: the decoder's default
    };

    // Listens to the default microphone.
    explicit PocketSphinxWakeRecognizer(const Options &options, QObject *parent = nullptr);
    // Listens to `input`, which the recogniser takes over and moves to its
    // thread (so it must have no parent). A source that is not live (a file)
    // is read as fast as it is decoded; it pauses at a stop and at the end of
    // each segment, and goes on from there at the next start, so the same
    // file is heard the same way however fast the owner answers.
    PocketSphinxWakeRecognizer(const Options &options, std::unique_ptr<AudioCapture> input, QObject *parent = nullptr);
    ~PocketSphinxWakeRecognizer() override;

    void startRecognition() override;
    void stopRecognition() override;

    // Why nothing is recognised: empty when the model loaded; none while it
    // is still loading (modelLoaded() tells when it is done).
    std::optional<QString> unavailableReason() const { return m_unavailable; }

    // The microphone the application listens with: 16 kHz 16-bit mono where
    // the device gives it, its own format otherwise.
    static std::unique_ptr<AudioCapture> defaultMicrophone();

Q_SIGNALS:
    // The model finished loading: `unavailableReason` is empty when it is
    // usable, else why not. Before any other report.
    void modelLoaded(const QString &unavailableReason);

private:
    void onWorkerTranscript(int run, const QString &text, bool isFinal, double at);

    QThread m_thread;
    WakeWordDecoderWorker *m_worker = nullptr;
    // The newest run asked for; read by the worker, so that a start already
    // superseded by a stop opens nothing.
    std::atomic<int> m_latestRun{0};
    int m_run = 0;
    bool m_running = false;
    std::optional<QString> m_unavailable;
};
