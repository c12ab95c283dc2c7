#include "photoshopservice.h"

#include "desktop.h"
#include "diagnosticlog.h"
#include "photoshopactioncatalogue.h"
#include "photoshoplog.h"
#include "usersettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {
// A missing or mistyped flag counts as false.
bool boolKey(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

// Escaped properly, so a transport error with a quote in it still reads as
// "Photoshop: Failed to send WebSocket command: ..." for the user.
QString sendFailureReply(const QString &error)
{
    const QJsonObject o{{QStringLiteral("status"), QStringLiteral("error")},
                        {QStringLiteral("message"), QStringLiteral("Failed to send WebSocket command: ") + error}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Built outside the coroutines: g++ 12 cannot keep an initializer list's
// backing array in a coroutine frame.
PhotoshopPluginCommand actionOnlyCommand(const QString &action)
{
    return PhotoshopPluginCommand::fromPayload(QJsonObject{{QStringLiteral("action"), action}});
}
} // namespace

// Suspends a sender until the one-command-at-a-time slot is free. Waiters
// are resumed in arrival order the moment the previous command finishes.
// When the service is destroyed first, the waiter is resumed later with
// `closed` set and must not touch the service again.
struct PhotoshopService::SlotAwaiter {
    PhotoshopService *service;
    bool closed = false;
    bool await_ready() const noexcept
    {
        if (!service->m_isCommandInFlight && service->m_waitingSenders.empty()) {
            service->m_isCommandInFlight = true;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> h) { service->m_waitingSenders.push_back(WaitingSender{h, &closed}); }
    // Read through the result only: g++ 12 may await a copy of a named awaiter.
    bool await_resume() const noexcept { return closed; }
};

// Suspends a sender until its reply, its send failure or its time-out,
// whichever removes the entry first; the entry is resumed exactly once.
// Always used as a named local: g++ 12 mis-destroys non-trivial temporaries
// inside a co_await expression.
struct PhotoshopService::ReplyAwaiter {
    ReplyAwaiter(PhotoshopService *s, QString id, QString text)
        : service(s), requestID(std::move(id)), message(std::move(text)) {}

    PhotoshopService *service;
    QString requestID;
    QString message;
    QString result;
    bool closed = false; // the service was destroyed; do not touch it

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        service->m_continuations.insert(requestID, PendingReply{h, &result, &closed});
        // One command is in flight at a time, so one timer serves them all. It
        // is left running between requests and only told the new deadline:
        // re-arming a timer for every command costs more than the command.
        service->m_timeoutRequestID = requestID;
        service->m_replyDeadline.setRemainingTime(service->m_options.timing.replyTimeout);
        if (!service->m_replyTimer->isActive())
            service->m_replyTimer->start(service->m_options.timing.replyTimeout);

        QWebSocket *socket = service->m_activeConnection;
        const qint64 sent = socket ? socket->sendTextMessage(message) : -1;
        if (sent < 0 || (socket && !socket->isValid())) {
            const QString error = socket ? socket->errorString() : QStringLiteral("connection closed");
            service->logInfo(QStringLiteral("Send error: ") + terminalSafeText(error));
            // Resumed from the event loop, never from inside await_suspend.
            QMetaObject::invokeMethod(service, [s = service, id = requestID, error] {
                s->resumeReply(id, sendFailureReply(error));
            }, Qt::QueuedConnection);
        }
    }
    // Read through the result only: g++ 12 may await a copy of a named awaiter.
    std::pair<QString, bool> await_resume() { return {std::move(result), closed}; }
};

PhotoshopService::PhotoshopService(Options options, QObject *parent)
    : PhotoshopBridge(parent)
    , m_options(std::move(options))
    , m_replyTimer(new QTimer(this))
{
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, &PhotoshopService::onReplyTimer);
    // The secret is pasted into the plug-in script and its address: anything
    // but the form we generate could become script or break the address.
    if (!m_options.secret.isEmpty() && !UserSettings::isWellFormedBridgeSecret(m_options.secret)) {
        m_options.secret = UserSettings::newBridgeSecret();
        logWarning(QStringLiteral("Photoshop Bridge: the bridge secret given was not in the expected form; "
                                  "a new one is used for this run."));
    }
}

PhotoshopService::~PhotoshopService()
{
    // Sockets report their closing while being destroyed; by then this
    // object is half gone, so cut them loose first.
    const auto sockets = findChildren<QWebSocket *>();
    for (QWebSocket *socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
    // Every sender still waiting gets a "bridge closed" answer. They are
    // resumed from the event loop once this object is fully gone, so their
    // guards (QPointer) read null and they return without touching it; each
    // awaiter is told not to touch the service either.
    std::vector<std::coroutine_handle<>> handles;
    for (const WaitingSender &waiting : m_waitingSenders) {
        *waiting.closed = true;
        handles.push_back(waiting.handle);
    }
    for (const PendingReply &pending : std::as_const(m_continuations)) {
        *pending.result = PhotoshopTexts::bridgeClosedReply;
        *pending.closed = true;
        handles.push_back(pending.handle);
    }
    m_waitingSenders.clear();
    m_continuations.clear();
    if (!handles.empty()) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [handles = std::move(handles)] {
                for (std::coroutine_handle<> h : handles)
                    h.resume();
            }, Qt::QueuedConnection);
        }
    }
}

void PhotoshopService::logInfo(const QString &line)
{
    qCInfo(lcBridge).noquote() << line;
    Q_EMIT logLine(line);
}

void PhotoshopService::logWarning(const QString &line)
{
    qCWarning(lcBridge).noquote() << line;
    Q_EMIT logLine(line);
}

bool PhotoshopService::start()
{
    m_server = std::make_unique<QWebSocketServer>(QStringLiteral("KelvoPS"), QWebSocketServer::NonSecureMode);
    m_server->setMaxPendingConnections(4);
    // A web page may open WebSockets to loopback; no browser origin may reach the bridge.
    connect(m_server.get(), &QWebSocketServer::originAuthenticationRequired, this,
            [](QWebSocketCorsAuthenticator *auth) {
                const QString origin = auth->origin().toLower();
                auth->setAllowed(!origin.startsWith(QStringLiteral("http://"))
                                 && !origin.startsWith(QStringLiteral("https://")));
            });
    if (!m_server->listen(m_options.address, m_options.port)) {
        m_serverError = m_server->errorString();
        // The caller reports it to the user (serverError()); here it is a log line.
        logInfo(QStringLiteral("Failed to start WebSocket server: ") + m_serverError);
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &PhotoshopService::onNewConnection);
    if (m_options.installPlugin)
        installPlugin();
    logInfo(QStringLiteral("Photoshop Bridge WebSocket server started on port %1").arg(port()));
    return true;
}

bool PhotoshopService::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 PhotoshopService::port() const
{
    return m_server ? m_server->serverPort() : m_options.port;
}

bool PhotoshopService::secretMatches(const QWebSocket *socket) const
{
    if (m_options.secret.isEmpty())
        return true;
    const QString given = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("secret"));
    const QByteArray a = given.toUtf8();
    const QByteArray b = m_options.secret.toUtf8();
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void PhotoshopService::onNewConnection()
{
    bool replaced = false;
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        if (!secretMatches(socket)) {
            logWarning(QStringLiteral("Photoshop Bridge: refused a connection without the installation secret."));
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not authorised"));
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageBytes);
        // Newest wins: the old connection's later disconnect changes nothing.
        if (QWebSocket *old = m_activeConnection) {
            m_activeConnection = nullptr;
            old->abort();
            old->deleteLater();
            replaced = true;
        }
        m_activeConnection = socket;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { onTextMessage(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
            if (socket == m_activeConnection)
                logInfo(QStringLiteral("Receive error: ") + terminalSafeText(socket->errorString()));
        });
        setPluginConnected(true);
        logInfo(QStringLiteral("Photoshop Bridge: UXP Plugin connected via WebSocket."));
    }
    // A request sent on the replaced connection cannot be answered on the new one.
    if (replaced)
        failPendingReply(PhotoshopTexts::disconnectedReply);
}

void PhotoshopService::onTextMessage(QWebSocket *socket, const QString &text)
{
    if (socket != m_activeConnection)
        return;
    handleReceivedMessage(text);
}

void PhotoshopService::onDisconnected(QWebSocket *socket)
{
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        logWarning(QStringLiteral("Photoshop Bridge: dropped an incoming message larger than %1 bytes.")
                       .arg(maxIncomingMessageBytes));
    if (socket != m_activeConnection) {
        socket->deleteLater();
        return;
    }
    m_activeConnection = nullptr;
    setPluginConnected(false);
    logInfo(QStringLiteral("Photoshop Bridge: UXP Plugin disconnected."));
    socket->deleteLater();
    // The reply to a request in flight can never come now: say so at once
    // instead of waiting out the time-out.
    failPendingReply(PhotoshopTexts::disconnectedReply);
}

void PhotoshopService::failPendingReply(const QString &reply)
{
    if (m_continuations.contains(m_timeoutRequestID))
        resumeReply(m_timeoutRequestID, reply);
}

void PhotoshopService::handleReceivedMessage(const QString &text)
{
    // One line per message, cut short: a 4 MB reply is not a log line.
    if (lcBridge().isDebugEnabled()) {
        const QString line = QStringLiteral("Photoshop Bridge received message: ")
            + terminalSafeText(text, maxLoggedMessageChars);
        qCDebug(lcBridge).noquote() << line;
        Q_EMIT logLine(line);
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject object = doc.object();
    const QJsonValue id = object.value(QStringLiteral("request_id"));
    if (!id.isString())
        return;
    // The sender usually reads the reply as JSON again; keep this parse.
    m_lastReplyText = text;
    m_lastReplyObject = object;
    resumeReply(id.toString(), text);
}

void PhotoshopService::resumeReply(const QString &requestID, const QString &reply)
{
    const auto it = m_continuations.find(requestID);
    if (it == m_continuations.end())
        return;
    const PendingReply pending = *it;
    m_continuations.erase(it);
    *pending.result = reply;
    pending.handle.resume();
}

std::optional<QJsonObject> PhotoshopService::replyObject(const QString &reply) const
{
    // Replies travel as shared copies of the received text, so the identity
    // of the text buffer tells whether it is the one parsed on arrival.
    if (reply.size() == m_lastReplyText.size() && reply.constData() == m_lastReplyText.constData())
        return m_lastReplyObject;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

void PhotoshopService::onReplyTimer()
{
    if (!m_continuations.contains(m_timeoutRequestID))
        return;
    if (!m_replyDeadline.hasExpired()) {
        m_replyTimer->start(std::max<qint64>(1, m_replyDeadline.remainingTime()));
        return;
    }
    resumeReply(m_timeoutRequestID, PhotoshopTexts::timeoutReply);
}

void PhotoshopService::releaseSlot()
{
    if (m_waitingSenders.empty()) {
        m_isCommandInFlight = false;
        return;
    }
    // The slot passes straight to the next waiter; it stays taken.
    const WaitingSender next = m_waitingSenders.front();
    m_waitingSenders.pop_front();
    // Resumed at once: the waiter runs until it awaits its own reply, so the
    // stack grows by one frame at most and no event-loop turn is lost.
    next.handle.resume();
}

QCoro::Task<std::optional<QString>> PhotoshopService::sendPluginCommand(PhotoshopPluginCommand command)
{
    SlotAwaiter slot{this};
    const bool closed = co_await slot;
    if (closed)
        co_return PhotoshopTexts::bridgeClosedReply;

    const std::optional<QString> json = command.jsonString();
    if (!json) {
        setLastMessage(PhotoshopTexts::encodeFailed);
        releaseSlot();
        co_return std::nullopt;
    }
    if (!m_activeConnection || !isPluginConnected()) {
        setLastMessage(PhotoshopTexts::notConnected);
        releaseSlot();
        co_return std::nullopt;
    }
    ReplyAwaiter awaiter(this, command.requestID, *json);
    auto [reply, replyClosed] = co_await awaiter;
    if (!replyClosed)
        releaseSlot();
    co_return reply;
}

QCoro::Task<bool> PhotoshopService::ping(bool autoStart)
{
    QPointer<PhotoshopService> self(this);
    const std::optional<QString> reply = co_await sendPluginCommand(actionOnlyCommand(QString::fromLatin1("ping")));
    if (!self)
        co_return false;
    if (reply && reply->contains(QString::fromLatin1("pong"))) {
        setPluginConnected(true);
        co_return true;
    }
    if (autoStart) {
        startPhotoshopBridgeFromMenu();
        co_await QCoro::sleepFor(m_options.timing.activationWait);
        if (!self)
            co_return false;
        co_return co_await ping(false);
    }
    setPluginConnected(false);
    co_return false;
}

void PhotoshopService::startPhotoshopBridgeFromMenu()
{
    if (!m_options.desktop)
        return;
    // The window manager answers in its own time; the event loop runs on.
    [](QPointer<PhotoshopService> self, Desktop *desktop) -> QCoro::Task<> {
        const auto error = co_await desktop->activateApplication(activationScriptTarget);
        if (self && error)
            self->setLastMessage(error->isEmpty() ? QStringLiteral("Could not activate Photoshop.") : *error);
    }(this, m_options.desktop);
}

void PhotoshopService::activatePhotoshop()
{
    if (!m_options.desktop)
        return;
    const QStringList running = m_options.desktop->runningApplicationNames();
    for (const QString &name : running) {
        if (name.contains(QStringLiteral("Photoshop")))
            (void)m_options.desktop->activateApplication(name); // runs on by itself
    }
}

QCoro::Task<std::optional<QString>> PhotoshopService::contextSafeguardMessage(PhotoshopCommand command)
{
    const PhotoshopContextNeed need = photoshopContextNeed(command.kind);
    if (need == PhotoshopContextNeed::none)
        co_return std::nullopt;

    QPointer<PhotoshopService> self(this);
    const std::optional<QString> reply = co_await sendPluginCommand(actionOnlyCommand(QString::fromLatin1("get_status")));
    if (!self || !reply)
        co_return std::nullopt;
    const std::optional<QJsonObject> parsed = replyObject(*reply);
    if (!parsed)
        co_return std::nullopt;
    const QJsonObject o = *parsed;
    // A probe that timed out or failed tells nothing about the document;
    // refusing with "open an image" would blame the user for a slow plug-in.
    if (o.value(QString::fromLatin1("status")).toString() == QString::fromLatin1("error"))
        co_return std::nullopt;
    const QJsonValue kind = o.value(QString::fromLatin1("activeLayerKind"));

    if (!boolKey(o, QString::fromLatin1("hasActiveDocument")))
        co_return PhotoshopTexts::noDocument;
    const bool needsLayer = need == PhotoshopContextNeed::layer || need == PhotoshopContextNeed::textLayer;
    if (needsLayer && !boolKey(o, QString::fromLatin1("hasActiveLayer")))
        co_return PhotoshopTexts::noLayer;
    if (need == PhotoshopContextNeed::textLayer
        && (!kind.isString() || !kind.toString().toLower().contains(QString::fromLatin1("text"))))
        co_return PhotoshopTexts::noTextLayer;
    if (need == PhotoshopContextNeed::selection && !boolKey(o, QString::fromLatin1("hasSelection")))
        co_return PhotoshopTexts::noSelection;
    co_return std::nullopt;
}

QCoro::Task<ComputerUseResult> PhotoshopService::execute(PhotoshopCommand command)
{
    const ComputerUseResult notConnected{PhotoshopTexts::notConnectedHelp, std::nullopt, OutcomeStatus::notConnected};
    const ComputerUseResult closed{PhotoshopTexts::bridgeClosed, std::nullopt, OutcomeStatus::failed};
    QPointer<PhotoshopService> self(this);
    if (!isPluginConnected()) {
        const bool ok = co_await ping(true);
        if (!self)
            co_return closed;
        if (!ok)
            co_return notConnected;
    }
    const std::optional<QString> reason = co_await contextSafeguardMessage(command);
    if (!self)
        co_return closed;
    // Nothing was sent: the document is not in a state the command can work on.
    if (reason)
        co_return ComputerUseResult{QString::fromLatin1("Photoshop: ") + *reason, std::nullopt, OutcomeStatus::refused};

    const std::optional<QString> reply =
        co_await sendPluginCommand(PhotoshopPluginCommand::fromPayload(command.pluginPayload()));
    if (!self)
        co_return closed;
    if (!reply)
        co_return notConnected;
    const std::optional<QJsonObject> parsed = replyObject(*reply);
    ComputerUseResult result = parsed ? pluginReplyOutcome(*parsed) : pluginReplyOutcome(*reply);
    if (result.succeeded())
        activatePhotoshop();
    co_return result;
}

QString PhotoshopService::defaultPluginInstallDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("KelvoPS/Plugin/KelvoPS.uxp"));
}

QString PhotoshopService::installedPluginPath() const
{
    return m_options.pluginInstallDir.isEmpty() ? defaultPluginInstallDir() : m_options.pluginInstallDir;
}

QString PhotoshopService::pluginConnectionAddress() const
{
    QString address = QStringLiteral("ws://127.0.0.1:%1").arg(port());
    if (!m_options.secret.isEmpty())
        address += QStringLiteral("/?secret=") + m_options.secret;
    return address;
}

namespace {
QString symbolicLinkRefusal(const QString &path)
{
    return QStringLiteral("Failed to install plugin: %1 is a symbolic link; KelvoPS does not write the plug-in "
                          "through links. Remove the link and start KelvoPS again.")
        .arg(path);
}
} // namespace

bool PhotoshopService::installPlugin()
{
    const QString dir = QDir::cleanPath(installedPluginPath());
    // A linked folder or file would send the plug-in script (secret included)
    // and its permissions onto whatever the link points at. The folders
    // checked are those this program makes: the whole relative path in the
    // data folder, or just the folder it was given.
    QStringList folders{dir};
    if (m_options.pluginInstallDir.isEmpty()) {
        const QString relative = QStringLiteral("KelvoPS/Plugin/KelvoPS.uxp");
        QString folder = dir;
        for (int level = 0; level < int(relative.count(u'/')); ++level) {
            folder = QFileInfo(folder).path();
            folders << folder;
        }
    }
    for (const QString &folder : std::as_const(folders)) {
        if (QFileInfo(folder).isSymbolicLink()) {
            logWarning(symbolicLinkRefusal(folder));
            return false;
        }
    }
    if (!QDir().mkpath(dir)) {
        logWarning(QStringLiteral("Failed to install plugin: cannot create ") + dir);
        return false;
    }
    static const char *const files[] = {"manifest.json", "index.html", "index.js"};
    for (const char *name : files) {
        if (!writePluginFile(dir, name))
            return false;
    }
    return true;
}

bool PhotoshopService::writePluginFile(const QString &dir, const char *name)
{
    QFile source(QStringLiteral(":/plugin/") + QLatin1StringView(name));
    if (!source.open(QIODevice::ReadOnly)) {
        logWarning(QStringLiteral("Failed to install plugin: missing resource ") + QLatin1StringView(name));
        return false;
    }
    const QString path = QDir(dir).filePath(QLatin1StringView(name));
    // QSaveFile writes to the target of a link; the link itself is refused.
    if (QFileInfo(path).isSymbolicLink()) {
        logWarning(symbolicLinkRefusal(path));
        return false;
    }
    QString text = QString::fromUtf8(source.readAll());
    // The plug-in learns where and how to connect from its installed files.
    text.replace(QStringLiteral("@@KELVOPS_BRIDGE_ADDRESS@@"), pluginConnectionAddress());
    QSaveFile out(path);
    // The script carries the bridge secret: readable by this user only.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(text.toUtf8()) < 0 || !out.commit()) {
        logWarning(QStringLiteral("Failed to install plugin: ") + out.errorString());
        return false;
    }
    return true;
}
