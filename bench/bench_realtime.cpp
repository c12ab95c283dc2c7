// Realtime session benchmark.
//  (a) CPU time of conversion + base64 + event building per second of
//      48 kHz float microphone audio, in 2048-frame buffers
//      (goal: under 5 ms of CPU per second of audio, 0.5% of one core);
//  (b) tool-call turnaround, from the fake server sending
//      "response.function_call_arguments.done" to its receipt of the
//      "function_call_output", for a layer command through the simulator, as
//      a ratio to the bridge's own execute of the same command in the same
//      run (goal: within 1.3x);
//  (c) resident memory growth over 10 minutes of simulated capture pushed
//      through the session as fast as it goes (goal: under 1 MB).
// Usage: bench_realtime [turnaround iterations]   (default 30)
#include "diagnosticlog.h"
#include "fakeaudiodevices.h"
#include "fakerealtimeserver.h"
#include "openairealtimevoiceservice.h"
#include "pcmconverter.h"
#include "photoshopservice.h"
#include "pssimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace std::chrono_literals;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

QByteArray floatTone(int frames, qint64 &phase)
{
    QByteArray b(frames * int(sizeof(float)), Qt::Uninitialized);
    auto *p = reinterpret_cast<float *>(b.data());
    for (int i = 0; i < frames; ++i)
        p[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(phase++) / 48000.0));
    return b;
}

// (a) The capture-side work of one second of audio, repeated.
double conversionCpuMsPerSecond(int seconds)
{
    QAudioFormat format = FakeAudioCapture::defaultFormat();
    PcmConverter converter(format, 24000);
    qint64 phase = 0;
    const int buffersPerSecond = 48000 / AudioCapture::bufferFrames + 1;
    std::vector<QByteArray> second;
    for (int i = 0; i < buffersPerSecond; ++i)
        second.push_back(floatTone(AudioCapture::bufferFrames, phase));
    const double audioSeconds = double(buffersPerSecond) * AudioCapture::bufferFrames / 48000.0;
    qint64 bytes = 0;
    const double start = threadCpuMs();
    for (int s = 0; s < seconds; ++s) {
        for (const QByteArray &buffer : second) {
            const QByteArray pcm = converter.convert(buffer);
            const QJsonObject event{{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
                                    {QStringLiteral("audio"), QString::fromLatin1(pcm.toBase64())}};
            bytes += QJsonDocument(event).toJson(QJsonDocument::Compact).size();
        }
    }
    const double cpu = threadCpuMs() - start;
    if (bytes == 0)
        std::printf("nothing converted\n");
    return cpu / (seconds * audioSeconds);
}

struct Session {
    FakeRealtimeServer server;
    std::unique_ptr<OpenAIRealtimeVoiceService> service;
    FakeAudioCapture *capture = nullptr;
    QTemporaryDir dir;

    Session(PhotoshopBridge *bridge, bool keepAppends)
        : server(options(keepAppends))
    {
        server.listen();
        installDiagnosticMessageHandler({.verbose = false, .writeLogFile = true,
                                         .logFilePath = dir.filePath(QStringLiteral("app_debug.log"))});
        OpenAIRealtimeVoiceService::Options o;
        o.environment = server.environment();
        auto c = std::make_unique<FakeAudioCapture>();
        capture = c.get();
        service = std::make_unique<OpenAIRealtimeVoiceService>(MacComputerUseService(bridge), o, std::move(c),
                                                               std::make_unique<FakeAudioPlayback>());
    }
    static FakeRealtimeServer::Options options(bool keepAppends)
    {
        FakeRealtimeServer::Options o;
        o.apiKey = QStringLiteral("bench-key");
        o.keepAppends = keepAppends;
        return o;
    }
    bool start(bool voice)
    {
        bool done = false;
        service->start(voice).then([&done] { done = true; });
        waitUntil([&] { return done; });
        return service->isActive();
    }
};

struct Turnaround {
    double toolMs = 0;
    double bridgeMs = 0;
    double executorMs = 0;
};

// (b) Alternating: one tool call through the session, one execute on the
// bridge, so both see the same simulator state and machine load.
std::optional<Turnaround> toolCallTurnaround(int iterations)
{
    if (PsSimulator::nodeProgram().isEmpty() || PsSimulator::simulatorScript().isEmpty()) {
        std::printf("(b) skipped: node or the Photoshop simulator is not installed\n");
        return std::nullopt;
    }
    QTemporaryDir home;
    PhotoshopService bridge(PsSimulator::testBridgeOptions(home.filePath(QStringLiteral("plugin"))));
    if (!bridge.start())
        return std::nullopt;
    PsSimulator sim;
    if (!sim.start(bridge.installedPluginPath()) || !sim.waitForConnected(bridge)) {
        std::printf("(b) skipped: the simulator did not connect: %s\n", qPrintable(sim.errorString()));
        return std::nullopt;
    }
    Session session(&bridge, true);
    if (!session.start(false))
        return std::nullopt;

    std::vector<double> tool, direct, executor;
    int calls = 0;
    auto viaSession = [&](const QString &name) {
        const int before = calls++;
        QElapsedTimer t;
        t.start();
        session.server.send(FakeRealtimeServer::functionCallArgumentsDone(
            QStringLiteral("call_%1").arg(before), QStringLiteral("computer_use"),
            {{QStringLiteral("action"), QStringLiteral("ps_create_layer")}, {QStringLiteral("text"), name}}));
        waitUntil([&] { return session.server.receivedOfType(QStringLiteral("conversation.item.create")).size() > before; });
        const double ms = double(t.nsecsElapsed()) / 1e6;
        waitUntil([&] { return session.server.receivedOfType(QStringLiteral("response.create")).size() > before; });
        return ms;
    };
    auto viaBridge = [&](const QString &name) {
        bool done = false;
        QElapsedTimer t;
        t.start();
        bridge.execute(PhotoshopCommand::createLayer(name)).then([&done](const ComputerUseResult &) { done = true; });
        waitUntil([&] { return done; });
        return double(t.nsecsElapsed()) / 1e6;
    };
    // The executor alone, for telling its share from the session's.
    auto viaExecutor = [&](const QString &name) {
        bool done = false;
        ComputerUseActionArguments arguments;
        arguments.action = QStringLiteral("ps_create_layer");
        arguments.text = name;
        QElapsedTimer t;
        t.start();
        MacComputerUseService(&bridge).executeAction(arguments).then([&done](const ComputerUseResult &) { done = true; });
        waitUntil([&] { return done; });
        return double(t.nsecsElapsed()) / 1e6;
    };
    for (int i = 0; i < iterations + 3; ++i) {
        const QString name = QStringLiteral("Layer %1").arg(i);
        // Each goes first in turn, so none profits from the order.
        double toolMs = 0, directMs = 0, executorMs = 0;
        switch (i % 3) {
        case 0: toolMs = viaSession(name); directMs = viaBridge(name + QLatin1String(" b")); executorMs = viaExecutor(name + QLatin1String(" e")); break;
        case 1: directMs = viaBridge(name + QLatin1String(" b")); executorMs = viaExecutor(name + QLatin1String(" e")); toolMs = viaSession(name); break;
        default: executorMs = viaExecutor(name + QLatin1String(" e")); toolMs = viaSession(name); directMs = viaBridge(name + QLatin1String(" b")); break;
        }
        if (i >= 3) { // warm-up
            tool.push_back(toolMs);
            direct.push_back(directMs);
            executor.push_back(executorMs);
        }
    }
    return Turnaround{median(tool), median(direct), median(executor)};
}

struct Memory {
    qint64 baselineKb = 0;
    qint64 afterKb = 0;
    qint64 appends = 0;
};

// (c) Ten minutes of capture at 2048 frames per buffer through the whole
// path: capture handler, conversion, hand-over, second check, base64,
// event, WebSocket send, the fake server's receipt.
Memory memoryOverCapture(int minutes)
{
    Session session(nullptr, false);
    Memory m;
    if (!session.start(true))
        return m;
    const qint64 buffersPerMinute = 60LL * 48000 / AudioCapture::bufferFrames;
    auto push = [&](qint64 buffers) {
        const qint64 target = session.server.appendCount() + buffers;
        // In batches of 64 buffers (about 2.7 s of audio), each sent before
        // the next: compressed in time, but with no backlog a real-time
        // microphone could not build up either.
        const qint64 start = session.server.appendCount();
        for (qint64 i = 0; i < buffers; ++i) {
            session.capture->deliverTone();
            if (i % 64 == 63) {
                const qint64 sent = start + i + 1;
                waitUntil([&] { return session.server.appendCount() >= sent; });
            }
        }
        waitUntil([&] { return session.server.appendCount() >= target; });
    };
    push(buffersPerMinute); // warm-up: allocator pools, socket buffers
    m.baselineKb = residentKb();
    push(buffersPerMinute * minutes);
    m.afterKb = residentKb();
    m.appends = session.server.appendCount();
    return m;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;

    std::printf("bench_realtime\n");
    const double cpu = conversionCpuMsPerSecond(120);
    std::printf("(a) conversion + base64 + event: %.3f ms CPU per second of 48 kHz float audio (%.3f%% of a core; goal < 5 ms)\n",
                cpu, cpu / 10.0);
    std::fflush(stdout);

    if (const auto t = toolCallTurnaround(iterations)) {
        std::printf("(b) tool call turnaround median %.2f ms, bridge execute median %.2f ms, ratio %.2f (goal <= 1.3; %d iterations)\n"
                    "    the executor's executeAction alone: median %.2f ms, ratio %.2f to the bridge\n",
                    t->toolMs, t->bridgeMs, t->toolMs / t->bridgeMs, iterations, t->executorMs, t->executorMs / t->bridgeMs);
        std::fflush(stdout);
    }

    const Memory m = memoryOverCapture(10);
    std::printf("(c) resident memory: %lld kB after 1 min warm-up, %lld kB after 10 more minutes of capture "
                "(%lld appends), growth %lld kB (goal < 1024 kB)\n",
                (long long)m.baselineKb, (long long)m.afterKb, (long long)m.appends,
                (long long)(m.afterKb - m.baselineKb));
    return 0;
}
