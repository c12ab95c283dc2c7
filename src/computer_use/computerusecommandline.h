#pragma once

#include <QStringList>

// `kelvops do ...` and `kelvops explain ...`; arguments after the sub-command.
// Return the process exit code: 0 success, 1 a result reported a failure,
// 2 a usage error or the bridge port is taken.
int runDoCommand(const QStringList &arguments);
int runExplainCommand(const QStringList &arguments);

namespace DoCommandDefaults {
// How long `kelvops do` waits for the plug-in before trying anyway; the
// simulator needs a moment longer to start.
inline constexpr int pluginWaitSeconds = 10;
inline constexpr int demoPluginWaitSeconds = 20;
} // namespace DoCommandDefaults
