#pragma once

#include "applicationresolver.h"

#include <QSet>

// Applications as XDG desktop entries ("*.desktop" files under the
// "applications" folder of each XDG data directory). The display name is the
// entry's Name, the identifier its desktop file ID; starting one runs its
// Exec line as an argument list with the field codes expanded (no files are
// passed), never through a shell.
class XdgApplicationResolver : public ApplicationResolver
{
public:
    // A desktop entry larger than this is not read (it counts as unreadable).
    static constexpr qint64 maxDesktopEntryBytes = 1024 * 1024;

    // searchDirectories: empty means the XDG "applications" folders, the user's first.
    explicit XdgApplicationResolver(QHash<QString, QString> aliases = {}, QStringList searchDirectories = {});

    static QStringList defaultSearchDirectories();
    QStringList applicationSearchDirectories() const { return m_searchDirectories; }

    QList<ResolvedMacApplication> installedApplications() const override;
    std::optional<QUrl> urlForIdentifier(const QString &identifier) const override;
    QString displayName(const QUrl &url, const QString &fallback) const override;
    std::optional<QString> identifier(const QUrl &url) const override;
    std::variant<ApplicationLaunchCommand, QString> launchCommand(const QUrl &url) const override;

    // The keys of the "[Desktop Entry]" group with string escapes undone, or
    // nothing when the file cannot be read.
    static std::optional<QHash<QString, QString>> readDesktopEntry(const QString &path);
    // Splits an Exec value (string escapes already undone) into program and
    // arguments by the Desktop Entry quoting rules, backslash-escaped blanks
    // included, and expands its field codes; an error text when it is empty or
    // its quoting is broken. The entry's Path becomes the working folder in
    // launchCommand.
    static std::variant<ApplicationLaunchCommand, QString> execCommand(const QString &exec,
                                                                       const QHash<QString, QString> &entry,
                                                                       const QString &entryPath);

private:
    void findEntries(const QString &root, const QString &folder, int currentDepth, QList<ResolvedMacApplication> &apps,
                     QSet<QString> &seenIDs, QSet<QString> &visited) const;
    static bool isListed(const QHash<QString, QString> &entry);

    QStringList m_searchDirectories;
};
