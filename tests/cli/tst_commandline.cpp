// The `kelvops` program as a user or a script runs it: exit codes, what goes
// to standard output and standard error, usage errors, the diagnostic log,
// and configuration files that are not what they seem.
#include "cliio.h"
#include "fakechatserver.h"
#include "programrunner.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using Run = ProgramRunner::Result;

class TestCommandLine : public QObject
{
    Q_OBJECT

    ProgramRunner m_runner;

    // The diagnostic log under the runner's data folder; quietByDefaultVerboseOnRequest removes it
    // and then reads it.
    QString logPath() const { return m_runner.dataPath(QStringLiteral("KelvoPS/app_debug.log")); }

    Run kelvops(const QStringList &arguments, const QHash<QString, QString> &extraEnv = {},
                const QString &workingDir = {}, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        // 60 s by default; the .env.local cases pass 30 s so that a hang shows up as a timeout.
        return m_runner.run(arguments, {.environment = extraEnv, .workingDirectory = workingDir, .timeout = timeout});
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(ProgramRunner::isBuilt(), qPrintable(ProgramRunner::program())); }

    // Prompts that look like options are prompts; options keep their values.
    void separatePrompts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        const QStringList values{QStringLiteral("port"), QStringLiteral("value")};
        QTest::newRow("plain") << QStringList{"--demo", "undo"} << QStringList{"--demo", "--", "undo"};
        QTest::newRow("negative number prompt") << QStringList{"-10 exposure"} << QStringList{"--", "-10 exposure"};
        QTest::newRow("negative number alone") << QStringList{"--demo", "-10"} << QStringList{"--demo", "--", "-10"};
        QTest::newRow("dash with blank") << QStringList{"- make it darker"} << QStringList{"--", "- make it darker"};
        // Options that take a value (port and value here) keep the next argument with them; every
        // prompt moves after a single --, so "undo" between --port 9 and --demo ends up last.
        QTest::newRow("option value kept") << QStringList{"--port", "9", "undo", "--demo"}
                                           << QStringList{"--port", "9", "--demo", "--", "undo"};
        // A value that starts with a dash stays with --value, since that option takes one.
        QTest::newRow("negative option value") << QStringList{"--value", "-5"} << QStringList{"--value", "-5"};
        QTest::newRow("equals form") << QStringList{"--port=9", "-3 contrast"}
                                     << QStringList{"--port=9", "--", "-3 contrast"};
        QTest::newRow("after double dash") << QStringList{"--", "--demo"} << QStringList{"--", "--demo"};
        // --colour is not in the value list, so x is a prompt and goes after --, while --colour
        // stays in front, where usageErrors expects it to be rejected.
        QTest::newRow("unknown option stays an option") << QStringList{"--colour", "x"}
                                                        << QStringList{"--colour", "--", "x"};
        // Empty input stays empty; no lone -- is added.
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }
    void separatePrompts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        // The second argument lists the options that take a value; any other option is treated as
        // a flag.
        QCOMPARE(Cli::separatePrompts(arguments, {QStringLiteral("port"), QStringLiteral("value")}), expected);
    }

    void controlCharactersNeverReachTheTerminal()
    {
        // Only the control characters go: escape, carriage return, bell and U+009B are dropped,
        // tab and newline stay, and the printable rest of a sequence such as [2J is kept.
        QCOMPARE(Cli::withoutControlCharacters(QStringLiteral("a\x1b[2Jb\r\nc\td\x07\u009b")),
                 QStringLiteral("a[2Jb\nc\td"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        // Each row gives the arguments and a fragment that must appear on standard error; every
        // row must exit 2 with nothing on standard output.
        QTest::newRow("unknown sub-command") << QStringList{"frobnicate"} << "no sub-command \"frobnicate\"";
        QTest::newRow("stray argument") << QStringList{"--headless", "--port", "0", "extra"} << "unexpected argument";
        QTest::newRow("unknown option") << QStringList{"--headless", "--colour"} << "colour";
        QTest::newRow("bad port") << QStringList{"--headless", "--port", "x"} << "--port";
        QTest::newRow("do nothing") << QStringList{"do"} << "kelvops do:";
        QTest::newRow("do unknown option") << QStringList{"do", "--colour", "undo"} << "kelvops do:";
        QTest::newRow("do prompt and action") << QStringList{"do", "--action", "ps_undo", "undo"} << "not both";
        QTest::newRow("do value without action") << QStringList{"do", "--value", "3", "undo"} << "need --action";
        // --value needs a number, so "ninety" is refused.
        QTest::newRow("do value not a number") << QStringList{"do", "--action", "ps_rotate", "--value", "ninety"}
                                               << "--value";
        // 70000 is above the highest TCP port, and a negative wait is refused.
        QTest::newRow("do bad port") << QStringList{"do", "--port", "70000", "undo"} << "--port";
        QTest::newRow("do bad wait") << QStringList{"do", "--wait", "-1", "undo"} << "--wait";
        QTest::newRow("explain nothing") << QStringList{"explain"} << "kelvops explain:";
        QTest::newRow("ask nothing") << QStringList{"ask"} << "kelvops ask:";
        QTest::newRow("search unknown option") << QStringList{"search", "--colour", "x"} << "kelvops search:";
        // chat and voice take no prompt arguments, and listen checks that its --file exists.
        QTest::newRow("chat with a prompt") << QStringList{"chat", "make a layer"} << "kelvops chat: prompts come from standard input";
        QTest::newRow("chat bad wait") << QStringList{"chat", "--wait", "x"} << "kelvops chat: --wait";
        QTest::newRow("voice with a prompt") << QStringList{"voice", "hello"} << "kelvops voice: voice takes no prompt";
        QTest::newRow("voice bad port") << QStringList{"voice", "--port", "x"} << "kelvops voice: --port";
        QTest::newRow("listen stray argument") << QStringList{"listen", "extra"} << "kelvops listen: unexpected argument \"extra\"";
        QTest::newRow("listen missing file") << QStringList{"listen", "--file", "/nonexistent.wav"} << "kelvops listen: no such file";
        QTest::newRow("note two texts") << QStringList{"note", "a", "b"} << "kelvops note: give one text";
        QTest::newRow("open nothing") << QStringList{"open"} << "kelvops open: give a section";
        QTest::newRow("open unknown option") << QStringList{"open", "--x"} << "kelvops open: Unknown option 'x'.";
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const Run r = kelvops(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.describe()));
        QVERIFY2(r.out.isEmpty(), qPrintable(r.describe()));
        // Every usage error of a sub-command points to its own help.
        if (!arguments.first().startsWith(QLatin1Char('-')) && arguments.first() != QStringLiteral("frobnicate"))
            QVERIFY2(r.err.contains(QStringLiteral("Try `kelvops %1 --help`.").arg(arguments.first())), qPrintable(r.err));
    }

    // Help goes to standard output, names the sub-command and its options,
    // and wins over anything else on the line.
    void helpNamesTheSubcommand_data()
    {
        QTest::addColumn<QString>("subcommand");
        QTest::addColumn<QStringList>("options");
        // The options shared by the sub-commands that talk to the plug-in.
        const QStringList bridge{"--port <N>", "--demo", "--wait <seconds>", "--verbose"};
        QTest::newRow("do") << "do" << bridge + QStringList{"--action <name>", "--value <number>"};
        QTest::newRow("explain") << "explain" << QStringList{"--verbose", "--action <name>"};
        QTest::newRow("ask") << "ask" << QStringList{"--verbose"};
        QTest::newRow("search") << "search" << QStringList{"--verbose"};
        QTest::newRow("chat") << "chat" << bridge;
        QTest::newRow("voice") << "voice" << bridge + QStringList{"--text"};
        QTest::newRow("listen") << "listen" << QStringList{"--verbose", "--file <F.wav>", "--demo"};
        QTest::newRow("note") << "note" << QStringList{"--verbose"};
        QTest::newRow("open") << "open" << QStringList{"--verbose"};
    }
    void helpNamesTheSubcommand()
    {
        QFETCH(QString, subcommand);
        QFETCH(QStringList, options);
        // The trailing "stray" would be a usage error on its own; with --help it must still give
        // exit 0, help on standard output and nothing on standard error.
        const Run r = kelvops({subcommand, QStringLiteral("--help"), QStringLiteral("stray")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Usage: kelvops %1 ").arg(subcommand)), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("-h, --help")), qPrintable(r.out));
        for (const QString &option : options)
            QVERIFY2(r.out.contains(option), qPrintable(option + QStringLiteral(" is missing from\n") + r.out));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    }

    void mainHelpListsTheSubcommands()
    {
        const Run r = kelvops({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        // Each name must be followed by a blank, so a line of the list is matched and not a longer
        // word.
        for (const char *name : {"do", "explain", "ask", "search", "note", "open", "chat", "voice", "listen"})
            QVERIFY2(r.out.contains(QStringLiteral("kelvops %1 ").arg(QLatin1String(name))), qPrintable(r.out));
    }

    // Ctrl+C while a sub-command waits for the plug-in ends it then and there,
    // without the note for a plug-in that did not come. The wait is far
    // longer than the test's patience, so only the interruption can end it.
    void interruptionEndsTheWait_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // do exits 1 because its prompt was never run; chat and voice exit 0 when interrupted.
        QTest::newRow("chat") << QStringList{"chat"} << 0;
        QTest::newRow("do, nothing run") << QStringList{"do", "undo"} << 1;
        QTest::newRow("voice") << QStringList{"voice", "--text"} << 0;
    }
    void interruptionEndsTheWait()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        // --verbose makes the waiting line appear on standard error, which shows that the wait has
        // begun; 600 s is far longer than the 20 s given to the interruption.
        const auto p = m_runner.start(arguments + QStringList{"--verbose", "--port", "0", "--wait", "600"});
        QVERIFY2(p->waitForError(QStringLiteral("Waiting up to 600 s for the Photoshop plug-in")), qPrintable(p->errorOutput()));
        QVERIFY2(p->interrupt(std::chrono::seconds(20)), qPrintable(p->errorOutput()));
        QCOMPARE(p->exitCode(), exitCode);
        // An interrupted wait must not print the note about a plug-in that did not connect, and
        // standard output stays empty.
        QVERIFY2(!p->errorOutput().contains(QStringLiteral("has not connected")), qPrintable(p->errorOutput()));
        QCOMPARE(p->process().readAllStandardOutput(), QByteArray());
    }

    // A conversation waiting for its first line still hears Ctrl+C (and keeps
    // its event loop running, for the bridge).
    void interruptionEndsAnIdleChat()
    {
        // Standard input stays open, so chat sits waiting for its first line; --wait 0 gives up on
        // the plug-in at once, and the "answering anyway" line marks that point.
        const auto p = m_runner.start({"chat", "--port", "0", "--wait", "0"}, {.closeInput = false});
        QVERIFY2(p->waitForError(QStringLiteral("answering anyway")), qPrintable(p->errorOutput()));
        QVERIFY2(p->interrupt(std::chrono::seconds(20)), qPrintable(p->errorOutput()));
        QCOMPARE(p->exitCode(), 0);
    }

    // Without a window there is nothing to do without the bridge.
    void headlessOnATakenPortExits()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        // The held port makes the headless bridge fail, which ends the program with exit 2.
        const Run r = kelvops({QStringLiteral("--headless"), QStringLiteral("--port"),
                               QString::number(holder.serverPort())});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("already in use")), qPrintable(r.err));
    }

    // Diagnostics go to the log file and, only when asked, to standard error.
    void quietByDefaultVerboseOnRequest()
    {
        // Removed first so that the file read below is written by this test's runs.
        QFile::remove(logPath());
        const Run quiet = kelvops({QStringLiteral("do"), QStringLiteral("--demo"),
                                   QStringLiteral("make a new layer called Sky")});
        QCOMPARE(quiet.exitCode, 0);
        QCOMPARE(quiet.out, QStringLiteral("Photoshop: Created layer \"Sky\"\n"));
        QVERIFY2(quiet.err.isEmpty(), qPrintable(quiet.err));

        QFile log(logPath());
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(logPath()));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // Each log line starts with the date, the time and three-digit milliseconds in brackets,
        // then the text.
        static const QRegularExpression format(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] .+)"));
        for (const QString &line : lines)
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        // The plug-in connection is logged to the file even though standard error stayed empty
        // without --verbose.
        QVERIFY2(lines.join(QLatin1Char('\n')).contains(QStringLiteral("UXP Plugin connected")), qPrintable(lines.join('\n')));

        const Run verbose = kelvops({QStringLiteral("do"), QStringLiteral("--demo"), QStringLiteral("--verbose"),
                                     QStringLiteral("make a new layer called Sky")});
        QCOMPARE(verbose.exitCode, 0);
        QCOMPARE(verbose.out, QStringLiteral("Photoshop: Created layer \"Sky\"\n"));
        QVERIFY2(verbose.err.contains(QStringLiteral("UXP Plugin connected")), qPrintable(verbose.err));
        // With --verbose the diagnostics, the simulator's own lines included, also reach standard
        // error, while standard output is unchanged.
        QVERIFY2(verbose.err.contains(QStringLiteral("Photoshop simulator: ")), qPrintable(verbose.err));
    }

    // The exit code follows what happened, not the words of the answer.
    void exitCodesFollowTheOutcome_data()
    {
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        // The third prompt's reply is an error, so the run exits 1 although its text is printed
        // like any other answer.
        QTest::newRow("photoshop error reply")
            << QStringList{"make a new layer called Sky", "increase brightness by 20", "blur 5px"} << 1
            << "Could not complete the Gaussian Blur command because the target layer is not a pixel layer.";
        // A refusal also exits 1, while help and a prompt that begins with a dash exit 0.
        QTest::newRow("refusal") << QStringList{"play some jazz"} << 1 << "KelvoPS can only control Adobe Photoshop.";
        QTest::newRow("help") << QStringList{"what can I do?"} << 0 << "## Start With An Image";
        QTest::newRow("prompt starting with a dash") << QStringList{"-10 exposure"} << 0 << "Photoshop: ";
    }
    void exitCodesFollowTheOutcome()
    {
        QFETCH(QStringList, prompts);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const Run r = kelvops(QStringList{QStringLiteral("do"), QStringLiteral("--demo")} + prompts);
        // Output is checked before the exit code, so a failing row shows what was printed.
        QVERIFY2(r.out.contains(says), qPrintable(r.out + r.err));
        QCOMPARE(r.exitCode, exitCode);
    }

    void openingAnotherApplicationFails()
    {
        QTemporaryDir apps;
        // XDG_DATA_DIRS points at an empty folder, so the search for installed applications finds
        // nothing there and the request fails with exit 1.
        const Run r = kelvops({QStringLiteral("do"), QStringLiteral("open photoshop elements")},
                              {{QStringLiteral("XDG_DATA_DIRS"), apps.path()}});
        QVERIFY2(r.out.contains(QStringLiteral("Could not find")), qPrintable(r.out + r.err));
        QCOMPARE(r.exitCode, 1);
    }

    void askExitCodes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("answer") << 200 << 0;
        QTest::newRow("unauthorised") << 401 << 1;
        QTest::newRow("server error") << 500 << 1;
    }
    void askExitCodes()
    {
        QFETCH(int, status);
        QFETCH(int, exitCode);
        FakeChatServer server;
        QVERIFY(server.listen());
        FakeChatServer::Page page;
        page.status = status;
        page.contentType = "application/json";
        // A 200 carries a completion whose content is the JSON answer; the error statuses carry a
        // JSON error body.
        page.body = status == 200 ? FakeChatServer::completionBody(QStringLiteral(R"({"message":"Hello"})"))
                                  : QByteArray(R"({"error":{"message":"no"}})");
        // The fallback page answers every request, however many the program sends.
        server.setFallback(page);
        const Run r = kelvops({QStringLiteral("ask"), QStringLiteral("hello")},
                              {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-test")},
                               {QStringLiteral("OPENAI_BASE_URL"), server.baseUrl()}});
        QCOMPARE(r.exitCode, exitCode);
        // Success or failure, standard output holds a non-empty JSON object.
        QVERIFY(!QJsonDocument::fromJson(r.out.toUtf8()).object().isEmpty());
    }

    void askWithNothingListening()
    {
        QTcpServer closed;
        // Listening and then closing leaves a loopback port with nothing behind it, so the request
        // cannot connect and the run exits 1.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        const Run r = kelvops({QStringLiteral("ask"), QStringLiteral("hello")},
                              {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-test")},
                               {QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port)}});
        QCOMPARE(r.exitCode, 1);
    }

    // A key that cannot go into a header is named as such, not "not configured".
    void askWithAControlCharacterInTheKey()
    {
        // The key contains a control byte; the run must fail with a message about control
        // characters instead of treating the key as missing.
        const Run r = kelvops({QStringLiteral("ask"), QStringLiteral("hello")},
                              {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-\x01test")},
                               {QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:9")}});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(QStringLiteral("control characters")), qPrintable(r.out));
    }

    // .env.local that is not a small regular file is not read, and nothing hangs.
    void envFileThatIsNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("huge") << "huge";
    }
    void envFileThatIsNotAFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir work;
        const QString path = work.filePath(QStringLiteral(".env.local"));
        // A FIFO blocks an open or a read while no writer is there, /dev/zero never ends, and the
        // third case is a regular file of over 10 MiB.
        if (kind == QStringLiteral("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QStringLiteral("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("OPENAI_API_KEY=" + QByteArray(10 * 1024 * 1024, 'k') + "\n");
        }
        // The temporary folder is the working directory, where .env.local is looked for, and the
        // key is given only through that file, so refusing the file leaves the key unconfigured.
        const Run r = kelvops({QStringLiteral("ask"), QStringLiteral("hello")},
                              {{QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:9")}}, work.path(),
                              std::chrono::seconds(30));
        // The timeout is checked first, so a hang is reported as such and not as a wrong exit
        // code.
        QVERIFY2(!r.timedOut, "kelvops ask hung on the .env.local file");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(QStringLiteral("not configured")), qPrintable(r.out));
    }
};

// The test process needs no GUI; the program under test runs in child processes started through
// ProgramRunner.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
