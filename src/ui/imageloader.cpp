#include "imageloader.h"

#include "httpfetch.h"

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
#include <QUrl>

namespace {

QImage decode(QIODevice *device, const QSize &box)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Refuse absurd canvases before allocating them.
    if (size.isValid() && qint64(size.width()) * size.height() > 200LL * 1000 * 1000)
        return {};
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool isWebUrl(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https"))
        && !url.host().isEmpty();
}

} // namespace

ImageLoader::ImageLoader(QNetworkAccessManager *network, QObject *parent)
    : ImageLoader(network, Options{}, parent)
{
}

ImageLoader::ImageLoader(QNetworkAccessManager *network, Options options, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_options(std::move(options))
{
    if (m_options.cacheFolder.isEmpty())
        m_options.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
    m_memory.setMaxCost(m_options.memoryBudgetKiB);
}

QImage ImageLoader::image(const QString &source)
{
    if (const QImage *hit = m_memory.object(source))
        return *hit;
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

QString ImageLoader::cachePath(const QString &source) const
{
    const QByteArray key = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_options.cacheFolder + u'/' + QString::fromLatin1(key);
}

void ImageLoader::start(const QString &source)
{
    m_loading.insert(source);
    if (source.startsWith(u'/')) {
        decodeInBackground(source, source, {}, false);
        return;
    }
    const QUrl url(source, QUrl::StrictMode);
    if (!isWebUrl(url)) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(this, [this, source] { finish(source, {}); }, Qt::QueuedConnection);
        return;
    }
    const QString cached = cachePath(source);
    if (QFileInfo::exists(cached)) {
        decodeInBackground(source, cached, {}, false);
        return;
    }
    fetch(source);
}

QCoro::Task<> ImageLoader::fetch(QString source)
{
    QPointer<ImageLoader> self(this);
    QNetworkRequest request{QUrl(source)};
    request.setRawHeader("Accept", "image/*");
    HttpFetchLimits limits;
    limits.timeout = m_options.timeout;
    limits.maxBodyBytes = m_options.maxBytes;
    const HttpFetchResult result = co_await httpFetch(m_network, request, QByteArray(), QByteArray(), limits);
    if (!self)
        co_return;
    if (result.transportFailed() || !result.status || *result.status < 200 || *result.status >= 300 || result.body.isEmpty()) {
        finish(source, {});
        co_return;
    }
    decodeInBackground(source, QString(), result.body, true);
}

void ImageLoader::decodeInBackground(const QString &source, const QString &path, const QByteArray &bytes, bool storeBytes)
{
    QPointer<ImageLoader> self(this);
    const QSize box = m_options.maxSize;
    const QString cached = storeBytes ? cachePath(source) : QString();
    const QString folder = m_options.cacheFolder;
    QThreadPool::globalInstance()->start([self, source, path, bytes, box, cached, folder] {
        QImage image;
        if (path.isEmpty()) {
            QByteArray copy = bytes;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            image = decode(&buffer, box);
            // Only pictures that decode are worth keeping.
            if (!image.isNull() && !cached.isEmpty() && QDir().mkpath(folder)) {
                QSaveFile file(cached);
                if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                    file.commit();
            }
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                image = decode(&file, box);
        }
        QMetaObject::invokeMethod(qApp, [self, source, image] {
            if (self)
                self->finish(source, image);
        }, Qt::QueuedConnection);
    });
}

void ImageLoader::finish(const QString &source, const QImage &image)
{
    m_loading.remove(source);
    if (image.isNull()) {
        m_failed.insert(source);
        Q_EMIT imageFailed(source);
        return;
    }
    m_memory.insert(source, new QImage(image), std::max<qint64>(1, image.sizeInBytes() / 1024));
    Q_EMIT imageReady(source);
}
