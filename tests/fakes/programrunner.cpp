/*
 * Starts the built program as a child process in a scratch home and waits on it without blocking
 * the event loop. Both run() and start() go through prepare(), which sets the environment, the
 * working directory and a started-handler that writes standard input. run() then waits in waitOn
 * until the process is no longer running or has failed to start, and reads everything at once.
 * start() hands the process to a RunningProgram, which collects standard error through readError
 * and later waits through the same waitOn. A FailedToStart flag is set from errorOccurred, because
 * a program that never starts also shows NotRunning and has no exit code worth reading.
 */
#include "programrunner.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <functional>

#include <csignal>

namespace {

// Runs the event loop until `done` holds, looked at again on every change
// of the process (output, state, end), or until the time-out.
bool waitOn(QProcess &process, const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    // Checked first so that a condition that already holds returns at once, instead of waiting out
    // the whole time-out when no further signal comes.
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Every signal below re-tests the condition. The loop is the context object, so these
    // connections go away with the loop when the function returns.
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, check);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, check);
    QObject::connect(&process, &QProcess::stateChanged, &loop, check);
    QObject::connect(&process, &QProcess::finished, &loop, check);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, check);
    timer.start(timeout);
    loop.exec();
    // Returns the condition itself rather than whether the timer fired, so a condition that became
    // true on the last event still counts.
    return done();
}

void feedInput(QProcess &process, const QByteArray &input, bool close)
{
    // Input is written once the started signal arrives. Input and close are captured by value, so
    // the handler does not depend on the caller's options outliving this call.
    QObject::connect(&process, &QProcess::started, &process, [&process, input, close] {
        if (!input.isEmpty())
            process.write(input);
        // A program that reads its input to the end must see the end.
        if (close)
            process.closeWriteChannel();
    });
}

} // namespace

QString ProgramRunner::Result::describe() const
{
    // exitCode is printed as it is, even when it is -1 after a crash; only a time-out replaces it
    // with words.
    const QString how = timedOut ? QStringLiteral("timed out") : QStringLiteral("exit code %1").arg(exitCode);
    return how + QStringLiteral("\n--- standard output:\n") + out + QStringLiteral("\n--- standard error:\n") + err;
}

ProgramRunner::ProgramRunner() = default;

QString ProgramRunner::program()
{
    // KELVOPS_BINARY_DIR is a compile-time definition, so the path points into the build tree.
    return QDir(QStringLiteral(KELVOPS_BINARY_DIR)).filePath(QStringLiteral("src/app/kelvops"));
}

bool ProgramRunner::isBuilt()
{
    return QFileInfo(program()).isExecutable();
}

QString ProgramRunner::dataPath(const QString &relative) const
{
    return m_home.filePath(QStringLiteral("data/") + relative);
}

QProcessEnvironment ProgramRunner::environment(const QHash<QString, QString> &extra) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folders are only named here, not created; dataPath() points under the same data folder.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A developer's own key must never reach a test's fake servers, nor make
    // a "no key" case pass by accident.
    env.remove(QStringLiteral("OPENAI_API_KEY"));
    // Extra entries are applied last, so a test can override any of the values above, including
    // putting the removed key back.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

void ProgramRunner::prepare(QProcess &process, const Options &options) const
{
    process.setProcessEnvironment(environment(options.environment));
    // An empty working directory in the options means the scratch home.
    process.setWorkingDirectory(options.workingDirectory.isEmpty() ? m_home.path() : options.workingDirectory);
    feedInput(process, options.input, options.closeInput);
}

ProgramRunner::Result ProgramRunner::run(const QStringList &arguments, const Options &options) const
{
    QProcess process;
    prepare(process, options);
    bool failedToStart = false;
    // The process is the context, so this flag writer lives exactly as long as the local process
    // and never outlives failedToStart.
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&failedToStart](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart = true;
    });
    process.start(program(), arguments);
    const bool ended = waitOn(
        process, [&] { return failedToStart || process.state() == QProcess::NotRunning; }, options.timeout);

    Result r;
    // On a time-out the process is killed and reaped, so its output can still be read below and
    // exitCode stays -1.
    if (!ended) {
        r.timedOut = true;
        process.kill();
        process.waitForFinished();
    }
    // A start failure leaves no output of its own, so the error string becomes the first line of
    // err. A crash or a time-out leaves exitCode at -1.
    if (failedToStart)
        r.err = process.errorString() + QLatin1Char('\n');
    else if (!r.timedOut && process.exitStatus() == QProcess::NormalExit)
        r.exitCode = process.exitCode();
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err += QString::fromUtf8(process.readAllStandardError());
    return r;
}

std::unique_ptr<RunningProgram> ProgramRunner::start(const QStringList &arguments, const Options &options) const
{
    // The constructor is private, so make_unique cannot reach it; ProgramRunner, a friend, builds
    // the object with new.
    std::unique_ptr<RunningProgram> running(new RunningProgram);
    QProcess &process = running->m_process;
    prepare(process, options);
    RunningProgram *raw = running.get();
    // Connections use the RunningProgram as context, so they end when it is destroyed along with
    // its process.
    QObject::connect(&process, &QProcess::readyReadStandardError, raw, &RunningProgram::readError);
    QObject::connect(&process, &QProcess::errorOccurred, raw, [raw](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            raw->m_failedToStart = true;
    });
    process.start(program(), arguments);
    return running;
}

RunningProgram::~RunningProgram()
{
    // Kills and waits only while the program still runs, so a test that never stops the program
    // leaves no child behind.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void RunningProgram::readError()
{
    m_err += QString::fromUtf8(m_process.readAllStandardError());
}

bool RunningProgram::waitForError(const QString &text, std::chrono::milliseconds timeout)
{
    // Also stops waiting when the program has ended or never started, since no more error text can
    // come. The answer then rests only on what was collected.
    waitOn(m_process, [&] { return m_err.contains(text) || m_failedToStart || !isRunning(); }, timeout);
    return m_err.contains(text);
}

bool RunningProgram::waitForFinished(std::chrono::milliseconds timeout)
{
    return waitOn(m_process, [&] { return m_failedToStart || !isRunning(); }, timeout);
}

bool RunningProgram::terminate(std::chrono::milliseconds timeout)
{
    if (isRunning())
        m_process.terminate();
    return waitForFinished(timeout);
}

bool RunningProgram::interrupt(std::chrono::milliseconds timeout)
{
    // A process id of 0 or below means there is no process to signal. SIGINT goes through the
    // system call because QProcess itself offers only terminate and kill.
    if (isRunning() && m_process.processId() > 0)
        ::kill(pid_t(m_process.processId()), SIGINT);
    return waitForFinished(timeout);
}

int RunningProgram::exitCode() const
{
    // After a crash, exitStatus is CrashExit and exitCode carries no meaning, hence -1.
    if (m_failedToStart || isRunning() || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}
