#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Ends the requests that carry it (and tells work on other threads, through
// flag(), to stop) when the program quits. Lives on the main thread.
class FetchCancellation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    const std::atomic<bool> *flag() const { return &m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    std::atomic<bool> m_cancelled{false};
};

// Limits every outgoing request lives under: a whole-exchange time-out, a cap
// on the downloaded body (reading stops past it) and a bounded redirect chain.
struct HttpFetchLimits {
    std::chrono::milliseconds timeout{60000};
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    int maxRedirects = 5;
    QNetworkRequest::RedirectPolicy redirectPolicy = QNetworkRequest::NoLessSafeRedirectPolicy;
    QPointer<FetchCancellation> cancellation; // optional
};

struct HttpFetchResult {
    bool timedOut = false;
    bool tooLarge = false;
    bool cancelled = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    std::optional<int> status; // absent when no HTTP response came back
    QByteArray body;

    // A time-out, an oversized body, a cancellation or a failure below HTTP. An HTTP error
    // status alone is not one: its body still arrived.
    bool transportFailed() const;
};

// One GET (empty verb or "GET") or POST exchange on the shared manager.
// Never throws; all failures are described in the result.
QCoro::Task<HttpFetchResult> httpFetch(QPointer<QNetworkAccessManager> manager, QNetworkRequest request,
                                       QByteArray verb, QByteArray payload, HttpFetchLimits limits);

// Strict UTF-8: nullopt when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
