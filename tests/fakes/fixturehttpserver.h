#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 (port 0) serving canned pages: the
// real search fixtures or pages a test writes, with scripted status, delay,
// broken connections, silence, truncated or endless bodies. Every request is
// recorded. One request per connection ("Connection: close").
class FixtureHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // as sent: path and query, still percent-encoded
        QByteArray path;   // target without the query
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Page {
        enum class Behaviour {
            respond,     // status line, headers, body, then close
            close,       // drop the connection without answering
            neverAnswer, // keep the connection open and say nothing
            truncate,    // announce more bytes than are sent, then close
            stream,      // send streamBytes bytes of filler, in chunks
            raw,         // send `body` verbatim (not HTTP), then close
        };
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        Behaviour behaviour = Behaviour::respond;
        qint64 streamBytes = 0;
        bool announceLength = true;
    };
    using Handler = std::function<Page(const Request &)>;

    explicit FixtureHttpServer(QObject *parent = nullptr);
    ~FixtureHttpServer() override;

    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    QString url(const QString &pathAndQuery) const { return baseUrl() + pathAndQuery; }

    // Route by path (no query). Unrouted requests go to the handler, else 404.
    void setPage(const QByteArray &path, const Page &page);
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    static Page html(const QByteArray &body, int delayMs = 0);
    static Page fixtureFile(const QString &fileName, int delayMs = 0); // from fixtures/search
    static QByteArray readFixture(const QString &fileName);
    static Page redirect(const QByteArray &location, int status = 302);

    QList<Request> requests() const { return m_requests; }
    int requestCount(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const FixtureHttpServer::Request &request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    void send(QTcpSocket *socket, const Page &page);
    void pump(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    QHash<QByteArray, Page> m_pages;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, Connection *> m_connections;
};

// A network manager for tests that never leaves loopback: any request for a
// host other than 127.0.0.1 is sent to the fixture server instead, at
// "/external/<host><path>" with the query kept, so pages can be routed for
// real-world addresses (for example the hits of a saved results page).
class LoopbackNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit LoopbackNetworkAccessManager(FixtureHttpServer *server, QObject *parent = nullptr);

    QList<QUrl> rewrittenUrls() const { return m_rewritten; }
    static QByteArray externalPath(const QUrl &url);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QPointer<FixtureHttpServer> m_server;
    QList<QUrl> m_rewritten;
};
