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

class QNetworkAccessManager;

// Pictures for the workspace (slide backgrounds, search thumbnails, favicons):
// fetched through the application's network manager, kept on disk between
// runs and in memory while shown, decoded away from the main thread.
class ImageLoader : public QObject
{
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds timeout{15000};
        qint64 maxBytes = 12 * 1024 * 1024;
        // Decoded images are scaled down to fit this box.
        QSize maxSize{1600, 1600};
        // Empty: the user's cache folder.
        QString cacheFolder;
        qint64 memoryBudgetKiB = 96 * 1024;
    };

    enum class State { none, loading, ready, failed };

    explicit ImageLoader(QNetworkAccessManager *network, QObject *parent = nullptr);
    ImageLoader(QNetworkAccessManager *network, Options options, QObject *parent = nullptr);

    // The decoded image, or a null image while it loads or when it failed.
    // The first call for a source starts loading it. Sources are http(s) URLs
    // or absolute local paths; anything else fails at once.
    QImage image(const QString &source);
    State state(const QString &source) const;

    QString cacheFolder() const { return m_options.cacheFolder; }

Q_SIGNALS:
    void imageReady(const QString &source);
    void imageFailed(const QString &source);

private:
    void start(const QString &source);
    QCoro::Task<> fetch(QString source);
    void decodeInBackground(const QString &source, const QString &path, const QByteArray &bytes, bool storeBytes);
    void finish(const QString &source, const QImage &image);
    QString cachePath(const QString &source) const;

    QPointer<QNetworkAccessManager> m_network;
    Options m_options;
    QCache<QString, QImage> m_memory;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
};
