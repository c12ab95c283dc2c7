#pragma once

#include <QStringList>

class AppServices;

// `kelvops note "<text>"` and `kelvops open chat|search`: the command-line
// form of the system shortcuts. They reach the running window over the
// session bus and start it when none runs.
int runNoteCommand(const QStringList &arguments, AppServices &services);
int runOpenCommand(const QStringList &arguments, AppServices &services);
