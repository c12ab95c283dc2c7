/*
 * Runs one HTTP GET or POST under a time-out, a body-size cap, a redirect limit and an optional
 * cancellation, and reports every outcome in a result value. httpFetch attaches handlers to the
 * reply that read data as it arrives and abort on overflow, time-out or cancellation. It then
 * awaits the end of the exchange and collects the status, error and body. Aborts are queued rather
 * than immediate, and the handlers capture locals of the coroutine frame, so they are disconnected
 * before the frame ends. FetchCancellation sets an atomic flag once and signals its listeners.
 */
#include "httpfetch.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace {

// Replies are deleted later rather than in place: the coroutine resumes from
// inside the reply's own finished() emission.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// Aborting synchronously would emit finished() and resume the coroutine from
// inside the emitting slot (the time-out timer lives in the coroutine frame).
void abortLater(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace

void FetchCancellation::cancel()
{
    // exchange sets the flag and returns its old value, so only the first call emits cancelled();
    // later calls do nothing.
    if (m_cancelled.exchange(true))
        return;
    Q_EMIT cancelled();
}

bool HttpFetchResult::transportFailed() const
{
    if (timedOut || tooLarge || cancelled)
        return true;
    if (error == QNetworkReply::NoError)
        return false;
    // Qt reports HTTP error statuses as content (201-299) and server (401-499)
    // errors; everything else failed before a complete response arrived.
    const int code = int(error);
    // For example, a 404 reply gives ContentNotFoundError (203) with status 404. statusError holds
    // and a status exists, so this returns false and the body counts as a real response.
    const bool statusError = (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
    return !(statusError && status.has_value());
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes an incomplete sequence at the end of the bytes an error instead of state
    // kept for a later call, so truncated input also gives nullopt.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<HttpFetchResult> httpFetch(QPointer<QNetworkAccessManager> manager, QNetworkRequest request,
                                       QByteArray verb, QByteArray payload, HttpFetchLimits limits)
{
    HttpFetchResult result;
    // A manager that is already destroyed (the QPointer is null), or a cancellation that fired
    // before the call, ends the exchange at once with nothing sent.
    if (!manager) {
        result.error = QNetworkReply::UnknownNetworkError;
        result.errorString = QStringLiteral("No network access is available.");
        co_return result;
    }
    if (limits.cancellation && limits.cancellation->isCancelled()) {
        result.cancelled = true;
        result.error = QNetworkReply::OperationCanceledError;
        result.errorString = QStringLiteral("The request was cancelled.");
        co_return result;
    }

    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, limits.redirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);

    // Any verb other than "POST" sends a GET and ignores the payload. The deleter schedules
    // deletion of the reply when the frame ends.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        verb == "POST" ? manager->post(request, payload) : manager->get(request));
    QNetworkReply *raw = reply.get();

    bool timedOut = false;
    bool tooLarge = false;
    QByteArray body;
    const qint64 cap = limits.maxBodyBytes;

    // Reads at most one byte past the cap, so overflow shows without buffering more. With a 4 MiB
    // cap and 4 MiB already read, one more byte is requested; getting it marks the body too large
    // and aborts.
    auto drain = [raw, &body, &tooLarge, cap] {
        if (tooLarge || !raw->isOpen())
            return;
        body += raw->read(cap + 1 - body.size());
        if (body.size() > cap) {
            tooLarge = true;
            body.truncate(cap);
            abortLater(raw);
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, &tooLarge, cap] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        // Only the final response counts; a redirect's announced length does not.
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Rejects the reply from its announced Content-Length before any body is read. For
        // example, a 5 MiB length against the default 4 MiB cap.
        if (length.isValid() && length.toLongLong() > cap && (status < 300 || status > 399)) {
            tooLarge = true;
            abortLater(raw);
        }
    });

    QTimer timer;
    timer.setSingleShot(true);
    // The reply is the connection context, so the connection is dropped if the reply is deleted
    // first.
    QObject::connect(&timer, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        abortLater(raw);
    });
    timer.start(limits.timeout);
    bool cancelled = false;
    QMetaObject::Connection onCancel;
    if (limits.cancellation)
        onCancel = QObject::connect(limits.cancellation, &FetchCancellation::cancelled, raw, [raw, &cancelled] {
            cancelled = true;
            abortLater(raw);
        });

    // A reply that has already finished will not emit finished() again, so awaiting it would never
    // resume.
    if (!raw->isFinished())
        co_await raw;
    timer.stop();
    // Picks up bytes still buffered in the reply that no readyRead handler took before the finish.
    drain();

    result.timedOut = timedOut;
    result.tooLarge = tooLarge;
    result.cancelled = cancelled;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.status = status.toInt();
    result.error = raw->error();
    if (result.error != QNetworkReply::NoError)
        result.errorString = raw->errorString();
    // Partial data from an aborted exchange is thrown away, so callers never receive a cut-off
    // body.
    if (timedOut || tooLarge || cancelled)
        body.clear();
    result.body = std::move(body);
    // The handlers hold references to this frame's locals, and the reply outlives the frame until
    // its deferred deletion, so every connection on it is cut here. The cancellation connection is
    // cut as well because that object lives on.
    QObject::disconnect(raw, nullptr, nullptr, nullptr);
    QObject::disconnect(onCancel);
    co_return result;
}
