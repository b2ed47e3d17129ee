#include "sim/VirtualInstrument.h"

#include "device/CommandCodes.h"

#include <algorithm>

namespace tavilon::sim {

// Fault injection: the one fault the instrument commits, at the moment its
// FaultSpec names (a command's reply, a roll packet or a byte of output).

void VirtualInstrument::setFault(const FaultSpec& fault)
{
    m_fault = fault;
    m_faultSeen = 0;
    m_faultHappened = false;
}

bool VirtualInstrument::faultPending(FaultSpec::Moment moment) const
{
    return m_fault.kind != FaultSpec::Kind::None && !m_faultHappened && m_fault.moment == moment;
}

bool VirtualInstrument::faultStrikesReplyTo(int code, const std::array<int, 4>& p)
{
    // Counts only the replies that match: the fault's command and, for an
    // image write with an address given, that address.
    return faultPending(FaultSpec::Moment::Command) && code == m_fault.code
        && (m_fault.address < 0 || code != cmd::kWriteImageByte || p[0] == m_fault.address)
        && ++m_faultSeen >= m_fault.occurrence;
}

bool VirtualInstrument::faultStrikesPacket() const
{
    return faultPending(FaultSpec::Moment::RollPacket) && m_packetsSent >= m_fault.count;
}

void VirtualInstrument::strikeOutputFault()
{
    if (!faultPending(FaultSpec::Moment::OutputByte) || m_outputTaken + m_out.size() < m_fault.count)
        return;
    // The fault strikes from byte `count` on (the earlier bytes go out as
    // they are); a vanish here cuts the output right before it.
    const qsizetype from = static_cast<qsizetype>(std::max<long long>(0, m_fault.count - 1 - m_outputTaken));
    if (m_fault.kind == FaultSpec::Kind::Vanish) {
        m_faultHappened = true;
        vanish(from);
    } else {
        commitFault(from);
    }
}

void VirtualInstrument::vanish(qsizetype keep)
{
    m_out.truncate(keep);
    m_vanished = true;
    m_stream.active = false;
    m_acq.armed = false;
}

void VirtualInstrument::commitFault(qsizetype from)
{
    m_faultHappened = true;
    const qsizetype length = m_out.size() - from;
    switch (m_fault.kind) {
    case FaultSpec::Kind::None:
        break;
    case FaultSpec::Kind::Vanish:
        vanish(from + length / 2);
        break;
    case FaultSpec::Kind::Stall:
        m_out.truncate(from);
        m_stallUntil = m_fault.resumeAfter > 0 ? m_now + m_fault.resumeAfter
                                               : std::numeric_limits<double>::infinity();
        break;
    case FaultSpec::Kind::Garbage:
        for (qsizetype i = from; i < m_out.size(); ++i)
            m_out[i] = static_cast<char>(m_rng() & 0xFF);
        break;
    case FaultSpec::Kind::ShortBlock:
        m_out.truncate(from + length / 2);
        break;
    case FaultSpec::Kind::WrongReply:
        if (length > 0)
            m_out[from] = static_cast<char>(static_cast<unsigned char>(m_out[from]) ^ 0xA5);
        break;
    case FaultSpec::Kind::ExtraBytes:
        m_out.append("\x55\xAA\x17", 3);
        break;
    }
}

} // namespace tavilon::sim
