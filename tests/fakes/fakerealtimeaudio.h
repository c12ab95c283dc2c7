#pragma once

#include "realtimeaudio.h"

#include <QByteArray>
#include <QList>

#include <cmath>

// Recording fakes of the realtime session's audio seams. The capture fake
// hands buffers to the session's handler on the calling thread, where the
// real one would use its capture thread.
class FakeAudioCapture : public AudioCapture
{
public:
    QAudioFormat format = defaultFormat();
    bool deviceMissing = false;
    QString startError; // non-empty: start() fails with it
    int starts = 0;
    int stops = 0;

    static QAudioFormat defaultFormat()
    {
        QAudioFormat f;
        f.setSampleRate(48000);
        f.setChannelCount(1);
        f.setSampleFormat(QAudioFormat::Float);
        return f;
    }

    QAudioFormat inputFormat(QString *error) override
    {
        if (deviceMissing) {
            *error = QStringLiteral("No microphone was found.");
            return {};
        }
        return format;
    }
    bool start(BufferHandler handler, QString *error) override
    {
        if (!startError.isEmpty()) {
            *error = startError;
            return false;
        }
        ++starts;
        m_handler = std::move(handler);
        return true;
    }
    void stop() override
    {
        if (m_handler)
            ++stops;
        m_handler = nullptr;
    }
    bool isRunning() const override { return bool(m_handler); }

    // One captured buffer, as the device would deliver it.
    void deliver(const QByteArray &buffer)
    {
        if (m_handler)
            m_handler(buffer);
    }
    // `frames` frames of a 440 Hz tone in `format`'s float layout.
    void deliverTone(int frames = bufferFrames)
    {
        QByteArray b;
        for (int i = 0; i < frames; ++i) {
            const float v = 0.3f * float(std::sin(2 * M_PI * 440 * (m_phase++) / format.sampleRate()));
            for (int c = 0; c < format.channelCount(); ++c)
                b.append(reinterpret_cast<const char *>(&v), sizeof v);
        }
        deliver(b);
    }
    // The device goes away mid-capture.
    void disappear(const QString &message)
    {
        m_handler = nullptr;
        Q_EMIT failed(message);
    }

private:
    BufferHandler m_handler;
    qint64 m_phase = 0;
};

class FakeAudioPlayback : public AudioPlayback
{
public:
    QList<QByteArray> played;
    QAudioFormat format;
    QString startError;
    bool running = false;
    int starts = 0;
    int stops = 0;
    int discards = 0;

    bool start(const QAudioFormat &f, QString *error) override
    {
        if (!startError.isEmpty()) {
            *error = startError;
            return false;
        }
        ++starts;
        format = f;
        running = true;
        return true;
    }
    bool isRunning() const override { return running; }
    void play(const QByteArray &pcm) override { played << pcm; }
    void discardQueued() override { ++discards; }
    void stop() override
    {
        if (running)
            ++stops;
        running = false;
    }
};
