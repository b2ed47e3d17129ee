/*
 * Plays a serial port in memory: write() records the bytes and passes the responder's reply to
 * feed(), which delivers and announces it from the event loop, after write() has returned.
 */
#include "platform/MemoryTransport.h"

#include <QTimer>

namespace tavilon {

MemoryTransport::MemoryTransport(QObject* parent)
    : Transport(parent)
{
}

void MemoryTransport::feed(const QByteArray& bytes)
{
    // The open check runs on delivery, so a port closed by then drops the bytes.
    QTimer::singleShot(0, this, [this, bytes] { feedNow(bytes); });
}

void MemoryTransport::feedNow(const QByteArray& bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    m_rx.append(bytes);
    emit readyRead();
}

void MemoryTransport::fail(const QString& reason)
{
    if (!m_open)
        return;
    // The state changes before the signal, so a slot already sees the port closed.
    m_open = false;
    m_rx.clear();
    emit portLost(reason);
}

QByteArray MemoryTransport::allWritten() const
{
    QByteArray all;
    for (const auto& w : writes)
        all.append(w);
    return all;
}

QByteArray MemoryTransport::read(qint64 n)
{
    const QByteArray out = m_rx.left(n);
    m_rx.remove(0, out.size());
    return out;
}

bool MemoryTransport::write(const QByteArray& bytes)
{
    if (!m_open)
        return false;
    writes.append(bytes);
    if (m_responder) {
        const QByteArray reply = m_responder(bytes);
        if (!reply.isEmpty())
            feed(reply);
    }
    return true;
}

} // namespace tavilon
