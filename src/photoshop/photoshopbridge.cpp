/*
 * Implements the bridge's change-notifying setters and turns the plug-in's JSON replies into
 * one-line "Photoshop: " summaries with a success flag. String replies are parsed once and passed
 * to the object overloads. Text that is not a JSON object is returned unchanged and counts as
 * failed. pluginReplyOutcome pairs the summary with an ok or failed status.
 */
#include "photoshopbridge.h"

#include <QJsonDocument>
#include <QJsonObject>

void PhotoshopBridge::setPluginConnected(bool connected)
{
    // Equal values return early, so the signal fires only on a real change.
    if (m_isPluginConnected == connected)
        return;
    m_isPluginConnected = connected;
    Q_EMIT isPluginConnectedChanged(connected);
}

void PhotoshopBridge::setLastMessage(const QString &message)
{
    if (m_lastMessage == message)
        return;
    m_lastMessage = message;
    Q_EMIT lastMessageChanged(message);
}

namespace {
// Empty when the text is not valid JSON or its top level is not an object, such as an array.
std::optional<QJsonObject> jsonObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

QString formattedPluginResponse(const QString &reply, bool *succeeded)
{
    // Cleared first, so a reply that fails to parse reports failure.
    if (succeeded)
        *succeeded = false;
    const auto object = jsonObject(reply);
    if (!object)
        return reply;
    return formattedPluginResponse(*object, succeeded);
}

QString formattedPluginResponse(const QJsonObject &reply, bool *succeeded)
{
    const QJsonObject *object = &reply;
    // Only a "status" string equal to "success" sets true; "error", a missing status or a
    // non-string leave false.
    if (succeeded) {
        const QJsonValue status = object->value(QStringLiteral("status"));
        *succeeded = status.isString() && status.toString() == QStringLiteral("success");
    }
    const QJsonValue status = object->value(QStringLiteral("status"));
    const QJsonValue message = object->value(QStringLiteral("message"));
    const bool hasMessage = message.isString();
    if (status.isString() && status.toString() == QStringLiteral("error"))
        return QStringLiteral("Photoshop: ") + (hasMessage ? message.toString() : QStringLiteral("Command failed."));
    // Any other status, or none, with no message reads as completed even when succeeded is false.
    if (!hasMessage)
        return QStringLiteral("Photoshop: Command completed.");
    return QStringLiteral("Photoshop: ") + message.toString();
}

bool pluginResponseSucceeded(const QString &reply)
{
    const auto object = jsonObject(reply);
    if (!object)
        return false;
    const QJsonValue status = object->value(QStringLiteral("status"));
    return status.isString() && status.toString() == QStringLiteral("success");
}

ComputerUseResult pluginReplyOutcome(const QJsonObject &reply)
{
    bool succeeded = false;
    ComputerUseResult result;
    result.summary = formattedPluginResponse(reply, &succeeded);
    result.status = succeeded ? OutcomeStatus::ok : OutcomeStatus::failed;
    return result;
}

ComputerUseResult pluginReplyOutcome(const QString &reply)
{
    if (const auto object = jsonObject(reply))
        return pluginReplyOutcome(*object);
    // Non-JSON text becomes the summary unchanged, marked failed.
    return ComputerUseResult{reply, std::nullopt, OutcomeStatus::failed};
}
