/*
 * Drives a VirtualInstrument with raw command bytes and compares what it sends back. A table
 * covers single commands, with a fresh instrument for each row; the other tests run sequences on
 * one instrument, where arming, streaming and half-received frames carry over from call to call.
 * Bytes go in through receive, model time moves only through advance, and takeOutput empties the
 * reply queue, so each comparison sees just what was produced since the last take.
 */
#include "sim/VirtualInstrument.h"

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace tavilon::sim;
using namespace tavilon::sim::test;

namespace {

// One row of the table: the bytes sent, the reply expected and, optionally, a look at the
// instrument's state afterwards.
struct Case {
    const char* name;
    QByteArray in;
    QByteArray reply;     // exact reply, or its first bytes when size is set
    // Used for long replies whose data bytes are not compared: 257 is an acknowledge and 256 image
    // bytes, 411 is 1 + 2 * 205, and 441 is 1 + 2 * 220 for the longer block of firmware 1.06.
    int size = -1;        // total reply length when only the start is given
    // An empty function means that only the reply is checked.
    std::function<bool(const VirtualInstrument&)> check = {};
    int firmware = 107;
};

// Every code the firmware knows, its reply and, for settings, its effect;
// unknown codes are consumed by range and answered with nothing.
TEST(CommandTable, EveryCodeAnswersAsTheFirmwareDoes)
{
    // Two-byte parameters come high byte first: 195, 80 is 195 * 256 + 80 = 50000. For 54 the top
    // four bits of the first byte pick the channel, 1 or 9, and the other twelve are the code:
    // 0x17, 0x2B gives channel 1 the code 0x72B = 1835. The poll 23 is not echoed; its reply
    // starts with the status. In the unknown-code rows the closing 1 is an Init, and its lone
    // acknowledge proves that exactly 0, 1, 2, 3 or 4 parameters were skipped.
    const std::vector<Case> cases{
        {"init", bytes({1}), bytes({1})},
        {"identify", bytes({4}), QByteArray("TAVILON")},
        {"firmware 1.07", bytes({5}), bytes({1, 7})},
        {"firmware 1.06", bytes({5}), bytes({1, 6}), -1, {}, 106},
        {"stop", bytes({6}), bytes({6})},
        // Open inputs with both DACs at the open-input zero code read mid-scale: 512 * 64.
        {"converters", bytes({54, 0x16, 0x72, 54, 0x96, 0x72, 7}), bytes({54, 54, 7, 128, 0, 128, 0})},
        {"arm", bytes({9}), bytes({9}), -1, [](auto& i) { return i.armed(); }},
        {"image", bytes({10}), bytes({10}), 257},
        {"trigger source", bytes({21, 2}), bytes({21}), -1, [](auto& i) { return i.settings().triggerSource == 2; }},
        {"trigger slope", bytes({22, 1}), bytes({22}), -1, [](auto& i) { return i.settings().triggerSlope == 1; }},
        {"poll, not ready", bytes({9, 23, 205}), bytes({9, 0})},
        {"time base", bytes({24, 5}), bytes({24}), -1, [](auto& i) { return i.settings().timeBaseIndex == 5; }},
        {"noise rejection", bytes({25, 0}), bytes({25}), -1, [](auto& i) { return !i.settings().noiseReject; }},
        {"fine delay", bytes({26, 10}), bytes({26}), -1, [](auto& i) { return i.settings().fineDelay == 10; }},
        {"pre-trigger", bytes({29, 1}), bytes({29}), -1, [](auto& i) { return i.settings().preTrigger; }},
        {"prescaler", bytes({30, 2}), bytes({30}), -1, [](auto& i) { return i.settings().prescaler == 2; }},
        {"block 2", bytes({34, 205}), bytes({34}), 411},
        {"block 3", bytes({35, 205}), bytes({35}), 411},
        {"block 4, firmware 1.06", bytes({36, 220}), bytes({36}), 441, {}, 106},
        {"arm one channel", bytes({37, 2}), bytes({37}), -1, [](auto& i) { return i.armed(); }},
        {"generator", bytes({38, 3, 64, 231, 50, 65, 115, 153}), bytes({38, 64, 65}), -1,
         [](auto& i) { return std::abs(i.generatorFrequency() - 1999.98) < 0.01 && std::abs(i.generatorDuty() - 0.5) < 1e-9; }},
        {"trigger mode", bytes({41, 5}), bytes({41}), -1, [](auto& i) { return i.settings().triggerMode == 5; }},
        {"oscillator trim", bytes({42, 61}), bytes({42}), -1, [](auto& i) { return i.settings().oscTrimCode == 61; }},
        {"trigger level", bytes({51, 3, 255}), bytes({51}), -1, [](auto& i) { return i.settings().triggerLevel == 1023; }},
        {"gain", bytes({52, 2, 6}), bytes({52}), -1, [](auto& i) { return i.frontEnd().gainRow(2) == 6; }},
        {"offset DAC channel 1", bytes({54, 23, 43}), bytes({54}), -1,
         [](auto& i) { return i.frontEnd().dac(1) == 1835 && i.frontEnd().dac(2) == 1435; }},
        {"offset DAC channel 2", bytes({54, 151, 43}), bytes({54}), -1,
         [](auto& i) { return i.frontEnd().dac(2) == 1835 && i.frontEnd().dac(1) == 1435; }},
        {"coarse delay", bytes({59, 1, 2}), bytes({59}), -1, [](auto& i) { return i.settings().coarseDelay == 258; }},
        {"timer period", bytes({61, 195, 80}), bytes({61}), -1, [](auto& i) { return i.settings().timerPeriod == 50000; }},
        {"post-trigger count", bytes({62, 3, 49}), bytes({62}), -1, [](auto& i) { return i.settings().postTriggerCount == 817; }},
        {"roll stream start", bytes({63, 0, 1}), bytes({63}), -1, [](auto& i) { return i.streaming(); }},
        {"coupling", bytes({66, 2, 0}), bytes({66}), -1, [](auto& i) { return !i.frontEnd().dcCoupled(2); }},
        {"image write", bytes({67, 254, 48}), bytes({67}), -1, [](auto& i) { return i.image()[254] == 48; }},
        {"a frame split over two writes", bytes({54, 0x16}) + bytes({0x72}), bytes({54}), -1,
         [](auto& i) { return i.frontEnd().dac(1) == 1650; }},
        // Settings outside their range are acknowledged and ignored.
        {"time base 21", bytes({24, 21}), bytes({24}), -1, [](auto& i) { return i.settings().timeBaseIndex == 8; }},
        {"gain of channel 3", bytes({52, 3, 1}), bytes({52}), -1,
         [](auto& i) { return i.frontEnd().gainRow(1) == 0 && i.frontEnd().gainRow(2) == 0; }},
        {"offset word without a channel", bytes({54, 0x26, 0}), bytes({54}), -1,
         [](auto& i) { return i.frontEnd().dac(1) == 1435 && i.frontEnd().dac(2) == 1435; }},
        {"arm channel 0", bytes({37, 0}), bytes({37}), -1, [](auto& i) { return !i.armed(); }},
        // Unknown codes: parameters consumed by range, no reply; the next
        // command is understood.
        {"unknown 0..20", bytes({0, 2, 3, 8, 11, 20, 1}), bytes({1})},
        {"unknown 21..50", bytes({27, 1, 50, 4, 1}), bytes({1})},
        {"unknown 51..100", bytes({53, 4, 5, 100, 6, 9, 1}), bytes({1})},
        {"unknown 101..150", bytes({101, 4, 5, 6, 150, 7, 8, 9, 1}), bytes({1})},
        {"unknown 151..255", bytes({151, 4, 5, 6, 7, 255, 1, 2, 3, 4, 1}), bytes({1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // quietOptions grounds both inputs; they are opened here because the converter row expects
        // the mid-scale reading of an open input.
        SimOptions options = quietOptions();
        options.firmware = c.firmware;
        options.bench[0].tip = ChannelBench::Tip::Open;
        options.bench[1].tip = ChannelBench::Tip::Open;
        // A new instrument for each row, so the rows that expect a setting to stay at its default,
        // such as time base 8 or DAC code 1435, do not depend on the order of the table.
        VirtualInstrument instrument(options);
        QByteArray reply;
        // Feed the frame the way it was given: split cases arrive in two writes.
        if (QByteArray(c.name).contains("split")) {
            // Two bytes are the code 54 and the first of its two parameters. The frame is still
            // incomplete, so no acknowledge may appear until the third byte arrives.
            instrument.receive(c.in.left(2));
            EXPECT_TRUE(instrument.takeOutput().isEmpty());
            instrument.receive(c.in.mid(2));
            reply = instrument.takeOutput();
        } else {
            instrument.receive(c.in);
            reply = instrument.takeOutput();
        }
        // A negative size asks for the whole reply to match; otherwise the length must match and
        // the given bytes are only a prefix.
        if (c.size < 0) {
            EXPECT_EQ(reply, c.reply);
        } else {
            EXPECT_EQ(reply.size(), c.size);
            EXPECT_EQ(reply.left(c.reply.size()), c.reply);
        }
        if (c.check) {
            EXPECT_TRUE(c.check(instrument));
        }
    }
}

// A stop must cancel work in progress and not merely acknowledge: after it, a full second of model
// time may produce neither a ready record nor another packet.
TEST(CommandTable, StopEndsARecordAndARollStream)
{
    VirtualInstrument instrument(quietOptions());
    send(instrument, {9});
    EXPECT_EQ(send(instrument, {6}), bytes({6}));
    instrument.advance(1.0);
    EXPECT_EQ(send(instrument, {23, 205}), bytes({0}));

    send(instrument, {30, 0});
    // 195 * 256 + 80 = 50000 timer counts, with the prescaler set to 0 just before.
    send(instrument, {61, 195, 80}); // 1 ms
    send(instrument, {63, 0, 1});
    // Ten and a half periods, so the count does not hinge on a packet falling exactly at the end
    // of the interval. Ten packets of four bytes make 40; the acknowledge of 63 was already taken
    // by send.
    instrument.advance(0.0105);
    EXPECT_EQ(instrument.takeOutput().size(), 40); // ten packets
    EXPECT_EQ(send(instrument, {6}), bytes({6}));
    instrument.advance(1.0);
    EXPECT_TRUE(instrument.takeOutput().isEmpty());
}

// Random bytes contain valid commands as well as unknown ones, so the junk may change settings,
// arm a record or start a stream. The test asks only that the instrument still identifies itself
// correctly afterwards.
TEST(CommandTable, GarbageNeverWedgesTheFirmware)
{
    VirtualInstrument instrument(quietOptions());
    // A fixed seed repeats the same junk in each run with the same standard library.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        QByteArray junk;
        for (int i = 0; i < 500; ++i)
            junk.append(static_cast<char>(byte(rng)));
        // Over all rounds this feeds 200 * 500 = 100,000 bytes. A round can end in the middle of a
        // frame.
        instrument.receive(junk);
        instrument.advance(0.001);
        instrument.takeOutput();
    }
    EXPECT_LE(instrument.pendingOutput(), VirtualInstrument::kOutputLimit);
    // A frame left incomplete by the junk is dropped after a pause; then the
    // firmware answers as usual.
    send(instrument, {6});
    instrument.advance(0.2);
    // Throws away whatever the junk, the 6 and the pause produced, so that the next two replies
    // can be compared exactly.
    instrument.takeOutput();
    EXPECT_EQ(send(instrument, {4}), QByteArray("TAVILON"));
    EXPECT_EQ(send(instrument, {5}), bytes({1, 7}));
}

} // namespace
