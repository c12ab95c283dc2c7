#include "photoshopplugincommand.h"

#include <QJsonDocument>
#include <QUuid>

#include <cmath>

QString PhotoshopPluginCommand::newRequestID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

PhotoshopPluginCommand PhotoshopPluginCommand::fromPayload(const QJsonObject &payload)
{
    PhotoshopPluginCommand c;
    c.requestID = newRequestID();
    const QJsonValue action = payload.value(QStringLiteral("action"));
    c.action = action.isString() ? action.toString() : QString();
    c.payload = payload;
    return c;
}

std::optional<QString> PhotoshopPluginCommand::jsonString() const
{
    QJsonObject o = payload;
    if (!o.contains(QStringLiteral("request_id")))
        o.insert(QStringLiteral("request_id"), requestID);
    if (!o.contains(QStringLiteral("action")))
        o.insert(QStringLiteral("action"), action);
    if (text)
        o.insert(QStringLiteral("text"), *text);
    if (value)
        o.insert(QStringLiteral("value"), *value);
    if (relative)
        o.insert(QStringLiteral("relative"), *relative);
    if (type)
        o.insert(QStringLiteral("type"), *type);
    // JSON has no encoding for NaN or infinity; Qt would silently write null.
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (it->isDouble() && !std::isfinite(it->toDouble()))
            return std::nullopt;
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
