// The plug-in's connection loop and wire handling: raw messages from a plain
// WebSocket server, and the real bridge across dropped connections and lost
// or late replies.
#include "photoshopbridge.h"
#include "photoshopcommand.h"
#include "photoshopplugincommand.h"
#include "photoshopservice.h"
#include "pssimulator.h"
#include "simulatedphotoshop.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace std::chrono_literals;

namespace {
// Installs the plug-in files (from the program's resources) pointing at the given address.
bool installPluginFiles(const QString &dir, const QString &address)
{
    // The directory and any missing parents are created first, and the caller checks the false
    // result with QVERIFY. A failed install therefore stops the test before the simulator starts.
    if (!QDir().mkpath(dir))
        return false;
    // Each of the three plug-in files is copied under the same name from the ":/plugin/" resource
    // prefix into the target directory.
    for (const char *name : {"manifest.json", "index.html", "index.js"}) {
        QFile in(QStringLiteral(":/plugin/") + QLatin1StringView(name));
        QFile out(QDir(dir).filePath(QLatin1StringView(name)));
        // A resource that cannot be read or a target that cannot be written ends the install at
        // once. Files copied before it stay in place.
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        out.write(QString::fromUtf8(in.readAll()).replace(QStringLiteral("@@KELVOPS_BRIDGE_ADDRESS@@"), address).toUtf8());
    }
    return true;
}

QJsonObject parse(const QString &text)
{
    // QJsonDocument::object() gives an empty object both for unparsable text and for a top-level
    // array. A bad reply then fails the comparison instead of crashing the test.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
} // namespace

class TestPluginConnection : public QObject
{
    Q_OBJECT

private:
    // Holds one subdirectory per raw-peer test, named by the caller, and is removed together with
    // the test object.
    QTemporaryDir m_dir;

    // Builds the hook handed to SimulatedPhotoshop's constructor, so each test picks how long the
    // bridge waits for a plug-in reply.
    static SimulatedPhotoshop::AdjustOptions withReplyTimeout(std::chrono::milliseconds replyTimeout)
    {
        return [replyTimeout](PhotoshopService::Options &options) { options.timing.replyTimeout = replyTimeout; };
    }

    // The simulator's plug-in connected to a plain WebSocket server, every reply collected.
    struct RawPeer {
        // Declared before socket, so it is destroyed after it. connectRawPeer listens on port 0,
        // which lets the system choose a free port.
        QWebSocketServer server{QStringLiteral("raw"), QWebSocketServer::NonSecureMode};
        PsSimulator sim;
        std::unique_ptr<QWebSocket> socket;
        // Every text frame the plug-in sends, in arrival order. Tests count replies by its size.
        QStringList replies;
    };

    // QVERIFY only returns from this helper, so callers must check QTest::currentTestFailed()
    // before touching raw.socket, which stays null on an early failure.
    void connectRawPeer(RawPeer &raw, const QString &name)
    {
        QVERIFY(raw.server.listen(QHostAddress::LocalHost, 0));
        const QString dir = m_dir.filePath(name);
        QVERIFY(installPluginFiles(dir, QStringLiteral("ws://127.0.0.1:%1").arg(raw.server.serverPort())));
        QVERIFY2(raw.sim.start(dir), qPrintable(raw.sim.errorString()));
        // The plug-in inside the simulator dials the server on its own; this waits up to ten
        // seconds for that connection.
        QTRY_VERIFY_WITH_TIMEOUT(raw.server.hasPendingConnections(), 10000);
        raw.socket.reset(raw.server.nextPendingConnection());
        // The lambda holds raw by reference. raw owns the socket, so the socket cannot deliver
        // into a list that is already gone.
        connect(raw.socket.get(), &QWebSocket::textMessageReceived, this, [&raw](const QString &t) { raw.replies << t; });
    }

    static QString rawReply(PhotoshopService &bridge, const QJsonObject &payload)
    {
        // waitFor runs the event loop until the task finishes. A command that got no reply yields
        // an empty optional, which becomes an empty string here.
        return QCoro::waitFor(bridge.sendPluginCommand(PhotoshopPluginCommand::fromPayload(payload))).value_or(QString());
    }

private Q_SLOTS:
    void rawMessages()
    {
        RawPeer raw;
        connectRawPeer(raw, QStringLiteral("raw"));
        if (QTest::currentTestFailed())
            return;
        PsSimulator &sim = raw.sim;
        QWebSocket *peer = raw.socket.get();
        QStringList &replies = raw.replies;

        // No request_id: answered with "unknown".
        peer->sendTextMessage(QStringLiteral(R"({"action":"ping"})"));
        // The reply counts accumulate over the whole test, and each wait names the total expected
        // so far.
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 5000);
        QCOMPARE(parse(replies.at(0)), (QJsonObject{{"request_id", "unknown"}, {"status", "success"}, {"message", "pong"}}));

        // Unparsable text is logged and answered by nothing; the next request still is.
        peer->sendTextMessage(QStringLiteral("{not json"));
        // The padding shows that JSON surrounded by whitespace is still accepted. Reaching exactly
        // two replies, with r2 second, proves the bad text above produced none.
        peer->sendTextMessage(QStringLiteral("  \n{\"request_id\":\"r2\",\"action\":\"ping\"}  "));
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, 5000);
        QCOMPARE(parse(replies.at(1)).value("request_id").toString(), QStringLiteral("r2"));
        QCOMPARE(sim.panelLog().filter(QStringLiteral("Failed to parse JSON: ")).size(), 1);
        QCOMPARE(sim.panelLog().filter(QStringLiteral("Received message: {not json")).size(), 1);

        // Valid JSON that is not an object, and mistyped keys.
        peer->sendTextMessage(QStringLiteral("[1,2]"));
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 3, 5000);
        QCOMPARE(parse(replies.at(2)).value("request_id").toString(), QStringLiteral("unknown"));
        QCOMPARE(parse(replies.at(2)).value("status").toString(), QStringLiteral("error"));
        // A numeric request_id is not taken as an id, so this error reply also says "unknown". An
        // object given as the value is rejected as an opacity.
        peer->sendTextMessage(QStringLiteral(R"({"request_id":42,"action":"adjust_layer","value":{"v":1}})"));
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 4, 5000);
        QCOMPARE(parse(replies.at(3)), (QJsonObject{{"request_id", "unknown"}, {"status", "error"}, {"message", "Invalid opacity value"}}));

        QStringList log = sim.panelLog();
        // Only two messages were handled: the first ping and r2. The unparsable text never reached
        // action handling.
        QVERIFY(log.filter(QStringLiteral("Handling action: ping")).size() == 2);
        // After all the bad input, the panel still shows the connection as up.
        QCOMPARE(sim.state().value("panel").toObject().value("statusText").toString(), QStringLiteral("Status: Connected"));
    }

    void commandsRunOneAtATimeInOrder()
    {
        // The first command is still running in Photoshop when the second
        // arrives (as after an application time-out): the second waits for it
        // instead of opening an overlapping modal scope that Photoshop refuses.
        RawPeer raw;
        // Each raw-peer test installs into its own subdirectory, so the manifests do not overwrite
        // each other.
        connectRawPeer(raw, QStringLiteral("order"));
        if (QTest::currentTestFailed())
            return;
        PsSimulator &sim = raw.sim;
        QWebSocket *peer = raw.socket.get();
        QStringList &replies = raw.replies;

        // The simulated gaussianBlur descriptor is slowed by 400 ms, so r2 and r3 arrive while r1
        // is still running.
        sim.control("fault", {{"kind", "slowDescriptor"}, {"event", "gaussianBlur"}, {"ms", 400}});
        // Adds a layer named Photo for the hide_layer request to act on.
        sim.control("addLayer", {{"layer", QJsonObject{{"name", "Photo"}}}});
        peer->sendTextMessage(QStringLiteral(R"({"request_id":"r1","action":"gaussian_blur","value":3})"));
        peer->sendTextMessage(QStringLiteral(R"({"request_id":"r2","action":"hide_layer"})"));
        peer->sendTextMessage(QStringLiteral(R"({"request_id":"r3","action":"ping"})"));
        // The three requests went out back to back without waiting. Ten seconds leaves room for
        // the slowed blur.
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 3, 10000);
        QStringList ids;
        for (const QString &r : replies) {
            ids << parse(r).value("request_id").toString();
            QCOMPARE(parse(r).value("status").toString(), QStringLiteral("success"));
        }
        // Replies come back in the order the requests were sent.
        QCOMPARE(ids, (QStringList{"r1", "r2", "r3"}));
        // The simulator refused no modal scope, so no two commands overlapped.
        QCOMPARE(sim.state().value("refusedScopes").toInt(), 0);
        // History holds Open plus one state per edit; ping adds none.
        QCOMPARE(sim.historyNames(), (QStringList{"Open", "Gaussian Blur", "Hide Layer"}));
    }

    void droppedConnectionIsReestablished()
    {
        SimulatedPhotoshop photoshop(withReplyTimeout(5s));
        QVERIFY2(photoshop.start(), qPrintable(photoshop.errorString()));
        PhotoshopService *bridge = &photoshop.bridge();
        PsSimulator &sim = photoshop.simulator();
        // The simulator counts plug-in connections, and the count is one right after start.
        QCOMPARE(sim.state().value("connects").toInt(), 1);

        // The spy is created before the fault, so it records both the drop and the reconnection.
        QSignalSpy connectedChanges(bridge, &PhotoshopBridge::isPluginConnectedChanged);
        // The simulator closes the socket from the plug-in's side.
        sim.control("fault", {{"kind", "closeConnection"}});
        QVERIFY(sim.waitForDisconnected(*bridge));
        QVERIFY(sim.waitForConnected(*bridge));
        QCOMPARE(sim.state().value("connects").toInt(), 2);
        // At least one change to disconnected and one back to connected.
        QVERIFY(connectedChanges.size() >= 2);
        const QStringList log = sim.panelLog();
        // One drop gives exactly one retry line in the panel log.
        QCOMPARE(log.filter(QStringLiteral("Disconnected from companion app. Retrying in 3 seconds...")).size(), 1);
        // Two connection lines: the first start and the reconnection. The leading bracket anchors
        // the match just after the log line's bracketed prefix.
        QCOMPARE(log.filter(QStringLiteral("] Connected to companion app")).size(), 2);

        // A command sent after reconnection runs end to end and changes the simulated layer.
        QCOMPARE(QCoro::waitFor(bridge->execute(PhotoshopCommand::setLayerOpacity(40))).summary,
                 QStringLiteral("Photoshop: Set active layer opacity to 40%"));
        QCOMPARE(sim.activeLayer().value("opacity").toDouble(), 40.0);
    }

    // The reply can never come once the connection is gone (a reconnected
    // plug-in does not know the request): the command fails at once.
    void commandInFlightDuringADropFailsAtOnce()
    {
        // With a 60 s time-out, a quick finish shows the failure came from the drop, not from
        // waiting the time-out out.
        SimulatedPhotoshop photoshop(withReplyTimeout(60s));
        QVERIFY2(photoshop.start(), qPrintable(photoshop.errorString()));
        PhotoshopService *bridge = &photoshop.bridge();
        PsSimulator &sim = photoshop.simulator();

        // The simulator closes the connection as soon as the next request arrives, before any
        // reply.
        sim.control("fault", {{"kind", "closeOnNextRequest"}});
        const QString reply = rawReply(*bridge, {{"action", "adjust_layer"}, {"value", 10}});
        // The bridge answers with its fixed disconnected text instead of waiting for a reply.
        QCOMPARE(reply, PhotoshopTexts::disconnectedReply);
        QVERIFY(sim.waitForConnected(*bridge));
        // Opacity stays 100, so the dropped request was not applied.
        QCOMPARE(sim.activeLayer().value("opacity").toDouble(), 100.0);
        // Once reconnected, the same kind of edit goes through normally.
        QCOMPARE(QCoro::waitFor(bridge->execute(PhotoshopCommand::setLayerOpacity(10))).summary,
                 QStringLiteral("Photoshop: Set active layer opacity to 10%"));
    }

    void lostAndLateRepliesTimeOut_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("dropped reply") << QJsonObject{{"kind", "dropReply"}};
        // The delayed reply comes 1200 ms after the request, three times the 400 ms time-out used
        // below.
        QTest::newRow("reply after the time-out") << QJsonObject{{"kind", "delayReply"}, {"ms", 1200}};
    }
    void lostAndLateRepliesTimeOut()
    {
        QFETCH(QJsonObject, fault);
        SimulatedPhotoshop photoshop(withReplyTimeout(400ms));
        QVERIFY2(photoshop.start(), qPrintable(photoshop.errorString()));
        PhotoshopService *bridge = &photoshop.bridge();
        PsSimulator &sim = photoshop.simulator();
        // Collects every bridge log line from here on, so the late reply's line can be searched
        // for afterwards.
        QSignalSpy lines(bridge, &PhotoshopService::logLine);

        sim.control("fault", fault);
        // formattedPluginResponse turns the raw time-out reply into the text the user sees.
        QCOMPARE(formattedPluginResponse(rawReply(*bridge, {{"action", "hide_layer"}})), QStringLiteral("Photoshop: Command timed out."));
        // The edit itself happened in Photoshop; only its reply was lost or late.
        QCOMPARE(sim.activeLayer().value("visible").toBool(), false);
        // The next command succeeds, so a lost reply leaves the bridge able to send and receive.
        QCOMPARE(QCoro::waitFor(bridge->execute(PhotoshopCommand::setLayerVisibility(true))).summary, QStringLiteral("Photoshop: Showed active layer"));
        QVERIFY(bridge->isPluginConnected());
        if (fault.value("kind").toString() == QStringLiteral("delayReply")) {
            // The late reply arrives, is logged and dropped.
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(lines.begin(), lines.end(),
                                                 [](const QList<QVariant> &args) {
                                                     // The late reply's log line names the hide action it
                                                     // belonged to.
                                                     return args.at(0).toString().contains(QStringLiteral("Hid active layer"));
                                                 }),
                                     5000);
            // Nothing is left waiting for a reply: the late reply neither stayed pending nor
            // revived its request.
            QCOMPARE(bridge->pendingReplyCount(), 0);
        }
    }
};

QTEST_MAIN(TestPluginConnection)
#include "tst_pluginconnection.moc"
