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
// unreadable or has no line for the key, possibly empty otherwise.
std::optional<QString> parseEnvFile(const QString &path, const QString &key);
std::optional<QString> parseEnvText(const QString &text, const QString &key);

} // namespace LocalEnvironment
