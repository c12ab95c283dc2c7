// The session-bus service behind system shortcuts and `kelvops note|open`,
// on a private bus started by the test.
#include "kelvopsdbus.h"
#include "privatesessionbus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

// Lets SidebarSection serve as a QTest data column type, so the data rows can carry an enum value
// and QFETCH can read it back.
Q_DECLARE_METATYPE(SidebarSection)

class TestKelvopsDBus : public QObject
{
    Q_OBJECT

    PrivateSessionBus m_bus;
    // Counts every connection made across all tests. It is never reset, so connection names never
    // repeat on the shared bus.
    int m_connections = 0;

    // Pre-increments the counter, so the names run c1, c2, c3 and so on.
    // QDBusConnection::connectToBus hands back an existing connection when a name repeats, so
    // unique names make each call a separate client with its own unique bus name.
    // PrivateSessionBus records each name and disconnects it at teardown.
    QDBusConnection fresh() { return m_bus.connect(QStringLiteral("c%1").arg(++m_connections)); }

    // Sends a bare method call to the service's name, path and interface, skipping the argument
    // checks in sendCreateNote and sendOpenSection. This shows how the service itself answers bad
    // input.
    static QDBusMessage rawCall(QDBusConnection bus, const QString &method, const QVariantList &args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kelvopsbus::serviceName, kelvopsbus::objectPath,
                                                        kelvopsbus::interfaceName, method);
        m.setArguments(args);
        // BlockWithGui keeps the event loop running while it waits up to 10000 ms. The in-process
        // service needs that loop to handle the call and reply.
        return bus.call(m, QDBus::BlockWithGui, 10000);
    }

    // Plays one running application: a service object served through its own connection. It counts
    // every route and raise that the service hands to its handlers.
    struct Instance {
        KelvopsDBusService service;
        QDBusConnection bus;
        QList<IntentRoute> routes;
        int raised = 0;
        explicit Instance(QDBusConnection c)
            : bus(c)
        {
            // The handlers capture this, so each Instance stays where it was built and is only
            // used as a local in one test.
            service.setRouteHandler([this](const IntentRoute &r) { routes << r; });
            service.setRaiseHandler([this] { ++raised; });
        }
        // Runs before the members are destroyed. It frees the object path and the service name, so
        // the next test on the same private bus can claim the name again. sendCreateNote with a
        // fresh connection also finds no owner.
        ~Instance()
        {
            bus.unregisterObject(kelvopsbus::objectPath);
            bus.interface()->unregisterService(kelvopsbus::serviceName);
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // One daemon serves every test. A failure here makes QTest skip the rest of the test
        // functions.
        QVERIFY2(m_bus.start(), "dbus-daemon did not start");
    }

    void oneInstancePerSession()
    {
        Instance first(fresh());
        QCOMPARE(claimInstance(first.bus, &first.service), InstanceClaim::claimed);
        KelvopsDBusService second;
        QDBusConnection other = fresh();
        // The name is held by the first connection, so a second service on another connection gets
        // alreadyRunning, not a second registration.
        QCOMPARE(claimInstance(other, &second), InstanceClaim::alreadyRunning);
        // The second start asks the first to come forward instead.
        QVERIFY(activateRunningInstance(other));
        // QTRY_ waits for the raise, because it reaches the first service through the bus and the
        // event loop.
        QTRY_COMPARE(first.raised, 1);
        // Activation only raises the window; it produces no route.
        QVERIFY(first.routes.isEmpty());
    }

    void noBusIsReported()
    {
        KelvopsDBusService service;
        // A socket path that cannot exist, so the connection never opens. Naming it lets the test
        // disconnect it afterwards.
        QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        QString error;
        QCOMPARE(claimInstance(none, &service, &error), InstanceClaim::noBus);
        QVERIFY(!error.isEmpty());
        // A missing bus is a runtime failure with exit code 1, unlike the code 2 that usage errors
        // get in badInputIsRefusedClearly.
        QCOMPARE(sendCreateNote(none, QStringLiteral("x")).exitCode, 1);
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }

    void noteFillsAChatRoute()
    {
        Instance app(fresh());
        QCOMPARE(claimInstance(app.bus, &app.service), InstanceClaim::claimed);
        // The note goes out on a second connection, as the command-line client does from its own
        // process.
        const IntentClientResult r = sendCreateNote(fresh(), QStringLiteral("hello"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.message, QStringLiteral("Opened KelvoPS."));
        QCOMPARE(app.routes.size(), 1);
        QVERIFY(app.routes[0].destination == SidebarSection::chat);
        QCOMPARE(app.routes[0].prefilledPrompt, std::optional<QString>(QStringLiteral("hello")));
        // One note gives exactly one route and one raise, so the window comes forward as well as
        // switching to chat.
        QCOMPARE(app.raised, 1);
    }

    // With no instance running the client starts one. One that dies at once
    // (no display) is reported as soon as it dies, well inside the long
    // start time-out; one that lives on without taking the name is reported
    // when the time-out ends.
    void aWindowThatDoesNotStartIsReported_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("startTimeoutMs");
        QTest::addColumn<QString>("phrase");
        // The 60 s time-out is far longer than the test may take. So this row only passes if the
        // client notices the early exit.
        QTest::newRow("dies at once") << QStringLiteral("echo 'cannot connect to display' >&2; exit 1") << 60000
                                      << QStringLiteral("KelvoPS exited before its window opened");
        // exec makes sleep the process the client started. It stays alive for 5 s, past the 300 ms
        // time-out, without ever taking the bus name.
        QTest::newRow("never takes the name") << QStringLiteral("exec sleep 5") << 300
                                              << QStringLiteral("KelvoPS did not start in time");
    }
    void aWindowThatDoesNotStartIsReported()
    {
        QFETCH(QString, script);
        QFETCH(int, startTimeoutMs);
        QFETCH(QString, phrase);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("fake-kelvops"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The shebang line makes the file run through /bin/sh with the row's script as its body.
        file.write("#!/bin/sh\n" + script.toUtf8() + '\n');
        file.close();
        // Owner-only read, write and execute. Without the execute bit the client could not launch
        // the fake program at all.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        IntentClientOptions options;
        options.program = program;
        options.startTimeout = std::chrono::milliseconds(startTimeoutMs);
        // No Instance holds the service name here, so the client has to start options.program and
        // wait for it.
        const IntentClientResult r = sendCreateNote(fresh(), QStringLiteral("hello"), options);
        QCOMPARE(r.exitCode, 1);
        // startsWith leaves room for detail after the phrase; the failure message shows the whole
        // text.
        QVERIFY2(r.message.startsWith(phrase), qPrintable(r.message));
    }

    void sectionsTwiceAreTwoRoutes_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<SidebarSection>("destination");
        QTest::newRow("search") << QStringLiteral("search") << SidebarSection::search;
        QTest::newRow("chat") << QStringLiteral("chat") << SidebarSection::chat;
    }
    void sectionsTwiceAreTwoRoutes()
    {
        QFETCH(QString, section);
        QFETCH(SidebarSection, destination);
        Instance app(fresh());
        QCOMPARE(claimInstance(app.bus, &app.service), InstanceClaim::claimed);
        QDBusConnection client = fresh();
        QCOMPARE(sendOpenSection(client, section).exitCode, 0);
        // The same section requested twice on one connection must not be merged into a single
        // request.
        QCOMPARE(sendOpenSection(client, section).exitCode, 0);
        QCOMPARE(app.routes.size(), 2);
        // Each route gets its own id even when the two requests are identical.
        QVERIFY(app.routes[0].id != app.routes[1].id);
        for (const IntentRoute &r : app.routes) {
            QVERIFY(r.destination == destination);
            // Section routes carry no prompt at all (nullopt), unlike notes, which carry one even
            // when it is empty.
            QVERIFY(!r.prefilledPrompt);
        }
    }

    void badInputIsRefusedClearly_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("needle");
        QTest::newRow("unknown section") << QStringLiteral("OpenSection") << QStringLiteral("settings")
                                         << QStringLiteral("Unknown section");
        // Matching is case-sensitive: "search" opens a section in sectionsTwiceAreTwoRoutes, but
        // "Search" is refused.
        QTest::newRow("section in capitals") << QStringLiteral("OpenSection") << QStringLiteral("Search")
                                             << QStringLiteral("Unknown section");
        // 1024 * 1024 = 1,048,576 characters, sent as one string argument.
        QTest::newRow("a megabyte of note") << QStringLiteral("CreateNote") << QString(1024 * 1024, u'x')
                                            << QStringLiteral("too long");
    }
    void badInputIsRefusedClearly()
    {
        QFETCH(QString, method);
        QFETCH(QString, argument);
        QFETCH(QString, needle);
        Instance app(fresh());
        QCOMPARE(claimInstance(app.bus, &app.service), InstanceClaim::claimed);
        QDBusConnection client = fresh();

        // A caller that skips the client's own checks gets a D-Bus error.
        const QDBusMessage reply = rawCall(client, method, {argument});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // InvalidArgs is the standard D-Bus error name, so any D-Bus caller can tell bad input
        // from a missing service.
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QVERIFY2(reply.errorMessage().contains(needle), qPrintable(reply.errorMessage()));

        // The client refuses before calling: a usage error.
        const IntentClientResult r = method == QStringLiteral("OpenSection") ? sendOpenSection(client, argument)
                                                                             : sendCreateNote(client, argument);
        // Exit code 2 marks a usage error found before any call is made, apart from the 1 used for
        // bus and start failures.
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.message.contains(needle));
        // Neither the raw call nor the client call reached the handlers.
        QVERIFY(app.routes.isEmpty());
        QCOMPARE(app.raised, 0);
    }

    void routeBeforeTheWindowWaitsForIt()
    {
        KelvopsDBusService service;
        QSignalSpy requested(&service, &KelvopsDBusService::routeRequested);
        // No route handler is set yet, as before the window exists.
        service.OpenSection(QStringLiteral("search"));
        service.CreateNote(QStringLiteral("later"));
        // routeRequested is still emitted for each call, even with no handler to apply it.
        QCOMPARE(requested.size(), 2);
        QList<IntentRoute> applied;
        service.setRouteHandler([&](const IntentRoute &r) { applied << r; });
        // Only the latest request is pending, as with a starting application.
        QCOMPARE(applied.size(), 1);
        // The prompt comes from the second call, CreateNote("later"), so the earlier OpenSection
        // route was replaced, not queued.
        QCOMPARE(applied[0].prefilledPrompt, std::optional<QString>(QStringLiteral("later")));
    }

    void emptyNoteIsStillAChatRoute()
    {
        KelvopsDBusService service;
        QList<IntentRoute> applied;
        service.setRouteHandler([&](const IntentRoute &r) { applied << r; });
        // The method's return value is the reply text, the same text the client reports as its
        // message.
        QCOMPARE(service.CreateNote(QString()), QStringLiteral("Opened KelvoPS."));
        QCOMPARE(applied.size(), 1);
        QVERIFY(applied[0].destination == SidebarSection::chat);
        // An empty note is an engaged optional holding an empty string. That is not the same as
        // having no prompt.
        QCOMPARE(applied[0].prefilledPrompt, std::optional<QString>(QString()));
    }

    void introspectionNamesTheMethods()
    {
        Instance app(fresh());
        QCOMPARE(claimInstance(app.bus, &app.service), InstanceClaim::claimed);
        QDBusMessage m = QDBusMessage::createMethodCall(kelvopsbus::serviceName, kelvopsbus::objectPath,
                                                        QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                        QStringLiteral("Introspect"));
        // The call goes through the standard Introspectable interface, which the connection serves
        // for the registered object.
        const QDBusMessage reply = fresh().call(m, QDBus::BlockWithGui, 10000);
        // If the reply is an error, value(0) yields an empty variant. The text is then empty and
        // the checks below fail cleanly instead of crashing.
        const QString xml = reply.arguments().value(0).toString();
        for (const char *needle : {"interface name=\"org.kelvops.KelvoPS\"", "method name=\"CreateNote\"",
                                   "method name=\"OpenSection\"", "method name=\"Activate\""})
            QVERIFY2(xml.contains(QLatin1StringView(needle)), needle);
    }
};

// Builds a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestKelvopsDBus)
#include "tst_kelvopsdbus.moc"
