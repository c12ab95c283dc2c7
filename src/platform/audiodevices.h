#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

class QAudioSink;
class QIODevice;
class QThread;
struct sf_private_tag;

// The audio seams: where sound comes from (a microphone, a file) and where it
// goes (a loudspeaker). The real ones run on Qt Multimedia (QtAudioCapture,
// QtAudioPlayback) and libsndfile (AudioFileCapture); tests give recording
// fakes.

// A source of audio: the microphone, or a file read as if it were one.
// Captured audio is handed to a callback, in inputFormat(), one buffer of
// about bufferFrames frames at a time, on the capture's own thread (a
// device's) or on the thread the object lives in (a file's). The callback
// must not block and must not touch objects of other threads except through
// queued calls.
class AudioCapture : public QObject
{
    Q_OBJECT
public:
    using BufferHandler = std::function<void(const QByteArray &buffer)>;
    static constexpr int bufferFrames = 2048;

    using QObject::QObject;

    // The format start() will deliver, or an invalid format with the reason
    // in *error (no input device, an unreadable file, for instance).
    virtual QAudioFormat inputFormat(QString *error) = 0;
    // Starts capturing into `handler`; false with the reason in *error.
    virtual bool start(BufferHandler handler, QString *error) = 0;
    // Stops; when it returns, the handler is not called any more.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // A live source (a device) gives audio on its own clock whether or not
    // anybody listens, so what it gave while nobody did is gone. A source
    // that is not live (a file) waits where it was stopped and goes on from
    // there when started again.
    virtual bool isLive() const { return true; }

Q_SIGNALS:
    // The device stopped by itself (unplugged, server gone), or a file could
    // not be read on. On the thread the object lives in.
    void failed(const QString &message);
    // Nothing more to give: the end of a file, after its last buffer. The
    // source is stopped. A device never ends.
    void ended();
};

// The loudspeaker: plays PCM chunks back to back in arrival order.
class AudioPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The format to start with for audio made in `wanted`: `wanted` itself
    // where the output takes it, otherwise the output's own; invalid, with
    // the reason in *error, when there is no output at all.
    virtual QAudioFormat outputFormat(const QAudioFormat &wanted, QString *error) = 0;
    // Prepares the output for `format` and starts it; false with the reason.
    virtual bool start(const QAudioFormat &format, QString *error) = 0;
    virtual bool isRunning() const = 0;
    // Queues one chunk of whole frames of the started format.
    virtual void play(const QByteArray &pcm) = 0;
    // Drops everything queued and not yet played.
    virtual void discardQueued() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // Everything given to play() has been played out: the output ran dry.
    void drained();
    // The output stopped by itself (the server went away).
    void failed(const QString &message);
};

// A microphone through QAudioSource, read on a thread of its own.
class QtAudioCapture : public AudioCapture
{
    Q_OBJECT
public:
    struct Options {
        QAudioDevice device; // null: the system's default input at each start
        // Asked of the device where it takes it (a sound server converts
        // for free); otherwise the device's own format is delivered.
        QAudioFormat preferredFormat;
        // How much the device may hold before it is read; 0: Qt's choice.
        int bufferMs = 0;
    };

    explicit QtAudioCapture(QObject *parent = nullptr);
    explicit QtAudioCapture(const Options &options, QObject *parent = nullptr);
    ~QtAudioCapture() override;

    QAudioFormat inputFormat(QString *error) override;
    bool start(BufferHandler handler, QString *error) override;
    void stop() override;
    bool isRunning() const override;

private:
    QAudioDevice device() const;
    QAudioFormat formatFor(const QAudioDevice &device, QString *error) const;

    class Worker;
    Options m_options;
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

    QAudioFormat outputFormat(const QAudioFormat &wanted, QString *error) override;
    bool start(const QAudioFormat &format, QString *error) override;
    bool isRunning() const override;
    void play(const QByteArray &pcm) override;
    void discardQueued() override;
    void stop() override;

private:
    void pump();
    void onStateChanged();

    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_out = nullptr; // owned by m_sink
    QByteArray m_queued;        // waiting for room in the device's buffer
    bool m_playing = false;     // written to since the output last ran dry
    QTimer m_pump;
};

// An audio file as a capture source, read with libsndfile: every WAV flavour
// (8/16/24/32-bit PCM, float, A-law, mu-law, ...) and whatever else
// libsndfile reads (FLAC, AIFF, ...), at any rate. Channels are mixed down
// to mono. Files of 16-bit or narrower samples are delivered as Int16, the
// rest as Float, at the file's own rate.
//
// Buffers are handed over on the thread the object lives in, from its event
// loop: as fast as the consumer takes them (the next one after the handler
// returned and the loop turned), or at real-time pace, the way a microphone
// would give them. stop() pauses in the file; start() goes on from there.
// After the last buffer the capture stops and says ended().
class AudioFileCapture : public AudioCapture
{
    Q_OBJECT
public:
    struct Options {
        bool realTime = false;
        int bufferFrames = AudioCapture::bufferFrames;
    };

    explicit AudioFileCapture(const QString &path, QObject *parent = nullptr);
    AudioFileCapture(const QString &path, const Options &options, QObject *parent = nullptr);
    ~AudioFileCapture() override;

    QString path() const { return m_path; }

    QAudioFormat inputFormat(QString *error) override;
    bool start(BufferHandler handler, QString *error) override;
    void stop() override;
    bool isRunning() const override { return bool(m_handler); }
    bool isLive() const override { return false; }

    // Frames delivered so far, in the file's rate.
    qint64 position() const { return m_position; }

    // Opens `path` for reading if it is a regular file (a symbolic link to
    // one included); otherwise says what it is (a folder, a FIFO, a device,
    // a link that loops, nothing at all) and opens nothing. Never waits.
    static std::optional<QString> openRegularFile(const QString &path, int *fd);

private:
    bool open(QString *error);
    void deliverDue();
    void scheduleNext();
    QByteArray readBuffer(QString *error);

    QString m_path;
    Options m_options;
    sf_private_tag *m_file = nullptr;
    int m_fd = -1;
    QAudioFormat m_format;
    int m_fileChannels = 0;
    QString m_openError;
    bool m_atEnd = false;
    qint64 m_position = 0;
    BufferHandler m_handler;
    std::vector<float> m_floats;
    std::vector<short> m_shorts;

    // Real-time pace: frames due since the clock started.
    QElapsedTimer m_clock;
    qint64 m_positionAtClockStart = 0;
    QTimer m_timer{this}; // a child, so that it moves to another thread with the capture
};
