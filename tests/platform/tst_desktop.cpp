/*
 * Tests the Linux desktop layer: listing running processes, activating a window and finding the
 * front window through command-line window tools, launching programs, and refusing to reveal
 * missing files. For activation and front-window lookup, FakeWindowTools puts shell scripts named
 * after the tools first on PATH. awaitCountingTicks then waits for the coroutine task while a
 * timer counts event-loop ticks, so a wait that blocked the thread would return with zero ticks.
 * Launch tests wait for the task with QCoro::waitFor and then check files the launched program
 * wrote. Changes to PATH and DISPLAY are undone by the object that made them, or by the test
 * itself, so they do not carry over into later tests.
 */
#include "desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using OptString = std::optional<QString>;

namespace {
// Writes a shell script that only the owner can run, adding the shebang line so the body holds
// just commands. A failing QVERIFY here marks the test failed but returns only from this helper,
// so the caller goes on.
void writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    // Without execute permission, a PATH lookup could not run the script by its bare name.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Puts stand-ins for the window-manager tools first on PATH and pretends a
// window session, for the lifetime of the object.
class FakeWindowTools
{
public:
    // Saves PATH and DISPLAY before changing them, so the destructor can restore both exactly.
    FakeWindowTools()
        : m_oldPath(qgetenv("PATH"))
        , m_oldDisplay(qgetenv("DISPLAY"))
    {
        // Putting the script folder first makes a script there win over any installed tool of the
        // same name; for example, PATH "/usr/bin" becomes "<tmp>:/usr/bin".
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
        // A set DISPLAY keeps a window session looking present to the code under test, which
        // missingApplicationIsAnAnswerNotAnError gets the other way by unsetting it.
        qputenv("DISPLAY", ":99");
    }
    ~FakeWindowTools()
    {
        qputenv("PATH", m_oldPath);
        // A DISPLAY that was unset before is unset again rather than left as an empty variable.
        if (m_oldDisplay.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_oldDisplay);
    }
    // Each script is written into the folder that is on PATH, under the given tool name.
    void tool(const char *name, const QByteArray &body) { writeScript(m_dir.filePath(QString::fromLatin1(name)), body); }
    // Path of a file in the same folder, such as the wmctrl.args file that the activation script
    // writes beside itself through $0.
    QString file(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    QByteArray m_oldDisplay;
};

// Runs the task while a 5 ms timer ticks; how often it ticked shows whether
// the event loop went on while the task waited.
template<typename T>
std::pair<T, int> awaitCountingTicks(QCoro::Task<T> task)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    // The timer runs inside the event loop that waitFor spins while the task is pending, so ticks
    // counts only turns of the loop taken during the wait.
    T result = QCoro::waitFor(std::move(task));
    return {std::move(result), ticks};
}

// Returns an empty string when the file cannot be opened, so a comparison with the expected text
// fails instead of reading nothing silently.
QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsRunningProcesses()
    {
        LinuxDesktop desktop;
        const QStringList running = desktop.runningApplicationNames();
        QVERIFY(!running.isEmpty());
        // /proc/<pid>/comm holds at most 15 characters of the program name.
        QVERIFY(running.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15)));
    }

    void missingApplicationIsAnAnswerNotAnError()
    {
        // DISPLAY is removed so that activation has no window session to use, and it is put back
        // afterwards only if it was set before.
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        LinuxDesktop desktop;
        const auto error = QCoro::waitFor(desktop.activateApplication(QStringLiteral("Adobe Photoshop 2026")));
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        QVERIFY(error.has_value()); // nothing to activate here
        QVERIFY(!error->isEmpty());
    }

    // Activation waits for wmctrl without holding up the event loop, passes
    // the name as one argument and reads its answer.
    void activationKeepsTheEventLoopRunning_data()
    {
        QTest::addColumn<QByteArray>("wmctrl");
        QTest::addColumn<OptString>("expected");
        // The script writes each argument on its own line into "<script>.args". This shows that
        // the application name arrived as one argument with its spaces kept.
        QTest::newRow("activated") << QByteArray("sleep 0.3; printf '%s\\n' \"$@\" > \"$0.args\"") << OptString();
        QTest::newRow("no such window") << QByteArray("sleep 0.3; exit 1")
                                        << OptString(QStringLiteral("Could not activate Adobe Photoshop 2026."));
        // exec replaces the shell with a 30 s sleep, far longer than the 1 s windowToolTimeout set
        // below, so activation must give up and report that it failed.
        QTest::newRow("hangs") << QByteArray("exec sleep 30")
                               << OptString(QStringLiteral("Could not activate Adobe Photoshop 2026."));
    }
    void activationKeepsTheEventLoopRunning()
    {
        QFETCH(QByteArray, wmctrl);
        QFETCH(OptString, expected);
        FakeWindowTools tools;
        tools.tool("wmctrl", wmctrl);
        LinuxDesktopTiming timing;
        timing.windowToolTimeout = 1s;
        LinuxDesktop desktop(timing);
        // Each script sleeps at least 0.3 s, which is about 60 periods of the 5 ms timer, so a
        // wait that does not block sees ticks > 0.
        const auto [error, ticks] = awaitCountingTicks(desktop.activateApplication(QStringLiteral("Adobe Photoshop 2026")));
        QCOMPARE(error, expected);
        QVERIFY2(ticks > 0, "the event loop stood still while wmctrl ran");
        // Only the successful row writes the args file, and it expects "-a" followed by the name.
        if (!expected)
            QCOMPARE(readAll(tools.file("wmctrl.args")), QStringLiteral("-a\nAdobe Photoshop 2026\n"));
    }

    void frontmostWindowComesFromXdotool()
    {
        FakeWindowTools tools;
        // The script prints the name after 0.2 s with echo's trailing newline, and the result is
        // compared without that newline.
        tools.tool("xdotool", "sleep 0.2; echo 'Adobe Photoshop 2025'");
        LinuxDesktop desktop;
        const auto [front, ticks] = awaitCountingTicks(desktop.frontmostApplicationName());
        QCOMPARE(front, QStringLiteral("Adobe Photoshop 2025"));
        QVERIFY(ticks > 0);
    }

    void launchPassesArgumentsVerbatim()
    {
        QTemporaryDir tmp;
        // Shell syntax in an argument must stay a plain file name.
        const QString odd = tmp.filePath(QStringLiteral("a b; touch pwned $(id)"));
        LinuxDesktop desktop;
        // An empty optional means the launch was accepted. QTRY then waits for the file, because
        // touch may still be running.
        QCOMPARE(QCoro::waitFor(desktop.launch({QStringLiteral("/usr/bin/touch"), {odd}, {}})), OptString());
        QTRY_VERIFY(QFileInfo::exists(odd));
        // No "pwned" file in the working folder and only one file in tmp show that the semicolon
        // and $(id) stayed part of a literal file name.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 1);
    }

    void launchStartsInTheWorkingFolder()
    {
        QTemporaryDir tmp;
        LinuxDesktop desktop;
        // The third member is the working folder; "here" is a relative path, so pwd writes into
        // that folder.
        const ApplicationLaunchCommand command{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("pwd > here")},
                                               tmp.path()};
        QCOMPARE(QCoro::waitFor(desktop.launch(command)), OptString());
        // Both sides go through canonicalPath-style resolution, so a symbolic link in the
        // temporary path does not make them differ.
        QTRY_COMPARE(readAll(tmp.filePath(QStringLiteral("here"))).trimmed(), QDir(tmp.path()).canonicalPath());
    }

    // A launch counts only when the program really runs.
    void launchReportsWhatHappened_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expectedStart"); // empty: started
        // Expected messages are matched as prefixes; the missing-program message goes on with a
        // reason in parentheses.
        QTest::newRow("missing program") << "/nonexistent/photoshop" << QStringList{}
                                         << "the program /nonexistent/photoshop could not be started (";
        QTest::newRow("fails at once") << "/bin/sh" << QStringList{"-c", "exit 3"}
                                       << "the program /bin/sh ended at once with exit status 3.";
        QTest::newRow("crashes at once") << "/bin/sh" << QStringList{"-c", "kill -9 $$"}
                                         << "the program /bin/sh stopped at once.";
        // /bin/true exits 0 at once and still counts as started; only the nonzero exit and the
        // killed shell rows are errors.
        QTest::newRow("launcher hands over") << "/bin/true" << QStringList{} << "";
        // sleep 0.5 outlives the 200 ms early-exit window set in the test, so it counts as still
        // running.
        QTest::newRow("still running") << "/bin/sh" << QStringList{"-c", "sleep 0.5"} << "";
    }
    void launchReportsWhatHappened()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expectedStart);
        LinuxDesktopTiming timing;
        // Limits how long launch watches for an early exit. A program still running after 200 ms
        // is reported as started.
        timing.earlyExitWindow = 200ms;
        LinuxDesktop desktop(timing);
        const auto error = QCoro::waitFor(desktop.launch({program, arguments, {}}));
        if (expectedStart.isEmpty()) {
            QCOMPARE(error, OptString());
        } else {
            QVERIFY(error);
            QVERIFY2(error->startsWith(expectedStart), qPrintable(*error));
        }
    }

    void revealRefusesMissingFiles()
    {
        LinuxDesktop desktop;
        QVERIFY(!desktop.revealFile(QStringLiteral("/nonexistent/file.png")));
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
