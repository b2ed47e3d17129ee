#include "platform/Clock.h"

#include "common/RunTask.h"

#include <gtest/gtest.h>

using namespace tavilon;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The instrument needs its pause between commands: however the real clock
// wakes early to be punctual, a pause never ends before its time has passed
// since the moment it counts from, whether that moment is now, a little
// while ago or so long ago that nothing is left to wait.
TEST(SystemClockPause, NeverEndsBeforeItsTimeSinceTheStartingPoint)
{
    SystemClock clock;
    for (int round = 0; round < 20; ++round) {
        for (const auto ago : {0us, 300us, 900us, 5000us}) {
            const Steady::time_point since = Steady::now() - ago;
            tavilon::test::runTask(clock.pauseSince(1ms, since));
            EXPECT_GE(Steady::now() - since, 1ms) << "started " << ago.count() << " us ago";
        }
        const auto start = Steady::now();
        tavilon::test::runTask(clock.pause(1ms));
        EXPECT_GE(Steady::now() - start, 1ms);
        tavilon::test::runTask(clock.pause(3ms)); // a timer on the event loop
        EXPECT_GE(Steady::now() - start, 4ms);
    }
}
