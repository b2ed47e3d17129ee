#include "common/RunTask.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <utility>

namespace tavilon {
namespace {

// Parks the awaiting coroutine until the test resumes it by hand.
struct Parked {
    std::coroutine_handle<>& handle;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { handle = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<int> endsWhenReleased(std::coroutine_handle<>& parked)
{
    co_await Parked{parked};
    co_return 7;
}

// Lets the parked task end with a marked stack where runTask's frame was,
// and tells whether the mark is still whole afterwards.
[[gnu::noinline]] bool stackUntouchedWhenTheTaskEnds(std::coroutine_handle<>& parked)
{
    volatile unsigned char mark[8192];
    for (auto& b : mark)
        b = 0xA5;
    std::exchange(parked, {}).resume();
    for (const auto& b : mark)
        if (b != 0xA5)
            return false;
    return true;
}

TEST(RunTask, ATaskThatEndsAfterTheTimeLimitLeavesTheCallersStackAlone)
{
    // A timed-out test goes on unwinding; the task it gave up on ends later
    // (its owner shutting down) and must not write where runTask's frame was.
    std::coroutine_handle<> parked;
    EXPECT_THROW(test::runTask(endsWhenReleased(parked), std::chrono::milliseconds(10)), std::runtime_error);
    ASSERT_TRUE(parked);
    EXPECT_TRUE(stackUntouchedWhenTheTaskEnds(parked));
}

TEST(RunTask, GivesTheResultOrTheExceptionOfATaskThatEnds)
{
    EXPECT_EQ(test::runTask([]() -> QCoro::Task<int> { co_return 3; }()), 3);
    EXPECT_THROW(test::runTask([]() -> QCoro::Task<int> {
                     throw std::logic_error("failed");
                     co_return 0;
                 }()),
                 std::logic_error);
}

} // namespace
} // namespace tavilon
