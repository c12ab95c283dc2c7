#pragma once

#include <QStringList>

// `kelvops ask ...` and `kelvops search ...`; arguments after the sub-command.
// Return the process exit code.
int runAskCommand(const QStringList &arguments);
int runSearchCommand(const QStringList &arguments);
