/*
 * Buffers the instrument's output for the program and defers processing to the event loop.
 * advance() moves the time and schedules a turn, in which the subclass's process() runs; bytes
 * given to handOver() wait in m_rx for read().
 */
#include "sim/InProcessTransport.h"

#include <QTimer>

namespace tavilon::sim {

InProcessTransport::InProcessTransport(SimOptions options, QObject* parent)
    : Transport(parent), m_instrument(std::move(options))
{
}

void InProcessTransport::advance(double seconds)
{
    m_instrument.advance(seconds);
    schedule();
}

void InProcessTransport::close()
{
    m_open = false;
    m_rx.clear();
}

QByteArray InProcessTransport::read(qint64 n)
{
    const QByteArray out = m_rx.left(n);
    m_rx.remove(0, out.size());
    if (onRead)
        onRead(out.size());
    return out;
}

void InProcessTransport::discardInput()
{
    m_rx.clear();
    // Also what the instrument has sent that the driver has not handed over
    // yet.
    catchUp();
    m_instrument.takeOutput();
}

void InProcessTransport::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that process() can itself schedule another turn.
        m_scheduled = false;
        process();
    });
}

void InProcessTransport::handOver(const QByteArray& bytes)
{
    m_rx.append(bytes);
    emit readyRead();
}

void InProcessTransport::lose()
{
    // Closed before the signal, so its handlers already see isOpen() false.
    m_open = false;
    emit portLost(QStringLiteral("the virtual instrument vanished"));
}

} // namespace tavilon::sim
