/*
 * Accepts loopback TCP connections and buffers each one's bytes until a full request head, plus
 * any Content-Length body, has arrived. It then records the parsed request and answers it once,
 * using the page routed to its exact path, else the handler's page, else a 404. Each socket has a
 * Connection holding its buffer, an answered flag and the filler bytes still owed; bytesWritten
 * drives pump(), so streamed bodies go out piece by piece as the socket drains. Delayed pages are
 * sent from a timer, and only if the socket is still connected. LoopbackNetworkAccessManager
 * rewrites requests for other hosts onto this server under "/external/".
 */
#include "fixturehttpserver.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Filler is written 64 KiB at a time, and a request buffer that grows past 16 MiB drops the
// connection.
constexpr qint64 kStreamChunk = 64 * 1024;
constexpr qint64 kMaxRequestBytes = 16 * 1024 * 1024;

// Only feeds the status line text; unknown codes get a generic phrase, so 303 goes out as
// "HTTP/1.1 303 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// Per-socket state owned through m_connections, freed when its socket disconnects or when the
// server is destroyed.
struct FixtureHttpServer::Connection {
    QByteArray buffer;
    // Set once a request is complete, so any later bytes on the same connection are ignored.
    bool answered = false;
    // Filler bytes still owed for a stream page; pump() counts it down to zero.
    qint64 streamLeft = 0;
};

FixtureHttpServer::FixtureHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FixtureHttpServer::onNewConnection);
}

FixtureHttpServer::~FixtureHttpServer()
{
    qDeleteAll(m_connections);
}

bool FixtureHttpServer::listen()
{
    // Port 0 lets the system pick a free port; port() and baseUrl() only mean something after this
    // returns true.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FixtureHttpServer::port() const
{
    return m_server->serverPort();
}

QString FixtureHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FixtureHttpServer::setPage(const QByteArray &path, const Page &page)
{
    m_pages.insert(path, page);
}

FixtureHttpServer::Page FixtureHttpServer::html(const QByteArray &body, int delayMs)
{
    Page page;
    page.body = body;
    page.delayMs = delayMs;
    return page;
}

QByteArray FixtureHttpServer::readFixture(const QString &fileName)
{
    // A missing fixture ends the whole test run through qFatal instead of serving an empty page.
    QFile file(QDir(QStringLiteral(KELVOPS_TEST_DATA_DIR)).filePath(QStringLiteral("search/") + fileName));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

FixtureHttpServer::Page FixtureHttpServer::fixtureFile(const QString &fileName, int delayMs)
{
    return html(readFixture(fileName), delayMs);
}

FixtureHttpServer::Page FixtureHttpServer::redirect(const QByteArray &location, int status)
{
    Page page;
    page.status = status;
    page.headers.append({"Location", location});
    return page;
}

int FixtureHttpServer::requestCount(const QByteArray &path) const
{
    int count = 0;
    // Paths are compared without the query, so "/q?a=1" and "/q?a=2" both count for "/q".
    for (const Request &request : m_requests)
        count += request.path == path ? 1 : 0;
    return count;
}

void FixtureHttpServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new Connection;
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removing the map entry first makes later readyRead or bytesWritten callbacks for
            // this socket find no Connection and return.
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void FixtureHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    if (!connection || connection->answered)
        return;
    connection->buffer += socket->readAll();
    if (connection->buffer.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // The head ends at the first blank line; until it arrives, wait for more data.
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    Request request;
    // Lines are split on '\n' and trimmed, which strips the '\r'; header names are lower-cased,
    // and lines without a colon after the first byte are skipped.
    const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    // "/search?q=x" gives path "/search"; a target without '?' is kept whole.
    request.path = request.target.left(request.target.indexOf('?') >= 0 ? request.target.indexOf('?') : request.target.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // A missing Content-Length counts as 0; with the head ending at offset 100 and a length of 10,
    // answering waits for 114 buffered bytes.
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (connection->buffer.size() - (headEnd + 4) < length)
        return;
    request.body = connection->buffer.mid(headEnd + 4, length);
    connection->answered = true;
    m_requests << request;
    // The signal fires before answer() picks the page, so a directly connected slot can still
    // change the routing for this very request.
    emit requestReceived(request);
    answer(socket, request);
}

void FixtureHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    Page page;
    // Exact path routes win over the handler.
    if (m_pages.contains(request.path))
        page = m_pages.value(request.path);
    else if (m_handler)
        page = m_handler(request);
    else {
        page.status = 404;
        page.body = "not found";
    }
    if (page.delayMs > 0) {
        // The QPointer catches a socket deleted during the delay (deleteLater after a disconnect).
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(page.delayMs, this, [this, guard, page] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                send(guard, page);
        });
    } else {
        send(socket, page);
    }
}

void FixtureHttpServer::send(QTcpSocket *socket, const Page &page)
{
    using B = Page::Behaviour;
    // close resets the connection without data, neverAnswer leaves it open and silent, and raw
    // writes the body unframed and then closes.
    switch (page.behaviour) {
    case B::close:
        socket->abort();
        return;
    case B::neverAnswer:
        return;
    case B::raw:
        socket->write(page.body);
        socket->disconnectFromHost();
        return;
    default:
        break;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(page.status) + ' ' + reasonPhrase(page.status) + "\r\n";
    if (!page.contentType.isEmpty())
        head += "Content-Type: " + page.contentType + "\r\n";
    for (const auto &[name, value] : page.headers)
        head += name + ": " + value + "\r\n";
    // Every framed answer ends its connection, so each connection carries one request.
    head += "Connection: close\r\n";

    if (page.behaviour == B::stream) {
        // Without a length, the client only sees the body's end when the connection closes.
        if (page.announceLength)
            head += "Content-Length: " + QByteArray::number(page.streamBytes) + "\r\n";
        head += "\r\n";
        socket->write(head);
        // Only the first piece is written here; later pieces come from bytesWritten.
        m_connections.value(socket)->streamLeft = page.streamBytes;
        pump(socket);
        return;
    }
    // A 500-byte body under truncate is announced as 1500 bytes, and the connection then closes
    // after 500.
    const qint64 announced = page.behaviour == B::truncate ? page.body.size() + 1000 : page.body.size();
    head += "Content-Length: " + QByteArray::number(announced) + "\r\n\r\n";
    socket->write(head + page.body);
    socket->disconnectFromHost();
}

void FixtureHttpServer::pump(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    if (!connection || connection->streamLeft <= 0)
        return;
    // Keep a little in flight only, so the client's abort stops us quickly.
    if (socket->bytesToWrite() > 4 * kStreamChunk)
        return;
    // With 100000 bytes owed, pieces are 65536, then 34464, and the connection is then closed.
    const qint64 chunk = std::min(connection->streamLeft, kStreamChunk);
    socket->write(QByteArray(chunk, 'x'));
    connection->streamLeft -= chunk;
    if (connection->streamLeft == 0)
        socket->disconnectFromHost();
}

LoopbackNetworkAccessManager::LoopbackNetworkAccessManager(FixtureHttpServer *server, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_server(server)
{
}

QByteArray LoopbackNetworkAccessManager::externalPath(const QUrl &url)
{
    return "/external/" + url.host().toUtf8() + url.path(QUrl::FullyEncoded).toUtf8();
}

QNetworkReply *LoopbackNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                           QIODevice *outgoingData)
{
    const QUrl original = request.url();
    if (original.host() == QLatin1String("127.0.0.1") || !m_server)
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    m_rewritten << original;
    QUrl target(m_server->baseUrl());
    target.setPath(QString::fromUtf8(externalPath(original)), QUrl::StrictMode);
    if (original.hasQuery())
        target.setQuery(original.query(QUrl::FullyEncoded), QUrl::StrictMode);
    // The copy keeps headers and attributes; only the URL changes.
    QNetworkRequest rewritten(request);
    rewritten.setUrl(target);
    return QNetworkAccessManager::createRequest(op, rewritten, outgoingData);
}
