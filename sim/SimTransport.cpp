#include "sim/SimTransport.h"

namespace tavilon::sim {

SimTransport::SimTransport(SimOptions options, QObject* parent)
    : Transport(parent), m_instrument(std::move(options)), m_start(std::chrono::steady_clock::now())
{
    // While the instrument streams, its packets are collected every few
    // milliseconds, as a serial driver hands them over.
    m_streamTimer.setInterval(2);
    connect(&m_streamTimer, &QTimer::timeout, this, [this] {
        syncClock();
        deliver();
    });
}

void SimTransport::useManualClock()
{
    syncClock();
    m_manual = true;
}

void SimTransport::advance(double seconds)
{
    m_instrument.advance(seconds);
    schedule();
}

void SimTransport::open()
{
    m_open = true;
}

void SimTransport::close()
{
    m_open = false;
    m_rx.clear();
    m_written.clear();
    m_streamTimer.stop();
}

QByteArray SimTransport::read(qint64 n)
{
    const QByteArray out = m_rx.left(n);
    m_rx.remove(0, out.size());
    return out;
}

void SimTransport::discardInput()
{
    m_rx.clear();
    // Also what the instrument has sent that the driver has not handed over
    // yet (replies to bytes still in m_written do not exist yet).
    syncClock();
    m_instrument.takeOutput();
}

bool SimTransport::write(const QByteArray& bytes)
{
    if (!m_open)
        return false;
    m_written.append(bytes);
    schedule();
    return true;
}

void SimTransport::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        process();
    });
}

void SimTransport::syncClock()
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
    syncClock();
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
    const QByteArray out = m_instrument.takeOutput();
    if (!out.isEmpty()) {
        m_rx.append(out);
        emit readyRead();
    }
    if (m_instrument.vanished()) {
        // The instrument is gone: after what it sent before, the port fails
        // as a pulled cable makes it fail.
        m_open = false;
        m_streamTimer.stop();
        emit portLost(QStringLiteral("the virtual instrument vanished"));
    }
}

} // namespace tavilon::sim
