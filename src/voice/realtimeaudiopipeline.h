#pragma once

#include "audiodevices.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// The three flags the capture thread reads before it converts a buffer, and
// the main thread reads again before the buffer is sent: between the two the
// assistant may have started to speak.
struct RealtimeCaptureGate {
    std::atomic<bool> active{false};    // a session is connected and configured
    std::atomic<bool> recording{false}; // the microphone is meant to stream
    std::atomic<bool> speaking{false};  // the assistant's answer is playing

    bool isOpen() const { return active && recording && !speaking; }
};

// The audio half of a realtime session: the microphone captured, resampled
// to the session's 16-bit 24 kHz mono and handed over while the gate is
// open, and the answer's audio played as it arrives.
class RealtimeAudioPipeline : public QObject
{
    Q_OBJECT

public:
    static constexpr int sessionSampleRate = 24000;
    // 16-bit mono at sessionSampleRate: what the session sends and receives.
    static QAudioFormat sessionFormat();

    // gate: owned by the caller and outliving the pipeline. capture,
    // playback: the default devices through Qt Multimedia when not given.
    RealtimeAudioPipeline(const RealtimeCaptureGate &gate, std::unique_ptr<AudioCapture> capture = {},
                          std::unique_ptr<AudioPlayback> playback = {}, QObject *parent = nullptr);
    ~RealtimeAudioPipeline() override;

    // Starts the loudspeaker in the session's format; the reason on failure.
    std::optional<QString> preparePlayback();
    // Plays one chunk of the answer, whole samples only; restarts an output
    // that stopped. Nothing before preparePlayback().
    void play(const QByteArray &pcm16);
    void discardQueuedPlayback();

    // Starts the microphone with a converter from its format to the
    // session's; the reason on failure.
    std::optional<QString> startMicrophone();
    bool isMicrophoneActive() const { return m_microphoneActive; }
    // Stops both devices.
    void stop();

Q_SIGNALS:
    // Converted microphone audio, on the pipeline's thread, while the gate
    // is open.
    void captured(const QByteArray &pcm16);
    // The microphone stopped by itself while in use.
    void microphoneFailed(const QString &message);

private:
    const RealtimeCaptureGate &m_gate;
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<AudioPlayback> m_playback;
    bool m_playbackPrepared = false;
    bool m_microphoneActive = false;
};
