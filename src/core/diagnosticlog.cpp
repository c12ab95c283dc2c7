#include "diagnosticlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cstdio>

Q_LOGGING_CATEGORY(lcCore, "kelvops.core")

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

QString terminalSafeText(const QString &text, qsizetype maxChars)
{
    const bool cut = maxChars > 0 && text.size() > maxChars;
    const QStringView view = cut ? QStringView(text).left(maxChars) : QStringView(text);
    QString out;
    out.reserve(view.size() + 32);
    for (const QChar c : view) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r')
            out += QLatin1Char(' ');
        else if ((u < 0x20 && u != u'\t') || u == 0x7f || (u >= 0x80 && u < 0xa0))
            continue;
        else
            out += c;
    }
    if (cut)
        out += QStringLiteral(" ... (%1 more characters)").arg(text.size() - maxChars);
    return out;
}

namespace {

// The one sink of the diagnostic log: the message handler and writeLog() both
// end here, so every line goes to the same open file in the same format and
// reaches standard error by the same rule.
struct LogSink {
    QMutex mutex;
    DiagnosticLogPolicy policy;
    QFile file;
    bool fileFailed = false;
};

LogSink &sink()
{
    static LogSink s;
    return s;
}

void appendToFile(LogSink &s, const QString &line)
{
    if (!s.policy.writeLogFile || s.fileFailed)
        return;
    if (!s.file.isOpen()) {
        const QString path = s.policy.logFilePath.isEmpty() ? diagnosticLogPath() : s.policy.logFilePath;
        QDir().mkpath(QFileInfo(path).absolutePath());
        s.file.setFileName(path);
        if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            s.fileFailed = true;
            return;
        }
    }
    s.file.write(line.toUtf8());
    s.file.flush();
}

void logLine(QtMsgType type, const QString &message)
{
    LogSink &s = sink();
    const QString safe = terminalSafeText(message, maxDiagnosticLineChars);
    QMutexLocker lock(&s.mutex);
    appendToFile(s, formatLogLine(QDateTime::currentDateTime(), safe));
    if (s.policy.verbose || type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        const QByteArray bytes = ("kelvops: " + safe + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    logLine(type, message);
}

} // namespace

void installDiagnosticMessageHandler(const DiagnosticLogPolicy &policy)
{
    LogSink &s = sink();
    {
        QMutexLocker lock(&s.mutex);
        if (s.file.isOpen())
            s.file.close();
        s.fileFailed = false;
        s.policy = policy;
    }
    qInstallMessageHandler(messageHandler);
}

void writeLog(const QString &message)
{
    logLine(QtInfoMsg, message);
}
