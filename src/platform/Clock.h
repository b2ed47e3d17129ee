#pragma once

#include <QCoroTask>

#include <chrono>

namespace tavilon {

// Every fixed pause of the program (the pause before each command, the
// identification wait, settling waits) goes through a Clock, so that tests can
// run them instantly. now() is the monotonic time the link's time limits use.
class Clock {
public:
    virtual ~Clock() = default;
    // Waits without blocking the event loop.
    virtual QCoro::Task<> pause(std::chrono::milliseconds duration) = 0;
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
    void sleep(std::chrono::milliseconds duration) override;

private:
    QCoro::Task<> pauseUntil(std::chrono::steady_clock::time_point deadline);
};

// A clock for tests: pauses return at once and are counted.
class InstantClock final : public Clock {
public:
    QCoro::Task<> pause(std::chrono::milliseconds duration) override;
    void sleep(std::chrono::milliseconds duration) override;
    std::chrono::milliseconds total{0};
    int pauses = 0;
};

} // namespace tavilon
