// `kelvops chat` run as a program, lines on its standard input.
#include "fakechatserver.h"
#include "programrunner.h"
#include "simulatedphotoshop.h"

#include <QtTest>

using Run = ProgramRunner::Result;

class TestChatCommand : public QObject
{
    Q_OBJECT

    ProgramRunner m_runner;

    // Runs `kelvops chat`, feeding `input` to it; the event loop keeps
    // running meanwhile (for the fake servers of the test).
    Run chat(const QStringList &arguments, const QByteArray &input, const QHash<QString, QString> &extraEnv = {})
    {
        // Prepends the chat sub-command; the input goes to standard input, with a 90 s timeout and
        // any extra environment variables.
        return m_runner.run(QStringList{QStringLiteral("chat")} + arguments,
                            {.environment = extraEnv, .input = input, .timeout = std::chrono::seconds(90)});
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!ProgramRunner::isBuilt())
            QSKIP("the kelvops program is not built in this build folder");
    }

    void demoAnswersEachLineInOrder()
    {
        if (!SimulatedPhotoshop::isAvailable())
            QSKIP("node or the Photoshop simulator is not installed (scripts/npm-install.sh)");
        // Three lines in, three answer lines out, in input order; the third line gets the fixed
        // reply of the connection check.
        const Run r = chat({QStringLiteral("--demo")},
                           "make a new layer called Sky\nset opacity to 40\ntest photoshop connection\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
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
        // Replies are served in queue order: the first answers "tell me about curves" with an
        // artifact, the second makes "and what about levels" fail with HTTP 500.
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
        // Exit code 1 comes from "open file", which cannot choose a file here; the answers to the
        // other lines are still printed.
        QVERIFY2(r.exitCode == 1, qPrintable(r.describe())); // no file dialog on a terminal
        // Waiting for a plug-in that is not there is said once, on standard error.
        QCOMPARE(r.err.count(QStringLiteral("The Photoshop plug-in has not connected; answering anyway.")), 1);
        QVERIFY(r.out.contains(QStringLiteral("Choosing a file needs the KelvoPS window")));
        QVERIFY(r.out.contains(QStringLiteral("OpenAI request failed: HTTP 500\n")));
        QVERIFY2(r.out.contains(QStringLiteral("## KelvoPS Tips\n## Start With An Image")), qPrintable(r.out));
        // An artifact is printed as the message, then its title as a heading, then its body; the
        // JSON escape \\n in the body becomes a real line break.
        QVERIFY2(r.out.contains(QStringLiteral("Curves map input tones to output tones.\n## Curves\n# Curves\n- S curve\n")),
                 qPrintable(r.out));
        // "undo" is the last line, so the plug-in's not-connected answer must close the output.
        QVERIFY2(r.out.trimmed().endsWith(QStringLiteral("Photoshop plugin is not connected. In Photoshop, ensure the KelvoPS "
                                                         "panel is loaded via UXP Developer Tool and running.")),
                 qPrintable(r.out));
        // Only the two questions reach the server; help, the blank line, the control-byte line and
        // the plug-in commands send it no request.
        QCOMPARE(server.requests().size(), 2);
    }

    void usageErrors()
    {
        // A prompt given as an argument and a port above 65535 are both usage errors.
        QCOMPARE(chat({QStringLiteral("make a layer")}, "").exitCode, 2);
        QCOMPARE(chat({QStringLiteral("--port"), QStringLiteral("99999")}, "").exitCode, 2);
    }
};

QTEST_MAIN(TestChatCommand)
#include "tst_chatcommand.moc"
