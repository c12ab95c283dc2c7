#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <source_location>

// Awaiting a coroutine in a test without the risk of hanging the suite: the
// task runs on a local event loop for at most `limit`. When it does not finish
// in time the test is failed at the caller's line and a default value is
// returned (the task itself is left to finish on its own, writing nowhere that
// has gone away). QCoro::waitFor has no such limit.
namespace AwaitWithin {

inline constexpr std::chrono::milliseconds defaultLimit{20000};

template <typename T>
struct Outcome {
    std::optional<T> value;
    QPointer<QEventLoop> loop;
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    out->value = co_await std::move(task);
    if (out->loop)
        out->loop->quit();
}

} // namespace AwaitWithin

template <typename T>
T awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit = AwaitWithin::defaultLimit,
              std::source_location where = std::source_location::current())
{
    auto out = std::make_shared<AwaitWithin::Outcome<T>>();
    AwaitWithin::collect(std::move(task), out);
    if (!out->value) {
        QEventLoop loop;
        out->loop = &loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!out->value) {
        QTest::qFail(qPrintable(QStringLiteral("the coroutine did not finish within %1 ms").arg(limit.count())),
                     where.file_name(), int(where.line()));
        return T{};
    }
    return std::move(*out->value);
}
