/*
 * Cuts the received bytes into frames, runs each one and appends its reply to m_out, where
 * takeOutput() collects it. receive() keeps an incomplete frame in m_in for the next write and
 * lets the fault check alter a reply once execute() has appended it. Setting commands mostly store
 * values that arm() later copies into m_acq, so a new time base or trigger leaves an already armed
 * record as it was. A value out of range is ignored or limited but still acknowledged, so the
 * reply does not show it.
 */
#include "sim/VirtualInstrument.h"

#include "device/CommandCodes.h"
#include "link/Framing.h"

#include <algorithm>

namespace tavilon::sim {

// The firmware's command table: frames parsed from the bytes received, each
// command executed and its reply appended to the output.

namespace {

constexpr char kIdentity[] = "TAVILON";

// High byte first: 1 and 244 give 500.
int word(int hi, int lo)
{
    return hi * 256 + lo;
}

} // namespace

void VirtualInstrument::receive(const QByteArray& bytes)
{
    // Gone, or not answering: the bytes fall on deaf ears.
    if (m_vanished || stalled())
        return;
    // A frame whose parameters never came (a write cut short) is dropped, so
    // it cannot swallow the code bytes of later commands.
    if (!m_in.isEmpty() && m_now - m_inSince > kFrameTimeout)
        m_in.clear();
    if (m_in.isEmpty())
        m_inSince = m_now;
    m_in.append(bytes);

    qsizetype pos = 0;
    while (pos < m_in.size()) {
        const int code = static_cast<unsigned char>(m_in.at(pos));
        const int count = cmd::parameterCount(code).value_or(0);
        // The frame waits in m_in from its code byte on and is parsed afresh with the next write;
        // a code with two parameters needs three bytes.
        if (m_in.size() - pos < 1 + count)
            break;
        std::array<int, 4> p{};
        for (int i = 0; i < count; ++i)
            p[static_cast<std::size_t>(i)] = static_cast<unsigned char>(m_in.at(pos + 1 + i));
        pos += 1 + count;
        // m_out may still hold earlier replies, so the fault must know where this one begins.
        const qsizetype replyStart = m_out.size();
        execute(code, p);
        // Called once per executed frame because it counts matches: with an occurrence of 3, the
        // third matching command is struck.
        if (faultStrikesReplyTo(code, p))
            commitFault(replyStart);
        if (m_vanished || stalled())
            break; // what followed in the same write is never read
    }
    m_in.remove(0, pos);
    // Restarted by each accepted write, so the timeout measures the silence since the last bytes,
    // not the age of the frame.
    m_inSince = m_now;
}

void VirtualInstrument::ack(int code)
{
    m_out.append(static_cast<char>(code));
}

void VirtualInstrument::execute(int code, const std::array<int, 4>& p)
{
    auto& s = m_settings;
    switch (code) {
    case cmd::kInit:
        ack(code);
        return;
    case cmd::kIdentify:
        m_out.append(kIdentity);
        return;
    case cmd::kFirmwareVersion:
        // Version 107 goes out as the bytes 1 and 7.
        m_out.append(static_cast<char>(m_options.firmware / 100));
        m_out.append(static_cast<char>(m_options.firmware % 100));
        return;
    case cmd::kStop:
        // Record memory is left alone, so block fetches after a stop still return what it holds.
        m_acq.armed = false;
        m_stream.active = false;
        ack(code);
        return;
    case cmd::kReadConverters: {
        ack(code);
        for (int ch = 1; ch <= 2; ++ch) {
            const double reading = std::clamp(noisyReading(ch, m_now), 0.0, 1023.0); // NaN stays NaN: read as 0
            // Six fractional bits: a reading of 512 becomes 32768, sent as 128 and 0, and the
            // largest, 1023, gives 65472, which still fits two bytes.
            const int value = roundClamped(reading * 64.0, 0, 65535);
            m_out.append(static_cast<char>(value / 256));
            m_out.append(static_cast<char>(value % 256));
        }
        return;
    }
    case cmd::kArmRecord:
        arm(false, 1);
        ack(code);
        return;
    case cmd::kReadImage:
        ack(code);
        m_out.append(reinterpret_cast<const char*>(m_image.data()), static_cast<qsizetype>(m_image.size()));
        return;
    case cmd::kTriggerSource:
        if (p[0] <= 2)
            s.triggerSource = p[0];
        ack(code);
        return;
    case cmd::kTriggerSlope:
        s.triggerSlope = p[0] == 0 ? 0 : 1;
        ack(code);
        return;
    case cmd::kPollRecord:
        // A poll is answered by a state byte instead of its code; a lone 0 means not ready.
        if (!recordReady()) {
            m_out.append('\0');
            return;
        }
        // Filled once per record, so repeated polls return the same samples and draw no further
        // noise. With a block length of 205 the full reply is 1 + 2 + 410 = 413 bytes.
        if (!m_acq.filled)
            fillRecord();
        m_out.append('\1');
        m_out.append(static_cast<char>(m_acq.triggerWord / 256));
        m_out.append(static_cast<char>(m_acq.triggerWord % 256));
        m_out.append(block(0));
        return;
    case cmd::kTimeBase:
        // sampleInterval() indexes its 21-entry table with this value unchecked, so the limit must
        // match that table.
        if (p[0] <= 20)
            s.timeBaseIndex = p[0];
        ack(code);
        return;
    case cmd::kNoiseReject:
        s.noiseReject = p[0] != 0;
        ack(code);
        return;
    case cmd::kFineDelay:
        s.fineDelay = p[0];
        ack(code);
        return;
    case cmd::kPreTrigger:
        s.preTrigger = p[0] != 0;
        ack(code);
        return;
    case cmd::kPrescaler:
        // Indexes the four prescaler divisors unchecked in timerInterval().
        if (p[0] <= 3)
            s.prescaler = p[0];
        ack(code);
        return;
    case cmd::kFetchBlock2:
    case cmd::kFetchBlock3:
    case cmd::kFetchBlock4:
        // Before the record is ready nothing is filled, and the reply carries whatever the memory
        // held.
        if (recordReady() && !m_acq.filled)
            fillRecord();
        ack(code);
        // Relies on the three fetch codes being consecutive: they map to blocks 1 to 3, while
        // block 0 comes with the poll.
        m_out.append(block(code - cmd::kFetchBlock2 + 1));
        return;
    case cmd::kArmSingleChannel:
        if (p[0] == 1 || p[0] == 2)
            arm(true, p[0]);
        ack(code);
        return;
    case cmd::kGenPrescaler:
        // The generator is set as a whole, so the two values not sent are read back and passed on
        // unchanged.
        if (p[0] <= 15)
            m_frontEnd.setGenerator(p[0], m_frontEnd.generatorPeriod(), m_frontEnd.generatorOnTime());
        ack(code);
        return;
    case cmd::kTriggerMode:
        s.triggerMode = p[0];
        ack(code);
        return;
    case cmd::kOscTrim:
        s.oscTrimCode = p[0] & 0x3F;
        ack(code);
        return;
    case cmd::kTriggerLevel:
        s.triggerLevel = std::min(word(p[0], p[1]), 1023);
        ack(code);
        return;
    case cmd::kGain:
        if ((p[0] == 1 || p[0] == 2) && p[1] <= 6)
            m_frontEnd.setGainRow(p[0], p[1]);
        ack(code);
        return;
    case cmd::kOffsetDac: {
        // The top four bits select the channel and the lower twelve are the DAC code: bytes 0x17
        // and 0xFF set channel 1 to 2047. Other channel bits change nothing.
        const int w = word(p[0], p[1]);
        const int channelBits = w >> 12;
        if (channelBits == 0x1)
            m_frontEnd.setDac(1, w & 0x0FFF);
        else if (channelBits == 0x9)
            m_frontEnd.setDac(2, w & 0x0FFF);
        ack(code);
        return;
    }
    case cmd::kCoarseDelay:
        s.coarseDelay = word(p[0], p[1]);
        ack(code);
        return;
    case cmd::kSamplePeriod:
        // Zero is stored as sent; timerInterval() counts it as one tick.
        s.timerPeriod = word(p[0], p[1]);
        ack(code);
        return;
    case cmd::kPostTriggerCount:
        s.postTriggerCount = word(p[0], p[1]);
        ack(code);
        return;
    case cmd::kRollStart:
        // Acknowledged before the stream starts, so the code byte precedes its packets. A count of
        // 0 is raised to 1, as it would make the packet interval zero.
        ack(code);
        startStream(std::max(1, word(p[0], p[1])));
        return;
    case cmd::kGenPeriod:
        m_frontEnd.setGenerator(m_frontEnd.generatorPrescalerExponent(), word(p[0], p[1]),
                                m_frontEnd.generatorOnTime());
        ack(code);
        return;
    case cmd::kGenOnTime:
        m_frontEnd.setGenerator(m_frontEnd.generatorPrescalerExponent(), m_frontEnd.generatorPeriod(),
                                word(p[0], p[1]));
        ack(code);
        return;
    case cmd::kCoupling:
        if (p[0] == 1 || p[0] == 2)
            m_frontEnd.setDcCoupled(p[0], p[1] != 0);
        ack(code);
        return;
    case cmd::kWriteImageByte:
        // A one-byte address spans exactly the 256 bytes of the image, so it needs no range check.
        writeImageByte(p[0], p[1]);
        ack(code);
        return;
    default:
        // Not a command of this firmware: its parameter bytes (by code range)
        // have been consumed, and nothing is answered.
        return;
    }
}

} // namespace tavilon::sim
