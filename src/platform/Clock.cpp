#include "platform/Clock.h"

#include <QCoroTimer>
#include <QTimer>

#include <sys/prctl.h>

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

} // namespace

QCoro::Task<> SystemClock::pause(std::chrono::milliseconds duration)
{
    tightenTimerSlack();
    if (duration.count() <= 0)
        co_return;
    // The event loop's timers have millisecond granularity and may overshoot
    // a short pause by a whole millisecond; the pause before every command
    // is short enough to take on the spot, as the instrument protocol expects.
    if (duration <= kBlockingPauseLimit) {
        std::this_thread::sleep_for(duration);
        co_return;
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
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
