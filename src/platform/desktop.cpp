/*
 * The Linux side of the desktop interface. Names of running programs are read from /proc. The
 * front window's title comes from xdotool and activation from wmctrl, each run through runTool as
 * a coroutine so the event loop keeps turning. Launching starts a QProcess in its own session and
 * waits in two steps, first for exec and then for the early-exit window, to tell a program that
 * started from one that failed at once. Every wait is bounded by m_timing, which is fixed at
 * construction.
 */
#include "desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <qcoro/qcoroprocess.h>

#include <unistd.h>

namespace {
// Reads at most 4096 bytes as UTF-8 and trims them. A file that cannot be opened gives an empty
// string, which the caller skips.
QString readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// Filled only from a program that ended normally, so exitCode is its real status and output is all
// it wrote to standard output.
struct ToolAnswer {
    int exitCode = -1;
    QByteArray output;
};

// Runs a small window-manager tool without blocking the event loop; nothing
// when it is missing, cannot start, crashes or takes longer than `timeout`.
QCoro::Task<std::optional<ToolAnswer>> runTool(QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    // Standard input and error go to the null device, so the tool cannot wait on our terminal.
    // Only standard output is kept.
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, arguments, QIODevice::ReadOnly);
    // This wait does block, but only until exec reports, and never longer than the timeout.
    if (!p.waitForStarted(int(timeout.count())))
        co_return std::nullopt;
    const bool finished = co_await qCoro(p).waitForFinished(timeout);
    // A tool still running at the timeout is killed and awaited once more, again bounded, before
    // the task answers nothing.
    if (!finished) {
        p.kill();
        co_await qCoro(p).waitForFinished(timeout);
        co_return std::nullopt;
    }
    // A crash counts as no answer. A nonzero exit code is passed on for the caller to judge.
    if (p.exitStatus() != QProcess::NormalExit)
        co_return std::nullopt;
    co_return ToolAnswer{p.exitCode(), p.readAllStandardOutput()};
}

bool hasWindowSession()
{
    // Without a DISPLAY there is no X session for xdotool or wmctrl to talk to, so neither is run.
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}
} // namespace

LinuxDesktop::LinuxDesktop(Timing timing)
    : m_timing(timing)
{
}

QStringList LinuxDesktop::runningApplicationNames() const
{
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    const auto entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Only /proc entries that parse as numbers are processes; names such as "self" are skipped. A
    // process that ended between listing and reading gives an empty name and is left out.
    // Duplicate names appear once.
    for (const QString &pid : entries) {
        bool isPid = false;
        pid.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString comm = readSmallFile(proc.filePath(pid + QStringLiteral("/comm")));
        if (!comm.isEmpty() && !names.contains(comm))
            names << comm;
    }
    return names;
}

QCoro::Task<QString> LinuxDesktop::frontmostApplicationName()
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // A missing xdotool or no X session means "cannot tell", so the answer is empty rather than an
    // error.
    if (xdotool.isEmpty() || !hasWindowSession())
        co_return QString();
    // The two xdotool commands are chained: the active window is found, then its title printed.
    const QStringList arguments{QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")};
    const auto answer = co_await runTool(xdotool, arguments, m_timing.windowToolTimeout);
    if (!answer || answer->exitCode != 0)
        co_return QString();
    co_return QString::fromUtf8(answer->output).trimmed();
}

QCoro::Task<std::optional<QString>> LinuxDesktop::activateApplication(QString name)
{
    const QString wmctrl = QStandardPaths::findExecutable(QStringLiteral("wmctrl"));
    if (wmctrl.isEmpty() || !hasWindowSession())
        co_return QStringLiteral("Could not activate %1: no window manager control available.").arg(name);
    // The name is passed as its own argument, so spaces or quotes in it reach wmctrl unchanged.
    const QStringList arguments{QStringLiteral("-a"), name};
    const auto answer = co_await runTool(wmctrl, arguments, m_timing.windowToolTimeout);
    if (!answer || answer->exitCode != 0)
        co_return QStringLiteral("Could not activate %1.").arg(name);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LinuxDesktop::launch(ApplicationLaunchCommand command)
{
    const QString program = command.program;
    // Not parented and not destroyed while the program runs: destroying a
    // QProcess kills its program, and the application must outlive us. Its
    // own session keeps a Ctrl+C in our terminal away from it.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(command.arguments);
    if (!command.workingDirectory.isEmpty())
        process->setWorkingDirectory(command.workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setChildProcessModifier([] { ::setsid(); });
    process->start();
    // exec reports at once whether the program could be run.
    if (!process->waitForStarted(int(m_timing.startTimeout.count()))) {
        // The error text is taken before deleteLater; the object itself goes away on a later turn
        // of the event loop.
        const QString reason = process->errorString();
        process->deleteLater();
        co_return QStringLiteral("the program %1 could not be started (%2).").arg(program, reason);
    }
    // With the default timing, a program still running after 1500 ms counts as started. One that
    // exits with status 2 after 300 ms answers the exit-status text.
    const bool ended = co_await qCoro(process).waitForFinished(m_timing.earlyExitWindow);
    if (!ended) {
        // From here the process object deletes itself whenever the program ends, so it lives
        // exactly as long as the program.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return std::nullopt;
    }
    // Status and code are read before deleteLater. A crash is reported ahead of the code, whose
    // value says nothing after a crash.
    const bool crashed = process->exitStatus() != QProcess::NormalExit;
    const int code = process->exitCode();
    process->deleteLater();
    if (crashed)
        co_return QStringLiteral("the program %1 stopped at once.").arg(program);
    if (code != 0)
        co_return QStringLiteral("the program %1 ended at once with exit status %2.").arg(program).arg(code);
    co_return std::nullopt; // a launcher that hands over and ends
}

bool LinuxDesktop::revealFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // For a folder, xdg-open gets the folder itself; for a file, the folder that holds it. The
    // result only says whether xdg-open could be started.
    return QProcess::startDetached(opener, {info.isDir() ? info.absoluteFilePath() : info.absolutePath()});
}

void LinuxDesktop::raiseOwnWindows()
{
    // Without a GUI application, such as a terminal sub-command, there are no windows to raise.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        // Menus, tool tips and hidden windows stay as they are.
        if (!window->isVisible() || (window->type() != Qt::Window && window->type() != Qt::Dialog))
            continue;
        // Only the minimised flag is cleared, so a maximised or full-screen window keeps that
        // state.
        if (window->windowStates() & Qt::WindowMinimized)
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->raise();
        window->requestActivate();
    }
}
