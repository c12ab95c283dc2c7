// Demo mode: the simulator child process connects to the bridge with its
// portrait document, commands change it, and it stops with its owner.
#include "demosimulator.h"
#include "pssimulator.h"
#include "photoshopcommand.h"
#include "photoshopservice.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

// Drives a demo simulator child process against a bridge that this test starts itself.
class TestDemoSimulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs the whole demo session: start it, connect, run three commands, then stop it.
    void commandsChangeTheDemoDocument()
    {
        QTemporaryDir dir;
        // Both the bridge options and the plug-in install path sit inside the temporary directory,
        // so each run starts from a fresh install. The path the bridge reports is then handed to
        // the demo.
        PhotoshopService bridge(PsSimulator::testBridgeOptions(dir.filePath(QStringLiteral("KelvoPS.uxp"))));
        QVERIFY(bridge.start());

        DemoSimulator demo;
        demo.setVerbose(true); // the plug-in's console lines come with it
        // The spy records every emitted line. The first argument of each emission is the line
        // text.
        QSignalSpy lines(&demo, &DemoSimulator::outputLine);
        QString error;
        QVERIFY2(demo.start(bridge.installedPluginPath(), &error), qPrintable(error));
        // The child process connects on its own schedule, so the test polls for up to 10 seconds
        // instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(bridge.isPluginConnected(), 10000);

        QCOMPARE(QCoro::waitFor(bridge.execute(PhotoshopCommand(PhotoshopCommandCase::getStatus))).summary,
                 QStringLiteral("Photoshop: Active document: Portrait.jpg"));
        // A new layer goes above Background and becomes active, which is why the listing below
        // marks "Demo" with "*".
        QCOMPARE(QCoro::waitFor(bridge.execute(PhotoshopCommand::createLayer(QStringLiteral("Demo")))).summary,
                 QStringLiteral("Photoshop: Created layer \"Demo\""));
        QCOMPARE(QCoro::waitFor(bridge.execute(PhotoshopCommand(PhotoshopCommandCase::listLayers))).summary,
                 QStringLiteral("Photoshop: Layers:\n* Demo (visible, 100%, normal)\n- Background (visible, 100%, normal)"));
        // Only passes if at least one line emitted so far carried the plug-in's connection
        // message.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QList<QVariant> &a) {
            return a.at(0).toString().contains(QStringLiteral("Connected to companion app"));
        }));

        // isRunning is already false when stop returns. The bridge notices the dropped socket
        // later, so that check is polled.
        demo.stop();
        QVERIFY(!demo.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!bridge.isPluginConnected(), 10000);
    }

    void missingPackagesSayHowToInstallThem()
    {
        // Fails instead of skipping when node is absent.
        QVERIFY2(!DemoSimulator::nodeProgram().isEmpty(), "node is not installed (scripts/bootstrap.sh installs it)");
        QTemporaryDir fake;
        // Empty main.js and package.json make the directory look like the simulator, but with no
        // installed packages.
        for (const char *name : {"main.js", "package.json"}) {
            QFile f(fake.filePath(QLatin1StringView(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Points the demo at the fake directory. It is unset before the message is checked, so a
        // failed comparison there does not leave it set.
        qputenv("KELVOPS_PS_SIM_DIR", fake.path().toUtf8());
        DemoSimulator demo;
        QString error;
        QVERIFY(!demo.start(fake.path(), &error));
        qunsetenv("KELVOPS_PS_SIM_DIR");
        QVERIFY2(error.contains(QStringLiteral("npm packages are missing")) && error.contains(QStringLiteral("scripts/npm-install.sh")),
                 qPrintable(error));
        QVERIFY(!demo.isRunning());
    }
};

QTEST_MAIN(TestDemoSimulator)
#include "tst_demosimulator.moc"
