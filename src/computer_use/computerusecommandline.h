#pragma once

#include <QStringList>

// `kelvops do ...` and `kelvops explain ...`; arguments after the sub-command.
// Return the process exit code.
int runDoCommand(const QStringList &arguments);
int runExplainCommand(const QStringList &arguments);
