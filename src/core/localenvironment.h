#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Stateless configuration lookups: the process environment first, then the
// first ".env.local" that yields a non-empty value. Nothing is cached.
namespace LocalEnvironment {

// Folders searched for ".env.local", in order, later duplicates dropped:
// working directory, two levels above the executable's folder, the folder
// that contains the executable's folder, and the installed resource folder.
QStringList candidateFiles();
QStringList candidateFiles(const QString &workingDir, const QString &executableDir,
                           const QString &resourceDir);

std::optional<QString> value(const QString &key);
std::optional<QString> value(const QString &key, const QStringList &candidates);

// The value of `key` in one .env.local file: nullopt when the file is
// unreadable, not a regular file, larger than maxEnvFileBytes, or has no line
// for the key; possibly empty otherwise.
std::optional<QString> parseEnvFile(const QString &path, const QString &key);
std::optional<QString> parseEnvText(const QString &text, const QString &key);

// A .env.local holds a few short lines; anything bigger is not one (a link to
// /dev/zero, a log file by mistake) and is not read.
inline constexpr qint64 maxEnvFileBytes = 64 * 1024;
// The longest secret (API key) we send anywhere.
inline constexpr qsizetype maxSecretChars = 1024;

// Why a configured secret cannot be used as it is, for the user to read (it
// never quotes the secret): control characters would go out raw in an HTTP
// header, and a huge value would be sent as a huge header. Nothing when fine.
std::optional<QString> secretProblem(const QString &name, const QString &value);

} // namespace LocalEnvironment
