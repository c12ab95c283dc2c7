#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcCore)

// One line "[yyyy-MM-dd HH:mm:ss.SSS] message" in the diagnostic log, through
// the same sink as the message handler below: the same file (the policy's
// path, app_debug.log in the data folder by default) and, like an information
// message, on standard error only with --verbose. Silent on failure:
// diagnostics never break a run.
void writeLog(const QString &message);
QString diagnosticLogPath();
QString formatLogLine(const QDateTime &time, const QString &message);

// Text that came from outside (the plug-in, a web page, a server) made fit for
// a terminal or a log line: control characters other than tab go (an ESC[2J
// in a reply must not clear the user's screen), and with maxChars > 0 it is
// cut to that length with a note of how much was left out.
QString terminalSafeText(const QString &text, qsizetype maxChars = 0);

// The one logging policy of the program. Every library logs through its own
// QLoggingCategory; this handler writes each message as one line of the
// diagnostic log and to standard error only when asked (--verbose) or for
// warnings and worse. Standard output is left to results.
//
// The log never floods the disk: a message that repeats the one before is
// not written again but counted, and the count follows as one line
// ("… repeated 20000 times") when another message comes or the log is
// flushed; and a file that would grow past maxFileBytes is rotated
// (app_debug.log becomes app_debug.log.1, and so on), keeping keptFiles files
// in all.
struct DiagnosticLogPolicy {
    bool verbose = false;       // every message also on standard error
    bool writeLogFile = true;   // append to app_debug.log
    QString logFilePath;        // empty: diagnosticLogPath()
    qint64 maxFileBytes = 10 * 1024 * 1024; // 0: no cap
    int keptFiles = 3;          // the current file and keptFiles - 1 older ones
};
// Sets the policy of the one log sink (writeLog() follows it too) and makes
// this handler Qt's message handler.
void installDiagnosticMessageHandler(const DiagnosticLogPolicy &policy);
// Writes the count of a repeated message still being folded (also done when
// the program ends).
void flushDiagnosticLog();
// The longest message written as one log line; longer ones are cut.
inline constexpr qsizetype maxDiagnosticLineChars = 2000;
