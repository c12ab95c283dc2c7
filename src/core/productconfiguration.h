#pragma once

#include "enumtraits.h"

#include <QString>
#include <QVariantMap>

enum class BuildFlavor { internal, public_ };
KELVOPS_ENUM_INFO(BuildFlavor, {BuildFlavor::internal, "internal"}, {BuildFlavor::public_, "public"})

// Product values a build identifies itself with; read from the build-time
// information resource (":/kelvops/info.json").
struct ProductConfiguration {
    BuildFlavor buildFlavor = BuildFlavor::internal;
    QString productID = QStringLiteral("kelvops");
    QString openAIEnvironmentKeyName = QStringLiteral("KELVOPS_OPENAI_API_KEY");

    static ProductConfiguration fromInfo(const QVariantMap &info);
    // Built once from the embedded resource, never changes afterwards.
    static const ProductConfiguration &current();
    static QVariantMap embeddedInfo();

    bool operator==(const ProductConfiguration &) const = default;
};
