// Times the executor's routing test, canHandle, over the parser benchmark's
// corpus (goal: median under 20 us per prompt), and one application
// resolution over a tree of 500 desktop entries (goal: under 50 ms).
//
//   cmake -S . -B build-exec-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-exec-rel bench_executor && ./build-exec-rel/bench/bench_executor

#include "maccomputeruseservice.h"
#include "parsercorpus.h"
#include "xdgapplicationresolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include "benchtiming.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::nanosSince;
using benchtiming::percentile;

// Returns one wall-clock duration per run in milliseconds. nanosSince is divided by 1e6 to get
// milliseconds.
std::vector<double> timedRuns(const std::function<void()> &call, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        call();
        ms.push_back(nanosSince(start) / 1e6);
    }
    return ms;
}

// 500 entries spread over folders one and two levels deep, the way
// distribution packages and Wine install them; Photoshop is the last one.
void makeEntries(const QString &root)
{
    for (int i = 0; i < 500; ++i) {
        // The remainder of i by 3 picks the folder: 0 is the root, 1 is vendor(i%7) and 2 is
        // wine/Programs(i%5). For i = 499 the remainder is 1 and 499 % 7 = 2, so the Photoshop
        // entry lands in root/vendor2.
        const QString folder = i % 3 == 0 ? root : i % 3 == 1 ? root + QStringLiteral("/vendor%1").arg(i % 7)
                                                              : root + QStringLiteral("/wine/Programs%1").arg(i % 5);
        // mkpath creates any missing parent folders and succeeds when the folder already exists.
        QDir().mkpath(folder);
        const bool photoshop = i == 499;
        QFile f(QDir(folder).filePath(photoshop ? QStringLiteral("adobe-photoshop-2025.desktop")
                                                : QStringLiteral("app%1.desktop").arg(i)));
        // A file that cannot be opened is skipped, so the tree can hold fewer than 500 entries.
        if (!f.open(QIODevice::WriteOnly))
            continue;
        const QString name = photoshop ? QStringLiteral("Adobe Photoshop 2025") : QStringLiteral("Application %1").arg(i);
        // Each entry, Photoshop included, has the same keys. Only Name differs, so every file
        // costs the same to read.
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nGenericName=Tool\nComment=Does things\n"
                               "Exec=app%2 %U\nIcon=app%2\nCategories=Graphics;\nName[de]=Anwendung %2\n")
                    .arg(name)
                    .arg(i)
                    .toUtf8());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList corpus = parserBenchmarkCorpus();

    int handled = 0;
    for (const QString &prompt : corpus) // warm-up
        handled += MacComputerUseService::canHandle(prompt) ? 1 : 0;

    constexpr int passes = 5;
    std::vector<double> perPrompt;
    perPrompt.reserve(std::size_t(corpus.size()) * passes);
    for (int pass = 0; pass < passes; ++pass) {
        for (const QString &prompt : corpus) {
            const auto start = Clock::now();
            const bool yes = MacComputerUseService::canHandle(prompt);
            // Stored in nanoseconds and divided by 1e3 only when printed, so the figures appear in
            // microseconds.
            perPrompt.push_back(nanosSince(start));
            if (yes && prompt.isNull())
                std::puts(""); // keeps the result alive
        }
    }
    std::printf("bench_executor: canHandle over %lld prompts x %d passes, %d handled per pass\n",
                static_cast<long long>(corpus.size()), passes, handled);
    std::printf("  median per prompt: %.2f us (goal < 20 us)\n", percentile(perPrompt, 0.5) / 1e3);
    std::printf("  p99 per prompt:    %.2f us\n", percentile(perPrompt, 0.99) / 1e3);
    // Percentile 1.0 is the largest sample.
    std::printf("  max per prompt:    %.2f us\n", percentile(perPrompt, 1.0) / 1e3);

    // The temporary folder and every entry in it are deleted when dir goes out of scope at the end
    // of main.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("applications"));
    makeEntries(root);
    // Only the generated root is searched, so the timings cover exactly the 500 files written
    // above.
    const XdgApplicationResolver resolver(MacComputerUseService::knownApplicationAliases(), {root});
    const auto found = resolver.resolve(QStringLiteral("Photoshop"));
    std::printf("application resolution over 500 desktop entries (\"Photoshop\" -> %s)\n",
                found ? qPrintable(found->displayName) : "nothing");
    // "Photoshop" matches no name exactly, so both scans run: the worst case.
    const auto containment = timedRuns([&resolver] { (void)resolver.resolve(QStringLiteral("Photoshop")); }, 15);
    std::printf("  containment match (two scans): median %.2f ms, max %.2f ms (goal < 50 ms)\n",
                percentile(containment, 0.5), percentile(containment, 1.0));
    // This query equals the Photoshop entry's Name value exactly.
    const auto exact = timedRuns([&resolver] { (void)resolver.resolve(QStringLiteral("Adobe Photoshop 2025")); }, 15);
    std::printf("  exact match (one scan):        median %.2f ms\n", percentile(exact, 0.5));
    // No generated entry carries this name.
    const auto missing = timedRuns([&resolver] { (void)resolver.resolve(QStringLiteral("Lightroom")); }, 15);
    std::printf("  no match (two scans):          median %.2f ms\n", percentile(missing, 0.5));
    return 0;
}
