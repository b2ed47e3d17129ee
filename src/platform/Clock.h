#pragma once

#include <QCoroTask>

#include <chrono>

namespace tavilon {

// Every fixed pause of the program (the pause before each command, the
// identification wait, settling waits, the wait for an acquisition to end)
// goes through a Clock, so that tests can run them instantly.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // Waits without blocking the event loop.
    virtual QCoro::Task<> pause(std::chrono::milliseconds duration) = 0;
    // The time on this clock: the system's monotonic time, or for a clock
    // whose pauses take no time, the time its pauses have added up to.
    virtual TimePoint now() const { return std::chrono::steady_clock::now(); }
    // Waits until now() reaches `deadline`, the event loop running.
    virtual QCoro::Task<> pauseUntil(TimePoint deadline)
    {
        const auto remaining = deadline - now();
        if (remaining.count() > 0)
            co_await pause(std::chrono::ceil<std::chrono::milliseconds>(remaining));
    }
    // Waits until `duration` has passed since `since` (a steady_clock time):
    // whatever the program did in the meantime counts toward the pause. A
    // clock without real time takes the whole pause.
    virtual QCoro::Task<> pauseSince(std::chrono::milliseconds duration,
                                     std::chrono::steady_clock::time_point since)
    {
        (void)since;
        return pause(duration);
    }
    // Blocks the calling thread; for the few steps that run before the event
    // loop matters (start-up discovery).
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock: short pauses sleep on the spot, longer ones are precise
// single-shot timers on the event loop.
class SystemClock final : public Clock {
public:
    // Pauses up to this long block the thread instead of waiting on a timer.
    static constexpr std::chrono::milliseconds kBlockingPauseLimit{2};

    QCoro::Task<> pause(std::chrono::milliseconds duration) override;
    QCoro::Task<> pauseSince(std::chrono::milliseconds duration,
                             std::chrono::steady_clock::time_point since) override;
    // A long wait runs on a timer until about a millisecond before the
    // deadline and takes the rest on the spot, so it ends on time.
    QCoro::Task<> pauseUntil(TimePoint deadline) override;
    void sleep(std::chrono::milliseconds duration) override;
};

// A clock for tests: pauses return at once and are counted; its time is
// where its pauses have brought it.
class InstantClock final : public Clock {
public:
    QCoro::Task<> pause(std::chrono::milliseconds duration) override;
    TimePoint now() const override { return m_origin + m_waited; }
    QCoro::Task<> pauseUntil(TimePoint deadline) override;
    void sleep(std::chrono::milliseconds duration) override;
    std::chrono::milliseconds total{0};
    int pauses = 0;

private:
    TimePoint m_origin = std::chrono::steady_clock::now();
    std::chrono::nanoseconds m_waited{0};
};

} // namespace tavilon
