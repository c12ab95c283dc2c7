/*
 * Finds desktop entries under the XDG applications folders and turns them into names, desktop file
 * IDs and launch commands. installedApplications walks each search folder through findEntries. It
 * shares a set of seen IDs, so an entry in an earlier folder shadows one with the same ID later,
 * and a visited set, so each real folder is scanned once. readDesktopEntry turns the first
 * [Desktop Entry] group into a key-value hash, and isListed drops hidden and non-application
 * entries. launchCommand turns the Exec line into a program and an argument list through
 * execCommand, never into a shell line.
 */
#include "xdgapplicationresolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString desktopSuffix = QStringLiteral(".desktop");

// The string escapes of desktop entry values. Unknown escapes stay as they
// are, so the Exec quoting rules can read their own.
QString unescapeValue(QStringView v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c != u'\\' || i + 1 >= v.size()) {
            out.append(c);
            continue;
        }
        const QChar n = v[i + 1];
        switch (n.unicode()) {
        case 's': out.append(u' '); ++i; break;
        case 'n': out.append(u'\n'); ++i; break;
        case 't': out.append(u'\t'); ++i; break;
        case 'r': out.append(u'\r'); ++i; break;
        case '\\': out.append(u'\\'); ++i; break;
        default: out.append(c); break;
        }
    }
    return out;
}
} // namespace

// A given folder list is used as is; only an empty one falls back to the standard folders.
XdgApplicationResolver::XdgApplicationResolver(QHash<QString, QString> aliases, QStringList searchDirectories)
    : ApplicationResolver(std::move(aliases))
    , m_searchDirectories(searchDirectories.isEmpty() ? defaultSearchDirectories() : std::move(searchDirectories))
{
}

QStringList XdgApplicationResolver::defaultSearchDirectories()
{
    // Qt lists the writable, user-owned folder first, so user entries shadow system ones with the
    // same ID.
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

std::optional<QHash<QString, QString>> XdgApplicationResolver::readDesktopEntry(const QString &path)
{
    QFile file(path);
    // Too large or unreadable gives nullopt, which callers tell apart from an entry with no keys.
    // The read is also capped, in case the file grew after its size was taken.
    if (file.size() > maxDesktopEntryBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.read(maxDesktopEntryBytes));
    QHash<QString, QString> values;
    // Lines before the [Desktop Entry] group are skipped, and the first group header after it ends
    // the reading.
    bool inEntry = false;
    bool seenEntry = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (inEntry)
                break; // only the first "[Desktop Entry]" group counts
            inEntry = !seenEntry && line == u"[Desktop Entry]";
            seenEntry = seenEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Lines with no '=' or an empty key are ignored. Localised keys such as Name[de] are
        // stored under their full key, so "Name" reads only the plain one.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        // When a key repeats, its first value is kept. Values are trimmed before unescaping, so a
        // trailing \s still gives a space.
        if (!values.contains(key))
            values.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    return values;
}

bool XdgApplicationResolver::isListed(const QHash<QString, QString> &entry)
{
    // Hidden=true is how a user deletes an entry; other types are links and menus.
    if (entry.value(QStringLiteral("Hidden")).trimmed().compare(u"true", Qt::CaseInsensitive) == 0)
        return false;
    const auto type = entry.constFind(QStringLiteral("Type"));
    // An entry with no Type counts as an application. Hidden is compared without case.
    return type == entry.constEnd() || type->trimmed() == u"Application";
}

QList<ResolvedMacApplication> XdgApplicationResolver::installedApplications() const
{
    QList<ResolvedMacApplication> apps;
    QSet<QString> seenIDs;
    QSet<QString> visited;
    // Both sets span all search folders: IDs for shadowing across folders, canonical paths for
    // folders reached twice.
    for (const QString &dir : m_searchDirectories)
        findEntries(dir, dir, 0, apps, seenIDs, visited);
    return apps;
}

void XdgApplicationResolver::findEntries(const QString &root, const QString &folder, int currentDepth,
                                         QList<ResolvedMacApplication> &apps, QSet<QString> &seenIDs,
                                         QSet<QString> &visited) const
{
    // A search folder is depth 0; deeper folders than maxSearchDepth are not entered.
    if (currentDepth > maxSearchDepth)
        return;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    const QDir rootDir(root);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries) {
        if (info.fileName().endsWith(desktopSuffix) && !info.isDir()) {
            // The same desktop file ID in a later data folder is shadowed by the first.
            QString id = rootDir.relativeFilePath(info.absoluteFilePath());
            id.chop(desktopSuffix.size());
            id.replace(u'/', u'-');
            if (seenIDs.contains(id))
                continue;
            // The ID is recorded before the entry is read, so a hidden entry still shadows later
            // ones with the same ID. An unreadable entry is still listed, under its file name.
            seenIDs.insert(id);
            const auto entry = readDesktopEntry(info.absoluteFilePath());
            if (entry && !isListed(*entry))
                continue;
            QString name = entry ? entry->value(QStringLiteral("Name")).trimmed() : QString();
            if (name.isEmpty())
                name = info.fileName().chopped(desktopSuffix.size());
            apps.append({name, QUrl::fromLocalFile(info.absoluteFilePath())});
        } else if (info.isDir()) {
            findEntries(root, info.absoluteFilePath(), currentDepth + 1, apps, seenIDs, visited);
        }
    }
}

QString XdgApplicationResolver::displayName(const QUrl &url, const QString &fallback) const
{
    const auto entry = readDesktopEntry(url.toLocalFile());
    if (!entry)
        return fallback;
    const QString name = entry->value(QStringLiteral("Name")).trimmed();
    return name.isEmpty() ? fallback : name;
}

std::optional<QString> XdgApplicationResolver::identifier(const QUrl &url) const
{
    // A URL not ending in ".desktop" has no ID. The first search folder containing the file sets
    // the ID; a file outside all of them gets its bare file name.
    const QFileInfo info(url.toLocalFile());
    if (!info.fileName().endsWith(desktopSuffix))
        return std::nullopt;
    for (const QString &dir : m_searchDirectories) {
        const QString rel = QDir(dir).relativeFilePath(info.absoluteFilePath());
        if (!rel.startsWith(QStringLiteral("..")) && !QDir::isAbsolutePath(rel)) {
            QString id = rel.chopped(desktopSuffix.size());
            return id.replace(u'/', u'-');
        }
    }
    return info.fileName().chopped(desktopSuffix.size());
}

std::optional<QUrl> XdgApplicationResolver::urlForIdentifier(const QString &id) const
{
    // IDs are looked up only directly inside each search folder; a '-' is not mapped back to a
    // subfolder, so kde-foo is found only as kde-foo.desktop.
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    for (const QString &dir : m_searchDirectories) {
        const QString path = QDir(dir).filePath(id + desktopSuffix);
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const auto entry = readDesktopEntry(path);
        // The first folder holding the file decides. A hidden or non-application entry there
        // answers nothing instead of falling through to later folders.
        if (entry && !isListed(*entry))
            return std::nullopt; // shadowed by a deleted entry
        return QUrl::fromLocalFile(info.absoluteFilePath());
    }
    return std::nullopt;
}

std::variant<ApplicationLaunchCommand, QString> XdgApplicationResolver::execCommand(const QString &exec,
                                                                                    const QHash<QString, QString> &entry,
                                                                                    const QString &entryPath)
{
    // The quoting of the Desktop Entry rules, read the way desktops read it
    // (like a shell without expansions): arguments are separated by blanks;
    // outside quotes a backslash makes the next character plain ("Adobe\ Photoshop"
    // is one argument); inside double quotes a backslash escapes '"', '`', '$'
    // and '\'; single quotes keep everything up to the next one. Field codes
    // are read only outside quotes. No files or URLs are passed, so their
    // codes vanish, as do the deprecated and unknown ones; an argument made
    // of such a code alone vanishes whole.
    struct Token {
        QString text;
        bool literal = false; // holds typed or quoted text (even an empty "")
        // codes counts the field codes dropped from the token, and lastCode keeps the last of
        // them; finish uses both to decide what the token becomes.
        int codes = 0;
        QChar lastCode;
    };
    const QString name = entry.value(QStringLiteral("Name"));
    const QString icon = entry.value(QStringLiteral("Icon"));
    QStringList args;
    Token token;
    bool inToken = false;
    const auto finish = [&] {
        if (!inToken)
            return;
        // Any typed or quoted text keeps the token, minus its codes: --file=%f gives "--file=". %f
        // alone gives nothing. %i alone gives --icon and the Icon value when Icon is set,
        // otherwise nothing. %i%f, with two codes, vanishes.
        if (token.literal || token.codes == 0) {
            args << token.text;
        } else if (token.codes == 1 && token.lastCode == u'i' && !icon.isEmpty()) {
            args << QStringLiteral("--icon") << icon;
        }
        token = Token();
        inToken = false;
    };
    enum class Quote { none, dquote, squote } quote = Quote::none;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        const bool hasNext = i + 1 < exec.size();
        // Inside single quotes everything is kept as typed, backslashes and % included.
        if (quote == Quote::squote) {
            if (c == u'\'')
                quote = Quote::none;
            else
                token.text.append(c);
            continue;
        }
        if (quote == Quote::dquote) {
            // Only these four characters can be escaped; any other backslash stays. "a\"b" gives
            // a"b. %% becomes %, while other % pairs are kept as typed, because codes are read
            // only outside quotes.
            if (c == u'\\' && hasNext && QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                token.text.append(exec.at(++i));
            } else if (c == u'"') {
                quote = Quote::none;
            } else if (c == u'%' && hasNext && exec.at(i + 1) == u'%') {
                token.text.append(u'%');
                ++i;
            } else {
                token.text.append(c);
            }
            continue;
        }
        // Runs of blanks make no empty arguments, because finish does nothing until a token has
        // started.
        if (c == u' ' || c == u'\t' || c == u'\n') {
            finish();
            continue;
        }
        inToken = true;
        // The opening quote alone marks the token literal, so "" yields an empty argument.
        if (c == u'"' || c == u'\'') {
            quote = c == u'"' ? Quote::dquote : Quote::squote;
            token.literal = true;
        } else if (c == u'\\' && hasNext) {
            token.text.append(exec.at(++i));
            token.literal = true;
        } else if (c == u'%' && hasNext) {
            const QChar code = exec.at(++i);
            if (code == u'%') {
                token.text.append(u'%');
                token.literal = true;
                continue;
            }
            // %c splices in the Name value and %k the entry's own path. Each stays whole inside
            // one argument even when it contains spaces.
            if (code == u'c' || code == u'k') {
                token.text.append(code == u'c' ? name : entryPath);
                token.literal = true;
                continue;
            }
            // Every other code, including %f, %u, %F, %U and unknown ones, is counted but not
            // written.
            ++token.codes;
            token.lastCode = code;
        } else {
            token.text.append(c);
            token.literal = true;
        }
    }
    // An open quote is refused before the last token is finished.
    if (quote != Quote::none)
        return QStringLiteral("its Exec line has an unterminated quote.");
    finish();
    // The first argument is the program. An empty one, for example from '' alone, is refused.
    if (args.isEmpty() || args.first().isEmpty())
        return QStringLiteral("its Exec line names no program.");
    const QString program = args.takeFirst();
    return ApplicationLaunchCommand{program, args, {}};
}

std::variant<ApplicationLaunchCommand, QString> XdgApplicationResolver::launchCommand(const QUrl &url) const
{
    const QString path = url.toLocalFile();
    const auto entry = readDesktopEntry(path);
    if (!entry)
        return QStringLiteral("its desktop entry cannot be read.");
    const QString exec = entry->value(QStringLiteral("Exec")).trimmed();
    if (exec.isEmpty())
        return QStringLiteral("its desktop entry has no Exec line.");
    // execCommand's error texts are returned as they are. Only a command gets the entry's Path as
    // its folder, and an entry without Path leaves it empty, which means the caller's own folder.
    auto command = execCommand(exec, *entry, path);
    // Wine's entries start the program in its own folder.
    if (auto *launch = std::get_if<ApplicationLaunchCommand>(&command))
        launch->workingDirectory = entry->value(QStringLiteral("Path")).trimmed();
    return command;
}
