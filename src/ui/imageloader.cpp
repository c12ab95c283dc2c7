/*
 * Loads pictures from a source string, either an absolute local path or an http(s) URL, and
 * reports each outcome through imageReady or imageFailed. image() is the entry point: a hit in the
 * memory cache returns at once, otherwise start() chooses a local read, the disk cache file named
 * by a SHA-256 of the source, or a download through fetch(). decodeInBackground runs reads and
 * decodes on an owned thread pool and hands each result back through jobDone. A per-job timer can
 * end a job first through jobTimedOut. Workers never touch m_loading, m_failed, m_memory or
 * m_jobs; they get copies of the options and a shared Job, and they reach the loader only through
 * calls queued to the application object.
 */
#include "imageloader.h"

#include "httpfetch.h"
#include "uilog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Threads given back to the loader while reads hang in the kernel; past this
// a disk that hangs every read gets no more of them.
constexpr int maxStuckThreads = 8;

// Decodes the image and scales it down to fit box, keeping the aspect ratio. For example, a
// 4000×3000 picture in the default 1600×1600 box comes out 1600×1200; a smaller picture is left at
// its size.
QImage decode(QIODevice *device, const QSize &box)
{
    QImageReader reader(device);
    // Applies the orientation stored in the file, for example EXIF rotation, so the image comes
    // out upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Refuse absurd canvases before allocating them.
    if (size.isValid() && qint64(size.width()) * size.height() > 200LL * 1000 * 1000)
        return {};
    // Asks the reader to scale while decoding, so a large picture is never held at full size; this
    // needs a header size, which not every format gives.
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    QImage image = reader.read();
    // Catches the cases the scaled read did not cover, such as an unknown header size or a reader
    // that ignored setScaledSize.
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool isWebUrl(const QUrl &url)
{
    // A host is required, so a URL such as "http:foo" is rejected even with a valid scheme.
    return url.isValid() && (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https"))
        && !url.host().isEmpty();
}

// What a file that is not a regular one is, in words; empty for a regular file.
QString kindOfNonRegular(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO (named pipe)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// Turns an errno from stat or open into a sentence for failureReason; errors without a sentence of
// their own fall back to the system's error text.
QString openFailure(const QString &path, int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return QStringLiteral("%1 does not exist.").arg(path);
    case ELOOP: return QStringLiteral("%1 is a loop of symbolic links.").arg(path);
    case EACCES:
    case EPERM: return QStringLiteral("%1 cannot be read: permission denied.").arg(path);
    default: return QStringLiteral("%1 cannot be read: %2.").arg(path, qt_error_string(error));
    }
}

// Builds the result for an existing path that is not a regular file: a null image and a sentence
// naming what the path is instead.
ImageLoader::LocalImage refusal(const QString &path, const QString &kind)
{
    return {{}, QStringLiteral("%1 is %2, not a picture file.").arg(path, kind)};
}

} // namespace

// State shared between a worker and the main thread. state is atomic because the worker writes it
// and jobTimedOut reads it. source and holdsExtraThread are only used on the main thread.
struct ImageLoader::Job {
    enum State { queued, running, done };
    QString source;
    std::atomic<int> state{queued};
    bool holdsExtraThread = false; // main thread only
};

ImageLoader::ImageLoader(QNetworkAccessManager *network, QObject *parent)
    : ImageLoader(network, Options{}, parent)
{
}

ImageLoader::ImageLoader(QNetworkAccessManager *network, Options options, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_options(std::move(options))
    , m_pool(new QThreadPool)
{
    // An empty cache folder becomes the platform cache location plus "/images".
    if (m_options.cacheFolder.isEmpty())
        m_options.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
    if (!m_options.readLocal)
        m_options.readLocal = &ImageLoader::readLocalFile;
    // At least one thread, so a zero or negative setting cannot stall every load. jobDone and
    // jobTimedOut grow the pool from this base.
    m_options.threads = std::max(1, m_options.threads);
    m_pool->setMaxThreadCount(m_options.threads);
    // The cache cost is counted in KiB, matching the cost that finish() gives each image.
    m_memory.setMaxCost(m_options.memoryBudgetKiB);
}

ImageLoader::~ImageLoader()
{
    // Drops queued jobs that have not started. Jobs that are running keep going and report through
    // a QPointer that is null by then.
    m_pool->clear();
    if (m_stuckThreads == 0)
        delete m_pool;
    // Otherwise the pool is left to the end of the process: a thread blocked
    // in the kernel cannot be stopped, and waiting for it would hang the exit.
}

QImage ImageLoader::image(const QString &source)
{
    // A source that was evicted from memory is in neither m_loading nor m_failed, so it starts
    // loading again. A failed source stays failed and is never retried by this method.
    if (const QImage *hit = m_memory.object(source))
        return *hit;
    // m_loading is filled by start() before any work is queued, so repeated calls during one load
    // start it only once.
    if (!m_loading.contains(source) && !m_failed.contains(source))
        start(source);
    return {};
}

ImageLoader::State ImageLoader::state(const QString &source) const
{
    if (m_memory.contains(source))
        return State::ready;
    if (m_loading.contains(source))
        return State::loading;
    if (m_failed.contains(source))
        return State::failed;
    return State::none;
}

QString ImageLoader::failureReason(const QString &source) const
{
    return m_failed.value(source);
}

QString ImageLoader::cachePath(const QString &source) const
{
    // The hex SHA-256 of the source gives a 64-character file name, so any URL maps to a valid,
    // fixed-length name in the cache folder.
    const QByteArray key = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_options.cacheFolder + u'/' + QString::fromLatin1(key);
}

ImageLoader::LocalImage ImageLoader::readLocalFile(const QString &path, const QSize &box)
{
    // QFile::encodeName gives the bytes the POSIX calls expect for this path.
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // Looked at before opening: opening a FIFO waits for a writer, and opening
    // a device can do things of its own.
    if (::stat(native.constData(), &info) != 0)
        return {{}, openFailure(path, errno)};
    if (const QString kind = kindOfNonRegular(info.st_mode); !kind.isEmpty())
        return refusal(path, kind);
    // The name may have been pointed elsewhere since: open without waiting and
    // look again at what was opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {{}, openFailure(path, errno)};
    // fstat checks the file that was actually opened. A swap between stat and open is refused
    // here, by kind when one can be named.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const QString kind = kindOfNonRegular(info.st_mode);
        ::close(fd);
        return refusal(path, kind.isEmpty() ? QStringLiteral("not a regular file") : kind);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {{}, QStringLiteral("%1 cannot be read: %2.").arg(path, file.errorString())};
    }
    // A null image covers unreadable formats, decode errors and canvases that decode() rejects as
    // too large.
    QImage image = decode(&file, box);
    if (image.isNull())
        return {{}, QStringLiteral("%1 is not a picture that can be shown.").arg(path)};
    return {image, {}};
}

void ImageLoader::start(const QString &source)
{
    // Marked as loading first, so a later call to image() for this source does not start a second
    // load while this one is pending.
    m_loading.insert(source);
    // Only an absolute path counts as local. An empty or relative string falls through to the URL
    // check and fails there.
    if (source.startsWith(u'/')) {
        decodeInBackground(source, source, {}, false);
        return;
    }
    const QUrl url(source, QUrl::StrictMode);
    if (!isWebUrl(url)) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            this, [this, source] { finish(source, {}, QStringLiteral("\"%1\" is neither a web address nor a local path.").arg(source)); },
            Qt::QueuedConnection);
        return;
    }
    const QString cached = cachePath(source);
    // A cached file is decoded through the same local reader as any path, so it gets the same
    // regular-file checks.
    if (QFileInfo::exists(cached)) {
        decodeInBackground(source, cached, {}, false);
        return;
    }
    fetch(source);
}

QCoro::Task<> ImageLoader::fetch(QString source)
{
    // The loader may be destroyed while the request is in flight; self becomes null then, and
    // nothing after the await touches members.
    QPointer<ImageLoader> self(this);
    QNetworkRequest request{QUrl(source)};
    request.setRawHeader("Accept", "image/*");
    HttpFetchLimits limits;
    limits.timeout = m_options.timeout;
    limits.maxBodyBytes = m_options.maxBytes;
    const HttpFetchResult result = co_await httpFetch(m_network, request, QByteArray(), QByteArray(), limits);
    if (!self)
        co_return;
    if (result.transportFailed()) {
        const QString why = result.timedOut ? QStringLiteral("took too long")
            : result.tooLarge               ? QStringLiteral("is larger than %1 bytes").arg(m_options.maxBytes)
                                            : result.errorString;
        finish(source, {}, QStringLiteral("%1 could not be downloaded: %2.").arg(source, why));
        co_return;
    }
    // Only a 2xx answer with a body goes on to decoding. A missing status is reported as HTTP 0.
    if (!result.status || *result.status < 200 || *result.status >= 300 || result.body.isEmpty()) {
        finish(source, {}, QStringLiteral("%1 answered HTTP %2 without a picture.").arg(source).arg(result.status.value_or(0)));
        co_return;
    }
    decodeInBackground(source, QString(), result.body, true);
}

void ImageLoader::decodeInBackground(const QString &source, const QString &path, const QByteArray &bytes, bool storeBytes)
{
    // The worker never dereferences self directly. self is only used inside the lambdas queued to
    // qApp, which run on the main thread.
    QPointer<ImageLoader> self(this);
    auto job = std::make_shared<Job>();
    job->source = source;
    // Replaces any earlier job for this source. jobDone and jobTimedOut compare pointers, so only
    // the newest job can finish the source.
    m_jobs.insert(source, job);
    // The options are copied into locals so the worker captures values and never reads m_options
    // from its thread.
    const QSize box = m_options.maxSize;
    const QString cached = storeBytes ? cachePath(source) : QString();
    const QString folder = m_options.cacheFolder;
    const LocalReader read = m_options.readLocal;
    m_pool->start([self, job, source, path, bytes, box, cached, folder, read] {
        job->state = Job::running;
        // The time-out counts from here: a picture waiting behind others is
        // not late.
        QMetaObject::invokeMethod(qApp, [self, job] {
            if (self && self->m_jobs.value(job->source) == job)
                QTimer::singleShot(self->m_options.timeout, self.data(), [self, job] {
                    if (self)
                        self->jobTimedOut(job);
                });
        }, Qt::QueuedConnection);
        LocalImage result;
        if (path.isEmpty()) {
            // The buffer works on a copy, so the captured byte array is not touched through the
            // device.
            QByteArray copy = bytes;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            result.image = decode(&buffer, box);
            if (result.image.isNull())
                result.error = QStringLiteral("%1 did not send a picture that can be shown.").arg(source);
            // Only pictures that decode are worth keeping.
            if (!result.image.isNull() && !cached.isEmpty() && QDir().mkpath(folder)) {
                // QSaveFile writes to a temporary file and renames it on commit, so a short write
                // leaves no partial file under the cache name for start() to find.
                QSaveFile file(cached);
                if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                    file.commit();
            }
        } else {
            result = read(path, box);
        }
        // Set before the result is queued, so a timeout that fires in between sees done and leaves
        // the result to jobDone.
        job->state = Job::done;
        QMetaObject::invokeMethod(qApp, [self, job, result] {
            if (self)
                self->jobDone(job, result);
        }, Qt::QueuedConnection);
    });
}

void ImageLoader::jobDone(const std::shared_ptr<Job> &job, const LocalImage &result)
{
    // The extra thread is given back even when the result is thrown away. For example, with 2
    // threads and 3 stuck jobs the pool has 5 threads; when one of those jobs returns, it drops to
    // 4.
    if (job->holdsExtraThread) {
        --m_stuckThreads;
        m_pool->setMaxThreadCount(m_options.threads + m_stuckThreads);
    }
    // After a timeout the source has already failed, so a late result does not turn it into an
    // image.
    if (m_jobs.value(job->source) != job)
        return; // given up on already
    m_jobs.remove(job->source);
    finish(job->source, result.image, result.error);
}

void ImageLoader::jobTimedOut(const std::shared_ptr<Job> &job)
{
    // A job that is done has its result on the way.
    if (m_jobs.value(job->source) != job || job->state == Job::done)
        return;
    // Removing the entry makes the late jobDone ignore its result.
    m_jobs.remove(job->source);
    // Its thread may never come back (a hung network file system): the other
    // pictures get one in its place.
    if (m_stuckThreads < maxStuckThreads) {
        ++m_stuckThreads;
        job->holdsExtraThread = true;
        m_pool->setMaxThreadCount(m_options.threads + m_stuckThreads);
    }
    // The default timeout of 15000 ms reads as "15 s".
    const double seconds = double(m_options.timeout.count()) / 1000.0;
    finish(job->source, {}, QStringLiteral("%1 took longer than %2 s to read.").arg(job->source).arg(seconds));
}

void ImageLoader::finish(const QString &source, const QImage &image, const QString &reason)
{
    // Every outcome ends here and clears the loading mark. A failure is recorded in m_failed, so
    // image() does not start that source again.
    m_loading.remove(source);
    if (image.isNull()) {
        const QString why = reason.isEmpty() ? QStringLiteral("%1 could not be shown.").arg(source) : reason;
        m_failed.insert(source, why);
        qCInfo(lcUi).noquote() << "Picture not shown:" << why;
        Q_EMIT imageFailed(source, why);
        return;
    }
    // The cost is in KiB, with a minimum of 1. For example, a 1600×1600 image at 4 bytes per pixel
    // is 10,240,000 bytes and costs 10000, so the default 98304 KiB budget holds about nine of
    // them.
    m_memory.insert(source, new QImage(image), std::max<qint64>(1, image.sizeInBytes() / 1024));
    Q_EMIT imageReady(source);
}
