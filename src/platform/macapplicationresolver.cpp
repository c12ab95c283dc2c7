/*
 * Finds ".app" bundles by walking the search folders depth-first in name order, and reads each
 * bundle's Contents/Info.plist for its display name and identifier. installedApplications drives
 * findApps, sharing one visited set across all folders so each real folder is listed once.
 * displayName and identifier each read the plist again through infoDictionaryStrings.
 * urlForIdentifier runs a full scan on every call. Launching goes through /usr/bin/open.
 */
#include "macapplicationresolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

// A given folder list is used as is, in its order; only an empty one falls back to the system's
// folders.
MacApplicationResolver::MacApplicationResolver(QHash<QString, QString> aliases, QStringList searchDirectories)
    : ApplicationResolver(std::move(aliases))
    , m_searchDirectories(searchDirectories.isEmpty() ? defaultSearchDirectories() : std::move(searchDirectories))
{
}

QStringList MacApplicationResolver::defaultSearchDirectories()
{
    QStringList dirs = {QStringLiteral("/Applications"), QStringLiteral("/System/Applications"),
                        QStringLiteral("/System/Applications/Utilities")};
    const QString home = QDir::homePath();
    // With no home folder known, only the three system folders are searched.
    if (!home.isEmpty())
        dirs << QDir(home).filePath(QStringLiteral("Applications"));
    return dirs;
}

QList<ResolvedMacApplication> MacApplicationResolver::installedApplications() const
{
    QList<ResolvedMacApplication> apps;
    QSet<QString> visited;
    for (const QString &dir : m_searchDirectories)
        findApps(dir, 0, maxSearchDepth, apps, visited);
    return apps;
}

void MacApplicationResolver::findApps(const QString &folder, int currentDepth, int maxDepth,
                                      QList<ResolvedMacApplication> &apps, QSet<QString> &visited) const
{
    // A search folder is depth 0; folders more than maxDepth levels below it are not entered.
    if (currentDepth > maxDepth)
        return;
    // A folder reached twice (a symbolic link back up the tree, or two search
    // folders that are one) is listed once.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist, so a missing search folder is
    // skipped quietly.
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    // Name order keeps the scan order the same on every file system.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                             QDir::Name);
    // Folders with these names hold a bundle's or framework's internals, not applications, and are
    // not entered.
    static const QStringList skipped = {QStringLiteral("Contents"), QStringLiteral("Frameworks"),
                                        QStringLiteral("Resources"), QStringLiteral("Versions")};
    for (const QFileInfo &entry : entries) {
        // Any entry ending in ".app" counts and is never entered itself. Its complete base name is
        // the fallback name: "My.Tool.app" gives "My.Tool".
        if (entry.suffix() == QStringLiteral("app")) {
            const QString fallback = entry.completeBaseName();
            const QUrl url = QUrl::fromLocalFile(entry.absoluteFilePath());
            apps.append({displayName(url, fallback), url});
        } else if (entry.isDir() && !skipped.contains(entry.fileName())) {
            findApps(entry.absoluteFilePath(), currentDepth + 1, maxDepth, apps, visited);
        }
    }
}

QHash<QString, QString> MacApplicationResolver::infoDictionaryStrings(const QString &bundlePath)
{
    QFile file(QDir(bundlePath).filePath(QStringLiteral("Contents/Info.plist")));
    // size() is taken from the file name. A missing Info.plist has size 0 and then fails to open,
    // so it too gives an empty hash.
    if (file.size() > maxInfoPlistBytes || !file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QHash<QString, QString> values;
    // Only the XML form is read: the root must be plist, with dict as its first child. A binary
    // plist fails here and gives an empty hash.
    if (!xml.readNextStartElement() || xml.name() != u"plist")
        return {};
    if (!xml.readNextStartElement() || xml.name() != u"dict")
        return {};
    // key holds the last key text until the next element uses it. A key followed by a non-string
    // value is dropped, so it is never paired with a later string. For example,
    // <key>A</key><integer>1</integer><key>B</key><string>x</string> gives only B=x. Nested dicts
    // are skipped whole, and a repeated key keeps its last string.
    std::optional<QString> key;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"key") {
            key = xml.readElementText();
            continue;
        }
        if (key && xml.name() == u"string")
            values.insert(*key, xml.readElementText());
        else
            xml.skipCurrentElement();
        key.reset();
    }
    // A parse error anywhere discards every value read so far.
    if (xml.hasError())
        return {};
    return values;
}

QString MacApplicationResolver::displayName(const QUrl &url, const QString &fallback) const
{
    const auto info = infoDictionaryStrings(url.toLocalFile());
    // CFBundleDisplayName is preferred over CFBundleName. The folder name is used only when
    // neither key is present.
    for (const char *key : {"CFBundleDisplayName", "CFBundleName"}) {
        const auto it = info.constFind(QString::fromLatin1(key));
        if (it != info.constEnd())
            return *it;
    }
    return fallback;
}

std::optional<QString> MacApplicationResolver::identifier(const QUrl &url) const
{
    const auto info = infoDictionaryStrings(url.toLocalFile());
    const auto it = info.constFind(QStringLiteral("CFBundleIdentifier"));
    if (it == info.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QUrl> MacApplicationResolver::urlForIdentifier(const QString &id) const
{
    for (const auto &app : installedApplications()) {
        const auto appID = identifier(app.url);
        // Identifiers are compared without case, and the first bundle in scan order wins.
        if (appID && appID->compare(id, Qt::CaseInsensitive) == 0)
            return app.url;
    }
    return std::nullopt;
}

std::variant<ApplicationLaunchCommand, QString> MacApplicationResolver::launchCommand(const QUrl &url) const
{
    const QString path = url.toLocalFile();
    // Only checks that the bundle is a folder; the bundle path is handed to /usr/bin/open after
    // -a.
    if (!QFileInfo(path).isDir())
        return QStringLiteral("the application bundle is missing.");
    return ApplicationLaunchCommand{QStringLiteral("/usr/bin/open"), {QStringLiteral("-a"), path}};
}
