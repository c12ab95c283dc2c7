// `kelvops chat` run as a program, lines on its standard input.
#include "fakechatserver.h"
#include "pssimulator.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QString kelvopsProgram()
{
    return QDir(QStringLiteral(KELVOPS_BINARY_DIR)).filePath(QStringLiteral("src/app/kelvops"));
}
} // namespace

class TestChatCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Runs `kelvops chat` with its own folders, feeding `input` to it; the
    // event loop keeps running meanwhile (for the fake servers of the test).
    Run chat(const QStringList &arguments, const QByteArray &input, const QHash<QString, QString> &extraEnv = {},
             int timeoutMs = 90000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("OPENAI_API_KEY"));
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_home.path());
        p.start(kelvopsProgram(), QStringList{QStringLiteral("chat")} + arguments);
        Run r;
        if (!p.waitForStarted(10000)) {
            r.err = p.errorString();
            return r;
        }
        p.write(input);
        p.closeWriteChannel();
        if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("timed out");
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo(kelvopsProgram()).isExecutable())
            QSKIP("the kelvops program is not built in this build folder");
    }

    void demoAnswersEachLineInOrder()
    {
        if (PsSimulator::nodeProgram().isEmpty() || PsSimulator::simulatorScript().isEmpty())
            QSKIP("node or the Photoshop simulator is not installed (scripts/npm-install.sh)");
        const Run r = chat({QStringLiteral("--demo")},
                           "make a new layer called Sky\nset opacity to 40\ntest photoshop connection\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err + r.out));
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Photoshop: ")) && lines.at(0).contains(QStringLiteral("Sky")),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("Photoshop: ")), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("Connected to Photoshop UXP plugin."));
    }

    void assistantAnswersArtifactsAndFailures()
    {
        FakeChatServer server;
        QVERIFY(server.listen());
        server.enqueueContent(QStringLiteral(
            R"({"message":"Curves map input tones to output tones.","artifact":{"kind":"markdown","title":"Curves","body":"# Curves\\n- S curve"}})"));
        FakeChatServer::Page broken;
        broken.status = 500;
        broken.contentType = "application/json";
        broken.body = "{}";
        server.enqueue(broken);
        // No plug-in connects (no --demo, nothing listens): Photoshop commands
        // fail, answers that need no Photoshop still come.
        const Run r = chat({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--wait"), QStringLiteral("0")},
                           "help\n   \n\x01\x02\ntell me about curves\nand what about levels\nopen file\nundo",
                           {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-test")},
                            {QStringLiteral("OPENAI_BASE_URL"), server.baseUrl()}});
        QCOMPARE(r.exitCode, 1); // no file dialog on a terminal
        QVERIFY(r.out.contains(QStringLiteral("Choosing a file needs the KelvoPS window")));
        QVERIFY(r.out.contains(QStringLiteral("OpenAI request failed: HTTP 500\n")));
        QVERIFY2(r.out.contains(QStringLiteral("## KelvoPS Tips\n## Start With An Image")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Curves map input tones to output tones.\n## Curves\n# Curves\n- S curve\n")),
                 qPrintable(r.out));
        QVERIFY2(r.out.trimmed().endsWith(QStringLiteral("Photoshop plugin is not connected. In Photoshop, ensure the KelvoPS "
                                                         "panel is loaded via UXP Developer Tool and running.")),
                 qPrintable(r.out));
        QCOMPARE(server.requests().size(), 2);
    }

    void usageErrors()
    {
        QCOMPARE(chat({QStringLiteral("make a layer")}, "").exitCode, 2);
        QCOMPARE(chat({QStringLiteral("--port"), QStringLiteral("99999")}, "").exitCode, 2);
    }
};

QTEST_MAIN(TestChatCommand)
#include "tst_chatcommand.moc"
