// Times the offline Photoshop command parser on a corpus of 12,000 requests
// and on single one-megabyte prompts. Goals: median under 5 us, p99 under
// 50 us per prompt, a 1 MB prompt under 50 ms.
//
//   cmake -S . -B build-parser-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-parser-rel bench_parser && ./build-parser-rel/bench/bench_parser

#include "parsercorpus.h"
#include "photoshopcommandparser.h"
#include "photoshopworkflowpreset.h"

#include <QCoreApplication>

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

// The median of several timed runs of one call, in milliseconds.
double medianMillis(const std::function<void()> &call, int runs = 7)
{
    // Collects wall-clock milliseconds per run. Seven runs is the default, and the median of those
    // is returned.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        call();
        ms.push_back(nanosSince(start) / 1e6);
    }
    return percentile(ms, 0.5);
}

QString megabyte(const QString &unit, const QString &tail = {})
{
    QString s;
    // Reserves room for one megabyte plus one possibly overshooting unit and the tail, so the loop
    // never reallocates.
    s.reserve((1 << 20) + unit.size() + tail.size());
    // Appends whole units until the length is at least 1,048,576 UTF-16 code units. A 5-character
    // unit needs 209,716 copies, which gives 1,048,580; a 1-character unit lands on the limit
    // exactly.
    while (s.size() < (1 << 20))
        s += unit;
    return s + tail;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList corpus = parserBenchmarkCorpus();

    int recognised = 0;
    // Counts how many prompts parse to a command. Only this pass is counted, and the figure is
    // printed as "recognised per pass".
    for (const QString &prompt : corpus) // warm-up; also builds the vocabulary once
        recognised += PhotoshopCommandParser::parse(prompt).has_value() ? 1 : 0;

    constexpr int passes = 5;
    std::vector<double> perPrompt;
    perPrompt.reserve(std::size_t(corpus.size()) * passes);
    // One clock spans all passes together with the per-prompt timer calls, which is why the
    // throughput line says "timer included".
    const auto total = Clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        for (const QString &prompt : corpus) {
            const auto start = Clock::now();
            const auto command = PhotoshopCommandParser::parse(prompt);
            perPrompt.push_back(nanosSince(start));
            if (command && command->kind == PhotoshopCommandCase(-1))
                std::puts(""); // keeps the result alive
        }
    }
    const double totalSeconds = nanosSince(total) / 1e9;

    // The executor asks for the steps of a request (several undos, two
    // requests in one sentence), which reads each part again.
    std::vector<double> perPromptSteps;
    // parseSteps is timed over a single pass of the corpus, unlike parse, which gets five passes.
    perPromptSteps.reserve(std::size_t(corpus.size()));
    for (const QString &prompt : corpus) {
        const auto start = Clock::now();
        const auto steps = PhotoshopCommandParser::parseSteps(prompt);
        perPromptSteps.push_back(nanosSince(start));
        // Reading the result of parseSteps keeps the call from being removed as unused.
        if (steps.size() > 1000)
            std::puts("");
    }

    std::printf("bench_parser: %lld prompts x %d passes, %d recognised per pass\n",
                static_cast<long long>(corpus.size()), passes, recognised);
    std::printf("  median per prompt: %.2f us\n", percentile(perPrompt, 0.5) / 1e3);
    std::printf("  p99 per prompt:    %.2f us\n", percentile(perPrompt, 0.99) / 1e3);
    std::printf("  max per prompt:    %.2f us\n", percentile(perPrompt, 1.0) / 1e3);
    // The throughput is the number of timed parses divided by the wall time of all passes.
    std::printf("  throughput:        %.0f prompts/s (timer included)\n", double(perPrompt.size()) / totalSeconds);
    std::printf("  steps, median:     %.2f us\n", percentile(perPromptSteps, 0.5) / 1e3);
    std::printf("  steps, p99:        %.2f us\n", percentile(perPromptSteps, 0.99) / 1e3);

    struct Big {
        const char *label;
        QString text;
    };
    // Each case pairs a label with a prompt of about one megabyte, each of a different shape. The
    // document case puts the text "new document " before the repeated markers.
    const Big bigs[] = {
        {"chatter + command at the end", megabyte(QStringLiteral("so anyway I was thinking about lunch today, "),
                                                   QStringLiteral(" set the layer opacity to 50%"))},
        {"chatter, no Photoshop word", megabyte(QStringLiteral("so anyway I was thinking about lunch today, "))},
        {"one Photoshop word, every rule tried", megabyte(QStringLiteral("zzzz "), QStringLiteral(" photoshop"))},
        {"digits only", megabyte(QStringLiteral("9"))},
        {"quotes only", megabyte(QStringLiteral("'\""), QStringLiteral(" layer"))},
        {"document request full of markers", QStringLiteral("new document ")
                                                 + megabyte(QStringLiteral("size dpi resolution named x "))},
        {"everyday words, commas and colours", megabyte(QStringLiteral("make it brighter, rotate it left and #fff "))},
        {"spoken numbers", megabyte(QStringLiteral("minus twenty five hundred and "), QStringLiteral(" opacity"))},
    };
    for (const Big &b : bigs) {
        // parse and parseSteps are each timed separately, and each figure is the median of seven
        // runs.
        const double ms = medianMillis([&b] { PhotoshopCommandParser::parse(b.text); });
        const double stepsMs = medianMillis([&b] { PhotoshopCommandParser::parseSteps(b.text); });
        std::printf("  1 MB prompt (%s): %.2f ms, as steps %.2f ms\n", b.label, ms, stepsMs);
    }
    const QString bigChatter = megabyte(QStringLiteral("so anyway I was thinking about lunch today, "));
    // The catalogue test and the preset parse are timed together as one call, so the figure is
    // their combined cost on the same chatter.
    std::printf("  1 MB prompt, preset parser + catalogue test: %.2f ms\n", medianMillis([&bigChatter] {
                    PhotoshopWorkflowPresetParser::isCatalogRequest(bigChatter);
                    PhotoshopWorkflowPresetParser::parse(bigChatter);
                }));
    return 0;
}
