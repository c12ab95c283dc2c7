#pragma once

#include <QStringList>

class AppServices;

// `kelvops do ...` and `kelvops explain ...`; arguments after the sub-command.
// Return the process exit code: 0 every request succeeded, 1 one failed or
// was refused, 2 a usage error or the bridge could not start.
int runDoCommand(const QStringList &arguments, AppServices &services);
int runExplainCommand(const QStringList &arguments, AppServices &services);

