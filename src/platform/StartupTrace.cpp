/*
 * Prints the time of start-up steps to standard error, measured from an origin that is settled
 * once, on the first call of either public function, and kept in a function-local static.
 */
#include "platform/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tavilon {

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

struct Trace {
    bool on = false;
    long long origin = 0;

    Trace()
    {
        const char* value = std::getenv("TAVILON_STARTUP_TRACE");
        if (!value)
            return;
        on = true;
        char* end = nullptr;
        const long long launched = std::strtoll(value, &end, 10);
        // The whole text must parse as a positive number: "5000" becomes the origin, while "12ab"
        // and "-3" fall back to the present clock reading.
        origin = end != value && *end == '\0' && launched > 0 ? launched : monotonicNanoseconds();
    }
};

Trace& trace()
{
    static Trace t;
    return t;
}

} // namespace

bool startupTraceOn() { return trace().on; }

void startupTrace(const char* step)
{
    const Trace& t = trace();
    if (!t.on)
        return;
    std::fprintf(stderr, "startup %8.1f ms %s\n", (monotonicNanoseconds() - t.origin) / 1e6, step);
    std::fflush(stderr);
}

} // namespace tavilon
