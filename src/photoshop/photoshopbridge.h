#pragma once

#include "photoshopcommand.h"
#include "photoshopplugincommand.h"
#include "records.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the rest of the program needs from the bridge to Photoshop. The real
// one is PhotoshopService; tests may provide their own.
class PhotoshopBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPluginConnected READ isPluginConnected NOTIFY isPluginConnectedChanged)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY lastMessageChanged)

public:
    using QObject::QObject;

    bool isPluginConnected() const { return m_isPluginConnected; }
    QString lastMessage() const { return m_lastMessage; }

    // The full path for one command: the one-line user-facing result and how
    // it ended (the reply's status, a time-out, a safeguard, no connection).
    virtual QCoro::Task<ComputerUseResult> execute(PhotoshopCommand command) = 0;
    // Connection test; with autoStart, activates Photoshop once and retries.
    virtual QCoro::Task<bool> ping(bool autoStart) = 0;
    // Sends one wire record; the raw reply text, or nothing when it could not be sent.
    virtual QCoro::Task<std::optional<QString>> sendPluginCommand(PhotoshopPluginCommand command) = 0;
    // Why the command cannot run now (no document, layer, text layer, selection), or nothing.
    virtual QCoro::Task<std::optional<QString>> contextSafeguardMessage(PhotoshopCommand command) = 0;
    // Brings Photoshop to the front after a successful edit.
    virtual void activatePhotoshop() = 0;

Q_SIGNALS:
    void isPluginConnectedChanged(bool connected);
    void lastMessageChanged(const QString &message);

protected:
    void setPluginConnected(bool connected);
    void setLastMessage(const QString &message);

private:
    bool m_isPluginConnected = false;
    QString m_lastMessage;
};

// Reply interpretation, shared by everything that sends its own wire records.
// `succeeded`, when given, receives pluginResponseSucceeded(reply) from the same parse.
QString formattedPluginResponse(const QString &reply, bool *succeeded = nullptr);
// The same for a reply already parsed as a JSON object.
QString formattedPluginResponse(const QJsonObject &reply, bool *succeeded = nullptr);
bool pluginResponseSucceeded(const QString &reply);
// The formatted reply with its status: ok for "status" "success", failed for
// anything else (an error reply, a time-out, a send failure, text that is not
// a JSON object).
ComputerUseResult pluginReplyOutcome(const QString &reply);
ComputerUseResult pluginReplyOutcome(const QJsonObject &reply);

namespace PhotoshopTexts {
inline const QString notConnected = QStringLiteral("Photoshop plugin is not connected.");
inline const QString notConnectedHelp = QStringLiteral(
    "Photoshop plugin is not connected. In Photoshop, ensure the KelvoPS panel is loaded via UXP Developer Tool and running.");
inline const QString encodeFailed = QStringLiteral("Failed to encode Photoshop command.");
inline const QString timeoutReply = QStringLiteral(R"({"status":"error","message":"Command timed out."})");
// A reply that can never come: the plug-in's connection closed (a reconnected
// plug-in does not know the request), or the bridge itself went away.
inline const QString disconnectedReply = QStringLiteral(
    R"({"status":"error","message":"The Photoshop plugin disconnected before it replied; the command may not have finished."})");
inline const QString bridgeClosed = QStringLiteral("Photoshop bridge closed before the command finished.");
inline const QString bridgeClosedReply =
    QStringLiteral(R"({"status":"error","message":"Photoshop bridge closed before the command finished."})");
inline const QString noDocument = QStringLiteral("Open or import an image in Photoshop before running this command.");
inline const QString noLayer = QStringLiteral("Select a layer in Photoshop before running this command.");
inline const QString noTextLayer = QStringLiteral("Select a text layer before changing text.");
inline const QString noSelection = QStringLiteral("Make a selection in Photoshop before running this command.");
} // namespace PhotoshopTexts
