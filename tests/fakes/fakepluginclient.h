#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <optional>

// A scripted stand-in for the plug-in: connects to the bridge over loopback
// and answers each request the way a test tells it to (answer, delay, stay
// silent, send garbage, disconnect).
class FakePluginClient : public QObject
{
    Q_OBJECT
public:
    // What to do with one request: the reply text to send (nothing: stay
    // silent) and how long to wait before sending it.
    struct Reaction {
        std::optional<QString> reply;
        int delayMs = 0;
    };
    using Responder = std::function<Reaction(const QJsonObject &request)>;

    explicit FakePluginClient(QObject *parent = nullptr);

    bool connectTo(const QUrl &url, int timeoutMs = 5000);
    void disconnectFromBridge();
    bool isConnected() const;
    void sendText(const QString &text);

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // The get_status reply the default responder gives (document and layer by default).
    void setStatus(const QJsonObject &status) { m_status = status; }

    QList<QJsonObject> requests() const { return m_requests; }
    QStringList actions() const;
    void clearRequests() { m_requests.clear(); }

    // Default behaviour: "pong" for ping, the configured status for
    // get_status, success with message "Done <action>" for everything else.
    Reaction defaultReaction(const QJsonObject &request) const;
    static QString reply(const QJsonObject &request, const QString &status, const QString &message,
                         const QJsonObject &extra = {});

    QWebSocket &socket() { return m_socket; }

Q_SIGNALS:
    void requestReceived(const QJsonObject &request);

private:
    void onText(const QString &text);

    QWebSocket m_socket;
    Responder m_responder;
    QJsonObject m_status;
    QList<QJsonObject> m_requests;
};

QJsonObject fullStatus(bool document = true, bool layer = true, const QString &kind = QStringLiteral("pixel"),
                       bool selection = false);
