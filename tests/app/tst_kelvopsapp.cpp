// The program as a user starts it: command-line options, the bridge coming
// up on loopback, the installed plug-in files, a port that is already taken.
#include "fakepluginclient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString program()
{
    return QStringLiteral(KELVOPS_BINARY_DIR "/src/app/kelvops");
}
} // namespace

class TestKelvopsApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    void prepare(QProcess &p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProgram(program());
    }

    // The bridge's lines are diagnostics: they reach standard error with --verbose.
    static bool waitForOutput(QProcess &p, const QString &needle, QString *all)
    {
        return QTest::qWaitFor([&] {
            *all += QString::fromUtf8(p.readAllStandardError());
            return all->contains(needle);
        }, 10000);
    }

private Q_SLOTS:
    void versionAndHelp()
    {
        QProcess p;
        prepare(p);
        p.setArguments({QStringLiteral("--version")});
        p.start();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).startsWith(QStringLiteral("KelvoPS ")));

        p.setArguments({QStringLiteral("--help")});
        p.start();
        QVERIFY(p.waitForFinished(10000));
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        for (const char *option : {"--headless", "--port", "--demo", "--version"})
            QVERIFY2(help.contains(QLatin1StringView(option)), option);
    }

    void badPortIsAUsageError()
    {
        QProcess p;
        prepare(p);
        p.setArguments({QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("nope")});
        p.start();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("--port")));
    }

    void headlessBridgeAcceptsThePluginWithItsSecret()
    {
        QProcess p;
        prepare(p);
        p.setArguments({QStringLiteral("--headless"), QStringLiteral("--verbose"), QStringLiteral("--port"), QStringLiteral("0")});
        p.start();
        QString out;
        QVERIFY(waitForOutput(p, QStringLiteral("server started on port"), &out));
        const auto m = QRegularExpression(QStringLiteral("Photoshop Bridge WebSocket server started on port (\\d+)")).match(out);
        QVERIFY(m.hasMatch());

        // The installed plug-in holds the address, secret included.
        QFile js(m_home.filePath(QStringLiteral("data/KelvoPS/Plugin/KelvoPS.uxp/index.js")));
        QVERIFY(js.open(QIODevice::ReadOnly));
        const auto address = QRegularExpression(QStringLiteral("ws://127\\.0\\.0\\.1:(\\d+)/\\?secret=([0-9a-f]{48})"))
                                 .match(QString::fromUtf8(js.readAll()));
        QVERIFY(address.hasMatch());
        QCOMPARE(address.captured(1), m.captured(1));
        QVERIFY(QFile::exists(m_home.filePath(QStringLiteral("data/KelvoPS/Plugin/KelvoPS.uxp/manifest.json"))));

        FakePluginClient plugin;
        QVERIFY(plugin.connectTo(QUrl(address.captured(0))));
        QVERIFY(waitForOutput(p, QStringLiteral("Photoshop Bridge: UXP Plugin connected via WebSocket."), &out));

        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    void windowModeStartsTheBridgeToo()
    {
        QProcess p;
        prepare(p); // offscreen platform: the window exists without a display
        p.setArguments({QStringLiteral("--verbose"), QStringLiteral("--port"), QStringLiteral("0")});
        p.start();
        QString out;
        QVERIFY(waitForOutput(p, QStringLiteral("Photoshop Bridge WebSocket server started on port"), &out));
        QCOMPARE(p.state(), QProcess::Running);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
    }

    // Without a window, a bridge that cannot listen leaves nothing to run.
    void headlessOnATakenPortIsAnError()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        QProcess p;
        prepare(p);
        p.setArguments({QStringLiteral("--headless"), QStringLiteral("--port"), QString::number(blocker.serverPort())});
        p.start();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("already in use")), qPrintable(err));
    }

    // The window stays: it tells the user what went wrong.
    void windowOnATakenPortRunsOn()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        QProcess p;
        prepare(p);
        p.setArguments({QStringLiteral("--port"), QString::number(blocker.serverPort())});
        p.start();
        QString out;
        QVERIFY(waitForOutput(p, QStringLiteral("already in use"), &out));
        QCOMPARE(p.state(), QProcess::Running);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestKelvopsApp)
#include "tst_kelvopsapp.moc"
