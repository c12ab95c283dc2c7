#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QWebSocket;

// One WebSocket to the Realtime endpoint and the ordered queue of what
// arrives on it. Messages go to the handler one at a time: the next is taken
// only when the handler's task for the one before has finished, a tool call
// that waits for Photoshop included, so the session sees the server's events
// in the order they were sent. A failure of the connection joins the same
// queue and is reported after the messages that came before it.
//
// One connection object serves every session of its owner; open() starts a
// fresh socket, close() ends it, and nothing queued for an earlier socket
// reaches the handler afterwards.
class RealtimeConnection : public QObject
{
    Q_OBJECT

public:
    using MessageHandler = std::function<QCoro::Task<>(QString text)>;

    struct Options {
        // Larger messages or frames from the server close the connection (a
        // receive failure).
        qint64 maxIncomingMessageBytes = 32 * 1024 * 1024;
        std::chrono::milliseconds pingInterval{15000};
        // The opening handshake gives up after this long.
        std::chrono::milliseconds handshakeTimeout{60000};
    };

    RealtimeConnection(Options options, MessageHandler handler, QObject *parent = nullptr);
    ~RealtimeConnection() override;

    // Opens a new socket to url with these request headers, replacing any
    // earlier one without a word.
    void open(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers);
    // Ends the connection: a close frame ("going away") when connected, and
    // everything still queued is dropped. Safe when nothing is open.
    void close();
    // Drops the connection at once, as a failing network would; reported
    // like any other receive failure.
    void abort();
    bool isOpen() const { return !m_socket.isNull(); }

    // Sends one client event; the reason when it could not be sent.
    std::optional<QString> send(const QJsonObject &event);

Q_SIGNALS:
    // The server closed the connection or it failed; the text says why.
    void receiveFailed(const QString &error);

private:
    struct Inbound {
        QString text;
        std::optional<QString> receiveError;
    };

    void enqueue(Inbound inbound);
    void failOnce(QWebSocket *socket, const QString &why);
    QCoro::Task<> drain(quint64 generation);
    void forgetQueued();

    Options m_options;
    MessageHandler m_handler;
    QPointer<QWebSocket> m_socket;
    QTimer m_pingTimer;
    std::deque<Inbound> m_inbox;
    bool m_draining = false;
    bool m_receiveFailed = false;
    // Counts sockets; a drain that sees it change stops.
    quint64 m_generation = 0;
};
