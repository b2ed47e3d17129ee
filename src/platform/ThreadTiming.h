#pragma once

namespace tavilon {

// Asks the system to wake the calling thread on time: a timer slack of 1 us
// instead of the default 50 us (the kernel may otherwise let a sleep overrun
// to batch wake-ups), and a short scheduling slice, so that on a busy machine
// the thread, woken by its instrument's bytes or its pause's end, gets a core
// before a thread that computes. It changes neither the thread's policy nor
// its nice value, and leaves a thread alone that does not run under the
// normal policy. A system that knows neither request ignores it. For the
// threads that pace an instrument link; the setting belongs to the thread.
void requestPunctualWakeups();

} // namespace tavilon
