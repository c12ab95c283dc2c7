#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QThreadPool;

// Pictures for the workspace (slide backgrounds, search thumbnails, favicons):
// fetched through the application's network manager, kept on disk between
// runs and in memory while shown, decoded away from the main thread.
class ImageLoader : public QObject
{
    Q_OBJECT
public:
    // What reading a local picture gave: the image, or why there is none.
    struct LocalImage {
        QImage image;
        QString error;
    };
    using LocalReader = std::function<LocalImage(const QString &path, const QSize &box)>;

    struct Options {
        // Per picture: a download, or reading and decoding a local file.
        std::chrono::milliseconds timeout{15000};
        qint64 maxBytes = 12 * 1024 * 1024;
        // Decoded images are scaled down to fit this box.
        QSize maxSize{1600, 1600};
        // Empty: the user's cache folder.
        QString cacheFolder;
        qint64 memoryBudgetKiB = 96 * 1024;
        // Pictures read and decoded at the same time.
        int threads = 2;
        // Empty: readLocalFile. Runs on a loader thread.
        LocalReader readLocal;
    };

    enum class State { none, loading, ready, failed };

    explicit ImageLoader(QNetworkAccessManager *network, QObject *parent = nullptr);
    ImageLoader(QNetworkAccessManager *network, Options options, QObject *parent = nullptr);
    ~ImageLoader() override;

    // The decoded image, or a null image while it loads or when it failed.
    // The first call for a source starts loading it. Sources are http(s) URLs
    // or absolute local paths; anything else fails at once.
    QImage image(const QString &source);
    State state(const QString &source) const;
    // Why a failed source has no image, in a sentence.
    QString failureReason(const QString &source) const;

    QString cacheFolder() const { return m_options.cacheFolder; }

    // Reads a picture only from a regular file: a FIFO, a device, a socket or
    // a folder is refused by name before anything could block on it.
    static LocalImage readLocalFile(const QString &path, const QSize &box);

Q_SIGNALS:
    void imageReady(const QString &source);
    void imageFailed(const QString &source, const QString &reason);

private:
    struct Job;

    void start(const QString &source);
    QCoro::Task<> fetch(QString source);
    void decodeInBackground(const QString &source, const QString &path, const QByteArray &bytes, bool storeBytes);
    void jobDone(const std::shared_ptr<Job> &job, const LocalImage &result);
    void jobTimedOut(const std::shared_ptr<Job> &job);
    void finish(const QString &source, const QImage &image, const QString &reason = QString());
    QString cachePath(const QString &source) const;

    QPointer<QNetworkAccessManager> m_network;
    Options m_options;
    // Owned, but left to the end of the process while a thread of it is stuck
    // in a read the kernel does not give back: its destructor would wait.
    QThreadPool *m_pool;
    int m_stuckThreads = 0;
    QCache<QString, QImage> m_memory;
    QSet<QString> m_loading;
    QHash<QString, QString> m_failed;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
};
