#include "platform/Launch.h"

#include <exception>

namespace tavilon {
namespace {

QCoro::Task<> guarded(QCoro::Task<> task, ErrorReporter onError)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        if (onError)
            onError(e.what());
    } catch (...) {
        if (onError)
            onError("unknown error");
    }
}

} // namespace

void launch(QCoro::Task<> task, ErrorReporter onError)
{
    // The returned task is dropped on purpose: a QCoro task runs to its end
    // on its own once started.
    guarded(std::move(task), std::move(onError));
}

} // namespace tavilon

#include <QTimer>
#include <QCoroTimer>

namespace tavilon {

QCoro::Task<> yieldToEventLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace tavilon
