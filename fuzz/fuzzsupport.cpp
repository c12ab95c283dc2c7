#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

void ensureApplication(int *argc, char ***argv, bool gui)
{
    if (QCoreApplication::instance())
        return;
    // Nothing here may reach a real display or the user's folders.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    // Diagnostics of the code under test are not findings, and writing them
    // would cost most of the run; critical and fatal messages still show.
    // KELVOPS_FUZZ_VERBOSE=1 shows them all, for looking into a finding.
    static const bool verbose = qEnvironmentVariableIntValue("KELVOPS_FUZZ_VERBOSE") != 0;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (verbose || type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // Qt keeps a reference to argc; libFuzzer's lives as long as the process.
    if (gui)
        new QGuiApplication(*argc, *argv);
    else
        new QCoreApplication(*argc, *argv);
}

QString scratchPath(const QString &name)
{
    static QTemporaryDir dir;
    return dir.filePath(name);
}

QString writeScratchFile(const QString &name, const QByteArray &bytes)
{
    const QString path = scratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write the scratch file %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the waiting loop now and then, so that the deadline is seen
    // even when nothing else happens.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void hang(const char *what)
{
    std::fprintf(stderr, "fuzz: no answer in time: %s\n", what);
    std::abort();
}

} // namespace fuzz

// Allocations that outside libraries keep for the life of the process and
// LeakSanitizer cannot see a pointer to; not ours to fix. Built in, so that a
// target run by hand needs no options.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
