#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// An HTTP server on loopback (port 0) that answers every request with a
// header promising a large page, then sends it one byte every `intervalMs`:
// a page that keeps coming but never arrives, so only a whole-exchange
// time-out ends it.
class DripServer : public QTcpServer
{
public:
    explicit DripServer(int intervalMs = 20)
    {
        connect(this, &QTcpServer::newConnection, this, [this, intervalMs] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [socket, intervalMs] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n<html>");
                    auto *drip = new QTimer(socket);
                    QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                    drip->start(intervalMs);
                });
            }
        });
    }

    bool listen() { return QTcpServer::listen(QHostAddress::LocalHost); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};
