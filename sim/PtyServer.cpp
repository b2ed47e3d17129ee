#include "sim/PtyServer.h"

#include "platform/ThreadTiming.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace tavilon::sim {

namespace {
constexpr qsizetype kBridgeBuffer = 512; // bytes the USB bridge holds while nobody reads
// The bridge hands received bytes to the computer in USB packets of up to 62
// bytes (64 with its two status bytes).
constexpr qsizetype kBridgePacket = 62;
constexpr qsizetype kReceivedLogLimit = 1 << 20; // what takeReceived keeps at most
}

PtyServer::PtyServer(SimOptions options)
    : m_options(std::move(options)), m_instrument(std::make_unique<VirtualInstrument>(m_options))
{
}

PtyServer::~PtyServer()
{
    stop();
}

bool PtyServer::start()
{
    if (m_thread.joinable())
        return true;
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return false;
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        stop();
        return false;
    }
    char name[256];
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        stop();
        return false;
    }
    m_path = QString::fromLocal8Bit(name);
    // Holding the slave side open keeps the master usable while the program
    // has the port closed (otherwise the master reads EIO between its close
    // and its reopen).
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0) {
        stop();
        return false;
    }
    termios tio{};
    if (tcgetattr(m_slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetspeed(&tio, B1000000);
        tcsetattr(m_slave, TCSANOW, &tio);
    }
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        stop();
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void PtyServer::stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    for (int* fd : {&m_wake, &m_slave, &m_master}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PtyServer::closeTerminal()
{
    // Called by the serving thread as it ends; stop() joins it before it
    // looks at the descriptors.
    for (int* fd : {&m_slave, &m_master}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QByteArray PtyServer::takeReceived()
{
    std::lock_guard lock(m_mutex);
    QByteArray out;
    out.swap(m_received);
    return out;
}

void PtyServer::serve()
{
    using Clock = std::chrono::steady_clock;
    const auto origin = Clock::now();
    double base = 0.0;
    {
        // The model's time runs on from where it stood (a server may be
        // stopped and started again).
        std::lock_guard lock(m_mutex);
        base = m_instrument->now();
    }
    auto seconds = [&] { return base + std::chrono::duration<double>(Clock::now() - origin).count(); };
    const bool paced = m_options.paced && m_options.baudRate > 0;
    const double byteTime = paced ? 10.0 / m_options.baudRate : 0.0;

    // The thread's wake-ups pace the bytes: the kernel's default timer slack
    // (50 us) would let each wake-up come five byte times late, and on a busy
    // machine the thread would wait for a core that an instrument has of its own.
    requestPunctualWakeups();

    QByteArray pending;      // answered by the instrument, not yet on the wire
    double lateness = 50e-6; // how late the recent wake-ups were, smoothed
    double wireFree = 0.0;   // when the last byte handed over has finished on the wire
    char buffer[4096];

    while (!m_stop) {
        const double now = seconds();
        double nextEvent = now + 0.05;
        double nextPacket = 0.0;
        {
            std::lock_guard lock(m_mutex);
            if (now > m_instrument->now())
                m_instrument->advance(now - m_instrument->now());
            while (true) {
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                const QByteArray bytes(buffer, static_cast<qsizetype>(n));
                m_instrument->receive(bytes);
                m_received.append(bytes);
                if (m_received.size() > kReceivedLogLimit)
                    m_received.remove(0, m_received.size() - kReceivedLogLimit);
            }
            const bool wasIdle = pending.isEmpty();
            pending.append(m_instrument->takeOutput());
            if (wasIdle && !pending.isEmpty())
                wireFree = std::max(wireFree, now); // the line starts sending now
            nextPacket = m_instrument->nextStreamPacketAt();
        }

        if (!pending.isEmpty()) {
            qsizetype allowed = pending.size();
            if (paced) {
                // A byte reaches the program once its ten bit times are over.
                allowed = std::min<qsizetype>(allowed, static_cast<qsizetype>(std::floor((now - wireFree) / byteTime + 1e-9)));
            }
            if (allowed > 0) {
                const ssize_t written = ::write(m_master, pending.constData(), static_cast<size_t>(allowed));
                if (written > 0) {
                    pending.remove(0, written);
                    wireFree += static_cast<double>(written) * byteTime;
                }
                if (written < allowed) {
                    // The program's side takes no more: what does not fit the
                    // bridge's small buffer is lost, as on the instrument.
                    wireFree = std::max(wireFree, now);
                    if (pending.size() > kBridgeBuffer) {
                        m_droppedBytes += pending.size() - kBridgeBuffer;
                        pending.truncate(kBridgeBuffer);
                    }
                }
            }
            if (!pending.isEmpty()) {
                const double next = paced ? wireFree + static_cast<double>(std::min<qsizetype>(pending.size(), kBridgePacket)) * byteTime
                                          : now + 1e-3;
                // The last bytes of a reply end the program's wait: they go
                // out when their wire time is over, not a wake-up later.
                // Bytes before them go in whole packets, as few wake-ups of
                // this thread and of the program as the bridge itself makes.
                const bool lastBytes = paced && pending.size() <= kBridgePacket;
                nextEvent = std::min(nextEvent, lastBytes ? next : std::max(next, now + 2e-5));
            }
        }
        // A stream packet due while bytes still wait for the wire cannot
        // leave before them, so only an idle line wakes up for it.
        if (pending.isEmpty())
            nextEvent = std::min(nextEvent, nextPacket);

        bool gone = false;
        {
            std::lock_guard lock(m_mutex);
            gone = m_instrument->vanished();
        }
        if (gone && pending.isEmpty()) {
            // The instrument is gone once what it sent before is on the
            // wire: both sides of the terminal close, so the program's port
            // fails as with a pulled cable.
            closeTerminal();
            return;
        }

        // A precise wake-up sleeps until shortly before its moment, by as
        // much as the recent ones were late, and waits out the rest awake.
        const bool precise = paced && !pending.isEmpty() && pending.size() <= kBridgePacket; // the end of a reply
        constexpr double kMargin = 10e-6;
        const double wakeAt = precise ? nextEvent - lateness - kMargin : nextEvent;
        const double wait = std::clamp(wakeAt - seconds(), 0.0, 0.05);
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}};
        timespec timeout{};
        timeout.tv_sec = 0;
        timeout.tv_nsec = static_cast<long>(wait * 1e9);
        const int ready = wait > 0.0 ? ::ppoll(fds, 2, &timeout, nullptr) : 0;
        if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR)))
            ::usleep(1000); // nobody holds the port; do not spin
        if (precise && ready == 0) {
            if (wait > 0.0) {
                const double late = std::clamp(seconds() - wakeAt, 0.0, 200e-6);
                lateness += (late - lateness) / 8;
            }
            while (seconds() < nextEvent && !m_stop) {
            }
        }
    }
}

} // namespace tavilon::sim
