/*
 * Injects faults into the simulated instrument and checks what a client then sees. A text such as
 * "vanish@block:3#2" names the kind of fault, the moment it strikes and, after the #, which
 * occurrence; parseFault turns it into a FaultSpec that travels in the options. Most tests talk to
 * the instrument directly, one goes through SimTransport to see the port close, and the last
 * checks the parsed fields alone.
 */
#include "sim/SimCommandLine.h"
#include "sim/SimTransport.h"

#include "common/RunTask.h"
#include "SimTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tavilon::sim;
using namespace tavilon::sim::test;

namespace {

// Reports text that does not parse but still returns a default spec, since a fatal ASSERT cannot
// be used in a function that returns a value.
FaultSpec fault(const char* text)
{
    const auto f = parseFault(QString::fromLatin1(text));
    EXPECT_TRUE(f) << text;
    return f.value_or(FaultSpec{});
}

VirtualInstrument withFault(const char* text)
{
    SimOptions o = quietOptions();
    o.fault = fault(text);
    return VirtualInstrument(o);
}

// Each block builds its own instrument, because a fault changes how it answers from then on or is
// used up once it has struck.
TEST(SimFault, EachKindChangesTheReplyAtItsMoment)
{
    {
        SCOPED_TRACE("garbage instead of the image, same length");
        VirtualInstrument i = withFault("garbage@image-read");
        const QByteArray reply = send(i, {10});
        ASSERT_EQ(reply.size(), 257);
        EXPECT_NE(reply.mid(1), QByteArray(reinterpret_cast<const char*>(i.image().data()), 256));
        EXPECT_TRUE(i.faultHappened());
        // The fault strikes once: a second read returns the true image.
        EXPECT_EQ(send(i, {10}).mid(1), QByteArray(reinterpret_cast<const char*>(i.image().data()), 256));
    }
    {
        SCOPED_TRACE("half the image reply");
        VirtualInstrument i = withFault("short@cmd:10");
        // Half of the 257 bytes, rounded down.
        EXPECT_EQ(send(i, {10}).size(), 128);
    }
    {
        SCOPED_TRACE("a wrong acknowledge for one image address only");
        VirtualInstrument i = withFault("wrong-reply@image-save:40");
        // Address 39 does not match the fault, so this write neither triggers it nor uses it up.
        EXPECT_EQ(send(i, {67, 39, 1}), bytes({67}));
        const QByteArray wrong = send(i, {67, 40, 1});
        ASSERT_EQ(wrong.size(), 1);
        EXPECT_NE(u8(wrong, 0), 67);
        EXPECT_EQ(send(i, {67, 40, 1}), bytes({67}));
    }
    {
        SCOPED_TRACE("three bytes after the second Init's acknowledge");
        VirtualInstrument i = withFault("extra-bytes@cmd:1#2");
        EXPECT_EQ(send(i, {1}), bytes({1}));
        // The normal acknowledge plus three surplus bytes.
        EXPECT_EQ(send(i, {1}).size(), 4);
    }
    {
        SCOPED_TRACE("gone in the middle of the identity");
        VirtualInstrument i = withFault("vanish@bytes:3");
        // The cut comes at the third byte, so only two get out.
        EXPECT_EQ(send(i, {4}), QByteArray("TA"));
        EXPECT_TRUE(i.vanished());
        EXPECT_TRUE(send(i, {4}).isEmpty());
    }
    {
        SCOPED_TRACE("stall from the converter reading on, answering again after 0.5 s");
        VirtualInstrument i = withFault("stall@reading,resume=0.5");
        EXPECT_TRUE(send(i, {7}).isEmpty());
        EXPECT_TRUE(send(i, {1}).isEmpty());
        i.advance(0.6);
        // Exactly one acknowledge: the Init sent during the stall is not answered late.
        EXPECT_EQ(send(i, {1}), bytes({1}));
    }
}

TEST(SimFault, ARecordBlockAndARollStreamCanBeCutShort)
{
    {
        VirtualInstrument i = withFault("vanish@block:2");
        const int bl = i.blockLength();
        send(i, {9});
        i.advance(0.5);
        // The first block comes with the poll: a status byte, a two-byte word and the data. Block
        // 2 is command 34, so this one is still whole.
        EXPECT_EQ(send(i, {23, bl}).size(), 3 + 2 * bl);
        EXPECT_EQ(send(i, {34, bl}).size(), (1 + 2 * bl) / 2);
        EXPECT_TRUE(i.vanished());
        EXPECT_TRUE(send(i, {35, bl}).isEmpty());
    }
    {
        VirtualInstrument i = withFault("vanish@packets:5");
        send(i, {30, 0});
        send(i, {61, 0xC3, 0x50}); // 1 ms
        EXPECT_EQ(send(i, {63, 0, 1}), bytes({63}));
        i.advance(0.02);
        // Four whole packets and half of the fifth, although 20 ms would have room for about
        // twenty.
        EXPECT_EQ(i.takeOutput().size(), 4 * 4 + 2);
        EXPECT_TRUE(i.vanished());
        EXPECT_FALSE(i.streaming());
    }
}

TEST(SimFault, AVanishedInstrumentClosesItsTransport)
{
    SimOptions o = quietOptions();
    o.fault = fault("vanish@cmd:1");
    SimTransport port(o);
    // The spy is connected before the write so that the signal cannot be missed.
    QSignalSpy lost(&port, &tavilon::Transport::portLost);
    port.write(bytes({1}));
    ASSERT_TRUE(tavilon::test::runUntil([&] { return lost.count() > 0; }));
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.write(bytes({1})));
}

TEST(SimFault, TheCommandLineForm)
{
    const FaultSpec block = fault("vanish@block:3#2");
    EXPECT_EQ(block.kind, FaultSpec::Kind::Vanish);
    // Block n is read by command 32 + n, so block 3 gives 35. Blocks end at 4, which is why
    // block:5 is refused below.
    EXPECT_EQ(block.code, 35);
    EXPECT_EQ(block.occurrence, 2);
    const FaultSpec save = fault("wrong-reply@image-save:17");
    EXPECT_EQ(save.code, 67);
    EXPECT_EQ(save.address, 17);
    const FaultSpec stall = fault("stall@packets:100,resume=2.5");
    EXPECT_EQ(stall.moment, FaultSpec::Moment::RollPacket);
    EXPECT_EQ(stall.count, 100);
    EXPECT_DOUBLE_EQ(stall.resumeAfter, 2.5);
    // Among these, 256 does not fit a command byte, a byte count of 0 is no moment, and resume is
    // refused for a short reply.
    for (const char* bad : {"vanish", "melt@cmd:1", "vanish@cmd:256", "vanish@block:5", "garbage@bytes:0",
                            "short@cmd:1,resume=2", "stall@image-read#2", "vanish@packets:x"})
        EXPECT_FALSE(parseFault(QString::fromLatin1(bad))) << bad;
}

} // namespace
