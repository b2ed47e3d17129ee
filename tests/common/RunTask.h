#pragma once

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavilon::test {

// How long a wait may take before it counts as hung. Waits end as soon as
// their condition holds; the limit only has to be far beyond what a loaded
// machine needs.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(30);

namespace detail {
// What a task run by runTask left behind. Held by the coroutine that awaits
// the task as well as by runTask: a task still waiting when runTask gives up
// may end later (when its owner shuts down), and then writes here rather
// than into runTask's returned frame.
template <typename T>
struct TaskOutcome {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> awaitInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        outcome->result.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

// Runs the event loop until the task has finished and returns its result.
// Fails (throws) if it takes longer than the limit, so a hang is a test failure.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = kHangLimit)
{
    const auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::awaitInto(std::move(task), outcome);
    QElapsedTimer timer;
    timer.start();
    while (!outcome->done) {
        if (timer.elapsed() > limit.count())
            throw std::runtime_error("task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->result);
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
