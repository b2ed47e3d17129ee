#pragma once

namespace tavilon {

// A trace of the program's start-up steps with timestamps, written to
// standard error when the environment variable TAVILON_STARTUP_TRACE is set:
// one line per step, "startup <ms> ms <step>". The times count from the
// CLOCK_MONOTONIC time in nanoseconds the variable holds (a launcher sets it
// to the moment it started the program, so the times include the loading of
// the program), or from the first step when it holds anything else.
// Costs one check of a flag when the variable is not set.
void startupTrace(const char* step);

// Whether the trace is on.
bool startupTraceOn();

} // namespace tavilon
