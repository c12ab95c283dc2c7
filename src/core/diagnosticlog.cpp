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
    // The message last written to the file and how often it came again since.
    QString lastMessage;
    qint64 repeats = 0;
    QDateTime lastRepeat;

    ~LogSink();
};

LogSink &sink()
{
    static LogSink s;
    return s;
}

QString rotatedName(const QString &path, int generation)
{
    return path + QLatin1Char('.') + QString::number(generation);
}

// The oldest file goes, each other one moves up a number, and the current
// one starts afresh. Another instance writing the same log may rotate too;
// at worst one of the old files is lost early.
void rotate(LogSink &s)
{
    const QString path = s.file.fileName();
    s.file.close();
    const int kept = std::max(1, s.policy.keptFiles);
    QFile::remove(rotatedName(path, kept - 1));
    for (int generation = kept - 2; generation >= 1; --generation)
        QFile::rename(rotatedName(path, generation), rotatedName(path, generation + 1));
    if (kept > 1)
        QFile::rename(path, rotatedName(path, 1));
    else
        QFile::remove(path);
}

void appendToFile(LogSink &s, const QString &line)
{
    if (!s.policy.writeLogFile || s.fileFailed)
        return;
    const QByteArray bytes = line.toUtf8();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!s.file.isOpen()) {
            const QString path = s.policy.logFilePath.isEmpty() ? diagnosticLogPath() : s.policy.logFilePath;
            QDir().mkpath(QFileInfo(path).absolutePath());
            s.file.setFileName(path);
            if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                s.fileFailed = true;
                return;
            }
        }
        // The size on disk, not our own count: other instances append too.
        if (s.policy.maxFileBytes <= 0 || s.file.size() == 0 || s.file.size() + bytes.size() <= s.policy.maxFileBytes)
            break;
        rotate(s);
    }
    s.file.write(bytes);
    s.file.flush();
}

QString repeatedLine(qint64 repeats)
{
    return QStringLiteral("\u2026 repeated %1 %2").arg(repeats).arg(repeats == 1 ? QStringLiteral("time") : QStringLiteral("times"));
}

// Called with the mutex held.
void flushRepeats(LogSink &s)
{
    if (s.repeats > 0)
        appendToFile(s, formatLogLine(s.lastRepeat, repeatedLine(s.repeats)));
    s.repeats = 0;
}

LogSink::~LogSink()
{
    QMutexLocker lock(&mutex);
    flushRepeats(*this);
}

void logLine(QtMsgType type, const QString &message)
{
    LogSink &s = sink();
    const QString safe = terminalSafeText(message, maxDiagnosticLineChars);
    QMutexLocker lock(&s.mutex);
    const QDateTime now = QDateTime::currentDateTime();
    if (!s.lastMessage.isNull() && safe == s.lastMessage) {
        ++s.repeats;
        s.lastRepeat = now;
    } else {
        flushRepeats(s);
        s.lastMessage = safe;
        appendToFile(s, formatLogLine(now, safe));
    }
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
        flushRepeats(s);
        s.lastMessage = QString();
        if (s.file.isOpen())
            s.file.close();
        s.fileFailed = false;
        s.policy = policy;
    }
    qInstallMessageHandler(messageHandler);
}

void flushDiagnosticLog()
{
    LogSink &s = sink();
    QMutexLocker lock(&s.mutex);
    flushRepeats(s);
}

void writeLog(const QString &message)
{
    logLine(QtInfoMsg, message);
}
