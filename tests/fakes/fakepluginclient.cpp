/*
 * Acts as the plug-in over a WebSocket. Each incoming text goes through onText, which parses it,
 * records it, emits requestReceived and asks the test's responder, or defaultReaction if none is
 * set, for a Reaction. The reply is then sent at once, after a timer, or not at all. reply builds
 * the JSON answers and echoes the request's request_id. fullStatus builds the get_status payload
 * that defaultReaction answers with.
 */
#include "fakepluginclient.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

QJsonObject fullStatus(bool document, bool layer, const QString &kind, bool selection)
{
    // Without a document only the message and the flag are sent, and no layer or selection keys.
    if (!document)
        return {{QStringLiteral("message"), QStringLiteral("No active document open")},
                {QStringLiteral("hasActiveDocument"), false}};
    QJsonObject o{{QStringLiteral("message"), QStringLiteral("Status")},
                  {QStringLiteral("hasActiveDocument"), true},
                  {QStringLiteral("documentName"), QStringLiteral("portrait.psd")},
                  {QStringLiteral("hasActiveLayer"), layer},
                  {QStringLiteral("hasSelection"), selection}};
    // Without an active layer the kind and name are explicit nulls, not absent keys.
    o.insert(QStringLiteral("activeLayerKind"), layer ? QJsonValue(kind) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("activeLayerName"), layer ? QJsonValue(QStringLiteral("Background")) : QJsonValue(QJsonValue::Null));
    return o;
}

FakePluginClient::FakePluginClient(QObject *parent)
    : QObject(parent)
    , m_status(fullStatus())
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &FakePluginClient::onText);
}

bool FakePluginClient::connectTo(const QUrl &url, int timeoutMs)
{
    // The spy is created before open() so that a quick connected signal is not missed.
    QSignalSpy spy(&m_socket, &QWebSocket::connected);
    m_socket.open(url);
    return spy.wait(timeoutMs) || m_socket.state() == QAbstractSocket::ConnectedState;
}

void FakePluginClient::disconnectFromBridge()
{
    m_socket.close();
}

bool FakePluginClient::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void FakePluginClient::sendText(const QString &text)
{
    m_socket.sendTextMessage(text);
}

QStringList FakePluginClient::actions() const
{
    QStringList out;
    for (const QJsonObject &r : m_requests)
        out << r.value(QStringLiteral("action")).toString();
    return out;
}

QString FakePluginClient::reply(const QJsonObject &request, const QString &status, const QString &message,
                                const QJsonObject &extra)
{
    QJsonObject o = extra;
    // A request without request_id is answered with "unknown". The three fields overwrite any keys
    // of the same name in `extra`.
    o.insert(QStringLiteral("request_id"), request.value(QStringLiteral("request_id")).toString(QStringLiteral("unknown")));
    o.insert(QStringLiteral("status"), status);
    o.insert(QStringLiteral("message"), message);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

FakePluginClient::Reaction FakePluginClient::defaultReaction(const QJsonObject &request) const
{
    const QString action = request.value(QStringLiteral("action")).toString();
    if (action == QStringLiteral("ping"))
        return {reply(request, QStringLiteral("success"), QStringLiteral("pong")), 0};
    if (action == QStringLiteral("get_status"))
        return {reply(request, QStringLiteral("success"), m_status.value(QStringLiteral("message")).toString(), m_status), 0};
    // For example, action "select_all" is answered with success and message "Done select_all".
    return {reply(request, QStringLiteral("success"), QStringLiteral("Done ") + action), 0};
}

void FakePluginClient::onText(const QString &text)
{
    // Text that is not a JSON object is still recorded, as an empty object whose action reads "".
    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
    m_requests << request;
    Q_EMIT requestReceived(request);
    const Reaction r = m_responder ? m_responder(request) : defaultReaction(request);
    // A reaction without reply text means the request gets no answer at all.
    if (!r.reply)
        return;
    if (r.delayMs <= 0) {
        sendText(*r.reply);
        return;
    }
    // The timer is parented to this client, so a pending reply is dropped if the client is
    // destroyed first.
    QTimer::singleShot(r.delayMs, this, [this, text = *r.reply] { sendText(text); });
}
