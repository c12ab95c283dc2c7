// Interface benchmark: start to first window shown, resident memory after
// start, appending to a long visible conversation, and a 1 MB markdown
// artifact parsed and laid out. Run from a Release build on the offscreen
// platform: QT_QPA_PLATFORM=offscreen build-rel/bench/bench_ui
#include "appmodel.h"
#include "benchtiming.h"
#include "mainwindow.h"
#include "markdownelement.h"
#include "markdownview.h"
#include "usersettings.h"
#include "virtuallistview.h"

#include <QApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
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
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);

    QNetworkAccessManager network;
    UserSettings settings;
    AppModel model(AppModel::Services{});
    MainWindow::Services services;
    services.model = &model;
    services.settings = &settings;
    services.network = &network;
    MainWindow window(services);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const double shownMs = msSince(mainEntry);
    const double sinceExec = msSinceProcessStart();
    std::printf("start to first window shown:   %8.1f ms from main(), %8.1f ms from process start (goal < 400)\n",
                shownMs, sinceExec);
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
    return 0;
}
