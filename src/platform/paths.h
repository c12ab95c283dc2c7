#pragma once

#include <QString>

// Where the program writes. Everything goes through QStandardPaths so tests
// can point XDG_DATA_HOME / XDG_CONFIG_HOME at a temporary folder.
namespace Paths {
QString appDataDir();     // ~/.local/share/KelvoPS
QString genericDataDir(); // ~/.local/share
} // namespace Paths
