// Interface benchmark: start to first window shown, with the services built
// as the application builds them (the real wake phrase listener, speech
// engine and voice session), how long the event loop stood still while the
// wake listener started, resident memory after start, appending to a long
// visible conversation, and a 1 MB markdown artifact parsed and laid out;
// then markdown an assistant can write to freeze a window: one line of
// 40,000 style runs, and a 1 MB artifact on one line.
// Run from a Release build on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_ui
// With --markdown only the markdown figures are measured.
// Where PulseAudio is installed the listener gets a private server's
// microphone, so it opens a real device as it does on a desk.
#include "appmodel.h"
#include "appservices.h"
#include "benchtiming.h"
#include "filedialogs.h"
#include "mainwindow.h"
#include "markdownelement.h"
#include "markdownview.h"
#include "maccomputeruseservice.h"
#include "openaiassistantprovider.h"
#include "openairealtimevoiceservice.h"
#include "privatepulseaudio.h"
#include "richtext.h"
#include "speechenginefactory.h"
#include "speechfeedbackservice.h"
#include "usersettings.h"
#include "virtuallistview.h"
#include "wakewordvoiceservice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using benchtiming::Clock;

double msSince(Clock::time_point t)
{
    return benchtiming::nanosSince(t) / 1e6;
}

// Milliseconds since the kernel started this process.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return (up - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

QString markdownOfBytes(qsizetype bytes)
{
    const QStringList lines = {
        QStringLiteral("## Section heading"),
        QStringLiteral("A paragraph with **bold**, *italic*, `code` and a [link](https://example.org/page) in it."),
        QStringLiteral("- A bullet item that runs long enough to wrap across the width of the panel on most screens"),
        QStringLiteral("1. A numbered step"),
        QString(),
    };
    QString body;
    body.reserve(bytes + 200);
    for (int i = 0; body.size() < bytes; ++i)
        body += lines[i % lines.size()] + u'\n';
    return body;
}

// One line alternating italic and plain runs: "*a* *a* ..." holds two runs
// per repetition.
QString lineOfRuns(int runs)
{
    QString line;
    line.reserve(runs * 2 + 4);
    for (int i = 0; i < runs / 2; ++i)
        line += QStringLiteral("*a* ");
    return line;
}

// The 1 MB body of markdownOfBytes with its lines joined by spaces.
QString oneLineOfBytes(qsizetype bytes)
{
    QString line = markdownOfBytes(bytes);
    line.replace(u'\n', u' ');
    return line;
}

// Builds and lays out the line's document the way an artifact row or a chat
// bubble does, then shows it as an artifact and paints the first screen.
void measureHostileLine(const char *name, const QString &line)
{
    auto t = Clock::now();
    const QList<InlineRun> runs = inlineRunsOrVerbatim(line);
    const double inlineMs = msSince(t);
    t = Clock::now();
    const richtext::Style style{Qt::black, Qt::gray, Qt::blue, Qt::lightGray};
    auto doc = richtext::documentFor(parseMarkdownLines(line), style, 480);
    const double builtMs = msSince(t);
    t = Clock::now();
    const double height = doc->size().height();
    const double laidOutMs = msSince(t);
    MarkdownView view;
    view.resize(520, 700);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return;
    t = Clock::now();
    view.setBody(line);
    view.viewport()->repaint();
    const double shownMs = msSince(t);
    std::printf("%s (%lld chars, %lld runs): inline parse %.1f ms, build document %.1f ms, lay out %.1f ms (%.0f px); "
                "shown as an artifact %.1f ms\n",
                name, qlonglong(line.size()), qlonglong(runs.size()), inlineMs, builtMs, laidOutMs, height, shownMs);
}

// Building a line's document grows with its runs: four times the runs should
// cost about four times as long (it was sixteen times, square growth).
void measureGrowth()
{
    const richtext::Style style{Qt::black, Qt::gray, Qt::blue, Qt::lightGray};
    auto build = [&](int runs) {
        const QList<MarkdownElement> elements = parseMarkdownLines(lineOfRuns(runs));
        const auto t = Clock::now();
        auto doc = richtext::documentFor(elements, style, 480);
        return msSince(t);
    };
    build(2000); // warm fonts and caches
    const double small = build(10000);
    const double large = build(40000);
    std::printf("document of one line: 10,000 runs %.1f ms, 40,000 runs %.1f ms (ratio %.1f, goal about 4: linear)\n", small,
                large, large / std::max(small, 1e-6));
}

void measureHostileMarkdown()
{
    measureGrowth();
    measureHostileLine("one line of 40,000 style runs", lineOfRuns(40000));
    measureHostileLine("1 MB artifact on one line", oneLineOfBytes(1024 * 1024));
}

// Appends one message and paints the view; the median of a few rounds.
double appendAndPaintMs(AppModel &model, VirtualListView *view, int rounds)
{
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        ConversationMessage m;
        m.role = i % 2 ? ConversationRole::assistant : ConversationRole::user;
        m.content = QStringLiteral("Photoshop: Set layer opacity to %1%. **Done** in `Layer %1`.").arg(i);
        const auto t = Clock::now();
        model.messages()->append(m);
        view->viewport()->repaint();
        samples.push_back(msSince(t));
    }
    return benchtiming::percentile(samples, 0.5);
}

} // namespace

int main(int argc, char *argv[])
{
    const auto mainEntry = Clock::now();
    const bool markdownOnly = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // Before anything talks to a sound server: Qt keeps the first one.
    std::unique_ptr<PrivatePulseAudio> pulse;
    if (!markdownOnly && PrivatePulseAudio::unavailableReason().isEmpty()) {
        pulse = std::make_unique<PrivatePulseAudio>();
        if (!pulse->start()) {
            std::fprintf(stderr, "private sound server: %s; the listener finds no microphone\n", qPrintable(pulse->errorString()));
            pulse.reset();
        }
    }
    const auto appStart = Clock::now();
    QApplication app(argc, argv);
    if (markdownOnly) {
        measureHostileMarkdown();
        return 0;
    }

    // The object graph as the application builds it (src/app/workspace.cpp),
    // without the session bus and with the bridge not listening.
    AppServices appServices;
    const auto servicesStart = Clock::now();
    AppServices::BridgeWish wish;
    wish.port = 0;
    PhotoshopService *bridge = appServices.createBridge(wish);
    OpenAIRealtimeVoiceService realtime(appServices.computerUse());
    WakeWordVoiceService wake;
    const std::unique_ptr<SpeechEngine> speechEngine = createSpeechEngine();
    SpeechFeedbackService speech(speechEngine.get());
    QtFileDialogs dialogs;
    std::optional<double> listeningMs;
    QString wakeError;
    QObject::connect(&wake, &WakePhraseListener::listeningStateChanged, &app, [&](bool listening) {
        if (listening && !listeningMs)
            listeningMs = msSince(mainEntry);
    });
    QObject::connect(&wake, &WakePhraseListener::errorOccurred, &app, [&](const QString &message) { wakeError = message; });

    AppModelServices modelServices;
    modelServices.bridge = bridge;
    modelServices.computerUse = appServices.computerUse();
    modelServices.assistantProvider = &appServices.textProvider();
    modelServices.realtimeVoice = &realtime;
    modelServices.wakeListener = &wake;
    modelServices.speechFeedback = &speech;
    modelServices.fileDialogs = &dialogs;
    modelServices.desktop = &appServices.desktop();
    AppModel model(modelServices);
    const double modelBuiltMs = msSince(servicesStart);

    MainWindow::Services services;
    services.model = &model;
    services.settings = &appServices.settings();
    services.bridge = bridge;
    services.pluginInstaller.install = [bridge] { return bridge->installPlugin(); };
    services.pluginInstaller.installedPath = [bridge] { return bridge->installedPluginPath(); };
    services.desktop = &appServices.desktop();
    services.network = &appServices.network();
    MainWindow window(services);
    dialogs.setParentWidget(&window);
    window.show();

    // From here the event loop should never stand still for long, while the
    // wake listener's model loads on its own thread.
    QElapsedTimer loopClock;
    loopClock.start();
    qint64 lastTick = 0;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const qint64 now = loopClock.nsecsElapsed();
        longestGapNs = std::max(longestGapNs, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const double shownMs = msSince(mainEntry);
    const double sinceExec = msSinceProcessStart();
    const double soundServerMs = double(std::chrono::duration_cast<std::chrono::microseconds>(appStart - mainEntry).count()) / 1000.0;
    std::printf("start to first window shown:   %8.1f ms from main(), %8.1f ms from process start (goal < 400)\n",
                shownMs - soundServerMs, sinceExec - soundServerMs);
    std::printf("   of which services and model: %6.1f ms (the wake model loads off the main thread)\n", modelBuiltMs);
    QTest::qWaitFor([&] { return listeningMs || !wakeError.isEmpty(); }, 20000);
    ticker.stop();
    if (listeningMs)
        std::printf("wake listener listening:       %8.1f ms from main(); the event loop stood still at most %.1f ms meanwhile\n",
                    *listeningMs - soundServerMs, double(longestGapNs) / 1e6);
    else
        std::printf("wake listener did not listen (%s); the event loop stood still at most %.1f ms meanwhile\n",
                    wakeError.isEmpty() ? "no answer in 20 s" : qPrintable(wakeError), double(longestGapNs) / 1e6);
    QTest::qWait(200);
    std::printf("resident memory after start:   %8.1f MiB (goal < 80)\n", residentMiB());

    VirtualListView *view = window.conversationView();
    const double tenth = [&] {
        appendAndPaintMs(model, view, 9);
        return appendAndPaintMs(model, view, 1);
    }();
    // Warm the long list the way a long session does, then time the next appends.
    for (int i = model.messages()->count(); i < 9999 - 5; ++i) {
        ConversationMessage m;
        m.content = QStringLiteral("message %1").arg(i);
        model.messages()->append(m);
    }
    const double tenThousandth = appendAndPaintMs(model, view, 5);
    std::printf("append + paint, 10th message:  %8.3f ms\n", tenth);
    std::printf("append + paint, ~10,000th:     %8.3f ms (ratio %.2f, goal within 2x)\n", tenThousandth,
                tenThousandth / std::max(tenth, 1e-6));

    const QString body = markdownOfBytes(1024 * 1024);
    auto t = Clock::now();
    const auto elements = parseMarkdownLines(body);
    const double parseMs = msSince(t);
    MarkdownView markdown;
    markdown.resize(520, 700);
    markdown.show();
    QTest::qWaitForWindowExposed(&markdown);
    t = Clock::now();
    markdown.setBody(body);
    markdown.viewport()->repaint();
    const double shownBodyMs = msSince(t);
    std::printf("1 MB markdown (%lld elements): parse %.1f ms; parse + lay out + paint first screen %.1f ms (goal < 100)\n",
                qlonglong(elements.size()), parseMs, shownBodyMs);
    // The rest is measured in idle slices; report how long until every row is exact.
    t = Clock::now();
    while (markdown.measuredRowCount() < elements.size() && msSince(t) < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("   every row measured in idle slices after %.0f ms (the window stays responsive meanwhile)\n", msSince(t));
    measureHostileMarkdown();
    return 0;
}
