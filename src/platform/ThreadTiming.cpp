#include "platform/ThreadTiming.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace tavilon {

namespace {

// The kernel's sched_attr (not every C library declares it).
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t sched_policy = 0;
    std::uint64_t sched_flags = 0;
    std::int32_t sched_nice = 0;
    std::uint32_t sched_priority = 0;
    std::uint64_t sched_runtime = 0;
    std::uint64_t sched_deadline = 0;
    std::uint64_t sched_period = 0;
    std::uint32_t sched_util_min = 0;
    std::uint32_t sched_util_max = 0;
};

constexpr std::uint32_t kNormalPolicy = 0;          // SCHED_OTHER
constexpr std::uint64_t kShortSlice = 100'000;      // ns: the shortest the kernel grants
constexpr std::uint64_t kResetOnFork = 0x01;        // SCHED_FLAG_RESET_ON_FORK

} // namespace

void requestPunctualWakeups()
{
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL); // ns
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    // A normal thread's "runtime" is the length of its slice: a short one
    // lets it preempt a computing thread as soon as it wakes. Read first, so
    // that the policy and the nice value stay as they are.
    SchedAttr attr;
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.sched_policy != kNormalPolicy)
        return;
    attr.size = sizeof attr;
    // Threads it starts later do not inherit the request.
    attr.sched_flags = kResetOnFork;
    attr.sched_runtime = kShortSlice;
    (void)syscall(SYS_sched_setattr, 0, &attr, 0);
#endif
}

} // namespace tavilon
