#include "platform/Clock.h"

#include <QCoroTimer>
#include <QTimer>

#include <sys/prctl.h>

#include <algorithm>
#include <thread>

namespace tavilon {

namespace {

// The kernel lets a sleeping thread oversleep by its timer slack (50 us by
// default) to batch wake-ups; five such pauses a record add up. A slack of
// 1 us keeps the pause before every command close to its millisecond. The
// slack belongs to the thread, so each thread that pauses sets its own.
void tightenTimerSlack()
{
    thread_local const bool done = [] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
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

QCoro::Task<> SystemClock::pauseUntil(std::chrono::steady_clock::time_point deadline)
{
    tightenTimerSlack();
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining.count() <= 0)
        co_return;
    // The event loop's timers have millisecond granularity and may overshoot
    // a short pause by a whole millisecond; the pause before every command
    // is short enough to take on the spot, as the instrument protocol expects.
    if (remaining <= kBlockingPauseLimit) {
        sleepUntilPrecisely(deadline);
        co_return;
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(remaining));
    co_await timer;
}

void SystemClock::sleep(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

QCoro::Task<> InstantClock::pause(std::chrono::milliseconds duration)
{
    total += duration;
    ++pauses;
    co_return;
}

void InstantClock::sleep(std::chrono::milliseconds duration)
{
    total += duration;
    ++pauses;
}

} // namespace tavilon
