/*
 * Links the program to an instrument in the same process whose model time follows the steady
 * clock. write() only queues bytes; process() brings the time up to date, feeds the queue to the
 * instrument and lets deliver() pass on its output. While the instrument streams, a timer repeats
 * the catching up and delivering.
 */
#include "sim/SimTransport.h"

namespace tavilon::sim {

SimTransport::SimTransport(SimOptions options, QObject* parent)
    : InProcessTransport(std::move(options), parent), m_start(std::chrono::steady_clock::now())
{
    // While the instrument streams, its packets are collected every few
    // milliseconds, as a serial driver hands them over.
    m_streamTimer.setInterval(2);
    connect(&m_streamTimer, &QTimer::timeout, this, [this] {
        catchUp();
        deliver();
    });
}

void SimTransport::useManualClock()
{
    // Must precede the flag, since catchUp() does nothing once m_manual is set.
    catchUp();
    m_manual = true;
}

void SimTransport::close()
{
    InProcessTransport::close();
    m_written.clear();
    m_streamTimer.stop();
}

bool SimTransport::write(const QByteArray& bytes)
{
    if (!m_open)
        return false;
    m_written.append(bytes);
    schedule();
    return true;
}

void SimTransport::catchUp()
{
    if (m_manual)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    m_instrument.advance(elapsed - m_instrument.now());
}

void SimTransport::process()
{
    if (!m_open)
        return;
    catchUp();
    if (!m_written.isEmpty()) {
        const QByteArray bytes = std::move(m_written);
        m_written.clear();
        m_instrument.receive(bytes);
    }
    deliver();
}

void SimTransport::deliver()
{
    if (!m_open)
        return;
    if (m_instrument.streaming() && !m_manual) {
        if (!m_streamTimer.isActive())
            m_streamTimer.start();
    } else {
        m_streamTimer.stop();
    }
    // Output is handed over before the vanished check, so the first part of a cut reply still goes
    // out.
    const QByteArray out = m_instrument.takeOutput();
    if (!out.isEmpty())
        handOver(out);
    if (m_instrument.vanished()) {
        m_streamTimer.stop();
        lose();
    }
}

} // namespace tavilon::sim
