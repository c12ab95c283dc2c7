// Bridge round-trip benchmark.
//  (a) raw WebSocket echo between a client and a server on loopback;
//  (b) execute() of a layer-bound command against the scripted plug-in
//      (status probe + command: two round trips);
//  (c) 100 commands issued at once versus 100 issued one after the other.
// Usage: bench_bridge [iterations]   (default 2000)
#include "photoshopservice.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWebSocket>
#include <QWebSocketServer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Holds two timings from one sample set; the callers pass microseconds, so both fields are in
// microseconds.
struct Stats {
    double median = 0;
    double p99 = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Takes a copy and sorts it. The median is the element at index size/2, which is the upper
    // middle one for an even count. The p99 is at floor(size × 0.99), clamped to the last index.
    // For 2000 samples these are indices 1000 and 1980; for 10 samples they are 5 and 9. Callers
    // always pass at least ten samples, because main keeps iterations at 10 or more.
    return {v[v.size() / 2], v[std::min(v.size() - 1, std::size_t(double(v.size()) * 0.99))]};
}

void waitUntil(const std::function<bool()> &done)
{
    // Blocks in the event loop until something arrives, then checks the predicate again. The loop
    // has no time limit, so it returns only once the predicate holds.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::vector<double> rawEcho(int iterations)
{
    QWebSocketServer server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port, which is read back through serverPort() when the
    // URL is built.
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QWebSocketServer::newConnection, [&server] {
        QWebSocket *s = server.nextPendingConnection();
        // Every server-side socket sends each text message straight back. Using s as the context
        // object ties the connection's lifetime to that socket.
        QObject::connect(s, &QWebSocket::textMessageReceived, s, [s](const QString &t) { s->sendTextMessage(t); });
    });
    QWebSocket client;
    bool got = false;
    // The flag is set by any reply, whatever its content. It is cleared before each send, so
    // waitUntil returns on the reply to that send only.
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&got](const QString &) { got = true; });
    QSignalSpy connected(&client, &QWebSocket::connected);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
    // Waits up to 5000 ms for the connection and does not check whether it arrived.
    connected.wait(5000);
    const QString message = QStringLiteral(R"({"request_id":"0E0D8C1A-2A4B-4C7E-9D11-0123456789AB","action":"adjust_layer","value":50})");
    std::vector<double> times;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer t;
        t.start();
        got = false;
        client.sendTextMessage(message);
        waitUntil([&got] { return got; });
        // nsecsElapsed() / 1000 gives microseconds, the unit that stats() and the printout expect.
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    return times;
}

// A plug-in stand-in that costs next to nothing: it answers by string
// surgery so the figures show the bridge, not the peer's JSON handling.
class LeanPlugin : public QObject
{
public:
    QWebSocket socket;
    // Holds the text field of each create_layer in the order the messages arrived. Main clears it
    // every round and reads it to check ordering.
    QStringList createdLayers;
    LeanPlugin()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &t) { onText(t); });
    }
    static QString field(const QString &t, const QString &key)
    {
        // Finds the first "key":" and returns the characters up to the next double quote, so it
        // reads only string values. For {"action":"undo"} with key action, the marker is
        // "action":" and the result is undo. When the marker is missing, the result is an empty
        // string.
        const QString marker = QLatin1Char('"') + key + QStringLiteral("\":\"");
        const qsizetype start = t.indexOf(marker);
        if (start < 0)
            return {};
        const qsizetype from = start + marker.size();
        return t.mid(from, t.indexOf(QLatin1Char('"'), from) - from);
    }
    // Answers each incoming message once and echoes its request_id, so the bridge can match each
    // reply to its request.
    void onText(const QString &t)
    {
        const QString id = field(t, QStringLiteral("request_id"));
        const QString action = field(t, QStringLiteral("action"));
        if (action == QStringLiteral("create_layer"))
            createdLayers << field(t, QStringLiteral("text"));
        if (action == QStringLiteral("get_status")) {
            socket.sendTextMessage(QStringLiteral(R"({"request_id":")") + id
                                   + QStringLiteral(R"(","status":"success","message":"ok","hasActiveDocument":true,"hasActiveLayer":true,"activeLayerKind":"pixel","hasSelection":false})"));
            // Returns after the status reply so that a probe does not also get the generic "Done"
            // answer.
            return;
        }
        socket.sendTextMessage(QStringLiteral(R"({"request_id":")") + id + QStringLiteral(R"(","status":"success","message":"Done"})"));
    }
};

// The task is started and never awaited. The caller polls *done, which is a local in main that
// stays alive because main waits until the counter reaches its target.
QCoro::Task<> runOne(PhotoshopService &bridge, PhotoshopCommand command, int *done)
{
    co_await bridge.execute(command);
    ++*done;
}

PhotoshopPluginCommand undoCommand()
{
    // A bare payload sent through sendPluginCommand takes one wire round trip and no status probe.
    // That single trip is the middle figure between (a) and (b).
    return PhotoshopPluginCommand::fromPayload(QJsonObject{{QStringLiteral("action"), QStringLiteral("undo")}});
}

QCoro::Task<> runSend(PhotoshopService &bridge, int *done)
{
    co_await bridge.sendPluginCommand(undoCommand());
    ++*done;
}

QCoro::Task<> runSequential(PhotoshopService &bridge, int count, int *done)
{
    // Each execute is awaited before the next starts, so only one command is in flight at a time.
    for (int i = 0; i < count; ++i)
        co_await bridge.execute(PhotoshopCommand::createLayer(QString::number(i)));
    *done = count;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi yields 0 for text that is not a number, and std::max then raises it to 10.
    const int iterations = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;

    // Warm up and measure the raw echo.
    rawEcho(200);
    const Stats echo = stats(rawEcho(iterations));

    PhotoshopService::Options o;
    o.port = 0;
    // The bridge is started with port 0 here. The real port comes from bridge.port() once start()
    // has run.
    o.installPlugin = false;
    // The bridge logs every message at debug level; timing runs without it.
    QLoggingCategory::setFilterRules(QStringLiteral("kelvops.photoshop.debug=false"));
    PhotoshopService bridge(o);
    bridge.start();
    LeanPlugin client;
    client.socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(bridge.port())));
    // Commands are sent only after the bridge reports the plug-in as connected.
    waitUntil([&bridge] { return bridge.isPluginConnected(); });

    // One wire round trip through sendPluginCommand, to split (b) into its parts.
    std::vector<double> sendTimes;
    for (int i = 0; i < iterations + 200; ++i) {
        int done = 0;
        QElapsedTimer t;
        t.start();
        // QCoro tasks start eagerly, so this runs until it first suspends on the socket. The event
        // loop in waitUntil then drives it to completion.
        runSend(bridge, &done);
        waitUntil([&done] { return done == 1; });
        // The first 200 rounds are warm-up, so exactly iterations samples are kept.
        if (i >= 200)
            sendTimes.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    const Stats send = stats(sendTimes);

    std::vector<double> executeTimes;
    for (int i = 0; i < iterations + 200; ++i) {
        int done = 0;
        QElapsedTimer t;
        t.start();
        // Each execute here costs two round trips to LeanPlugin: the get_status probe first, then
        // the opacity command itself.
        runOne(bridge, PhotoshopCommand::setLayerOpacity(50), &done);
        waitUntil([&done] { return done == 1; });
        if (i >= 200)
            executeTimes.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    const Stats exec = stats(executeTimes);

    // 100 at once versus 100 one after the other, best of 5 each.
    double concurrentBest = 1e18, sequentialBest = 1e18;
    // Once any round breaks the order, fifo stays false for the rest of the run.
    bool fifo = true;
    for (int round = 0; round < 5; ++round) {
        client.createdLayers.clear();
        int done = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i)
            runOne(bridge, PhotoshopCommand::createLayer(QString::number(i)), &done);
        waitUntil([&done] { return done == 100; });
        concurrentBest = std::min(concurrentBest, double(t.nsecsElapsed()) / 1000.0);
        for (int i = 0; i < client.createdLayers.size(); ++i)
            fifo = fifo && client.createdLayers[i] == QString::number(i);
        // The order check fails if fewer or more than 100 layers arrived, and also if any name
        // differs from its index.
        fifo = fifo && client.createdLayers.size() == 100;
        int seqDone = 0;
        t.restart();
        runSequential(bridge, 100, &seqDone);
        waitUntil([&seqDone] { return seqDone == 100; });
        sequentialBest = std::min(sequentialBest, double(t.nsecsElapsed()) / 1000.0);
    }

    std::printf("bench_bridge (%d iterations)\n", iterations);
    std::printf("(a) raw echo round trip        median %8.1f us   p99 %8.1f us\n", echo.median, echo.p99);
    std::printf("    one sendPluginCommand      median %8.1f us   p99 %8.1f us   ratio to (a) %.2f\n",
                send.median, send.p99, send.median / echo.median);
    std::printf("(b) execute (probe + command)  median %8.1f us   p99 %8.1f us   ratio b/a %.2f (goal <= 3)\n",
                exec.median, exec.p99, exec.median / echo.median);
    std::printf("(c) 100 at once %.1f ms, 100 sequential %.1f ms, ratio %.2f (goal <= 1.1), FIFO order %s\n",
                concurrentBest / 1000.0, sequentialBest / 1000.0, concurrentBest / sequentialBest, fifo ? "kept" : "BROKEN");
    // The exit status is 1 only when the order check failed. Timing goals do not affect it.
    return fifo ? 0 : 1;
}
