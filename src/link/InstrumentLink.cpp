#include "link/InstrumentLink.h"

#include "link/Framing.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace tavilon {

const char* linkStatusText(LinkStatus status)
{
    switch (status) {
    case LinkStatus::Ok: return "ok";
    case LinkStatus::Closed: return "the instrument port is closed";
    case LinkStatus::Stopped: return "the acquisition was stopped";
    case LinkStatus::TimedOut: return "the instrument did not answer in time";
    case LinkStatus::PortLost: return "the instrument port was lost";
    case LinkStatus::Refused: return "a command parameter was out of range";
    }
    return "unknown link status";
}

// A first-come first-served lock for coroutines. A waiter is resumed from the
// event loop, never from inside the releasing coroutine. Once shut, every
// waiter, and every later acquire, is let go at once without the lock:
// acquire() then yields false.
class InstrumentLink::TransactionLock {
public:
    explicit TransactionLock(QObject* context) : m_context(context) {}

    struct Awaiter {
        TransactionLock& lock;
        bool await_ready() noexcept
        {
            if (lock.m_shut)
                return true;
            if (lock.m_busy)
                return false;
            lock.m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { lock.m_waiters.push_back(handle); }
        bool await_resume() const noexcept { return !lock.m_shut; }
    };
    Awaiter acquire() { return Awaiter{*this}; }

    void release()
    {
        // The transaction ended with the last bytes it received after it
        // began and after its write, when it received any, not when its
        // coroutine got round to finishing.
        markActivity();
        if (m_lastArrival > m_arrivalsCountFrom)
            m_lastEnd = std::min(m_lastEnd, m_lastArrival);
        if (m_shut)
            return;
        if (m_waiters.empty()) {
            m_busy = false;
            return;
        }
        // The lock passes straight to the next waiter, resumed from the
        // event loop (or by shut(), whichever comes first).
        m_handed = m_waiters.front();
        m_waiters.pop_front();
        QTimer::singleShot(0, m_context, [this] {
            if (const auto next = std::exchange(m_handed, {}))
                next.resume();
        });
    }

    // Lets every waiter go now; each finds the lock shut.
    void shut()
    {
        m_shut = true;
        std::deque<std::coroutine_handle<>> waiters;
        if (const auto handed = std::exchange(m_handed, {}))
            waiters.push_back(handed);
        for (const auto w : m_waiters)
            waiters.push_back(w);
        m_waiters.clear();
        for (const auto w : waiters)
            w.resume();
    }

    // When the last transaction ended (or the port was attached): the pause
    // before the next command runs from here.
    std::chrono::steady_clock::time_point lastEnd() const { return m_lastEnd; }
    void markActivity() { m_lastEnd = std::chrono::steady_clock::now(); }
    void noteArrival() { m_lastArrival = std::chrono::steady_clock::now(); }
    // A transaction began or wrote: only bytes arriving later can end it.
    void noteStartOrWrite() { m_arrivalsCountFrom = std::chrono::steady_clock::now(); }

private:
    QObject* m_context;
    std::chrono::steady_clock::time_point m_lastEnd = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastArrival{};
    std::chrono::steady_clock::time_point m_arrivalsCountFrom{};
    bool m_busy = false;
    bool m_shut = false;
    std::coroutine_handle<> m_handed;
    std::deque<std::coroutine_handle<>> m_waiters;
};

struct InstrumentLink::Guard {
    std::shared_ptr<TransactionLock> lock;
    explicit Guard(std::shared_ptr<TransactionLock> l) : lock(std::move(l)) { lock->noteStartOrWrite(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { lock->release(); }
};

// Suspends the waiting coroutine until wake() hands it back to the event loop.
struct InstrumentLink::ArrivalAwaiter {
    InstrumentLink& link;
    std::chrono::milliseconds limit;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        link.m_waiter = handle;
        link.m_wakeTimer.start(limit);
    }
    void await_resume() const noexcept {}
};

InstrumentLink::InstrumentLink(Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_lock(std::make_shared<TransactionLock>(this))
{
    m_wakeTimer.setSingleShot(true);
    m_wakeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_wakeTimer, &QTimer::timeout, this, &InstrumentLink::wake);
}

void InstrumentLink::wake()
{
    if (!m_waiter)
        return;
    // Taking the handle first means a second wake-up (the timer after an
    // arrival, or the other way round) finds nothing to resume. Until the
    // event loop resumes it, a shutdown can still end it.
    m_waking = std::exchange(m_waiter, {});
    m_wakeTimer.stop();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (const auto waiter = std::exchange(m_waking, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

void InstrumentLink::onArrival()
{
    m_lock->noteArrival();
    // A record block arrives in many small pieces; resuming the wait for
    // each one would cost an event-loop turn apiece for nothing.
    if (m_waiter && m_transport && m_transport->isOpen() && m_transport->bytesAvailable() < m_waitingFor)
        return;
    wake();
}

InstrumentLink::~InstrumentLink()
{
    shutdown();
}

void InstrumentLink::shutdown()
{
    if (!*m_alive)
        return;
    close();
    *m_alive = false;
    // Every transaction still waiting ends now, in order: the queued ones
    // find the lock shut, the one waiting for bytes finds the link gone.
    m_lock->shut();
    m_wakeTimer.stop();
    if (const auto waiter = std::exchange(m_waking, {}))
        waiter.resume();
    if (const auto waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

void InstrumentLink::attach(std::unique_ptr<Transport> transport)
{
    if (m_transport)
        m_transport->disconnect(this);
    m_transport = std::move(transport);
    m_lossReported = false;
    m_lock->markActivity();
    if (m_transport) {
        m_transport->setParent(nullptr);
        connect(m_transport.get(), &Transport::portLost, this, &InstrumentLink::connectionLost);
        connect(m_transport.get(), &Transport::readyRead, this, &InstrumentLink::onArrival);
        connect(m_transport.get(), &Transport::portLost, this, &InstrumentLink::wake);
    }
    // A wait on the old transport ends now; it finds the new state when it looks.
    wake();
}

void InstrumentLink::close()
{
    if (m_transport)
        m_transport->close();
}

void InstrumentLink::setTimeouts(std::chrono::milliseconds reply, std::chrono::milliseconds data)
{
    m_replyTimeout = reply;
    m_dataTimeout = data;
}

bool InstrumentLink::IsOpen() const
{
    return m_transport && m_transport->isOpen();
}

int InstrumentLink::BytesAvailable() const
{
    return IsOpen() ? static_cast<int>(std::min<qint64>(m_transport->bytesAvailable(), 32767)) : 0;
}

QByteArray InstrumentLink::ReadBytes(int n)
{
    return IsOpen() ? m_transport->read(n) : QByteArray();
}

void InstrumentLink::DiscardInput()
{
    if (IsOpen())
        m_transport->discardInput();
}

bool InstrumentLink::WriteBytes(const QByteArray& bytes)
{
    if (!IsOpen())
        return false;
    const bool written = m_transport->write(bytes);
    m_lock->noteStartOrWrite();
    return written;
}

// Waits until `count` bytes are queued. The limit runs from the last time the
// queue grew, so a long transfer that keeps arriving is never cut short. The
// wait wakes when the bytes are all there, when the port fails, and at least
// every 20 ms to look at the port state, the acquisition flag and whether the
// queue grew.
QCoro::Task<LinkStatus> InstrumentLink::waitFor(qint64 count, std::chrono::milliseconds limit,
                                                bool watchScan)
{
    using namespace std::chrono;
    constexpr milliseconds kSlice{20};
    // Held by the frame: tells, after a suspension, whether the link is
    // still there to look at.
    const std::shared_ptr<bool> alive = m_alive;
    auto deadline = steady_clock::now() + limit;
    qint64 seen = -1;
    while (true) {
        if (!IsOpen())
            co_return LinkStatus::PortLost;
        const qint64 have = m_transport->bytesAvailable();
        if (have >= count)
            co_return LinkStatus::Ok;
        if (watchScan && !scanRunning())
            co_return LinkStatus::Stopped;
        if (have > seen) {
            if (seen >= 0)
                deadline = steady_clock::now() + limit;
            seen = have;
        }
        const auto remaining = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (remaining.count() <= 0)
            co_return LinkStatus::TimedOut;
        const Transport* transport = m_transport.get();
        m_waitingFor = count;
        co_await ArrivalAwaiter{*this, std::clamp(remaining, milliseconds{1}, kSlice)};
        if (!*alive)
            co_return LinkStatus::Closed;
        if (transport != m_transport.get())
            co_return LinkStatus::PortLost;
    }
}

QCoro::Task<LinkResult<int>> InstrumentLink::SendCommand(int Command, int Param1, int Param2,
                                                        int Param3, int Param4, bool GetResponse)
{
    if (!co_await m_lock->acquire())
        co_return LinkResult<int>::of(0, LinkStatus::Closed);
    Guard guard(m_lock);

    co_await m_clock.pauseSince(kCommandPause, m_lock->lastEnd());
    if (!IsOpen())
        co_return LinkResult<int>::of(0, LinkStatus::Closed);
    const auto frame = cmd::encodeFrame(Command, Param1, Param2, Param3, Param4);
    if (!frame)
        co_return LinkResult<int>::failure(LinkStatus::Refused);
    m_transport->discardInput();
    const bool written = m_transport->write(*frame);
    m_lock->noteStartOrWrite();
    if (!written)
        co_return LinkResult<int>::failure(LinkStatus::PortLost);
    if (!GetResponse)
        co_return LinkResult<int>::of(-1);

    const LinkStatus status = co_await waitFor(1, m_replyTimeout, false);
    if (status != LinkStatus::Ok)
        co_return LinkResult<int>::failure(status);
    const QByteArray reply = m_transport->read(1);
    co_return LinkResult<int>::of(static_cast<unsigned char>(reply.at(0)));
}

QCoro::Task<LinkResult<QByteArray>> InstrumentLink::SendCommandThenRead(int Command, int DataLength,
                                                                       int Param1, int Param2)
{
    using Result = LinkResult<QByteArray>;
    if (!co_await m_lock->acquire())
        co_return Result::failure(LinkStatus::Closed);
    Guard guard(m_lock);

    co_await m_clock.pauseSince(kCommandPause, m_lock->lastEnd());
    if (!IsOpen())
        co_return Result::failure(LinkStatus::Closed);
    const auto frame = cmd::encodeFrame(Command, Param1, Param2);
    if (!frame)
        co_return Result::failure(LinkStatus::Refused);
    m_transport->discardInput();
    const bool written = m_transport->write(*frame);
    m_lock->noteStartOrWrite();
    if (!written)
        co_return Result::failure(LinkStatus::PortLost);
    LinkStatus status = co_await waitFor(1, m_replyTimeout, false);
    if (status != LinkStatus::Ok)
        co_return Result::failure(status);
    m_transport->read(1);
    status = co_await waitFor(DataLength, m_dataTimeout, false);
    if (status != LinkStatus::Ok)
        co_return Result::failure(status);
    QByteArray data = m_transport->read(DataLength);
    if (data.size() != DataLength)
        co_return Result::failure(LinkStatus::PortLost);
    co_return Result::of(std::move(data));
}

QCoro::Task<LinkResult<QByteArray>> InstrumentLink::ReadString(int DataLength)
{
    if (!co_await m_lock->acquire())
        co_return LinkResult<QByteArray>::failure(LinkStatus::Closed);
    Guard guard(m_lock);

    if (!IsOpen())
        co_return LinkResult<QByteArray>::failure(LinkStatus::Closed);
    const LinkStatus status = co_await waitFor(DataLength, m_dataTimeout, true);
    if (status == LinkStatus::Ok) {
        QByteArray data = m_transport->read(DataLength);
        m_transport->discardInput();
        co_return LinkResult<QByteArray>::of(std::move(data));
    }
    if (status == LinkStatus::Stopped) {
        m_transport->discardInput();
        co_return LinkResult<QByteArray>::of(QByteArray(DataLength, '\0'), LinkStatus::Stopped);
    }
    co_return LinkResult<QByteArray>::failure(status);
}

QCoro::Task<LinkResult<int>> InstrumentLink::ReadWord()
{
    if (!co_await m_lock->acquire())
        co_return LinkResult<int>::failure(LinkStatus::Closed);
    Guard guard(m_lock);

    if (!IsOpen())
        co_return LinkResult<int>::failure(LinkStatus::Closed);
    const LinkStatus status = co_await waitFor(2, m_dataTimeout, false);
    if (status != LinkStatus::Ok)
        co_return LinkResult<int>::failure(status);
    const QByteArray bytes = m_transport->read(2);
    const int hi = static_cast<unsigned char>(bytes.at(0));
    const int lo = static_cast<unsigned char>(bytes.at(1));
    co_return LinkResult<int>::of(hi * 256 + lo);
}

QCoro::Task<LinkResult<int>> InstrumentLink::WaitForBytes(int n, std::chrono::milliseconds limit)
{
    if (!co_await m_lock->acquire())
        co_return LinkResult<int>::failure(LinkStatus::Closed);
    Guard guard(m_lock);

    if (!IsOpen())
        co_return LinkResult<int>::failure(LinkStatus::Closed);
    const LinkStatus status = co_await waitFor(n, limit.count() < 0 ? m_dataTimeout : limit, false);
    if (status != LinkStatus::Ok)
        co_return LinkResult<int>::failure(status);
    co_return LinkResult<int>::of(BytesAvailable());
}

} // namespace tavilon
