/*
 * Implements the microphone and loudspeaker on Qt Multimedia. QtAudioCapture runs a Worker on a
 * QThread of its own: start() creates the thread, moves the worker there and opens the
 * QAudioSource through a blocking queued call, so the result is known when start() returns. The
 * worker cuts readyRead data into fixed-size buffers for the handler. stop() closes and deletes
 * the worker on its own thread before quitting that thread. QtAudioPlayback stays on the caller's
 * thread: play() appends to a queue, and a 10 ms timer pump writes as much as the sink's buffer
 * has room for.
 */
#include "realtimeaudio.h"

#include "voicelog.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <cstring>

namespace {
QString deviceErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError: return QStringLiteral("The audio device could not be opened.");
    case QAudio::IOError: return QStringLiteral("The audio device stopped delivering audio.");
    case QAudio::UnderrunError: return QStringLiteral("The audio device ran out of data.");
    case QAudio::FatalError: return QStringLiteral("The audio device is no longer available.");
    case QAudio::NoError: break;
    }
    // An empty text lets each caller substitute its own general message.
    return {};
}
} // namespace

// Lives on the capture thread: owns the QAudioSource and cuts what it
// delivers into buffers of bufferFrames frames.
class QtAudioCapture::Worker : public QObject
{
public:
    // Used only to queue failed() back to the capture object's thread.
    QtAudioCapture *owner = nullptr;
    std::unique_ptr<QAudioSource> source;
    QIODevice *io = nullptr;
    BufferHandler handler;
    // Bytes read that do not yet make a whole buffer.
    QByteArray pending;
    qsizetype bufferBytes = 0;

    bool open(const QAudioDevice &device, const QAudioFormat &format, QString *error)
    {
        source = std::make_unique<QAudioSource>(device, format);
        // 2048 frames of 16-bit stereo, 4 bytes each, give 8192 bytes; the device buffer holds two
        // of them, 16384 bytes.
        bufferBytes = qsizetype(bufferFrames) * format.bytesPerFrame();
        source->setBufferSize(bufferBytes * 2);
        io = source->start();
        if (!io || source->error() != QAudio::NoError) {
            *error = deviceErrorText(source->error());
            if (error->isEmpty())
                *error = QStringLiteral("The microphone could not be started.");
            // close() clears the source and handler, so the worker is left as if never opened.
            close();
            return false;
        }
        QObject::connect(io, &QIODevice::readyRead, this, [this] { read(); });
        QObject::connect(source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // Only a stop that carries an error is reported; close() disconnects before stopping,
            // so a requested stop never gets here.
            if (state != QAudio::StoppedState || !source || source->error() == QAudio::NoError)
                return;
            const QString message = deviceErrorText(source->error());
            // The QPointer makes the queued call do nothing if the capture object is gone by the
            // time it runs on the owner's thread.
            QPointer<QtAudioCapture> target = owner;
            QMetaObject::invokeMethod(owner, [target, message] {
                if (target)
                    Q_EMIT target->failed(message);
            }, Qt::QueuedConnection);
        });
        return true;
    }

    void read()
    {
        if (!io)
            return;
        pending += io->readAll();
        qsizetype offset = 0;
        // With 8192-byte buffers and 20000 bytes pending, the handler runs twice and 3616 bytes
        // stay for the next read.
        while (pending.size() - offset >= bufferBytes) {
            if (handler)
                handler(pending.mid(offset, bufferBytes));
            offset += bufferBytes;
        }
        // One removal after the loop instead of one per buffer.
        pending.remove(0, offset);
    }

    void close()
    {
        if (source) {
            // Disconnected before stop() so this deliberate stop does not raise failed().
            source->disconnect(this);
            source->stop();
        }
        io = nullptr;
        source.reset();
        // After close() no buffer reaches the handler.
        handler = nullptr;
        pending.clear();
    }
};

QtAudioCapture::QtAudioCapture(QObject *parent)
    : AudioCapture(parent)
{
}

QtAudioCapture::~QtAudioCapture()
{
    stop();
}

QAudioFormat QtAudioCapture::inputFormat(QString *error)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        *error = QStringLiteral("No microphone was found.");
        return {};
    }
    const QAudioFormat format = device.preferredFormat();
    if (!format.isValid())
        *error = QStringLiteral("The microphone reports no usable audio format.");
    return format;
}

bool QtAudioCapture::start(BufferHandler handler, QString *error)
{
    // Only one thread and one worker exist at a time.
    stop();
    const QAudioFormat format = inputFormat(error);
    if (!format.isValid())
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("realtime-capture"));
    // The thread's event loop must already run, or the blocking call below would never be served.
    m_thread->start();
    m_worker = new Worker;
    m_worker->owner = this;
    m_worker->handler = std::move(handler);
    m_worker->moveToThread(m_thread.get());
    bool ok = false;
    QString why;
    // The caller waits until open() has finished on the capture thread, which is why capturing
    // locals by reference works here.
    QMetaObject::invokeMethod(m_worker, [&] { ok = m_worker->open(device, format, &why); },
                              Qt::BlockingQueuedConnection);
    if (!ok) {
        *error = why;
        // Tears down the worker and the thread that were just set up.
        stop();
        return false;
    }
    qCDebug(lcVoice) << "capturing from" << device.description() << format;
    return true;
}

void QtAudioCapture::stop()
{
    if (!m_thread)
        return;
    if (m_worker) {
        Worker *worker = m_worker;
        // The worker and its source belong to the capture thread, so they are closed and deleted
        // there; blocking means the handler is not called after stop() returns.
        QMetaObject::invokeMethod(worker, [worker] {
            worker->close();
            delete worker;
        }, Qt::BlockingQueuedConnection);
        m_worker = nullptr;
    }
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

bool QtAudioCapture::isRunning() const
{
    return m_worker != nullptr;
}

QtAudioPlayback::QtAudioPlayback(QObject *parent)
    : AudioPlayback(parent)
{
    // While chunks wait for room in the device's buffer, look again soon.
    m_pump.setInterval(10);
    connect(&m_pump, &QTimer::timeout, this, &QtAudioPlayback::pump);
}

QtAudioPlayback::~QtAudioPlayback()
{
    stop();
}

bool QtAudioPlayback::start(const QAudioFormat &format, QString *error)
{
    // Same format and still running: the sink and its queue are kept.
    if (m_sink && m_sink->format() == format && isRunning())
        return true;
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        *error = QStringLiteral("No audio output was found.");
        return false;
    }
    m_sink = std::make_unique<QAudioSink>(device, format);
    m_out = m_sink->start();
    // An underrun is accepted, since a freshly started sink has nothing to play yet.
    if (!m_out || (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError)) {
        *error = deviceErrorText(m_sink->error());
        if (error->isEmpty())
            *error = QStringLiteral("The audio output could not be started.");
        stop();
        return false;
    }
    return true;
}

bool QtAudioPlayback::isRunning() const
{
    return m_sink && m_out && m_sink->state() != QAudio::StoppedState;
}

void QtAudioPlayback::play(const QByteArray &pcm)
{
    m_queued += pcm;
    pump();
}

void QtAudioPlayback::pump()
{
    if (!m_out || !m_sink) {
        m_pump.stop();
        return;
    }
    // Whole samples only; the format is 16-bit.
    const qint64 room = std::min<qint64>(m_sink->bytesFree(), m_queued.size()) & ~qint64(1);
    if (room > 0) {
        const qint64 written = m_out->write(m_queued.constData(), room);
        // The device may take fewer bytes than offered; only those leave the queue.
        if (written > 0)
            m_queued.remove(0, qsizetype(written));
    }
    // The timer runs only while bytes wait.
    if (m_queued.isEmpty())
        m_pump.stop();
    else if (!m_pump.isActive())
        m_pump.start();
}

void QtAudioPlayback::discardQueued()
{
    m_queued.clear();
    m_pump.stop();
}

void QtAudioPlayback::stop()
{
    discardQueued();
    // m_out belongs to the sink, so it is cleared before the sink is stopped and destroyed.
    m_out = nullptr;
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
}
