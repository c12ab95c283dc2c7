#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QAudioSink;
class QIODevice;
class QThread;

// The two audio seams of the realtime session: the microphone and the
// loudspeaker. The real ones run on Qt Multimedia (QtAudioCapture,
// QtAudioPlayback); tests give recording fakes.

// The microphone. Captured audio is handed to a callback on the capture
// thread, in the device's own format, one buffer of about bufferFrames frames
// at a time; the callback must not block and must not touch objects of other
// threads except through queued calls.
class AudioCapture : public QObject
{
    Q_OBJECT
public:
    using BufferHandler = std::function<void(const QByteArray &buffer)>;
    static constexpr int bufferFrames = 2048;

    using QObject::QObject;

    // The format start() will deliver, or an invalid format with the reason
    // in *error (no input device, for instance).
    virtual QAudioFormat inputFormat(QString *error) = 0;
    // Starts capturing into `handler`; false with the reason in *error.
    virtual bool start(BufferHandler handler, QString *error) = 0;
    // Stops; when it returns, the handler is not called any more.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

Q_SIGNALS:
    // The device stopped by itself (unplugged, server gone). Main thread.
    void failed(const QString &message);
};

// The loudspeaker: plays 16-bit PCM chunks back to back in arrival order.
class AudioPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Prepares the output for `format` and starts it; false with the reason.
    virtual bool start(const QAudioFormat &format, QString *error) = 0;
    virtual bool isRunning() const = 0;
    // Queues one chunk of whole samples of the started format.
    virtual void play(const QByteArray &pcm) = 0;
    // Drops everything queued and not yet played.
    virtual void discardQueued() = 0;
    virtual void stop() = 0;
};

// The default microphone through QAudioSource, read on a thread of its own.
class QtAudioCapture : public AudioCapture
{
    Q_OBJECT
public:
    explicit QtAudioCapture(QObject *parent = nullptr);
    ~QtAudioCapture() override;

    QAudioFormat inputFormat(QString *error) override;
    bool start(BufferHandler handler, QString *error) override;
    void stop() override;
    bool isRunning() const override;

private:
    class Worker;
    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr; // lives on m_thread
};

// The default output through QAudioSink, written from a queue on the main thread.
class QtAudioPlayback : public AudioPlayback
{
    Q_OBJECT
public:
    explicit QtAudioPlayback(QObject *parent = nullptr);
    ~QtAudioPlayback() override;

    bool start(const QAudioFormat &format, QString *error) override;
    bool isRunning() const override;
    void play(const QByteArray &pcm) override;
    void discardQueued() override;
    void stop() override;

private:
    void pump();

    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_out = nullptr; // owned by m_sink
    QByteArray m_queued;        // waiting for room in the device's buffer
    QTimer m_pump;
};
