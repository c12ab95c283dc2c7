#pragma once

#include "speechfeedbackservice.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class AudioPlayback;

// Speaks with libflite's "slt" voice and plays the wave itself into an
// AudioPlayback (by default the system's output). The whole wave is handed
// over at once and the output takes it as it has room, so long texts are
// never broken off, as they are by Qt's own flite plug-in, which gives up on
// the first short write on PulseAudio.
//
// Synthesis runs on a worker thread of the engine's own; flite itself is
// shared by all engines of the process under one lock. Playback and every
// signal belong to the engine's thread. Each utterance's end is reported
// through the event loop, never from inside say().
class FliteSpeechEngine : public SpeechEngine
{
    Q_OBJECT
public:
    struct Timing {
        // Silence after the speech: an output may report that it ran dry
        // while the sound server still holds its last moment, and stopping
        // it then drops that, which must be this silence and not the last
        // word.
        std::chrono::milliseconds tail{400};
        // How long playback may run past the wave's own length before it
        // counts as over although the output never said so.
        std::chrono::milliseconds watchdogMargin{3000};
    };

    // 16-bit signed mono PCM at sampleRate, as flite makes it.
    struct Wave {
        QByteArray pcm;
        int sampleRate = 0;
        std::chrono::milliseconds duration() const;
    };

    explicit FliteSpeechEngine(QObject *parent = nullptr);
    explicit FliteSpeechEngine(Timing timing, QObject *parent = nullptr);
    // Plays into `output` (null: the system's default output through Qt).
    FliteSpeechEngine(std::unique_ptr<AudioPlayback> output, Timing timing, QObject *parent = nullptr);
    ~FliteSpeechEngine() override;

    quint64 say(const QString &text) override;

    // Synthesises text at once on the calling thread (any thread). Empty
    // when flite produced nothing.
    static Wave synthesize(const QString &text);

    // The wave in `format` (any channel count, sample format and rate);
    // empty when the format cannot be written.
    static QByteArray convert(const Wave &wave, const QAudioFormat &format);

Q_SIGNALS:
    // The utterance's audio has started to play.
    void utteranceStarted(quint64 utterance);

private:
    void workerLoop();
    void onSynthesized(quint64 utterance, const Wave &wave);
    void onDrained();
    void onOutputFailed(const QString &message);
    void play(const Wave &wave);
    void stopPlayback();
    void finishCurrent();
    void reportEnd(quint64 utterance);

    Timing m_timing;
    quint64 m_last = 0;    // the newest utterance number given out
    quint64 m_current = 0; // being synthesised or played; 0 when none
    std::unique_ptr<AudioPlayback> m_output;
    bool m_playing = false; // the current utterance is in the output
    QTimer m_watchdog;

    // The worker takes the newest request only: texts interrupted before
    // their turn are never synthesised.
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    quint64 m_request = 0;
    QString m_requestText;
    bool m_quit = false;
};
