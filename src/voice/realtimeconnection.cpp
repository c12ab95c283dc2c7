/*
 * Wraps one QWebSocket at a time and turns its messages and failures into an ordered inbox, which
 * a coroutine drains through the handler one awaited call at a time. open() replaces any earlier
 * socket, and each socket callback first checks that it comes from the current socket.
 * forgetQueued bumps a generation counter so a drain suspended in the handler stops after a reopen
 * or close. One receive failure per socket ends draining and is reported through receiveFailed.
 */
#include "realtimeconnection.h"

#include "realtimevoicetexts.h"
#include "voicelog.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QWebSocket>

RealtimeConnection::RealtimeConnection(Options options, MessageHandler handler, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_handler(std::move(handler))
{
    m_pingTimer.setInterval(m_options.pingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, [this] {
        // A tick while the socket is still connecting only logs; it pings once connected.
        if (!m_socket)
            return;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            qCInfo(lcVoice).noquote() << "WebSocket ping failed:" << RealtimeVoiceTexts::notConnected;
        else
            m_socket->ping();
    });
}

RealtimeConnection::~RealtimeConnection()
{
    if (m_socket) {
        // Disconnected first so the abort's own signals do not reach this object while it is being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void RealtimeConnection::open(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    if (QWebSocket *old = m_socket) {
        m_socket = nullptr;
        // Disconnected before the abort so its disconnection does not count as a failure of the
        // new connection.
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    // Messages from the old socket are dropped, and a drain suspended in the handler stops when it
    // resumes.
    forgetQueued();
    m_receiveFailed = false;

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Both limits use the same byte count, so one message can never exceed it, however it is
    // framed.
    socket->setMaxAllowedIncomingMessageSize(quint64(m_options.maxIncomingMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(m_options.maxIncomingMessageBytes));
    m_socket = socket;
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        // Signals from a socket that has since been replaced are ignored.
        if (socket == m_socket)
            enqueue({text, std::nullopt});
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &data) {
        if (socket == m_socket)
            enqueue({QString::fromUtf8(data), std::nullopt});
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) { failOnce(socket, socket->errorString()); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // The server's close reason is preferred, then the socket's error, then a text naming the
        // close code.
        QString why = socket->closeReason();
        if (why.isEmpty() && socket->error() != QAbstractSocket::UnknownSocketError)
            why = socket->errorString();
        if (why.isEmpty())
            why = QStringLiteral("The Realtime connection was closed (code %1).").arg(int(socket->closeCode()));
        failOnce(socket, why);
    });

    QNetworkRequest request(url);
    // Bounds the opening handshake; setTransferTimeout takes milliseconds.
    request.setTransferTimeout(int(m_options.handshakeTimeout.count()));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    socket->open(request);
    m_pingTimer.start();
}

void RealtimeConnection::close()
{
    m_pingTimer.stop();
    if (QWebSocket *socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        // A connected socket gets a proper close frame; any other state is simply aborted.
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // Deleted once the server has answered the close frame.
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    forgetQueued();
}

void RealtimeConnection::abort()
{
    if (m_socket)
        m_socket->abort();
}

std::optional<QString> RealtimeConnection::send(const QJsonObject &event)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return RealtimeVoiceTexts::notConnected;
    const QByteArray bytes = QJsonDocument(event).toJson(QJsonDocument::Compact);
    const qint64 sent = m_socket->sendTextMessage(QString::fromUtf8(bytes));
    // A partial send counts as a failure, with a general text when the socket gives none.
    if (sent != bytes.size())
        return m_socket->errorString().isEmpty() ? RealtimeVoiceTexts::notConnected : m_socket->errorString();
    return std::nullopt;
}

void RealtimeConnection::failOnce(QWebSocket *socket, const QString &why)
{
    // A failing socket reports an error and then its disconnection: one
    // failure is enough.
    if (socket != m_socket || m_receiveFailed)
        return;
    m_receiveFailed = true;
    enqueue({QString(), why});
}

void RealtimeConnection::forgetQueued()
{
    // A drain that awaits the handler sees the new generation when it resumes and returns.
    ++m_generation;
    m_inbox.clear();
    // Cleared so the next enqueue starts a fresh drain, even while an old one is still suspended.
    m_draining = false;
}

void RealtimeConnection::enqueue(Inbound inbound)
{
    m_inbox.push_back(std::move(inbound));
    // Only one drain runs at a time; while it is suspended in the handler, new items just wait in
    // the inbox for its loop.
    if (!m_draining)
        drain(m_generation);
}

QCoro::Task<> RealtimeConnection::drain(quint64 generation)
{
    // The handler may delete this object while it is awaited, so the pointer is checked after each
    // call.
    QPointer<RealtimeConnection> self(this);
    m_draining = true;
    while (!m_inbox.empty()) {
        Inbound next = std::move(m_inbox.front());
        m_inbox.pop_front();
        if (next.receiveError) {
            // An error ends the inbox: anything queued behind it is dropped.
            m_inbox.clear();
            m_draining = false;
            Q_EMIT receiveFailed(*next.receiveError);
            co_return;
        }
        // Awaited one by one, so messages reach the handler in arrival order.
        co_await m_handler(std::move(next.text));
        if (!self || m_generation != generation)
            co_return; // closed, or a new socket took over
    }
    m_draining = false;
}
