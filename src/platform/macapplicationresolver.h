#pragma once

#include "applicationresolver.h"

#include <QSet>

// Application bundles in the macOS layout: "<Name>.app" folders whose
// Contents/Info.plist (XML form) gives the display name and identifier. Used
// on macOS and, with folders a test creates, anywhere.
class MacApplicationResolver : public ApplicationResolver
{
public:
    // An Info.plist larger than this is not read (the bundle counts as unreadable).
    static constexpr qint64 maxInfoPlistBytes = 4 * 1024 * 1024;

    // searchDirectories: empty means the system's folders.
    explicit MacApplicationResolver(QHash<QString, QString> aliases = {}, QStringList searchDirectories = {});

    // "/Applications", "/System/Applications", "/System/Applications/Utilities",
    // then the user's own "~/Applications".
    static QStringList defaultSearchDirectories();
    QStringList applicationSearchDirectories() const { return m_searchDirectories; }

    QList<ResolvedMacApplication> installedApplications() const override;
    std::optional<QUrl> urlForIdentifier(const QString &identifier) const override;
    QString displayName(const QUrl &url, const QString &fallback) const override;
    std::optional<QString> identifier(const QUrl &url) const override;
    std::variant<ApplicationLaunchCommand, QString> launchCommand(const QUrl &url) const override;

    void findApps(const QString &folder, int currentDepth, int maxDepth, QList<ResolvedMacApplication> &apps,
                  QSet<QString> &visited) const;

    // The string values of the bundle's information dictionary (top level
    // only; values of other types are left out). Empty when it cannot be read.
    static QHash<QString, QString> infoDictionaryStrings(const QString &bundlePath);

private:
    QStringList m_searchDirectories;
};
