#pragma once

#include <QDateTime>
#include <QString>

// Appends "[yyyy-MM-dd HH:mm:ss.SSS] message" to app_debug.log in the
// application's data folder. Silent on failure: diagnostics never break a run.
void writeLog(const QString &message);
QString diagnosticLogPath();
QString formatLogLine(const QDateTime &time, const QString &message);
