/*
 * Wraps Qt Multimedia capture and playback and adds a capture that replays an audio file through
 * libsndfile. QtAudioCapture runs a Worker on its own thread; the worker owns the QAudioSource,
 * cuts what arrives into fixed-size buffers and calls the handler on that thread, while device
 * failures are posted back to the owner's thread as failed(). QtAudioPlayback queues PCM and
 * pushes it into a QAudioSink as room frees up, retrying on a 10 ms timer, and emits drained()
 * once the sink goes idle with nothing left. AudioFileCapture opens the file once, mixes it down
 * to mono Int16 or Float, and delivers buffers from a timer, either as fast as the event loop
 * turns or paced to the sample rate, until ended() or failed().
 */
#include "audiodevices.h"

#include "platformlog.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `what` is "microphone" or "audio output": the user reads these.
QString deviceErrorText(QAudio::Error error, const QString &what)
{
    // Each known error gets a sentence for the user. NoError, and any value not listed, falls
    // through to an empty string, which callers replace with a generic message.
    switch (error) {
    case QAudio::OpenError: return QStringLiteral("The %1 could not be opened.").arg(what);
    case QAudio::IOError: return QStringLiteral("The %1 stopped working.").arg(what);
    case QAudio::UnderrunError: return QStringLiteral("The %1 ran out of data.").arg(what);
    case QAudio::FatalError: return QStringLiteral("The %1 is no longer available.").arg(what);
    case QAudio::NoError: break;
    }
    return {};
}

const QString microphone = QStringLiteral("microphone");
const QString audioOutput = QStringLiteral("audio output");

} // namespace

// Lives on the capture thread: owns the QAudioSource and cuts what it
// delivers into buffers of bufferFrames frames.
class QtAudioCapture::Worker : public QObject
{
public:
    // The QtAudioCapture that failed() is emitted on. It is set before the worker moves to the
    // capture thread.
    QtAudioCapture *owner = nullptr;
    std::unique_ptr<QAudioSource> source;
    QIODevice *io = nullptr;
    BufferHandler handler;
    // Bytes read but not yet making up a whole buffer. They are kept for the next read.
    QByteArray pending;
    // The exact size of every buffer handed to the handler: bufferFrames times the bytes of one
    // frame.
    qsizetype bufferBytes = 0;

    // Runs on the capture thread, called blocking from start(). The source is created here, so it
    // lives on that thread.
    bool open(const QAudioDevice &device, const QAudioFormat &format, int bufferMs, QString *error)
    {
        source = std::make_unique<QAudioSource>(device, format);
        bufferBytes = qsizetype(bufferFrames) * format.bytesPerFrame();
        // bytesForDuration takes microseconds, hence the factor 1000. For example, 20 ms of 16 kHz
        // mono Int16 is 640 bytes. With no bufferMs, the device buffer holds two delivered
        // buffers.
        source->setBufferSize(bufferMs > 0 ? format.bytesForDuration(qint64(bufferMs) * 1000) : bufferBytes * 2);
        io = source->start();
        if (!io || source->error() != QAudio::NoError) {
            *error = deviceErrorText(source->error(), microphone);
            // deviceErrorText has no sentence for every state, so a generic one stands in.
            if (error->isEmpty())
                *error = QStringLiteral("The microphone could not be started.");
            close();
            return false;
        }
        // Because the worker is the context, reads run on the capture thread, and so does the
        // handler they call.
        QObject::connect(io, &QIODevice::readyRead, this, [this] { read(); });
        QObject::connect(source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // Only a stop caused by an error is reported. close() disconnects before its own stop,
            // so that stop never gets here.
            if (state != QAudio::StoppedState || !source || source->error() == QAudio::NoError)
                return;
            const QString message = deviceErrorText(source->error(), microphone);
            QPointer<QtAudioCapture> target = owner;
            // failed() is emitted from the owner's thread, not the capture thread. The QPointer
            // check skips the emit if the owner has been destroyed before the queued call runs.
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
        // Whole buffers are cut off the front and the rest is kept. For example, with bufferBytes
        // 640 and 1500 bytes pending, two buffers go out and 220 bytes stay.
        pending += io->readAll();
        qsizetype offset = 0;
        while (pending.size() - offset >= bufferBytes) {
            // With no handler the bytes are still consumed and dropped.
            if (handler)
                handler(pending.mid(offset, bufferBytes));
            offset += bufferBytes;
        }
        pending.remove(0, offset);
    }

    void close()
    {
        if (source) {
            // The source is disconnected before it stops, so the StoppedState this stop causes is
            // not reported as a failure.
            source->disconnect(this);
            source->stop();
        }
        io = nullptr;
        source.reset();
        handler = nullptr;
        pending.clear();
    }
};

QtAudioCapture::QtAudioCapture(QObject *parent)
    : QtAudioCapture(Options{}, parent)
{
}

QtAudioCapture::QtAudioCapture(const Options &options, QObject *parent)
    : AudioCapture(parent)
    , m_options(options)
{
}

QtAudioCapture::~QtAudioCapture()
{
    // Joins the capture thread and deletes the worker before the members go away.
    stop();
}

QAudioDevice QtAudioCapture::device() const
{
    // A null device in the options means the system's default input, looked up anew on each call.
    return m_options.device.isNull() ? QMediaDevices::defaultAudioInput() : m_options.device;
}

QAudioFormat QtAudioCapture::formatFor(const QAudioDevice &device, QString *error) const
{
    if (device.isNull()) {
        *error = QStringLiteral("No microphone was found.");
        return {};
    }
    // The configured format is used only when it is valid and the device supports it. Otherwise
    // the device's own preferred format is used, and the error is set only if that one is invalid
    // too.
    if (m_options.preferredFormat.isValid() && device.isFormatSupported(m_options.preferredFormat))
        return m_options.preferredFormat;
    const QAudioFormat format = device.preferredFormat();
    if (!format.isValid())
        *error = QStringLiteral("The microphone reports no usable audio format.");
    return format;
}

QAudioFormat QtAudioCapture::inputFormat(QString *error)
{
    return formatFor(device(), error);
}

bool QtAudioCapture::start(BufferHandler handler, QString *error)
{
    // Starting again first tears down any earlier thread and worker.
    stop();
    const QAudioDevice input = device();
    const QAudioFormat format = formatFor(input, error);
    if (!format.isValid())
        return false;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("audio-capture"));
    m_thread->start();
    // The worker has no parent, because it must move to the other thread. owner and handler are
    // filled in before the move.
    m_worker = new Worker;
    m_worker->owner = this;
    m_worker->handler = std::move(handler);
    m_worker->moveToThread(m_thread.get());
    bool ok = false;
    QString why;
    const int bufferMs = m_options.bufferMs;
    // Blocks until open() has finished on the capture thread, which is why the lambda can capture
    // locals by reference. Like any blocking queued call, it must not be made from the capture
    // thread itself.
    QMetaObject::invokeMethod(m_worker, [&] { ok = m_worker->open(input, format, bufferMs, &why); },
                              Qt::BlockingQueuedConnection);
    if (!ok) {
        *error = why;
        // Deletes the half-opened worker and joins the thread.
        stop();
        return false;
    }
    qCDebug(lcPlatform) << "capturing from" << input.description() << format;
    return true;
}

void QtAudioCapture::stop()
{
    if (!m_thread)
        return;
    if (m_worker) {
        Worker *worker = m_worker;
        // The worker is closed and deleted on its own thread, where its QAudioSource lives. The
        // call blocks, so both are gone before the thread is told to quit.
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
    // True from a successful start() until stop(). A device failure alone does not clear it.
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

QAudioFormat QtAudioPlayback::outputFormat(const QAudioFormat &wanted, QString *error)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        *error = QStringLiteral("No audio output was found.");
        return {};
    }
    if (wanted.isValid() && device.isFormatSupported(wanted))
        return wanted;
    const QAudioFormat format = device.preferredFormat();
    if (!format.isValid())
        *error = QStringLiteral("The audio output reports no usable audio format.");
    return format;
}

bool QtAudioPlayback::start(const QAudioFormat &format, QString *error)
{
    // Already playing in the same format: the sink and the audio it holds are kept instead of
    // restarted.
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
    // An underrun right after start is not counted as a failure; any other error is.
    if (!m_out || (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError)) {
        *error = deviceErrorText(m_sink->error(), audioOutput);
        if (error->isEmpty())
            *error = QStringLiteral("The audio output could not be started.");
        stop();
        return false;
    }
    // The sink may report from the sound server's thread; what it says is
    // looked at here, on this one, against its state now.
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &QtAudioPlayback::onStateChanged, Qt::QueuedConnection);
    return true;
}

bool QtAudioPlayback::isRunning() const
{
    return m_sink && m_out && m_sink->state() != QAudio::StoppedState;
}

void QtAudioPlayback::play(const QByteArray &pcm)
{
    // The new audio goes behind what is already waiting and is written at once if the sink has
    // room.
    m_queued += pcm;
    pump();
}

void QtAudioPlayback::pump()
{
    if (!m_out || !m_sink) {
        m_pump.stop();
        return;
    }
    // Whole frames only.
    const qint64 frameBytes = qMax(1, m_sink->format().bytesPerFrame());
    qint64 room = std::min<qint64>(m_sink->bytesFree(), m_queued.size());
    // For example, with 4-byte frames, 1030 bytes free and 5000 queued, room becomes 1028.
    room -= room % frameBytes;
    if (room > 0) {
        const qint64 written = m_out->write(m_queued.constData(), room);
        // The device may accept fewer bytes than offered. Only what it took leaves the queue.
        if (written > 0) {
            m_queued.remove(0, qsizetype(written));
            // Marks that audio reached the sink, so a later IdleState means it has finished
            // playing.
            m_playing = true;
        }
    }
    // The timer runs only while data waits, and stops as soon as the queue is empty.
    if (m_queued.isEmpty())
        m_pump.stop();
    else if (!m_pump.isActive())
        m_pump.start();
}

void QtAudioPlayback::onStateChanged()
{
    if (!m_sink)
        return;
    switch (m_sink->state()) {
    case QAudio::IdleState:
        // Idle in push mode: the server played everything it was given.
        // With more still queued here it only waits for room, which pump()
        // gives it.
        if (m_playing && m_queued.isEmpty()) {
            m_playing = false;
            Q_EMIT drained();
        }
        break;
    case QAudio::StoppedState:
        // A stop without an error is this object's own stop() and is ignored. On an error, the
        // message is read before stop() destroys the sink, and failed() is emitted after the
        // object is reset.
        if (m_sink->error() != QAudio::NoError) {
            const QString message = deviceErrorText(m_sink->error(), audioOutput);
            stop();
            Q_EMIT failed(message);
        }
        break;
    default:
        break;
    }
}

void QtAudioPlayback::discardQueued()
{
    // Only audio not yet written is dropped. What the sink already holds keeps playing.
    m_queued.clear();
    m_pump.stop();
}

void QtAudioPlayback::stop()
{
    discardQueued();
    m_playing = false;
    m_out = nullptr;
    if (m_sink) {
        // Notifications already queued for this object find m_sink null and return.
        m_sink->disconnect(this);
        m_sink->stop();
    }
    m_sink.reset();
}

AudioFileCapture::AudioFileCapture(const QString &path, QObject *parent)
    : AudioFileCapture(path, Options{}, parent)
{
}

AudioFileCapture::AudioFileCapture(const QString &path, const Options &options, QObject *parent)
    : AudioCapture(parent)
    , m_path(path)
    , m_options(options)
{
    // A buffer always holds at least one frame.
    m_options.bufferFrames = qMax(1, m_options.bufferFrames);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AudioFileCapture::deliverDue);
}

AudioFileCapture::~AudioFileCapture()
{
    // The file was opened with SF_FALSE, so libsndfile does not close the descriptor. It is closed
    // here, after the file.
    if (m_file)
        sf_close(m_file);
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// What a path that is no regular file is, for the user; nothing for a
// regular file.
std::optional<QString> notARegularFile(const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder, not an audio file");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO (named pipe), not a file; only regular files are read");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device, not a file; only regular files are read");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket, not a file; only regular files are read");
    return QStringLiteral("not a regular file");
}

} // namespace

// On success returns nothing and sets *fd to a blocking descriptor of a regular file. On failure
// returns a message and leaves *fd untouched, with nothing left open.
std::optional<QString> AudioFileCapture::openRegularFile(const QString &path, int *fd)
{
    // Opened without waiting (a FIFO would block the open until a writer
    // came) and judged by what was opened, not by a look at the path before:
    // what is read is what was checked.
    const int opened = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
        // errno is saved at once, before arg() or other calls can change it.
        const int error = errno;
        switch (error) {
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("%1: no such file").arg(path);
        case ELOOP:
            return QStringLiteral("%1: a symbolic link that loops (or a chain of links too long to follow)").arg(path);
        case EACCES:
        case EPERM:
            return QStringLiteral("%1: the file cannot be read (no permission)").arg(path);
        default:
            return QStringLiteral("%1: the file cannot be opened (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error)));
        }
    }
    struct stat st {};
    if (::fstat(opened, &st) != 0) {
        const int error = errno;
        ::close(opened);
        return QStringLiteral("%1: the file cannot be opened (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (const auto what = notARegularFile(st)) {
        ::close(opened);
        return QStringLiteral("%1: %2").arg(path, *what);
    }
    // Reads of a regular file never wait; blocking mode is what libsndfile
    // expects all the same.
    ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    *fd = opened;
    return std::nullopt;
}

// Opens the file once and keeps the first failure in m_openError. Later calls return true, or that
// same message, without trying again.
bool AudioFileCapture::open(QString *error)
{
    if (m_file)
        return true;
    if (!m_openError.isEmpty()) {
        *error = m_openError;
        return false;
    }
    int fd = -1;
    if (const auto problem = openRegularFile(m_path, &fd)) {
        m_openError = *problem;
    } else {
        m_fd = fd;
        SF_INFO sfInfo{};
        // libsndfile streams from the descriptor: a buffer at a time, never
        // the whole file.
        m_file = sf_open_fd(m_fd, SFM_READ, &sfInfo, SF_FALSE);
        if (!m_file) {
            // sf_error(nullptr) is the error of the last failed open.
            const int code = sf_error(nullptr);
            QString why = QString::fromLocal8Bit(sf_strerror(nullptr)).trimmed();
            // The period is dropped because the text goes inside parentheses.
            if (why.endsWith(u'.'))
                why.chop(1);
            if (code == SF_ERR_UNRECOGNISED_FORMAT)
                m_openError = QStringLiteral("%1: not an audio file in a known format (%2)").arg(m_path, why);
            else
                m_openError = QStringLiteral("%1: the audio cannot be read (%2)").arg(m_path, why);
        } else if (sfInfo.channels < 1 || sfInfo.samplerate < 1) {
            // The header's fields are unsigned; libsndfile holds them in ints.
            m_openError = QStringLiteral("%1: implausible format: %2 channels at %3 Hz")
                              .arg(m_path)
                              .arg(quint32(sfInfo.channels))
                              .arg(quint32(sfInfo.samplerate));
            sf_close(m_file);
            m_file = nullptr;
        } else if (sfInfo.frames == 0) {
            m_openError = QStringLiteral("%1: the file holds no audio (its data is empty)").arg(m_path);
            sf_close(m_file);
            m_file = nullptr;
        } else {
            // What is delivered is mono at the file's own rate. The file's channel count is kept
            // only for the mix-down.
            m_fileChannels = sfInfo.channels;
            m_format.setSampleRate(sfInfo.samplerate);
            m_format.setChannelCount(1);
            // Integer and companded formats of at most 16 bits are delivered as Int16. Everything
            // else, such as 24- or 32-bit integer, float and compressed data, is delivered as
            // Float.
            switch (sfInfo.format & SF_FORMAT_SUBMASK) {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_PCM_16:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW:
                // Nothing is lost at 16 bits, and a 16-bit mono file at
                // the rate a consumer wants passes through unconverted.
                m_format.setSampleFormat(QAudioFormat::Int16);
                break;
            default:
                m_format.setSampleFormat(QAudioFormat::Float);
                break;
            }
            qCDebug(lcPlatform) << "reading" << m_path << sfInfo.frames << "frames," << sfInfo.channels
                                << "channels at" << sfInfo.samplerate << "Hz";
        }
    }
    if (!m_openError.isEmpty()) {
        *error = m_openError;
        return false;
    }
    return true;
}

QAudioFormat AudioFileCapture::inputFormat(QString *error)
{
    return open(error) ? m_format : QAudioFormat();
}

bool AudioFileCapture::start(BufferHandler handler, QString *error)
{
    // The previous run's timer and handler are cleared first, so a failed open leaves nothing
    // delivering.
    m_timer.stop();
    m_handler = nullptr;
    if (!open(error))
        return false;
    m_handler = std::move(handler);
    m_clock.start();
    // The position is not reset. A start after stop() resumes where delivery left off, and pacing
    // counts from there.
    m_positionAtClockStart = m_position;
    // Even the first buffer comes from the event loop, never from inside start().
    m_timer.start(m_options.realTime ? int(qint64(m_options.bufferFrames) * 1000 / m_format.sampleRate()) : 0);
    return true;
}

// The file stays open and the position is kept, so a later start() continues from here.
void AudioFileCapture::stop()
{
    m_timer.stop();
    m_handler = nullptr;
}

QByteArray AudioFileCapture::readBuffer(QString *error)
{
    const sf_count_t frames = m_options.bufferFrames;
    const int channels = m_fileChannels;
    sf_count_t got = 0;
    QByteArray out;
    if (m_format.sampleFormat() == QAudioFormat::Int16) {
        // An interleaved scratch area of frames times channels, reused across reads.
        m_shorts.resize(size_t(frames) * size_t(channels));
        got = sf_readf_short(m_file, m_shorts.data(), frames);
        out.resize(qsizetype(std::max<sf_count_t>(got, 0)) * 2);
        auto *mono = reinterpret_cast<qint16 *>(out.data());
        for (sf_count_t f = 0; f < got; ++f) {
            // Summing in int keeps stereo from overflowing 16 bits: 30000 plus 30000 is 60000, and
            // dividing by 2 gives 30000.
            int sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += m_shorts[size_t(f) * size_t(channels) + size_t(c)];
            mono[f] = qint16(sum / channels);
        }
    } else {
        m_floats.resize(size_t(frames) * size_t(channels));
        got = sf_readf_float(m_file, m_floats.data(), frames);
        out.resize(qsizetype(std::max<sf_count_t>(got, 0)) * qsizetype(sizeof(float)));
        auto *mono = reinterpret_cast<float *>(out.data());
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += m_floats[size_t(f) * size_t(channels) + size_t(c)];
            mono[f] = sum / float(channels);
        }
    }
    // A short read is the end of the data; a file cut short mid-frame ends
    // at its last whole frame. Only a real error is one.
    if (got < frames && sf_error(m_file) != SF_ERR_NO_ERROR)
        *error = QStringLiteral("%1: reading stopped: %2").arg(m_path, QString::fromLocal8Bit(sf_strerror(m_file)));
    // Counts frames delivered, so it is measured in file frames.
    m_position += got;
    return out;
}

void AudioFileCapture::deliverDue()
{
    // As fast as the consumer goes: one buffer per turn of the event loop.
    // Real time: every buffer complete by now, so a late timer catches up.
    const auto due = [this] {
        if (!m_options.realTime)
            return true;
        // The frame count that should have played by now. For example, starting from 0 at 16000
        // Hz, 100 ms gives 1600, so with 1024-frame buffers the buffer ending at 2048 is not due
        // yet.
        const qint64 reached = m_positionAtClockStart + m_clock.elapsed() * m_format.sampleRate() / 1000;
        return m_position + m_options.bufferFrames <= reached;
    };
    bool first = true;
    // At least one buffer goes out per timeout. More follow only in real time while they are due.
    while (m_handler && !m_atEnd && (first || (m_options.realTime && due()))) {
        first = false;
        QString error;
        const QByteArray buffer = readBuffer(&error);
        // A buffer shorter than bufferFrames frames means the data has ended. For example, 1024
        // Int16 frames need 2048 bytes.
        if (buffer.size() < qsizetype(m_options.bufferFrames) * m_format.bytesPerFrame())
            m_atEnd = true;
        if (!buffer.isEmpty()) {
            const BufferHandler handler = m_handler; // the handler may stop() us
            handler(buffer);
        }
        // Audio read before the error still reaches the handler before failed() is emitted.
        if (!error.isEmpty()) {
            stop();
            Q_EMIT failed(error);
            return;
        }
    }
    // The handler may have called stop(), which ends delivery here.
    if (!m_handler)
        return;
    if (m_atEnd) {
        stop();
        // A header may promise data the file does not hold.
        if (m_position == 0) {
            Q_EMIT failed(QStringLiteral("%1: the file holds no audio (its data is empty)").arg(m_path));
            return;
        }
        Q_EMIT ended();
        return;
    }
    scheduleNext();
}

void AudioFileCapture::scheduleNext()
{
    if (!m_options.realTime) {
        m_timer.start(0);
        return;
    }
    // The time from the clock start to the end of the next buffer. For example, position 1024,
    // 1024 frames, start 0 and 16000 Hz give 128 ms; with 70 ms elapsed the timer waits 58 ms, and
    // a late turn waits 0 ms.
    const qint64 nextDueMs = (m_position + m_options.bufferFrames - m_positionAtClockStart) * 1000 / m_format.sampleRate();
    m_timer.start(int(std::max<qint64>(0, nextDueMs - m_clock.elapsed())));
}
