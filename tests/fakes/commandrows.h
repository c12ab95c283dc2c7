#pragma once

#include "photoshopcommand.h"

#include <QJsonDocument>
#include <QString>
#include <QTest>

#include <optional>

// Rows of request -> command tables, and a failure that reads: the command's
// case and its plug-in payload, or "none".
using OptCommand = std::optional<PhotoshopCommand>;
Q_DECLARE_METATYPE(OptCommand)

inline QString describe(const OptCommand &c)
{
    if (!c)
        return QStringLiteral("none");
    return toString(c->kind) + u' ' + QString::fromUtf8(QJsonDocument(c->pluginPayload()).toJson(QJsonDocument::Compact));
}

// A row named by the request (cut short, so long requests stay readable).
inline void row(const QString &text, const OptCommand &expected)
{
    QTest::newRow(qPrintable(text.left(70))) << text << expected;
}
