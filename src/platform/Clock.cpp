#include "platform/Clock.h"

#include <QCoroTimer>
#include <QTimer>

#include <thread>

namespace tavilon {

QCoro::Task<> SystemClock::pause(std::chrono::milliseconds duration)
{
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
