// `kelvops search` run as a program against loopback search pages: results
// on standard output with exit 0; a page that cannot be read (too large, too
// slow, nobody there) exits 1 with a sentence on standard error; Ctrl+C and
// SIGTERM end a waiting search at once.
#include "dripserver.h"
#include "fixturehttpserver.h"
#include "programrunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

Q_DECLARE_METATYPE(FixtureHttpServer::Page)

using Run = ProgramRunner::Result;

// Each test starts the built program as a separate process through m_runner and points its search
// at a loopback server through environment variables. Only the exit code, standard output and
// standard error are judged.
class TestSearchCommand : public QObject
{
    Q_OBJECT

    ProgramRunner m_runner;

    // The 1000 ms page time-out set here is what makes the expected sentences say "within 1 s".
    // Changing it means changing those strings too.
    static QHash<QString, QString> searchAt(const QString &baseUrl)
    {
        return {{QStringLiteral("KELVOPS_SEARCH_URL"), baseUrl},
                {QStringLiteral("KELVOPS_IMAGE_PROXY_HOST"), QStringLiteral("proxy.test")},
                {QStringLiteral("KELVOPS_SEARCH_TIMEOUT_MS"), QStringLiteral("1000")}};
    }

    Run search(const QString &baseUrl)
    {
        // The runner's 30 s limit is far above the 1 s page time-out, so in the slow cases the
        // program's own time-out ends the run, not the runner.
        return m_runner.run({QStringLiteral("search"), QStringLiteral("pizza dough")},
                            {.environment = searchAt(baseUrl), .timeout = std::chrono::seconds(30)});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skips the whole class instead of failing when the program is absent from the build
        // folder.
        if (!ProgramRunner::isBuilt())
            QSKIP("the kelvops program is not built in this build folder");
    }

    void resultsAreJsonWithExitZero()
    {
        FixtureHttpServer server;
        QVERIFY(server.listen());
        // The hit's own address is on loopback too, with no preview page (404).
        const QByteArray hit = server.url(QStringLiteral("/hit")).toUtf8();
        // The result link points back at the fixture server, so the run stays on loopback. The
        // snippet anchor's href "x" plays no part; only its text is expected as the snippet.
        server.setPage("/html/", FixtureHttpServer::html("<a class=\"result__a\" href=\"" + hit + "\">Dough</a>"
                                                         "<a class=\"result__snippet\" href=\"x\">Knead it</a>"));
        const Run r = search(server.baseUrl());
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        // Output that is not a JSON array gives an empty array, so a bad output fails the size
        // check below instead of crashing.
        const QJsonArray results = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().toObject().value("title").toString(), QStringLiteral("Dough"));
        QCOMPARE(results.first().toObject().value("snippet").toString(), QStringLiteral("Knead it"));
    }

    void unreadablePagesExitOneWithASentence_data()
    {
        QTest::addColumn<FixtureHttpServer::Page>("page");
        QTest::addColumn<QString>("sentence");
        FixtureHttpServer::Page huge;
        huge.behaviour = FixtureHttpServer::Page::Behaviour::stream;
        // 50 MB is streamed with no announced length, so the 5 MB limit in the expected sentence
        // can only be enforced while the body is being read, not from a header.
        huge.streamBytes = 50 * 1024 * 1024;
        huge.announceLength = false;
        QTest::newRow("50 MB page") << huge << "kelvops search: The search page is larger than 5 MB, so it was not read.";
        FixtureHttpServer::Page silent;
        silent.behaviour = FixtureHttpServer::Page::Behaviour::neverAnswer;
        QTest::newRow("no answer") << silent << "kelvops search: The search page did not arrive within 1 s.";
        FixtureHttpServer::Page dropped;
        dropped.behaviour = FixtureHttpServer::Page::Behaviour::close;
        // Only the start of the sentence is matched, because the reason in parentheses comes from
        // the network layer.
        QTest::newRow("dropped") << dropped << "kelvops search: The search engine could not be reached (";
    }

    void unreadablePagesExitOneWithASentence()
    {
        QFETCH(FixtureHttpServer::Page, page);
        QFETCH(QString, sentence);
        FixtureHttpServer server;
        QVERIFY(server.listen());
        server.setPage("/html/", page);
        const Run r = search(server.baseUrl());
        QVERIFY2(r.exitCode == 1, qPrintable(r.describe()));
        // Matching with contains lets the sentence sit among other standard-error text. The empty
        // standard output checked next shows that no partial results were printed.
        QVERIFY2(r.err.contains(sentence), qPrintable(r.describe()));
        QVERIFY2(r.out.isEmpty(), qPrintable(r.describe()));
    }

    void slowDripExitsOneAtTheTimeOut()
    {
        DripServer drip;
        QVERIFY(drip.listen());
        const Run r = search(drip.baseUrl());
        QVERIFY2(r.exitCode == 1, qPrintable(r.describe()));
        // This is the same sentence as for a page that never answers: the 1 s limit from searchAt
        // ends this case too.
        QVERIFY2(r.err.contains(QStringLiteral("kelvops search: The search page did not arrive within 1 s.")),
                 qPrintable(r.describe()));
    }

    void deadServerExitsOne()
    {
        QTcpServer probe;
        // Binding port 0 gets a free loopback port, which is then closed. Nothing listens there,
        // so the connection is refused, and that reason is matched in full.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        const Run r = search(dead);
        QVERIFY2(r.exitCode == 1, qPrintable(r.describe()));
        QVERIFY2(r.err.contains(QStringLiteral("kelvops search: The search engine could not be reached (Connection refused).")),
                 qPrintable(r.describe()));
    }

    void interruptionEndsAWaitingSearch_data()
    {
        QTest::addColumn<bool>("sigterm");
        QTest::newRow("Ctrl+C") << false;
        QTest::newRow("SIGTERM") << true;
    }

    void interruptionEndsAWaitingSearch()
    {
        QFETCH(bool, sigterm);
        FixtureHttpServer server;
        QVERIFY(server.listen());
        FixtureHttpServer::Page silent;
        silent.behaviour = FixtureHttpServer::Page::Behaviour::neverAnswer;
        server.setPage("/html/", silent);
        QSignalSpy asked(&server, &FixtureHttpServer::requestReceived);
        QHash<QString, QString> environment = searchAt(server.baseUrl());
        // The 60 s time-out means only the signal can end the search within the test's waits.
        environment.insert(QStringLiteral("KELVOPS_SEARCH_TIMEOUT_MS"), QStringLiteral("60000"));
        auto program = m_runner.start({QStringLiteral("search"), QStringLiteral("q")}, {.environment = environment});
        // Waiting for the request ensures the signal reaches the program while it is waiting for
        // the page, not before it has asked.
        QVERIFY(asked.wait(20000));
        // Well inside the page's 60 s time-out: the search did not wait for it.
        QVERIFY(sigterm ? program->terminate(std::chrono::seconds(10)) : program->interrupt(std::chrono::seconds(10)));
        // An interrupted search exits with 1, like an unreadable page, but with its own sentence.
        QCOMPARE(program->exitCode(), 1);
        QVERIFY2(program->errorOutput().contains(QStringLiteral("kelvops search: The search was stopped.")),
                 qPrintable(program->errorOutput()));
    }
};

QTEST_GUILESS_MAIN(TestSearchCommand)
#include "tst_searchcommand.moc"
