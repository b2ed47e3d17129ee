#include "sim/VirtualInstrument.h"

#include <algorithm>
#include <cmath>

namespace tavilon::sim {

// The roll stream: one packet of both channels' mean readings per interval,
// put out as the model's time passes.

double VirtualInstrument::nextStreamPacketAt() const
{
    if (!m_stream.active || (m_options.rollPacketLimit > 0 && m_stream.next > m_options.rollPacketLimit))
        return std::numeric_limits<double>::infinity();
    return m_stream.start + static_cast<double>(m_stream.next) * m_stream.perPoint * m_stream.interval;
}

void VirtualInstrument::startStream(int perPoint)
{
    m_acq.armed = false;
    m_stream.active = true;
    m_stream.start = m_now;
    m_stream.perPoint = perPoint;
    // The speed-up (a bench option) shortens the interval as a faster timer
    // would. The link carries at most one packet per 40 us; a faster timer
    // cannot stream, so the firmware's packet rate is bounded by it.
    const double speedup = m_options.rollSpeedup > 0.0 && std::isfinite(m_options.rollSpeedup)
        ? m_options.rollSpeedup
        : 1.0;
    m_stream.interval = std::max(timerInterval() / speedup, kMinPacketInterval / perPoint);
    m_stream.next = 1;
    m_tally = StreamTally{};
}

void VirtualInstrument::emitDuePackets()
{
    while (m_stream.active && nextStreamPacketAt() <= m_now) {
        const double sentAt = nextStreamPacketAt();
        const long long j = m_stream.next++;
        const long long firstSample = (j - 1) * m_stream.perPoint;
        if (m_out.size() + 4 > kOutputLimit) {
            ++m_tally.lost; // nobody reads: the bridge's buffer overflows and the packet is lost
            continue;
        }
        RollPacket packet{j, sentAt, {}};
        for (int ch = 1; ch <= 2; ++ch) {
            double sum = 0;
            for (int k = 0; k < m_stream.perPoint; ++k) {
                const double t = m_stream.start + static_cast<double>(firstSample + k + 1) * m_stream.interval;
                sum += std::clamp(std::nearbyint(noisyReading(ch, t)), 0.0, 1023.0);
            }
            const double value = sum / m_stream.perPoint / 4.0; // 8-bit code units
            const int fixed = roundClamped(std::floor(value * 256.0), 0, 65535);
            packet.bytes[static_cast<std::size_t>(2 * ch - 2)] = static_cast<std::uint8_t>(fixed / 256);
            packet.bytes[static_cast<std::size_t>(2 * ch - 1)] = static_cast<std::uint8_t>(fixed % 256);
        }
        if (m_vanished || stalled())
            continue; // a silent instrument sends no points
        const QByteArrayView view(reinterpret_cast<const char*>(packet.bytes.data()), 4);
        const qsizetype packetStart = m_out.size();
        m_out.append(view);
        ++m_packetsSent;
        if (faultStrikesPacket()) {
            commitFault(packetStart);
            if (m_vanished)
                break;
            if (stalled())
                continue;
        }
        ++m_tally.packets;
        m_tally.hash = StreamTally::hashBytes(m_tally.hash, view);
        if (m_observer)
            m_observer(packet);
    }
}

} // namespace tavilon::sim
