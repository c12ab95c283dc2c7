/*
 * Connects a capture and a playback device to the session's 16-bit 24 kHz mono format.
 * startMicrophone builds a PcmConverter from the device's format and installs a handler that
 * converts on the capture thread and queues the result to this object's thread. The shared gate is
 * checked at both points. Playback takes chunks only once preparePlayback has run, and restarts a
 * stopped output on demand.
 */
#include "realtimeaudiopipeline.h"

#include "pcmconverter.h"
#include "realtimevoicetexts.h"

QAudioFormat RealtimeAudioPipeline::sessionFormat()
{
    QAudioFormat f;
    f.setSampleRate(sessionSampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

RealtimeAudioPipeline::RealtimeAudioPipeline(const RealtimeCaptureGate &gate, std::unique_ptr<AudioCapture> capture,
                                             std::unique_ptr<AudioPlayback> playback, QObject *parent)
    : QObject(parent)
    , m_gate(gate)
    , m_capture(capture ? std::move(capture) : std::make_unique<QtAudioCapture>())
    , m_playback(playback ? std::move(playback) : std::make_unique<QtAudioPlayback>())
{
    connect(m_capture.get(), &AudioCapture::failed, this, [this](const QString &message) {
        // Failures are passed on only while the microphone is in use; after stop() they are
        // dropped.
        if (m_microphoneActive)
            Q_EMIT microphoneFailed(message);
    });
}

RealtimeAudioPipeline::~RealtimeAudioPipeline()
{
    // The capture thread must be quiet before the gate and the converter go.
    m_capture->stop();
    m_playback->stop();
}

std::optional<QString> RealtimeAudioPipeline::preparePlayback()
{
    // Set even when starting fails, so a later play() tries to start the output again.
    m_playbackPrepared = true;
    QString error;
    if (!m_playback->start(sessionFormat(), &error))
        return error.isEmpty() ? QStringLiteral("The audio output could not be started.") : error;
    return std::nullopt;
}

void RealtimeAudioPipeline::play(const QByteArray &pcm16)
{
    if (!m_playbackPrepared)
        return;
    // A trailing odd byte is dropped: 5 bytes become 4.
    const qsizetype whole = pcm16.size() / 2 * 2;
    if (whole == 0)
        return;
    if (!m_playback->isRunning()) {
        QString ignored;
        m_playback->start(sessionFormat(), &ignored);
    }
    m_playback->play(pcm16.left(whole));
}

void RealtimeAudioPipeline::discardQueuedPlayback()
{
    m_playback->discardQueued();
}

std::optional<QString> RealtimeAudioPipeline::startMicrophone()
{
    QString error;
    const QAudioFormat input = m_capture->inputFormat(&error);
    if (!error.isEmpty())
        return error;
    // Shared so the handler's copy keeps the converter alive as long as the capture thread may
    // still call it.
    auto converter = std::make_shared<PcmConverter>(input, sessionSampleRate);
    if (!converter->isValid())
        return RealtimeVoiceTexts::audioConversionUnavailable;
    // Stopped before the new handler goes in, so the earlier handler and its converter are no
    // longer called.
    m_capture->stop();
    // Runs on the capture thread: the first look at the gate, the
    // conversion, and a queued hand-over to this object's thread, where the
    // gate is looked at again.
    auto handler = [this, converter](const QByteArray &buffer) {
        // Checked before converting, so a closed gate costs no conversion work.
        if (!m_gate.isOpen())
            return;
        QByteArray pcm = converter->convert(buffer);
        if (pcm.isEmpty())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, pcm = std::move(pcm)] {
                if (m_gate.isOpen())
                    Q_EMIT captured(pcm);
            },
            Qt::QueuedConnection);
    };
    if (!m_capture->start(handler, &error))
        return error.isEmpty() ? QStringLiteral("The microphone could not be started.") : error;
    // Set only once capture has really started.
    m_microphoneActive = true;
    return std::nullopt;
}

void RealtimeAudioPipeline::stop()
{
    m_capture->stop();
    m_playback->stop();
    m_microphoneActive = false;
}
