/*
 * Turns instrument operations into command bytes on the link and hands back tasks that the caller
 * awaits. Most methods are a single SendCommand; 16-bit values go through splitWord and the offset
 * code through offsetDacParams. Only queryFirmware and readConverters wait and decode reply bytes
 * themselves. A record is fetched in steps: arm, poll until the status is not 0, read the trigger
 * word and block 1, then requestBlock and readBlock for each further block. No step is remembered
 * here, so the caller must keep that order.
 */
#include "device/Instrument.h"

#include "device/CommandCodes.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"

#include <chrono>

namespace tavilon {

bool Instrument::isOpen() const
{
    return m_link.IsOpen();
}

void Instrument::close()
{
    m_link.close();
}

Instrument::Reply Instrument::initialize()
{
    return m_link.SendCommand(cmd::kInit);
}

// The clock is held by reference across the pauses, so it must outlive the task.
QCoro::Task<std::pair<int, int>> Instrument::queryFirmware(Clock& clock, std::chrono::milliseconds patience)
{
    std::pair<int, int> version{1, 0};
    m_link.WriteBytes(QByteArray(1, static_cast<char>(cmd::kFirmwareVersion)));
    co_await clock.pause(kVersionReplyWait);
    // A longer patience waits on, in short steps, for an answer not yet
    // complete, and ends as soon as it is.
    constexpr std::chrono::milliseconds kStep{10};
    // Counting starts at the 30 ms already spent, so the default patience adds no pause; a
    // patience of 50 ms adds at most two, at 30 and 40.
    for (auto waited = kVersionReplyWait; waited < patience && m_link.BytesAvailable() < 2; waited += kStep)
        co_await clock.pause(kStep);
    const int n = m_link.BytesAvailable();
    if (n > 0) {
        // Takes everything that has arrived, so no part of the answer is left for the next
        // command. Any length but two keeps {1, 0}.
        const QByteArray reply = m_link.ReadBytes(n);
        if (reply.size() == 2)
            version = {static_cast<unsigned char>(reply[0]), static_cast<unsigned char>(reply[1])};
    }
    co_return version;
}

Instrument::Reply Instrument::stop()
{
    return m_link.SendCommand(cmd::kStop);
}

Instrument::Reply Instrument::armRecord()
{
    return m_link.SendCommand(cmd::kArmRecord);
}

Instrument::Reply Instrument::armSingleChannel(int channel)
{
    return m_link.SendCommand(cmd::kArmSingleChannel, channel);
}

Instrument::Reply Instrument::pollRecord(int blockLength)
{
    return m_link.SendCommand(cmd::kPollRecord, blockLength);
}

QCoro::Task<LinkResult<int>> Instrument::readTriggerWord()
{
    return m_link.ReadWord();
}

QCoro::Task<LinkResult<QByteArray>> Instrument::readBlock(int blockLength)
{
    // Each unit of blockLength is two bytes on the wire: 100 reads 200 bytes. It must be the
    // length given to the poll or request before it.
    return m_link.ReadString(2 * blockLength);
}

// Only the acknowledge is awaited here; the data must then be collected with readBlock. Any block
// outside 2..4 yields Refused and sends nothing.
Instrument::Reply Instrument::requestBlock(int block, int blockLength)
{
    static constexpr int kCodes[3] = {cmd::kFetchBlock2, cmd::kFetchBlock3, cmd::kFetchBlock4};
    // Block 1 comes with the poll; there is nothing to request for it.
    if (block < 2 || block > 4)
        return [](LinkStatus s) -> Reply { co_return LinkResult<int>::failure(s); }(LinkStatus::Refused);
    return m_link.SendCommand(kCodes[block - 2], blockLength);
}

Instrument::Reply Instrument::startRollStream(int points)
{
    // 4000 points go out as 15 and 160, since 15 * 256 + 160 = 4000.
    const auto w = cmd::splitWord(points);
    return m_link.SendCommand(cmd::kRollStart, w.hi, w.lo);
}

QCoro::Task<LinkResult<std::pair<int, int>>> Instrument::readConverters()
{
    using Result = LinkResult<std::pair<int, int>>;
    const auto data = co_await m_link.SendCommandThenRead(cmd::kReadConverters, 4);
    // Checked first because value() throws on a failed result.
    if (!data.ok())
        co_return Result::failure(data.status());
    const QByteArray& b = data.value();
    // The casts keep bytes above 127 positive where char is signed: 3 and 255 give 1023, not 767.
    const auto word = [&b](int i) {
        return static_cast<unsigned char>(b.at(i)) * 256 + static_cast<unsigned char>(b.at(i + 1));
    };
    co_return Result::of({word(0), word(2)});
}

Instrument::Reply Instrument::setPreTrigger(bool on)
{
    return m_link.SendCommand(cmd::kPreTrigger, on ? 1 : 0);
}

Instrument::Reply Instrument::setPostTriggerCount(int points)
{
    const auto w = cmd::splitWord(points);
    return m_link.SendCommand(cmd::kPostTriggerCount, w.hi, w.lo);
}

Instrument::Reply Instrument::setPrescaler(int code)
{
    return m_link.SendCommand(cmd::kPrescaler, code);
}

Instrument::Reply Instrument::setSamplePeriod(int period)
{
    const auto w = cmd::splitWord(period);
    return m_link.SendCommand(cmd::kSamplePeriod, w.hi, w.lo);
}

Instrument::Reply Instrument::setTimeBase(int index)
{
    return m_link.SendCommand(cmd::kTimeBase, index);
}

Instrument::Reply Instrument::setCoarseDelay(int coarse)
{
    const auto w = cmd::splitWord(coarse);
    return m_link.SendCommand(cmd::kCoarseDelay, w.hi, w.lo);
}

Instrument::Reply Instrument::setFineDelay(int fine)
{
    return m_link.SendCommand(cmd::kFineDelay, fine);
}

Instrument::Reply Instrument::setGain(int channel, int gainIndex)
{
    return m_link.SendCommand(cmd::kGain, channel, gainIndex);
}

Instrument::Reply Instrument::setCoupling(int channel, bool dc)
{
    return m_link.SendCommand(cmd::kCoupling, channel, dc ? 1 : 0);
}

Instrument::Reply Instrument::setOffsetDac(int channel, int code)
{
    // Channel 2 with code 2048 gives 152 and 0. A code above 4095 would spill into the channel
    // marker.
    const auto p = cmd::offsetDacParams(channel, code);
    return m_link.SendCommand(cmd::kOffsetDac, p.hi, p.lo);
}

Instrument::Reply Instrument::setTriggerSource(int source)
{
    return m_link.SendCommand(cmd::kTriggerSource, source);
}

Instrument::Reply Instrument::setTriggerSlope(bool falling)
{
    return m_link.SendCommand(cmd::kTriggerSlope, falling ? 1 : 0);
}

Instrument::Reply Instrument::setTriggerMode(int mode)
{
    return m_link.SendCommand(cmd::kTriggerMode, mode);
}

Instrument::Reply Instrument::setTriggerLevel(int level)
{
    // The top level, 1023, is sent as 3 and 255.
    const auto w = cmd::splitWord(level);
    return m_link.SendCommand(cmd::kTriggerLevel, w.hi, w.lo);
}

Instrument::Reply Instrument::setNoiseReject(bool on)
{
    return m_link.SendCommand(cmd::kNoiseReject, on ? 1 : 0);
}

QCoro::Task<LinkResult<QByteArray>> Instrument::readImage()
{
    return m_link.SendCommandThenRead(cmd::kReadImage, kImageBytes);
}

Instrument::Reply Instrument::writeImageByte(int address, int data)
{
    return m_link.SendCommand(cmd::kWriteImageByte, address, data);
}

Instrument::Reply Instrument::setOscillatorTrim(int code)
{
    return m_link.SendCommand(cmd::kOscTrim, code);
}

Instrument::Reply Instrument::setGeneratorPrescaler(int k)
{
    return m_link.SendCommand(cmd::kGenPrescaler, k);
}

Instrument::Reply Instrument::setGeneratorPeriod(int period)
{
    const auto w = cmd::splitWord(period);
    return m_link.SendCommand(cmd::kGenPeriod, w.hi, w.lo);
}

Instrument::Reply Instrument::setGeneratorOnTime(int onTime)
{
    const auto w = cmd::splitWord(onTime);
    return m_link.SendCommand(cmd::kGenOnTime, w.hi, w.lo);
}

} // namespace tavilon
