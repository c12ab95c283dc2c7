// What the sub-commands share, in process: the preamble that reads their
// arguments, and the wait for the Photoshop plug-in.
#include "cliio.h"
#include "fakepluginclient.h"
#include "interruption.h"
#include "logcapture.h"
#include "outputcapture.h"
#include "photoshopservice.h"
#include "pluginwait.h"
#include "subcommandparser.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A bridge on a free port with nothing connected to it.
std::unique_ptr<PhotoshopService> makeBridge(const QTemporaryDir &dir)
{
    PhotoshopService::Options options;
    options.port = 0;
    options.pluginInstallDir = dir.filePath(QStringLiteral("KelvoPS.uxp"));
    auto bridge = std::make_unique<PhotoshopService>(options);
    // Returns null when the bridge fails to start, which is why every test checks QVERIFY(bridge)
    // before using it.
    return bridge->start() ? std::move(bridge) : nullptr;
}

QUrl addressOf(const PhotoshopService &bridge)
{
    // The fake plug-in reaches the bridge over a WebSocket on loopback, at the port the bridge was
    // given in place of 0.
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(bridge.port()));
}

// Stands for "parse gave no exit code, so the sub-command goes on": parse() maps an empty optional
// to this value with value_or. -1 cannot clash with the exit codes 0 and 2 used in the table.
constexpr int goesOn = -1;

} // namespace

class TestSubcommandHelpers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // The interruption is one object shared by the whole process, so a request() in one test would
    // end every later wait at once unless it is reset before each test.
    void init() { Cli::Interruption::instance().reset(); }

    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("promptsMayStartWithDash");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("out");  // standard output starts with this
        QTest::addColumn<QString>("err");  // standard error starts with this

        const QString none;
        QTest::newRow("prompt") << QStringList{"undo"} << true << goesOn << QStringList{"undo"} << none << none << none;
        QTest::newRow("prompt starting with a dash")
            << QStringList{"--demo", "-10 exposure"} << true << goesOn << QStringList{"-10 exposure"} << none << none << none;
        QTest::newRow("an option's value stays with it")
            << QStringList{"--port", "-5", "x"} << true << goesOn << QStringList{"x"} << "-5" << none << none;
        QTest::newRow("the equals form")
            << QStringList{"--port=7", "-3 contrast"} << true << goesOn << QStringList{"-3 contrast"} << "7" << none << none;
        QTest::newRow("dashes are options where prompts may not start with one")
            << QStringList{"-10 exposure"} << false << 2 << QStringList{} << none << none
            << "kelvops try: Unknown options: 1, 0";
        QTest::newRow("unknown option")
            << QStringList{"--colour", "x"} << true << 2 << QStringList{} << none << none
            << "kelvops try: Unknown option 'colour'.\nTry `kelvops try --help`.\n";
        QTest::newRow("missing value")
            << QStringList{"--port"} << true << 2 << QStringList{} << none << none
            << "kelvops try: Missing value after '--port'.\nTry `kelvops try --help`.\n";
        // Help goes to standard output with exit 0, and standard error stays empty.
        QTest::newRow("help") << QStringList{"--help"} << true << 0 << QStringList{} << none
                              << "Usage: kelvops try [options] [prompt...]\nTries things.\n" << none;
        // -h is obeyed even after a prompt, and even when dash prompts are not allowed.
        QTest::newRow("help wins over prompts") << QStringList{"undo", "-h"} << false << 0 << QStringList{} << none
                                                << "Usage: kelvops try " << none;
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, promptsMayStartWithDash);
        QFETCH(int, exitCode);
        QFETCH(QStringList, prompts);
        QFETCH(QString, port);
        QFETCH(QString, out);
        QFETCH(QString, err);

        SubcommandParser parser(QStringLiteral("try"), QStringLiteral("Tries things."));
        parser.addPositionalArgument(QStringLiteral("prompt"), QStringLiteral("What to try."), QStringLiteral("[prompt...]"));
        const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("A port."), QStringLiteral("N"));
        const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("A switch."));
        parser.addOptions({portOption, demoOption});
        parser.addVerboseOption();
        parser.setPromptsMayStartWithDash(promptsMayStartWithDash);

        // Both captures must be in place before parse() so its messages are caught. release() then
        // returns what was written.
        OutputCapture stdoutCapture(stdout);
        OutputCapture stderrCapture(stderr);
        const std::optional<int> done = parser.parse(arguments);
        const QString errText = stderrCapture.release();
        const QString outText = stdoutCapture.release();

        // value_or turns "goes on" into goesOn, so a single column covers both outcomes.
        QCOMPARE(done.value_or(goesOn), exitCode);
        QVERIFY2(err.isEmpty() ? errText.isEmpty() : errText.startsWith(err), qPrintable(errText));
        QVERIFY2(out.isEmpty() ? outText.isEmpty() : outText.startsWith(out), qPrintable(outText));
        // Prompts and the port value are compared only when parsing lets the command go on.
        if (exitCode == goesOn) {
            QCOMPARE(parser.positionalArguments(), prompts);
            QCOMPARE(parser.value(portOption), port);
        }
    }

    // The help lists the options in the order they were added, after --help.
    void helpListsTheOptionsInOrder()
    {
        SubcommandParser parser(QStringLiteral("try"), QStringLiteral("Tries things."));
        parser.addOption(QCommandLineOption(QStringLiteral("zeta"), QStringLiteral("Last letter.")));
        parser.addVerboseOption();
        parser.addOption(QCommandLineOption(QStringLiteral("alpha"), QStringLiteral("First letter.")));
        OutputCapture capture(stdout);
        QCOMPARE(parser.parse({QStringLiteral("--help")}), std::optional<int>(Cli::exitOk));
        const QString help = capture.release();
        const qsizetype h = help.indexOf(QStringLiteral("--help "));
        const qsizetype z = help.indexOf(QStringLiteral("--zeta"));
        const qsizetype v = help.indexOf(QStringLiteral("--verbose"));
        const qsizetype a = help.indexOf(QStringLiteral("--alpha"));
        // The strict ordering together with h >= 0 means all four options were found. --verbose
        // sits between zeta and alpha because addVerboseOption was called between them.
        QVERIFY2(h >= 0 && h < z && z < v && v < a, qPrintable(help));
    }

    // The wait ends on the connection itself: the plug-in leaves again right
    // after it came, so a wait that sat out its time-out would find it gone.
    void waitEndsWhenThePluginConnects()
    {
        const auto bridge = makeBridge(m_dir);
        QVERIFY(bridge);
        FakePluginClient plugin;
        connect(bridge.get(), &PhotoshopBridge::isPluginConnectedChanged, &plugin,
                [&plugin](bool connected) {
                    if (connected)
                        plugin.disconnectFromBridge();
                },
                Qt::QueuedConnection);
        // The zero-time single shot opens the socket only once the wait's event loop is running,
        // so the connection arrives during the wait.
        QTimer::singleShot(0, &plugin, [&] { plugin.socket().open(addressOf(*bridge)); });
        QVERIFY(waitForPluginConnection(*bridge, 30s));
        QSignalSpy gone(bridge.get(), &PhotoshopBridge::isPluginConnectedChanged);
        // After the wait returns, the next change of connection state is the plug-in leaving.
        QVERIFY(gone.wait(10000));
        QVERIFY(!bridge->isPluginConnected());
    }

    // Ctrl+C comes before the plug-in, which is on its way: the wait ends on
    // the interruption, and the user is not told about a plug-in that did
    // not come.
    void waitEndsWhenTheUserInterrupts()
    {
        const auto bridge = makeBridge(m_dir);
        QVERIFY(bridge);
        FakePluginClient plugin;
        QTimer::singleShot(0, &plugin, [&] {
            // The request comes before the socket opens in the same callback, so the interruption
            // is seen before any connection.
            Cli::Interruption::instance().request();
            plugin.socket().open(addressOf(*bridge));
        });
        OutputCapture err(stderr);
        const bool connected = waitForPluginOrTell(*bridge, 30s, QStringLiteral("not connected"));
        const QString errText = err.release();
        QVERIFY(!connected);
        // Cli::interrupted() reads the same shared object that request() set.
        QVERIFY(Cli::interrupted());
        QVERIFY2(!errText.contains(QStringLiteral("not connected")), qPrintable(errText));
    }

    // Once the user has interrupted, a later wait does not start at all, not
    // even for a plug-in on its way.
    void noWaitAfterAnInterruption()
    {
        const auto bridge = makeBridge(m_dir);
        QVERIFY(bridge);
        Cli::Interruption::instance().request();
        FakePluginClient plugin;
        QTimer::singleShot(0, &plugin, [&] { plugin.socket().open(addressOf(*bridge)); });
        // The wait returns false without running the loop long enough for the scheduled open to
        // connect.
        QVERIFY(!waitForPluginConnection(*bridge, 30s));
    }

    // Nobody comes: the wait gives up after its time-out, and the event loop
    // ran meanwhile.
    void waitGivesUpAfterItsTimeOut()
    {
        const auto bridge = makeBridge(m_dir);
        QVERIFY(bridge);
        bool loopRan = false;
        // A zero-time single shot fires only if the wait ran the event loop during its 50 ms.
        QTimer::singleShot(0, this, [&loopRan] { loopRan = true; });
        QVERIFY(!waitForPluginConnection(*bridge, 50ms));
        QVERIFY(loopRan);
    }

    void waitReturnsAtOnceWhenConnected()
    {
        const auto bridge = makeBridge(m_dir);
        QVERIFY(bridge);
        FakePluginClient plugin;
        QVERIFY(plugin.connectTo(addressOf(*bridge)));
        // Polls with the event loop running, for up to 10 s, until the bridge has seen the
        // connection.
        QTRY_VERIFY_WITH_TIMEOUT(bridge->isPluginConnected(), 10000);
        bool loopRan = false;
        QTimer::singleShot(0, this, [&loopRan] { loopRan = true; });
        // A 0 ms time-out still returns true when the plug-in is already connected. loopRan
        // staying false shows the wait returned without processing events.
        QVERIFY(waitForPluginConnection(*bridge, 0ms));
        QVERIFY(!loopRan);
    }

    // The user hears about the wait only when the plug-in stayed away, and
    // only on standard error; results keep standard output to themselves.
    // The wait itself is a diagnostic.
    void userIsToldOnlyWhenThePluginStaysAway_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("not connected") << false;
    }
    void userIsToldOnlyWhenThePluginStaysAway()
    {
        QFETCH(bool, connected);
        const auto bridge = makeBridge(m_dir);
        QVERIFY(bridge);
        FakePluginClient plugin;
        if (connected) {
            QVERIFY(plugin.connectTo(addressOf(*bridge)));
            QTRY_VERIFY_WITH_TIMEOUT(bridge->isPluginConnected(), 10000);
        }
        const QString note = QStringLiteral("The Photoshop plug-in has not connected; trying anyway.");
        LogCapture diagnostics("kelvops.cli");
        OutputCapture out(stdout);
        OutputCapture err(stderr);
        const bool result = waitForPluginOrTell(*bridge, 50ms, note);
        const QString errText = err.release();
        const QString outText = out.release();
        QCOMPARE(result, connected);
        // The note is written with a trailing newline, and only when the wait failed.
        QCOMPARE(errText.contains(note + QLatin1Char('\n')), !connected);
        QVERIFY2(outText.isEmpty(), qPrintable(outText));
        const QList<LogCapture::Entry> lines = diagnostics.entries(QtInfoMsg);
        if (connected) {
            QVERIFY(lines.isEmpty());
        } else {
            QCOMPARE(lines.size(), 1);
            // One info line in the "kelvops.cli" category gives the time-out in seconds: 50 ms
            // shows as "0.05 s", followed by the bridge's port. A wait that finds the plug-in
            // already there logs nothing.
            QCOMPARE(lines.first().message, QStringLiteral("Waiting up to 0.05 s for the Photoshop plug-in on port %1...")
                                                .arg(bridge->port()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSubcommandHelpers)
#include "tst_subcommandhelpers.moc"
