#include "platform/ThreadTiming.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// What the system says of the calling thread.
struct Seen {
    long timerSlack = -1; // -1 where the system does not tell
    int policy = -1;
    int nice = 0;
    std::uint64_t slice = 0; // 0 where the system does not tell
};

Seen look()
{
    Seen s;
    s.timerSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    s.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; // the flag says only that children start afresh
    s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    // The scheduler's own account of the thread, where the system keeps one.
    std::ifstream sched("/proc/thread-self/sched");
    for (std::string line; std::getline(sched, line);) {
        if (line.rfind("se.slice", 0) == 0) {
            std::istringstream(line.substr(line.find(':') + 1)) >> s.slice;
            break;
        }
    }
    return s;
}

} // namespace

// The thread that paces the link asks to be woken on time, and nothing else
// about it changes: a nice value the user gave the program stays, and the
// threads it starts afterwards keep the system's defaults.
TEST(PunctualWakeups, TightenTheThreadsTimingAndLeaveItsPriorityAndItsChildrenAlone)
{
    Seen before, after, child, childDefault;
    std::thread([&] {
        // Nicer than the test itself, as a user may start the program.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
        std::thread([&] { childDefault = look(); }).join();
        before = look();
        tavilon::requestPunctualWakeups();
        after = look();
        std::thread([&] { child = look(); }).join();
    }).join();

    if (before.timerSlack >= 0) {
        EXPECT_EQ(after.timerSlack, 1000);
    }
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.nice, 5);
    // Where the system reports a normal thread's slice, it is the short one,
    // and a thread started afterwards has the default again.
    if (after.slice != 0 && after.slice != before.slice) {
        EXPECT_EQ(after.slice, 100'000u);
        EXPECT_EQ(child.slice, childDefault.slice);
    }
    EXPECT_EQ(child.nice, 5);
}
