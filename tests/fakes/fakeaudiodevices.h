#pragma once

#include "audiodevices.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>

#include <cmath>
#include <mutex>

// Recording fakes of the audio seams. The capture fake hands buffers to the
// consumer's handler on the thread that calls deliver(), standing in for the
// real one's capture thread; it may be called from any thread, and the
// consumer may live on another one.
class FakeAudioCapture : public AudioCapture
{
public:
    QAudioFormat format = defaultFormat();
    bool deviceMissing = false;
    QString startError; // non-empty: start() fails with it
    bool live = true;   // false: behaves like a file; set before a consumer takes it
    // Counted under the lock; read them through startCount()/stopCount()
    // when the consumer runs on another thread.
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
    // What the wake recogniser asks for: 16 kHz 16-bit mono.
    static QAudioFormat decoderFormat()
    {
        QAudioFormat f;
        f.setSampleRate(16000);
        f.setChannelCount(1);
        f.setSampleFormat(QAudioFormat::Int16);
        return f;
    }

    QAudioFormat inputFormat(QString *error) override
    {
        std::lock_guard lock(m_mutex);
        if (deviceMissing) {
            *error = QStringLiteral("No microphone was found.");
            return {};
        }
        return format;
    }
    bool start(BufferHandler handler, QString *error) override
    {
        std::lock_guard lock(m_mutex);
        if (deviceMissing) {
            *error = QStringLiteral("No microphone was found.");
            return false;
        }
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
        std::lock_guard lock(m_mutex);
        if (m_handler)
            ++stops;
        m_handler = nullptr;
    }
    bool isRunning() const override
    {
        std::lock_guard lock(m_mutex);
        return bool(m_handler);
    }
    bool isLive() const override { return live; }

    int startCount() const
    {
        std::lock_guard lock(m_mutex);
        return starts;
    }
    int stopCount() const
    {
        std::lock_guard lock(m_mutex);
        return stops;
    }

    // One captured buffer, as the device would deliver it. Under the lock,
    // so that once stop() returned the handler is not called any more.
    void deliver(const QByteArray &buffer)
    {
        std::lock_guard lock(m_mutex);
        if (m_handler)
            m_handler(buffer);
    }
    // PCM in `format`, cut into buffers of bufferFrames frames.
    void deliverPcm(const QByteArray &pcm)
    {
        const qsizetype bytes = qsizetype(bufferFrames) * format.bytesPerFrame();
        for (qsizetype at = 0; at < pcm.size(); at += bytes)
            deliver(pcm.mid(at, bytes));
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
        {
            std::lock_guard lock(m_mutex);
            m_handler = nullptr;
        }
        Q_EMIT failed(message);
    }
    // A source that is not live has nothing more to give.
    void end()
    {
        {
            std::lock_guard lock(m_mutex);
            m_handler = nullptr;
        }
        Q_EMIT ended();
    }

private:
    mutable std::recursive_mutex m_mutex; // the handler may call stop()
    BufferHandler m_handler;
    qint64 m_phase = 0;
};

// Records what is played. The output runs dry when the test says so
// (drain()), or by itself after each play() when drainsByItself is set, as
// a real one does once it has played everything; either way through the
// event loop, never from inside play().
class FakeAudioPlayback : public AudioPlayback
{
public:
    QList<QByteArray> played;
    QAudioFormat format;
    QString startError;
    QString missingOutput;    // non-empty: there is no output at all
    QAudioFormat onlyFormat;  // valid: the one format the output takes
    bool drainsByItself = false;
    bool running = false;
    int starts = 0;
    int stops = 0;
    int discards = 0;

    QAudioFormat outputFormat(const QAudioFormat &wanted, QString *error) override
    {
        if (!missingOutput.isEmpty()) {
            *error = missingOutput;
            return {};
        }
        return onlyFormat.isValid() ? onlyFormat : wanted;
    }
    bool start(const QAudioFormat &f, QString *error) override
    {
        if (!startError.isEmpty()) {
            *error = startError;
            return false;
        }
        ++starts;
        ++m_generation;
        format = f;
        running = true;
        return true;
    }
    bool isRunning() const override { return running; }
    void play(const QByteArray &pcm) override
    {
        played << pcm;
        if (drainsByItself)
            QMetaObject::invokeMethod(this, [this, generation = m_generation] {
                if (running && generation == m_generation)
                    Q_EMIT drained();
            }, Qt::QueuedConnection);
    }
    void discardQueued() override { ++discards; }
    void stop() override
    {
        if (running)
            ++stops;
        running = false;
        ++m_generation;
    }

    // Everything played, in one piece.
    QByteArray playedBytes() const
    {
        QByteArray all;
        for (const QByteArray &chunk : played)
            all += chunk;
        return all;
    }
    void drain() { Q_EMIT drained(); }
    // The output goes away while playing.
    void breakDown(const QString &message)
    {
        running = false;
        ++m_generation;
        Q_EMIT failed(message);
    }

private:
    int m_generation = 0;
};
