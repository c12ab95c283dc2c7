// The program as a user starts it: command-line options, the bridge coming
// up on loopback, the installed plug-in files, a port that is already taken.
#include "fakepluginclient.h"
#include "programrunner.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

class TestKelvopsApp : public QObject
{
    Q_OBJECT

    ProgramRunner m_runner;

private Q_SLOTS:
    // Every other test launches the built program, so a missing binary fails here once, reporting
    // the path that was looked for.
    void initTestCase() { QVERIFY2(ProgramRunner::isBuilt(), qPrintable(ProgramRunner::program())); }

    void versionAndHelp()
    {
        const auto version = m_runner.run({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // Version output goes to standard output with exit 0, and the help text must name each of
        // the four options listed below.
        QVERIFY2(version.out.startsWith(QStringLiteral("KelvoPS ")), qPrintable(version.describe()));

        const auto help = m_runner.run({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        for (const char *option : {"--headless", "--port", "--demo", "--version"})
            QVERIFY2(help.out.contains(QLatin1StringView(option)), option);
    }

    void badPortIsAUsageError()
    {
        const auto r = m_runner.run({QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("nope")});
        // A port that is not a number is a usage error: exit code 2 and a message naming --port on
        // standard error.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--port")), qPrintable(r.describe()));
    }

    // The bridge's lines are diagnostics: they reach standard error with --verbose.
    void headlessBridgeAcceptsThePluginWithItsSecret()
    {
        // Port 0 lets the bridge take any free port; --verbose puts the bridge's start line on
        // standard error, which is where the chosen port is read from.
        const auto p = m_runner.start({QStringLiteral("--headless"), QStringLiteral("--verbose"), QStringLiteral("--port"),
                                       QStringLiteral("0")});
        QVERIFY2(p->waitForError(QStringLiteral("server started on port")), qPrintable(p->errorOutput()));
        const auto m = QRegularExpression(QStringLiteral("Photoshop Bridge WebSocket server started on port (\\d+)"))
                           .match(p->errorOutput());
        QVERIFY(m.hasMatch());

        // The installed plug-in holds the address, secret included.
        QFile js(m_runner.dataPath(QStringLiteral("KelvoPS/Plugin/KelvoPS.uxp/index.js")));
        QVERIFY(js.open(QIODevice::ReadOnly));
        // The installed index.js must hold a loopback WebSocket address with a hex secret in its
        // query, and its port must match the one the bridge reported.
        const auto address = QRegularExpression(QStringLiteral("ws://127\\.0\\.0\\.1:(\\d+)/\\?secret=([0-9a-f]{48})"))
                                 .match(QString::fromUtf8(js.readAll()));
        QVERIFY(address.hasMatch());
        QCOMPARE(address.captured(1), m.captured(1));
        QVERIFY(QFile::exists(m_runner.dataPath(QStringLiteral("KelvoPS/Plugin/KelvoPS.uxp/manifest.json"))));

        FakePluginClient plugin;
        // The fake plug-in connects with the whole captured address, secret included, and the
        // bridge must then log the connection.
        QVERIFY(plugin.connectTo(QUrl(address.captured(0))));
        QVERIFY2(p->waitForError(QStringLiteral("Photoshop Bridge: UXP Plugin connected via WebSocket.")),
                 qPrintable(p->errorOutput()));

        // Terminating the program must end it normally, with exit code 0.
        QVERIFY(p->terminate());
        QCOMPARE(p->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    void windowModeStartsTheBridgeToo()
    {
        // The offscreen platform: the window exists without a display.
        const auto p = m_runner.start({QStringLiteral("--verbose"), QStringLiteral("--port"), QStringLiteral("0")});
        // Without --headless the window starts as well, and the bridge still comes up.
        QVERIFY2(p->waitForError(QStringLiteral("Photoshop Bridge WebSocket server started on port")),
                 qPrintable(p->errorOutput()));
        QVERIFY(p->isRunning());
        QVERIFY(p->terminate());
        QCOMPARE(p->exitCode(), 0);
    }

    // Without a window, a bridge that cannot listen leaves nothing to run.
    void headlessOnATakenPortIsAnError()
    {
        QTcpServer blocker;
        // Holding a loopback port open here makes the program's bridge fail to listen on that
        // port.
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        const auto r = m_runner.run({QStringLiteral("--headless"), QStringLiteral("--port"),
                                     QString::number(blocker.serverPort())},
                                    {.timeout = 10s});
        // Headless, the failed bridge ends the run with exit 2; the 10 s timeout keeps the test
        // from waiting longer if the program does not exit.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("already in use")), qPrintable(r.describe()));
    }

    // The window stays: it tells the user what went wrong.
    void windowOnATakenPortRunsOn()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        const auto p = m_runner.start({QStringLiteral("--port"), QString::number(blocker.serverPort())});
        QVERIFY2(p->waitForError(QStringLiteral("already in use")), qPrintable(p->errorOutput()));
        // With a window the same failure is reported on standard error, but the program keeps
        // running until it is terminated.
        QVERIFY(p->isRunning());
        QVERIFY(p->terminate());
    }
};

QTEST_GUILESS_MAIN(TestKelvopsApp)
#include "tst_kelvopsapp.moc"
