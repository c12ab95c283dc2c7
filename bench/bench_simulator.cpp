// 1000 sequential commands through the real bridge and the real plug-in in the
// Photoshop host simulator, against a raw WebSocket echo peer in the same run.
//
//   bench_simulator [commands]        (default 1000)
//
// Three peers, each answering the same bridge over loopback:
//   echo      a bare Node.js WebSocket peer that answers at once (transport floor)
//   ping      the plug-in answering "ping" (host, panel log, dispatch; no Photoshop work)
//   command   the plug-in running "adjust_layer" (modal scope, DOM change, history state)
// "ping - echo" is the simulated host and plug-in dispatch; "command - ping" is
// the simulator's Photoshop model doing the edit.
#include "photoshopplugincommand.h"
#include "photoshopservice.h"
#include "pssimulator.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {
struct Stats {
    double median = 0;
    double p99 = 0;
    double mean = 0;
};

Stats stats(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    Stats s;
    if (us.empty())
        return s;
    s.median = us[us.size() / 2];
    s.p99 = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
    double sum = 0;
    for (double v : us)
        sum += v;
    s.mean = sum / double(us.size());
    return s;
}

QJsonObject payloadFor(const QString &action, int i)
{
    if (action == QStringLiteral("adjust_layer"))
        return {{QStringLiteral("action"), action}, {QStringLiteral("value"), 1 + i % 100}};
    return {{QStringLiteral("action"), action}};
}

// Sends n commands one after another and returns each round trip in microseconds.
std::vector<double> measure(PhotoshopService &bridge, const QString &action, int n, int *failures)
{
    std::vector<double> out;
    out.reserve(size_t(n));
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        const PhotoshopPluginCommand command = PhotoshopPluginCommand::fromPayload(payloadFor(action, i));
        t.start();
        const std::optional<QString> reply = QCoro::waitFor(bridge.sendPluginCommand(command));
        out.push_back(double(t.nsecsElapsed()) / 1000.0);
        if (!reply || !pluginResponseSucceeded(*reply))
            ++*failures;
    }
    return out;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

void print(const char *name, const Stats &s)
{
    std::printf("  %-8s median %8.1f us   p99 %8.1f us   mean %8.1f us\n", name, s.median, s.p99, s.mean);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int warmup = 50;

    QTemporaryDir dir;
    PhotoshopService::Options options;
    options.port = 0;
    options.pluginInstallDir = dir.filePath(QStringLiteral("KelvoPS.uxp"));
    // The bridge logs every message at debug level; timing runs without it.
    QLoggingCategory::setFilterRules(QStringLiteral("kelvops.photoshop.debug=false"));
    PhotoshopService bridge(options);
    if (!bridge.start()) {
        std::fprintf(stderr, "bridge could not start\n");
        return 1;
    }
    int failures = 0;

    // Raw echo peer.
    QProcess echo;
    echo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    echo.start(PsSimulator::nodeProgram(),
               {QDir(QStringLiteral(KELVOPS_SOURCE_DIR)).filePath(QStringLiteral("tools/ps-sim/echo.js")), bridge.pluginConnectionAddress()});
    if (!waitUntil([&] { return bridge.isPluginConnected(); }, 10000)) {
        std::fprintf(stderr, "echo peer did not connect\n");
        return 1;
    }
    measure(bridge, QStringLiteral("ping"), warmup, &failures);
    const Stats echoStats = stats(measure(bridge, QStringLiteral("ping"), n, &failures));
    echo.terminate();
    echo.waitForFinished(3000);
    waitUntil([&] { return !bridge.isPluginConnected(); }, 10000);

    // The real plug-in in the simulator.
    PsSimulator sim;
    if (!sim.start(bridge.installedPluginPath()) || !sim.waitForConnected(bridge)) {
        std::fprintf(stderr, "simulator did not start: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    measure(bridge, QStringLiteral("ping"), warmup, &failures);
    const Stats pingStats = stats(measure(bridge, QStringLiteral("ping"), n, &failures));
    measure(bridge, QStringLiteral("adjust_layer"), warmup, &failures);
    const Stats commandStats = stats(measure(bridge, QStringLiteral("adjust_layer"), n, &failures));
    const int history = int(sim.historyNames().size());
    sim.stop();

    std::printf("bench_simulator: %d sequential commands per peer over loopback (after %d warm-up)\n", n, warmup);
    print("echo", echoStats);
    print("ping", pingStats);
    print("command", commandStats);
    std::printf("  command / echo (median): %.2fx   (p99: %.2fx)\n", commandStats.median / echoStats.median,
                commandStats.p99 / echoStats.p99);
    std::printf("  simulator's own work per command (median): host+plug-in dispatch %.1f us, Photoshop model %.1f us\n",
                pingStats.median - echoStats.median, commandStats.median - pingStats.median);
    std::printf("  history states kept: %d (Photoshop's limit of 50)   failed replies: %d\n", history, failures);
    std::printf("  goal: median < 1000 us: %s; below 5x echo: %s\n", commandStats.median < 1000 ? "met" : "NOT met",
                commandStats.median < 5 * echoStats.median ? "met" : "NOT met");
    return failures == 0 ? 0 : 1;
}
