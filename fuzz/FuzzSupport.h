#pragma once

// Helpers shared by the fuzz targets: a reader that takes the input apart
// byte by byte, the Qt application the event loop needs, a loop that runs a
// coroutine to its end, and the abort that turns a broken property into a
// finding libFuzzer reports with the input that caused it.

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

namespace tavilon::fuzz {

// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "\n*** fuzz property broken at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                                   \
    do {                                                                                                   \
        if (!(cond))                                                                                       \
            ::tavilon::fuzz::fail(#cond, __FILE__, __LINE__);                                              \
    } while (false)

// Takes the input apart from the front; past its end every read gives zeros
// (or nothing), so a short input is still a whole run.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    std::size_t remaining() const { return m_size - m_pos; }

    std::uint8_t u8() { return empty() ? 0 : m_data[m_pos++]; }
    std::uint16_t u16() // high byte first, as the instrument sends words
    {
        const int hi = u8();
        return static_cast<std::uint16_t>(hi * 256 + u8());
    }
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t s32()
    {
        const std::uint32_t hi = u16();
        return static_cast<std::int32_t>((hi << 16) | u16());
    }
    bool flag() { return (u8() & 1) != 0; }

    // Up to n bytes (fewer at the end of the input).
    QByteArray take(std::size_t n)
    {
        n = std::min(n, remaining());
        QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), static_cast<qsizetype>(n));
        m_pos += n;
        return out;
    }
    // The bytes up to the next `separator` (which is consumed), or the rest.
    QByteArray line(char separator = '\n')
    {
        const std::size_t start = m_pos;
        while (m_pos < m_size && m_data[m_pos] != static_cast<std::uint8_t>(separator))
            ++m_pos;
        QByteArray out(reinterpret_cast<const char*>(m_data + start), static_cast<qsizetype>(m_pos - start));
        if (m_pos < m_size)
            ++m_pos;
        return out;
    }
    QByteArray rest() { return take(remaining()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The 128 words of a compensation image from 256 bytes, high byte first
// (word i = byte 2i * 256 + byte 2i+1); missing bytes count as zero.
template <typename Image>
Image imageFromBytes(const QByteArray& bytes)
{
    Image image{};
    for (std::size_t i = 0; i < image.size(); ++i) {
        const auto at = [&bytes](std::size_t k) {
            return k < static_cast<std::size_t>(bytes.size()) ? static_cast<unsigned char>(bytes[static_cast<qsizetype>(k)]) : 0;
        };
        image[i] = at(2 * i) * 256 + at(2 * i + 1);
    }
    return image;
}

// The application object the event loop, timers and queued calls need; made
// once per process. Qt's own event dispatcher (not GLib's) takes fewer system
// calls per turn of the loop, which the link target takes thousands of.
inline void ensureApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    static int argc = 1;
    static char name[] = "tavilon-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Runs the event loop until the task has finished and returns its result. A
// task still running after `limit` is a hang: the run aborts.
template <typename T>
T runToEnd(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    std::optional<T> result;
    bool done = false;
    std::exception_ptr error;
    auto wrapper = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        // Ended inside a turn of the loop: that turn must not go on to sleep.
        if (auto* dispatcher = QCoreApplication::eventDispatcher())
            dispatcher->interrupt();
    };
    auto running = wrapper(std::move(task));
    QElapsedTimer timer;
    timer.start();
    // The loop sleeps until something happens (a reply, a time limit); this
    // timer makes sure it also wakes to notice a task that never ends.
    QTimer watchdog;
    watchdog.start(100);
    while (!done) {
        if (timer.elapsed() > limit.count())
            fail("a link operation did not finish (hang)", __FILE__, __LINE__);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// Delivers what is still queued on the event loop (replies that arrived
// after their wait ended, deferred deletions), so that nothing of one input
// reaches the next.
inline void drainEvents()
{
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace tavilon::fuzz
