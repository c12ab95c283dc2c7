#pragma once

#include "wakewordrecognizer.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QThread>

class WakeWordDecoderWorker;

// The on-device recogniser: PocketSphinx with the wake grammar, decoding on a
// thread of its own ("com.kelvo.KelvoPS.wake-word"), fed either by the
// microphone through QAudioSource or by a WAV file.
//
// When the acoustic model is missing the recogniser is unavailable: capture
// still runs, nothing is recognised, and the log says why.
class PocketSphinxWakeRecognizer : public WakeWordRecognizer
{
    Q_OBJECT

public:
    struct Options {
        QString modelDir; // empty: the model Debian installs
        // Audio from this WAV file instead of the microphone. Read as fast as
        // the decoder goes unless realTime is set; a stopped recogniser
        // pauses in the file and goes on from there when started again.
        QString wavFile;
        bool realTime = false;
        // The microphone; a null device means the system default.
        QAudioDevice device;
        // After a stop the microphone stays open this long, so that the
        // restart after each segment finds it running: reopening it loses
        // the first words said and starts with a click the decoder hears.
        int keepMicrophoneOpenMs = 2000;
        // An open microphone gives audio all the time, silence included; one
        // that gives nothing at all for this long while listening has gone
        // (the sound server died or suspended it) and is reported lost.
        // 0: never.
        int silentMicrophoneMs = 3000;
        int silenceMs = 0;         // 0: the decoder's default
        double maxSegmentSeconds = 0; // 0: the decoder's default
    };

    explicit PocketSphinxWakeRecognizer(const Options &options, QObject *parent = nullptr);
    ~PocketSphinxWakeRecognizer() override;

    bool startRecognition(QString *error) override;
    void stopRecognition() override;

    // Why nothing is recognised, or empty when the decoder loaded. Waits for
    // the decoder to finish loading.
    QString unavailableReason() const;

private:
    void onWorkerTranscript(int run, const QString &text, bool isFinal, double at);

    QThread m_thread;
    WakeWordDecoderWorker *m_worker = nullptr;
    int m_run = 0;
    bool m_running = false;
};
