/*
 * Wraps QStandardPaths' writable locations; the folders returned need not exist yet.
 */
#include "paths.h"

#include <QStandardPaths>

namespace Paths {
QString appDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
QString genericDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
} // namespace Paths
