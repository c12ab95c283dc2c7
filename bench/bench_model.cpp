// Times the application model's typed prompt path: 10,000 Photoshop prompts
// through AppModel::submitPrompt against a bridge that answers at once.
// Reports the time per prompt beyond the executor's own (goal: under 20 us)
// and the cost of a prompt that appends the 10,000th message against one
// that appends the 10th (goal: within 2x: no list copies, no resets).
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-rel bench_model && ./build-rel/bench/bench_model

#include "appmodel.h"
#include "benchtiming.h"
#include "fakephotoshopbridge.h"

#include <QAbstractItemModel>
#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::nanosSince;
using benchtiming::percentile;

constexpr int promptCount = 10000;

QStringList prompts()
{
    QStringList p;
    p.reserve(promptCount);
    for (int i = 0; i < promptCount; ++i) {
        switch (i % 4) {
        case 0: p << QStringLiteral("Set the active layer opacity to %1%").arg(i % 100); break;
        case 1: p << QStringLiteral("make a new layer called Sky %1").arg(i); break;
        case 2: p << QStringLiteral("rename active layer to Retouch %1").arg(i); break;
        default: p << QStringLiteral("undo"); break;
        }
    }
    return p;
}

double median(std::vector<double> v)
{
    return percentile(std::move(v), 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList all = prompts();
    FakePhotoshopBridge bridge;
    const MacComputerUseService executor(&bridge);

    // The executor alone: what every prompt costs before the model adds anything.
    for (int i = 0; i < 200; ++i) // warm-up
        QCoro::waitFor(executor.execute(all.at(i)));
    std::vector<double> executorNs;
    executorNs.reserve(promptCount);
    for (const QString &prompt : all) {
        const auto start = Clock::now();
        const ComputerUseResult r = QCoro::waitFor(executor.execute(prompt));
        executorNs.push_back(nanosSince(start));
        if (r.summary.isEmpty())
            return 1;
    }

    // The same prompts through the model, with a listener on the message list
    // the way a view listens.
    AppModelServices services;
    services.bridge = &bridge;
    services.computerUse = executor;
    AppModel model(services);
    qint64 rowsSeen = 0;
    QObject::connect(model.messages(), &QAbstractItemModel::rowsInserted, &model,
                     [&rowsSeen](const QModelIndex &, int first, int last) { rowsSeen += last - first + 1; });
    std::vector<double> modelNs;
    modelNs.reserve(promptCount);
    for (const QString &prompt : all) {
        model.setPromptText(prompt);
        const auto start = Clock::now();
        model.submitPrompt();
        modelNs.push_back(nanosSince(start));
        if (model.isResponding()) {
            std::fprintf(stderr, "the fake bridge should answer at once\n");
            return 1;
        }
    }
    if (model.messages()->count() != 2 * promptCount || rowsSeen != 2 * promptCount) {
        std::fprintf(stderr, "expected %d messages, got %d\n", 2 * promptCount, model.messages()->count());
        return 1;
    }

    const double executorMedian = median(executorNs) / 1000.0;
    const double modelMedian = median(modelNs) / 1000.0;
    std::printf("prompts: %d\n", promptCount);
    std::printf("executor alone, median per prompt: %.2f us (p90 %.2f us)\n", executorMedian,
                percentile(executorNs, 0.9) / 1000.0);
    std::printf("submitPrompt, median per prompt: %.2f us (p90 %.2f us)\n", modelMedian,
                percentile(modelNs, 0.9) / 1000.0);
    std::printf("model overhead per prompt: %.2f us (goal < 20 us)\n", modelMedian - executorMedian);

    // Message 10 is appended by prompt 5, message 10,000 by prompt 5,000;
    // each figure is the median over 41 prompts around that one.
    const auto around = [&modelNs](int prompt) {
        std::vector<double> window(modelNs.begin() + (prompt - 20), modelNs.begin() + (prompt + 21));
        return median(window) / 1000.0;
    };
    const double early = [&] {
        std::vector<double> window(modelNs.begin() + 1, modelNs.begin() + 42);
        return median(window) / 1000.0;
    }();
    const double at10000 = around(5000 - 1);
    std::printf("prompt appending message 10 (median of the first prompts): %.2f us\n", early);
    std::printf("prompt appending message 10,000: %.2f us, ratio %.2f (goal within 2x)\n", at10000, at10000 / early);
    const double last = around(promptCount - 21);
    std::printf("prompt appending message 20,000: %.2f us, ratio %.2f\n", last, last / early);
    return 0;
}
