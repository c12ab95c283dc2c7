#pragma once

#include "photoshopbridge.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QHostAddress>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>

class Desktop;
class QTimer;
class QWebSocket;
class QWebSocketServer;

// The WebSocket bridge to the plug-in inside Photoshop. Created once in main()
// and passed to whoever needs it; tests create as many as they like, each on
// its own port.
class PhotoshopService : public PhotoshopBridge
{
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 54331;
    static constexpr qint64 maxIncomingMessageBytes = 4 * 1024 * 1024;
    // A received message is logged as one line of at most this many characters.
    static constexpr qsizetype maxLoggedMessageChars = 300;
    static inline const QString activationScriptTarget = QStringLiteral("Adobe Photoshop 2026");

    struct Timing {
        std::chrono::milliseconds replyTimeout{8000};
        std::chrono::milliseconds activationWait{2500};
    };

    struct Options {
        quint16 port = defaultPort;              // 0 picks a free port (tests)
        QHostAddress address = QHostAddress::LocalHost;
        QString secret;                          // required in the plug-in's address; empty disables the check
        QString pluginInstallDir;                // empty: the user's data folder
        Timing timing;
        Desktop *desktop = nullptr;              // not owned; null: no activation
        bool installPlugin = true;
    };

    explicit PhotoshopService(Options options, QObject *parent = nullptr);
    // Senders still waiting (for the slot or for a reply) are resumed from the
    // event loop with a "bridge closed" failure once this object is gone.
    ~PhotoshopService() override;

    // Starts listening (and installs the plug-in files once the port is known).
    // False when the port cannot be taken; the program runs on without a bridge.
    bool start();
    bool isListening() const;
    quint16 port() const;
    QString serverError() const { return m_serverError; }

    static QString defaultPluginInstallDir();
    QString installedPluginPath() const;
    bool installPlugin();
    // The plug-in's connection address, as written into the installed files.
    QString pluginConnectionAddress() const;

    QCoro::Task<ComputerUseResult> execute(PhotoshopCommand command) override;
    QCoro::Task<bool> ping(bool autoStart) override;
    QCoro::Task<std::optional<QString>> sendPluginCommand(PhotoshopPluginCommand command) override;
    QCoro::Task<std::optional<QString>> contextSafeguardMessage(PhotoshopCommand command) override;
    void activatePhotoshop() override;
    // Runs the Photoshop activation once; sets lastMessage on failure.
    void startPhotoshopBridgeFromMenu();

    bool isCommandInFlight() const { return m_isCommandInFlight; }
    int pendingReplyCount() const { return int(m_continuations.size()); }
    int waitingSenderCount() const { return int(m_waitingSenders.size()); }

Q_SIGNALS:
    // Emitted for every log line, after it went to the bridge's logging category.
    void logLine(const QString &line);

private:
    struct PendingReply {
        std::coroutine_handle<> handle;
        QString *result = nullptr;
        bool *closed = nullptr;
    };
    struct WaitingSender {
        std::coroutine_handle<> handle;
        bool *closed = nullptr;
    };
    struct SlotAwaiter;
    struct ReplyAwaiter;

    void onNewConnection();
    void onTextMessage(QWebSocket *socket, const QString &text);
    void onDisconnected(QWebSocket *socket);
    void handleReceivedMessage(const QString &text);
    void resumeReply(const QString &requestID, const QString &reply);
    void releaseSlot();
    void onReplyTimer();
    // The command in flight can never get its reply: answer it now.
    void failPendingReply(const QString &reply);
    std::optional<QJsonObject> replyObject(const QString &reply) const;
    void logInfo(const QString &line);
    void logWarning(const QString &line);
    bool secretMatches(const QWebSocket *socket) const;
    bool writePluginFile(const QString &dir, const char *name);

    Options m_options;
    std::unique_ptr<QWebSocketServer> m_server;
    QPointer<QWebSocket> m_activeConnection;
    QString m_serverError;
    bool m_isCommandInFlight = false;
    std::deque<WaitingSender> m_waitingSenders;
    QHash<QString, PendingReply> m_continuations;
    QTimer *m_replyTimer = nullptr;
    QDeadlineTimer m_replyDeadline;
    QString m_timeoutRequestID;
    QString m_lastReplyText;
    QJsonObject m_lastReplyObject;
};
