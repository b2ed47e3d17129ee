/*
 * Checks device operations against a scripted link: the bytes each one writes, and the status and
 * value that come back. One table of calls and expected frames drives the acknowledged run and
 * both failing runs (no reply, closed port), so a row added there is tested in all three. Refused
 * arguments and operations that read data beyond the acknowledge have tests of their own.
 */
#include "device/Instrument.h"

#include "common/AckingLink.h"
#include "common/Bytes.h"
#include "common/RunTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tavilon;
using namespace tavilon::test;

namespace {

using Call = std::function<Instrument::Reply(Instrument&)>;

struct Case {
    const char* what;
    Call call;
    QByteArray wire;
};

// Every operation answered by an acknowledge, with the exact frame it puts
// on the wire.
const std::vector<Case>& cases()
{
    // Two-byte values go out high byte first: 801 is 3 * 256 + 33, hence 63, 3, 33. The offset
    // frame also marks the channel in its high byte: 1435 is 5 * 256 + 155, and the 5 goes out as
    // 21 (5 + 16) for CH1 and as 149 (21 + 128) for CH2.
    static const std::vector<Case> table{
        {"initialize", [](Instrument& d) { return d.initialize(); }, bytes({1})},
        {"stop", [](Instrument& d) { return d.stop(); }, bytes({6})},
        {"arm record", [](Instrument& d) { return d.armRecord(); }, bytes({9})},
        {"arm CH2", [](Instrument& d) { return d.armSingleChannel(2); }, bytes({37, 2})},
        {"poll", [](Instrument& d) { return d.pollRecord(205); }, bytes({23, 205})},
        {"block 2", [](Instrument& d) { return d.requestBlock(2, 205); }, bytes({34, 205})},
        {"block 3", [](Instrument& d) { return d.requestBlock(3, 220); }, bytes({35, 220})},
        {"block 4", [](Instrument& d) { return d.requestBlock(4, 220); }, bytes({36, 220})},
        {"roll stream", [](Instrument& d) { return d.startRollStream(801); }, bytes({63, 3, 33})},
        {"pre-trigger on", [](Instrument& d) { return d.setPreTrigger(true); }, bytes({29, 1})},
        {"pre-trigger off", [](Instrument& d) { return d.setPreTrigger(false); }, bytes({29, 0})},
        {"post-trigger count", [](Instrument& d) { return d.setPostTriggerCount(717); }, bytes({62, 2, 205})},
        {"prescaler", [](Instrument& d) { return d.setPrescaler(3); }, bytes({30, 3})},
        {"sample period", [](Instrument& d) { return d.setSamplePeriod(50000); }, bytes({61, 195, 80})},
        {"time base", [](Instrument& d) { return d.setTimeBase(20); }, bytes({24, 20})},
        {"coarse delay", [](Instrument& d) { return d.setCoarseDelay(300); }, bytes({59, 1, 44})},
        {"fine delay", [](Instrument& d) { return d.setFineDelay(7); }, bytes({26, 7})},
        {"gain", [](Instrument& d) { return d.setGain(2, 6); }, bytes({52, 2, 6})},
        {"coupling DC", [](Instrument& d) { return d.setCoupling(1, true); }, bytes({66, 1, 1})},
        {"coupling AC", [](Instrument& d) { return d.setCoupling(2, false); }, bytes({66, 2, 0})},
        {"offset CH1", [](Instrument& d) { return d.setOffsetDac(1, 1435); }, bytes({54, 21, 155})},
        {"offset CH2", [](Instrument& d) { return d.setOffsetDac(2, 1435); }, bytes({54, 149, 155})},
        {"trigger source", [](Instrument& d) { return d.setTriggerSource(2); }, bytes({21, 2})},
        {"rising", [](Instrument& d) { return d.setTriggerSlope(false); }, bytes({22, 0})},
        {"falling", [](Instrument& d) { return d.setTriggerSlope(true); }, bytes({22, 1})},
        {"trigger mode", [](Instrument& d) { return d.setTriggerMode(5); }, bytes({41, 5})},
        {"trigger level", [](Instrument& d) { return d.setTriggerLevel(1023); }, bytes({51, 3, 255})},
        {"noise reject", [](Instrument& d) { return d.setNoiseReject(true); }, bytes({25, 1})},
        {"image byte", [](Instrument& d) { return d.writeImageByte(255, 57); }, bytes({67, 255, 57})},
        {"oscillator trim", [](Instrument& d) { return d.setOscillatorTrim(61); }, bytes({42, 61})},
        {"generator k", [](Instrument& d) { return d.setGeneratorPrescaler(3); }, bytes({38, 3})},
        {"generator period", [](Instrument& d) { return d.setGeneratorPeriod(59367); }, bytes({64, 231, 231})},
        {"generator on-time", [](Instrument& d) { return d.setGeneratorOnTime(29594); }, bytes({65, 115, 154})},
    };
    return table;
}

TEST(Instrument, EachOperationSendsItsFrameAndGivesTheAcknowledge)
{
    // 0x5A (90) occurs in no frame of the table and differs from the fallback -1, so neither an
    // echoed byte nor a failed reply can pass for the acknowledge.
    AckingLink f(0x5A);
    for (const Case& c : cases()) {
        const auto reply = runTask(c.call(f.device));
        EXPECT_TRUE(reply.ok()) << c.what;
        EXPECT_EQ(reply.valueOr(-1), 0x5A) << c.what;
        EXPECT_EQ(f.takeWritten(), c.wire) << c.what;
    }
}

TEST(Instrument, WithoutAReplyEveryOperationFailsAndWithoutAPortNothingIsSent)
{
    AckingLink silent;
    silent.port->setResponder([](const QByteArray&) { return QByteArray(); });
    for (const Case& c : cases()) {
        const auto reply = runTask(c.call(silent.device));
        EXPECT_EQ(reply.status(), LinkStatus::TimedOut) << c.what;
        // Reading the value of a failed reply throws, so a caller that skips the status check
        // cannot carry on with a made-up number.
        EXPECT_THROW(reply.value(), LinkFailure) << c.what;
        EXPECT_EQ(silent.takeWritten(), c.wire) << c.what; // the frame did go out
    }

    AckingLink closed;
    closed.device.close();
    for (const Case& c : cases()) {
        const auto reply = runTask(c.call(closed.device));
        EXPECT_EQ(reply.status(), LinkStatus::Closed) << c.what;
        // A closed link yields 0 here, not the fallback -1, so only the status tells it from an
        // instrument that answered 0.
        EXPECT_EQ(reply.valueOr(-1), 0) << c.what;
    }
    EXPECT_TRUE(closed.port->writes.isEmpty());
}

TEST(Instrument, ValuesOutsideTheWireAreRefusedNotTruncated)
{
    AckingLink f;
    // 256 is the first value too big for one byte; cut to eight bits it would go out as 0.
    // Likewise 70000 would become 4464 in two bytes, and -1 would become 65535.
    EXPECT_EQ(runTask(f.device.setTimeBase(256)).status(), LinkStatus::Refused);
    EXPECT_EQ(runTask(f.device.setTriggerLevel(70000)).status(), LinkStatus::Refused);
    EXPECT_EQ(runTask(f.device.setTriggerLevel(-1)).status(), LinkStatus::Refused);
    EXPECT_EQ(runTask(f.device.requestBlock(1, 205)).status(), LinkStatus::Refused);
    EXPECT_TRUE(f.takeWritten().isEmpty());
}

// Operations that read data after their acknowledge: one transaction each.
TEST(Instrument, ImageAndConvertersComeAfterTheirAcknowledge)
{
    AckingLink f;
    QByteArray image;
    // Each byte is the low eight bits of its index, so an image read one byte early or late does
    // not compare equal.
    for (int i = 0; i < Instrument::kImageBytes; ++i)
        image.append(static_cast<char>(i));
    // The image is captured by reference, so the chop further down shortens what the next read
    // receives.
    f.port->setResponder([&image](const QByteArray& frame) {
        if (frame == bytes({10}))
            return bytes({10}) + image;
        // After the acknowledge 7 come two words, high byte first: 3 * 256 + 255 is 1023, and 0 *
        // 256 + 17 is 17.
        if (frame == bytes({7}))
            return bytes({7, 3, 255, 0, 17});
        return QByteArray();
    });
    const auto read = runTask(f.device.readImage());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), image);
    const auto adc = runTask(f.device.readConverters());
    ASSERT_TRUE(adc.ok());
    EXPECT_EQ(adc.value(), std::make_pair(1023, 17));
    EXPECT_EQ(f.takeWritten(), bytes({10, 7}));

    // An image cut short is no image.
    image.chop(1);
    EXPECT_EQ(runTask(f.device.readImage()).status(), LinkStatus::TimedOut);
}

TEST(Instrument, RecordDataIsReadAsWordAndBlocks)
{
    AckingLink f;
    // The poll's answer carries everything at once, and any other frame gets nothing. The poll
    // must therefore take only the 1 and leave the rest queued for the next two reads, whose order
    // matters: first the word 0x12, 0x34, then the block.
    f.port->setResponder([](const QByteArray& frame) {
        return frame == bytes({23, 2}) ? bytes({1, 0x12, 0x34, 9, 8, 7, 6}) : QByteArray();
    });
    EXPECT_EQ(runTask(f.device.pollRecord(2)).valueOr(-1), 1);
    EXPECT_EQ(runTask(f.device.readTriggerWord()).valueOr(-1), 0x1234);
    // An argument of 2 returns four bytes, so it is not a byte count.
    EXPECT_EQ(runTask(f.device.readBlock(2)).valueOr({}), bytes({9, 8, 7, 6}));
}

} // namespace
