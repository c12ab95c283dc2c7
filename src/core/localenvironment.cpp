/*
 * Looks up a named configuration value, first in the process environment and then in ".env.local"
 * files from a short list of folders. The first non-empty value found wins. candidateFiles builds
 * the folder list from the working directory and the executable's location, and value walks that
 * list. For each file, parseEnvFile checks its kind, size and encoding before parseEnvText reads
 * its KEY=value lines. Every call reads the disk again.
 */
#include "localenvironment.h"

#include "diagnosticlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace LocalEnvironment {

QStringList candidateFiles(const QString &workingDir, const QString &executableDir,
                           const QString &resourceDir)
{
    QStringList dirs;
    if (!workingDir.isEmpty())
        dirs << workingDir;
    if (!executableDir.isEmpty()) {
        dirs << QDir(executableDir).absoluteFilePath(QStringLiteral("../.."));
        dirs << QDir(executableDir).absoluteFilePath(QStringLiteral(".."));
    }
    if (!resourceDir.isEmpty())
        dirs << resourceDir;

    QStringList files;
    for (const QString &d : dirs) {
        // Paths are cleaned before the duplicate check, so "/opt/k/bin/../.." and a working
        // directory of "/opt" count as one file, kept at its first position.
        const QString file = QDir::cleanPath(QDir(d).absoluteFilePath(QStringLiteral(".env.local")));
        if (!files.contains(file))
            files << file;
    }
    return files;
}

QStringList candidateFiles()
{
    // Without an application object there is no executable folder, so only the working directory
    // is searched.
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    QString resourceDir;
    if (!exeDir.isEmpty()) {
        const QString installed = QDir(exeDir).absoluteFilePath(QStringLiteral("../share/kelvops"));
        // The resource folder counts only when "<exe>/../share/kelvops" exists as a folder.
        if (QFileInfo(installed).isDir())
            resourceDir = installed;
    }
    return candidateFiles(QDir::currentPath(), exeDir, resourceDir);
}

std::optional<QString> parseEnvText(const QString &text, const QString &key)
{
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView raw : lines) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // The key must match the text before "=" exactly: "KEY=v" matches, but "KEY = v" does not,
        // because the left part keeps its trailing space. The first matching line wins.
        if (line.left(eq) != key)
            continue;
        QStringView v = line.mid(eq + 1);
        auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
        // Any run of quotes at either end is removed, matched or not: "abc" in double quotes and
        // 'abc" both give abc, and two double quotes alone give an empty value.
        while (!v.isEmpty() && isQuote(v.front()))
            v = v.mid(1);
        while (!v.isEmpty() && isQuote(v.back()))
            v.chop(1);
        return v.toString();
    }
    return std::nullopt;
}

std::optional<QString> parseEnvFile(const QString &path, const QString &key)
{
    // Only a regular file of a sensible size: a FIFO of that name would block
    // the read for ever, and a link to a device would never end.
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile() || info.size() > maxEnvFileBytes) {
        qCWarning(lcCore).noquote() << QStringLiteral("Ignored %1: not a regular file of at most %2 bytes.")
                                           .arg(path)
                                           .arg(maxEnvFileBytes);
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the limit catches a file that grew after the size check.
    const QByteArray bytes = f.read(maxEnvFileBytes + 1);
    if (bytes.size() > maxEnvFileBytes)
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Text that is not valid UTF-8 yields no value rather than a garbled one.
    if (decoder.hasError())
        return std::nullopt;
    return parseEnvText(text, key);
}

std::optional<QString> value(const QString &key, const QStringList &candidates)
{
    const QByteArray env = qgetenv(key.toUtf8().constData());
    // An empty environment variable counts as unset, so the files are still searched.
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    for (const QString &file : candidates) {
        const auto v = parseEnvFile(file, key);
        // An empty value in one file does not end the search; the next file is tried.
        if (v && !v->isEmpty())
            return v;
    }
    return std::nullopt;
}

std::optional<QString> secretProblem(const QString &name, const QString &value)
{
    // Length is checked first, so an overlong value is reported as too long even when it also
    // holds control characters.
    if (value.size() > maxSecretChars)
        return QStringLiteral("%1 is longer than %2 characters, so it cannot be a valid key. Check the environment "
                              "variable or .env.local.")
            .arg(name)
            .arg(maxSecretChars);
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // Tab and newline are below 0x20, so a value with a pasted line break is refused too; 0x7f
        // is DEL.
        if (u < 0x20 || u == 0x7f)
            return QStringLiteral("%1 contains control characters, so it cannot be sent. Check the environment "
                                  "variable or .env.local for stray characters.")
                .arg(name);
    }
    return std::nullopt;
}

std::optional<QString> value(const QString &key)
{
    return value(key, candidateFiles());
}

} // namespace LocalEnvironment
