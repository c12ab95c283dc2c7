#include "diagnosticlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString diagnosticLogPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("app_debug.log"));
}

QString formatLogLine(const QDateTime &time, const QString &message)
{
    return QLatin1Char('[') + time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + QStringLiteral("] ") + message + QLatin1Char('\n');
}

void writeLog(const QString &message)
{
    const QString path = diagnosticLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.write(formatLogLine(QDateTime::currentDateTime(), message).toUtf8());
}
