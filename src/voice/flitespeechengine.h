#pragma once

#include "speechfeedbackservice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QAudioSink;
class QBuffer;

// Speaks with libflite's "slt" voice and plays the wave itself through a
// QAudioSink on the default output. The sink pulls the whole wave from a
// buffer, so a sink whose buffer is full just takes the rest later; Qt's own
// flite plug-in pushes into the sink instead and gives up on the first short
// write, which breaks off anything longer than a few words on PulseAudio.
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
        // Silence after the speech: the sink reports its end once the last
        // bytes are handed to the audio server, and stopping it then drops
        // what the server still holds, which must be this silence and not
        // the last word.
        std::chrono::milliseconds tail{400};
        // How long playback may run past the wave's own length before it
        // counts as over although the sink never said so.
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
    void onSinkStateChanged();
    void play(const Wave &wave);
    void stopPlayback();
    void finishCurrent();
    void reportEnd(quint64 utterance);

    Timing m_timing;
    quint64 m_last = 0;    // the newest utterance number given out
    quint64 m_current = 0; // being synthesised or played; 0 when none
    QAudioDevice m_device; // chosen when the current utterance was accepted
    QAudioSink *m_sink = nullptr;
    QBuffer *m_buffer = nullptr;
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
