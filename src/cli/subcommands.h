#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class AppServices;

// One row per sub-command of `kelvops`. main() looks the first argument up
// here; anything else that is not an option is a usage error.
struct Subcommand {
    QString name;
    QString synopsis;   // for `kelvops --help`
    // arguments: what follows the sub-command's name. Returns the exit code.
    int (*run)(const QStringList &arguments, AppServices &services);
};

const QList<Subcommand> &subcommands();
const Subcommand *findSubcommand(const QString &name);
// The lines `kelvops --help` lists the sub-commands with.
QString subcommandSummary();
