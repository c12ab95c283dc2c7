/*
 * Builds the build's product values from a key–value map read from an embedded JSON resource. Each
 * field keeps its default wherever the map has no usable string for it. current() does this once
 * and hands out the same object afterwards.
 */
#include "productconfiguration.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A value counts only when it is a non-blank string; the trimmed text is used.
std::optional<QString> infoString(const QVariantMap &info, const QString &key)
{
    const auto it = info.constFind(key);
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    const QString trimmed = it->toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}
} // namespace

ProductConfiguration ProductConfiguration::fromInfo(const QVariantMap &info)
{
    ProductConfiguration c;
    // Only the exact string "public", after trimming, selects the public flavour; any other value
    // leaves internal.
    if (infoString(info, QStringLiteral("KelvoBuildFlavor")) == QStringLiteral("public"))
        c.buildFlavor = BuildFlavor::public_;
    if (auto v = infoString(info, QStringLiteral("KelvoProductID")))
        c.productID = *v;
    if (auto v = infoString(info, QStringLiteral("KelvoOpenAIEnvironmentKey")))
        c.openAIEnvironmentKeyName = *v;
    return c;
}

QVariantMap ProductConfiguration::embeddedInfo()
{
    QFile f(QStringLiteral(":/kelvops/info.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A missing resource, or JSON that is not an object, gives an empty map, so fromInfo keeps
    // every default.
    return QJsonDocument::fromJson(f.readAll()).object().toVariantMap();
}

const ProductConfiguration &ProductConfiguration::current()
{
    // A function-local static: built on the first call, and the language makes concurrent first
    // calls wait for that one initialisation.
    static const ProductConfiguration config = fromInfo(embeddedInfo());
    return config;
}
