/*
 * Decodes roll packets into fractional converter codes, scales those to volts, and separately
 * times points across changes of rate.
 */
#include "acquisition/RollStream.h"

namespace tavilon {

std::array<double, 3> RollStream::codes(QByteArrayView packet)
{
    if (packet.size() < kPacketBytes)
        return {0, 0, 0};
    // Plain char may be signed: without the cast, byte 200 could read as -56.
    const auto byte = [&packet](int k) { return static_cast<unsigned char>(packet[k]); };
    return {0, byte(0) + byte(1) / 256.0, byte(2) + byte(3) / 256.0};
}

std::array<double, 3> RollStreamScale::volts(QByteArrayView packet) const
{
    const auto code = RollStream::codes(packet);
    return {0, channel[1].codeVolts(code[1]), channel[2].codeVolts(code[2])};
}

double RollRunTime::next(double interval)
{
    if (m_points == 0) {
        m_stretchStart = 0;
        m_stretchTime = 0;
        m_interval = interval;
    } else if (interval != m_interval) {
        // A new rate: its stretch is counted from the last point.
        m_stretchStart = m_points - 1;
        m_stretchTime = m_last;
        m_interval = interval;
    }
    // Multiplying keeps rounding from building up; intervals 0.5, 0.5, 0.5, 0.1 give 0, 0.5, 1,
    // 1.1.
    m_last = m_stretchTime + static_cast<double>(m_points - m_stretchStart) * m_interval;
    ++m_points;
    return m_last;
}

} // namespace tavilon
