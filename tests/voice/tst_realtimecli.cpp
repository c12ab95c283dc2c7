// `kelvops voice --demo` from the terminal against the fake Realtime server
// program playing its demo script: the scripted tool call runs against the
// Photoshop simulator, the answer is printed, the stop phrase ends the
// session, and the server finds every client event valid.
#include "fakerealtimeserver.h"
#include "privatepulseaudio.h"
#include "programrunner.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Resolves a path against the build folder compiled in as KELVOPS_BINARY_DIR, so the tests find
// the built programs wherever the build lives; whether the file exists is left to requirePrograms.
QString program(const char *relative)
{
    return QDir(QStringLiteral(KELVOPS_BINARY_DIR)).filePath(QString::fromLatin1(relative));
}
// Given to both the fake server and the client; the tests then look for it in every log and output
// stream, where it must never appear.
const QString key = QStringLiteral("sk-cli-demo-key");
} // namespace

// Runs the built programs as child processes with a fresh temporary home, so the developer's own
// data, configuration and key do not leak into the runs.
class TestRealtimeCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Starts from base (the system environment, or the private audio server's), points the data
    // and configuration folders into m_home, forces the offscreen platform and sets the base URL;
    // a nullopt key removes any inherited OPENAI_API_KEY, so the "no key" row holds even on a
    // machine where one is set.
    QProcessEnvironment environment(const QString &baseUrl, const std::optional<QString> &apiKey,
                                    const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment())
    {
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("OPENAI_BASE_URL"), baseUrl);
        if (apiKey)
            env.insert(QStringLiteral("OPENAI_API_KEY"), *apiKey);
        else
            env.remove(QStringLiteral("OPENAI_API_KEY"));
        return env;
    }

    // Skips rather than fails when either binary is missing, so a build without the app or the
    // fake server still runs the other tests.
    void requirePrograms()
    {
        if (!QFileInfo(program("src/app/kelvops")).isExecutable()
            || !QFileInfo(program("tools/fake-realtime/fake-realtime")).isExecutable())
            QSKIP("kelvops or fake-realtime is not built in this build folder");
    }

private Q_SLOTS:
    // Both rows play the same demo script; only the text row passes --text, and only the voice row
    // needs a private audio server.
    void demoSession_data()
    {
        QTest::addColumn<bool>("voice");
        QTest::newRow("text") << false;
        QTest::newRow("voice, private PulseAudio") << true;
    }
    void demoSession()
    {
        QFETCH(bool, voice);
        requirePrograms();
        // Declared before both processes, so it is destroyed after them: the audio server stays up
        // until the children are gone.
        PrivatePulseAudio pulse;
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        if (voice) {
            if (const QString why = PrivatePulseAudio::unavailableReason(); !why.isEmpty())
                QSKIP(qPrintable(why));
            QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
            // The children then reach the private audio server instead of the desktop's.
            base = pulse.environment();
        }

        QProcess server;
        server.setWorkingDirectory(m_home.path());
        // The test later waits for this process to exit with code 0 by itself, so with these
        // arguments it must end once the one session is over.
        server.start(program("tools/fake-realtime/fake-realtime"),
                     {QStringLiteral("--once"), QStringLiteral("--key"), key,
                      QDir(QStringLiteral(KELVOPS_SOURCE_DIR)).filePath(QStringLiteral("tools/fake-realtime/demo-script.json"))});
        // The script is checked against the schemas before it listens.
        QVERIFY(QTest::qWaitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 90000));
        // The first line on standard output is the base URL; if the server died instead, the line
        // is empty and the check below prints its standard error.
        const QString baseUrl = QString::fromUtf8(server.readLine()).trimmed();
        QVERIFY2(baseUrl.startsWith(QLatin1String("http://127.0.0.1:")), qPrintable(QString::fromUtf8(server.readAllStandardError())));

        QProcess kelvops;
        kelvops.setWorkingDirectory(m_home.path());
        // Both processes share the same home, and the app is given the key the server expects and
        // the URL it printed.
        kelvops.setProcessEnvironment(environment(baseUrl, key, base));
        QStringList arguments{QStringLiteral("voice"), QStringLiteral("--demo")};
        if (!voice)
            arguments << QStringLiteral("--text");
        kelvops.start(program("src/app/kelvops"), arguments);
        // One wait covers the whole scripted session, from connect to the stop phrase.
        QVERIFY(kelvops.waitForFinished(90000));
        const QString out = QString::fromUtf8(kelvops.readAllStandardOutput());
        const QString err = QString::fromUtf8(kelvops.readAllStandardError());
        QVERIFY2(kelvops.exitCode() == 0, qPrintable(out + err));
        // This line only appears when the scripted tool call actually ran against the simulator.
        QVERIFY2(out.contains(QStringLiteral("Photoshop: Created layer \"Sky\"")), qPrintable(out + err));
        QVERIFY2(out.contains(QStringLiteral("Assistant: Done, the layer Sky is there.")), qPrintable(out + err));
        // Only the voice row reports recording on standard error; the text row never opens the
        // microphone.
        if (voice)
            QVERIFY2(err.contains(QLatin1String("Voice session: recording")), qPrintable(err));

        // The server exits on its own after the client leaves; its standard error is the event log
        // checked below.
        QVERIFY(server.waitForFinished(60000));
        const QString serverLog = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(server.exitCode() == 0, qPrintable(serverLog));
        // The client sent back the output for the script's call, carrying the same call id.
        QVERIFY(serverLog.contains(QLatin1String("\"call_id\":\"call_sky\"")));
        // Whatever the server logs, the key it was given never appears in it.
        QVERIFY(!serverLog.contains(key));
    }

    // --text reads standard input: each line is a user message, sent when
    // the answer to the one before is done; the session ends after the last
    // answer, with the key redacted from what is printed.
    void textLinesFromStandardInput()
    {
        // Uses ProgramRunner instead of QProcess, so standard input can be fed and the result
        // described on failure.
        if (!ProgramRunner::isBuilt())
            QSKIP("kelvops is not built in this build folder");
        FakeRealtimeServer::Options o;
        o.apiKey = key;
        FakeRealtimeServer server(o);
        QVERIFY(server.listen());
        // Each step answers one response.create in turn; the first gives a plain answer.
        server.addStep(QStringLiteral("response.create"),
                       {FakeRealtimeServer::responseCreated(), FakeRealtimeServer::outputTextDone(QStringLiteral("First answer.")),
                        FakeRealtimeServer::responseDone()});
        // The second answer echoes the key, so the printed line must show it redacted.
        server.addStep(QStringLiteral("response.create"),
                       {FakeRealtimeServer::responseCreated(),
                        FakeRealtimeServer::outputTextDone(QStringLiteral("Your key is ") + key),
                        FakeRealtimeServer::responseDone()});
        ProgramRunner runner;
        ProgramRunOptions options;
        options.environment.insert(QStringLiteral("OPENAI_API_KEY"), key);
        options.environment.insert(QStringLiteral("OPENAI_BASE_URL"), server.baseUrl().toString());
        // Three lines with an empty one between; the typed list below shows that only the two
        // non-empty lines become messages.
        options.input = "hello\n\nwhat is my key\n";
        const ProgramRunner::Result r = runner.run({QStringLiteral("voice"), QStringLiteral("--text"), QStringLiteral("--port"),
                                                    QStringLiteral("0"), QStringLiteral("--wait"), QStringLiteral("0")},
                                                   options);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        // Collects the text of the first content part of each user message item, in the order the
        // server received them.
        const QStringList typed = [&] {
            QStringList t;
            for (const QJsonObject &e : server.receivedOfType(QStringLiteral("conversation.item.create")))
                t << e[QStringLiteral("item")].toObject()[QStringLiteral("content")].toArray().first()[QStringLiteral("text")].toString();
            return t;
        }();
        // The empty line sent nothing, and the order matches standard input.
        QCOMPARE(typed, (QStringList{QStringLiteral("hello"), QStringLiteral("what is my key")}));
        QVERIFY2(r.out.contains(QStringLiteral("Assistant: First answer.")), qPrintable(r.describe()));
        QVERIFY2(r.out.contains(QStringLiteral("Assistant: Your key is [redacted]")), qPrintable(r.describe()));
        // The key is in neither output stream, not even in the line that quoted it.
        QVERIFY(!r.out.contains(key) && !r.err.contains(key));
        QVERIFY(server.validateReceived().isEmpty());
    }

    // Exit code 1 rows fail at run time, code 2 rows are usage errors; message is a part of
    // standard error, not the whole of it.
    void failuresAndUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no key") << QStringList{QStringLiteral("voice"), QStringLiteral("--text"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--wait"), QStringLiteral("0")}
                                << false << 1 << QStringLiteral("OpenAI is not configured. Add OPENAI_API_KEY to .env.local.");
        // Only the prefix is checked, since the rest of the message comes from the network error.
        QTest::newRow("nobody listening") << QStringList{QStringLiteral("voice"), QStringLiteral("--text"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--wait"), QStringLiteral("0")}
                                          << true << 1 << QStringLiteral("kelvops voice: ");
        // A positional argument is refused with a usage error before any connection is tried.
        QTest::newRow("a prompt") << QStringList{QStringLiteral("voice"), QStringLiteral("undo")} << true << 2
                                  << QStringLiteral("takes no prompt");
        QTest::newRow("bad port") << QStringList{QStringLiteral("voice"), QStringLiteral("--port"), QStringLiteral("x")} << true << 2
                                  << QStringLiteral("--port");
    }
    // Every row gets the same unreachable base URL, so rows that get past argument checking fail
    // at connect.
    void failuresAndUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withKey);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        requirePrograms();
        QProcess kelvops;
        kelvops.setWorkingDirectory(m_home.path());
        // Port 9 on loopback: nothing listens there.
        kelvops.setProcessEnvironment(environment(QStringLiteral("http://127.0.0.1:9"),
                                                  withKey ? std::optional<QString>(key) : std::nullopt));
        kelvops.start(program("src/app/kelvops"), arguments);
        QVERIFY(kelvops.waitForFinished(60000));
        const QString err = QString::fromUtf8(kelvops.readAllStandardError());
        // The exit code tells usage errors (2) apart from run-time failures (1).
        QCOMPARE(kelvops.exitCode(), exitCode);
        QVERIFY2(err.contains(message), qPrintable(err));
        // Even the failure messages never print the key.
        QVERIFY(!err.contains(key));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeCli)
#include "tst_realtimecli.moc"
