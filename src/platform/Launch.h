#pragma once

#include <QCoroTask>

#include <functional>
#include <string>

namespace tavilon {

// Starts a coroutine from a handler and lets it run on the event loop. Tasks
// that nobody awaits lose their exceptions, so every top-level coroutine is
// started through here: an exception is caught and handed to onError (with
// its message), never lost.
using ErrorReporter = std::function<void(const std::string& what)>;

void launch(QCoro::Task<> task, ErrorReporter onError);

} // namespace tavilon

namespace tavilon {

// Lets the event loop run once (pending input, timers, arrived bytes) and
// then continues: the acquisition loops' "yield" at the start of each poll.
QCoro::Task<> yieldToEventLoop();

} // namespace tavilon
