#include "platform/Clock.h"

#include "platform/ThreadTiming.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace tavilon {

namespace {

// The kernel lets a sleeping thread oversleep by its timer slack (50 us by
// default) to batch wake-ups, and on a busy machine lets it wait for a core;
// five pauses a record add up. Each thread that pauses asks once to be woken
// on time (the setting belongs to the thread).
void tightenTimerSlack()
{
    thread_local const bool done = [] {
        requestPunctualWakeups();
        return true;
    }();
    (void)done;
}

// Sleeps until `deadline` and little longer. A thread woken from a sleep
// runs some tens of microseconds late on a busy or virtual machine, which on
// the five command pauses of every record costs about one per cent of the
// frame rate. So the thread sleeps until shortly before the deadline, by as
// much as its recent wake-ups were late, and waits out the rest awake; only
// that small remainder is spent spinning.
void sleepUntilPrecisely(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    using namespace std::chrono_literals;
    constexpr nanoseconds kMargin = 10us;
    constexpr nanoseconds kMostLate = 200us;
    thread_local nanoseconds lateness = 50us; // the recent wake-ups' lateness, smoothed
    const auto wakeAt = deadline - lateness - kMargin;
    if (wakeAt > steady_clock::now()) {
        std::this_thread::sleep_until(wakeAt);
        const nanoseconds late = std::clamp<nanoseconds>(steady_clock::now() - wakeAt, 0ns, kMostLate);
        lateness += (late - lateness) / 8;
    }
    while (steady_clock::now() < deadline) {
    }
}

} // namespace

QCoro::Task<> SystemClock::pause(std::chrono::milliseconds duration)
{
    return pauseUntil(std::chrono::steady_clock::now() + duration);
}

QCoro::Task<> SystemClock::pauseSince(std::chrono::milliseconds duration,
                                      std::chrono::steady_clock::time_point since)
{
    return pauseUntil(since + duration);
}

QCoro::Task<> SystemClock::pauseUntil(TimePoint deadline)
{
    using namespace std::chrono;
    tightenTimerSlack();
    const auto remaining = deadline - steady_clock::now();
    if (remaining.count() <= 0)
        co_return;
    // The event loop's timers have millisecond granularity and may overshoot
    // by a whole millisecond. The pause before every command is short enough
    // to take on the spot, as the instrument protocol expects; a longer one
    // waits on a timer that ends a millisecond or so early and takes the
    // rest on the spot.
    if (remaining > kBlockingPauseLimit) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(floor<milliseconds>(remaining) - milliseconds{1});
        co_await timer;
    }
    sleepUntilPrecisely(deadline);
}

void SystemClock::sleep(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

QCoro::Task<> InstantClock::pause(std::chrono::milliseconds duration)
{
    total += duration;
    m_waited += duration;
    ++pauses;
    co_return;
}

QCoro::Task<> InstantClock::pauseUntil(TimePoint deadline)
{
    const auto remaining = deadline - now();
    if (remaining.count() <= 0)
        co_return;
    m_waited += remaining;
    total += std::chrono::ceil<std::chrono::milliseconds>(remaining);
    ++pauses;
}

void InstantClock::sleep(std::chrono::milliseconds duration)
{
    total += duration;
    m_waited += duration;
    ++pauses;
}

} // namespace tavilon
