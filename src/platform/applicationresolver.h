#pragma once

#include "desktop.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

// An installed application: the name to show the user and where it lives
// (an application bundle folder on macOS, a desktop entry file on Linux).
struct ResolvedMacApplication {
    QString displayName;
    QUrl url;

    bool operator==(const ResolvedMacApplication &) const = default;
};


// Turns a spoken or typed application name into an installed application:
// first a table of well-known aliases (lower-case alias to application
// identifier), then an exact match of normalised display names (sorted by
// name), then a containment match in scan order. Nothing is cached; every
// lookup scans the disk again, so a freshly installed application is found.
//
// Subclasses supply the platform's application layout: where applications
// live, how their display names and identifiers are read, how they start.
class ApplicationResolver
{
public:
    // Folders below a search folder that are listed: depths 0, 1 and 2.
    static constexpr int maxSearchDepth = 2;

    explicit ApplicationResolver(QHash<QString, QString> aliases = {});
    virtual ~ApplicationResolver();

    std::optional<ResolvedMacApplication> resolve(const QString &name) const;

    // Lower-case, every ".app" removed, only letters, digits and white space
    // kept, words joined by one blank.
    static QString normalizedName(const QString &name);

    const QHash<QString, QString> &aliases() const { return m_aliases; }

    // Every installed application, in scan order.
    virtual QList<ResolvedMacApplication> installedApplications() const = 0;
    // The application the system knows under this identifier, if any.
    virtual std::optional<QUrl> urlForIdentifier(const QString &identifier) const = 0;
    virtual QString displayName(const QUrl &url, const QString &fallback) const = 0;
    // The application's identifier (bundle identifier, desktop file ID), if it has one.
    virtual std::optional<QString> identifier(const QUrl &url) const = 0;
    // The program and arguments that start the application, or why it cannot be started.
    virtual std::variant<ApplicationLaunchCommand, QString> launchCommand(const QUrl &url) const = 0;

private:
    QHash<QString, QString> m_aliases;
};
