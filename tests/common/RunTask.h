#pragma once

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace tavilon::test {

// How long a wait may take before it counts as hung. Waits end as soon as
// their condition holds; the limit only has to be far beyond what a loaded
// machine needs.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(30);

// Runs the event loop until the task has finished and returns its result.
// Fails (throws) if it takes longer than the limit, so a hang is a test failure.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = kHangLimit)
{
    std::optional<T> result;
    bool done = false;
    std::exception_ptr error;
    auto wrapper = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    wrapper(std::move(task));
    QElapsedTimer timer;
    timer.start();
    while (!done) {
        if (timer.elapsed() > limit.count())
            throw std::runtime_error("task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task, std::chrono::milliseconds limit = kHangLimit)
{
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    runTask<bool>(wrapped(std::move(task)), limit);
}

// Runs the event loop until the condition holds or the limit passes.
template <typename Pred>
bool runUntil(Pred pred, std::chrono::milliseconds limit = kHangLimit)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace tavilon::test
