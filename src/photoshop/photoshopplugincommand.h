#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The wire record of one request to the plug-in.
struct PhotoshopPluginCommand {
    QString requestID;   // canonical upper-case UUID, unique per request
    QString action;
    QJsonObject payload; // the full command payload including "action"
    std::optional<QString> text;
    std::optional<double> value;
    std::optional<bool> relative;
    std::optional<QString> type;

    // New request identifier; the action is the payload's "action" string, or empty.
    static PhotoshopPluginCommand fromPayload(const QJsonObject &payload);
    static QString newRequestID();

    // The serialised message, or nothing when it cannot be encoded.
    std::optional<QString> jsonString() const;

    bool operator==(const PhotoshopPluginCommand &) const = default;
};
