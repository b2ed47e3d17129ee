/*
 * Checks the path of a record from the instrument's blocks to the display: transfer into the raw
 * table, scaling to percent of the plot, the leading skip, averaging, and the time a record takes
 * to sample. The scaling tests share one set of inputs and zero levels, and rawCode() inverts that
 * scaling so that a test can choose the percentage a raw point should produce. The transfer tests
 * run the real link and device objects over an in-memory port. Rows that must stay untouched are
 * recognised by still holding kNoData.
 */
#include "acquisition/RecordProcessing.h"
#include "acquisition/RecordTransfer.h"
#include "acquisition/ScopeLoopState.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "platform/MemoryTransport.h"

#include "common/RunTask.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

using namespace tavilon;
using tavilon::test::runTask;

namespace {

// The two channels are scaled differently, as on a real run: CH1 at gain
// row 2, DC with a 1:1 probe, half a percent of the plot per code step; CH2
// at gain row 5, AC, two percent per step.
ScaleInputs twoChannels(int recordLength, int validLength)
{
    ScaleInputs in;
    in.recordLength = recordLength;
    in.validRecordLength = validLength;
    // Gain index, coupling index and percent per code step, in that order; the channel array is
    // indexed from 1.
    in.channel[1] = {2, 0, 0.5};
    in.channel[2] = {5, 3, 2.0};
    return in;
}

// Zero levels that differ for every channel, gain row and column: a channel
// scaled with the other channel's entry, or with another row or column,
// lands elsewhere. The entries twoChannels() selects are kZero1 and kZero2.
CompensationTables distinctZeroLevels()
{
    CompensationTables comp;
    // The value is 100 + 40 for CH2 + 4 per row + the column. CH1's row 2, column 0 gives 108, and
    // CH2's row 5, column 3 gives 100 + 40 + 20 + 3 = 163.
    for (int c : {1, 2})
        for (int r = 0; r < CompensationTables::kRows; ++r)
            for (int col = 0; col < CompensationTables::kColumns; ++col)
                comp.zeroLevelADC(c, r, col) = 100 + 40 * (c - 1) + 4 * r + col;
    return comp;
}
constexpr double kZero1 = 108; // CH1, row 2, column 0
constexpr double kZero2 = 163; // CH2, row 5, column 3

// The raw code that twoChannels() scales to `percent` on channel ch.
double rawCode(int ch, double percent)
{
    // Inverts percent = 50 + (code - zero) * step. For 1 percent on CH1 this is 108 - 49 / 0.5 =
    // 10. Both steps are powers of two, so whole percentages come back exactly and EXPECT_EQ can
    // compare them.
    return ch == 1 ? kZero1 + (percent - 50) / 0.5 : kZero2 + (percent - 50) / 2.0;
}

TEST(ScaleRecord, PreTriggerRecordIsPlacedInTimeOrderAroundTheTrigger)
{
    RecordTable raw, scaled;
    // Each raw point is given its own number as its percentage, plus 1000 on CH2, so a scaled
    // value tells which raw point and channel it came from.
    for (int p = 1; p <= 820; ++p) {
        raw(p, 2) = rawCode(1, p);
        raw(p, 4) = rawCode(2, 1000 + p);
    }
    auto in = twoChannels(820, 810);
    in.preTrigger = true;
    in.triggerSource = 1;
    in.triggerIndex = triggerIndexFromWord(1000);
    in.postTriggerCount = 717;
    ASSERT_EQ(in.triggerIndex, 500);
    ASSERT_TRUE(ScaleRecord(raw, distinctZeroLevels(), in, scaled));
    // Pairs of scaled point and the raw point expected there. The raw point after the trigger
    // index, 501, lands at 820 - 717 = 103; raw 820 follows at 422, the order wraps to raw 1 at
    // 423, and the oldest point, raw 399, comes first. The pairs sit on both sides of each seam,
    // where an error of one would show.
    const std::pair<int, int> landing[] = {
        {103, 501}, {422, 820}, {423, 1}, {820, 398}, {1, 399}, {102, 500}};
    for (const auto& [point, rawPoint] : landing) {
        EXPECT_EQ(scaled(point, 2), rawPoint) << "point " << point;
        EXPECT_EQ(scaled(point, 4), 1000 + rawPoint) << "point " << point;
    }
}

TEST(ScaleRecord, AutoTriggerAndPlainModeUseLinearPlacementUpToTheValidLength)
{
    RecordTable raw, scaled;
    for (int p = 1; p <= 820; ++p) {
        raw(p, 2) = kZero1;
        raw(p, 4) = kZero2;
    }
    // Ten codes off the zero level at the last valid row: CH1 moves by 10 * 0.5 to 55, CH2 by -10
    // * 2 to 30.
    raw(810, 2) = kZero1 + 10;
    raw(810, 4) = kZero2 - 10;
    auto in = twoChannels(820, 810);
    in.preTrigger = true; // with Auto trigger: still linear
    ASSERT_TRUE(ScaleRecord(raw, distinctZeroLevels(), in, scaled));
    EXPECT_DOUBLE_EQ(scaled(1, 2), 50.0) << "each channel's zero level is the plot centre";
    EXPECT_DOUBLE_EQ(scaled(1, 4), 50.0) << "each channel's zero level is the plot centre";
    EXPECT_DOUBLE_EQ(scaled(810, 2), 55.0);
    EXPECT_DOUBLE_EQ(scaled(810, 4), 30.0);
    // The raw rows past 810 hold the zero level, so they would read 50 here if they were scaled.
    EXPECT_EQ(scaled(811, 2), DisplayRecord::kNoData) << "rows past the valid length are not written";
    EXPECT_EQ(scaled(811, 4), DisplayRecord::kNoData);
}

TEST(ScaleRecord, TriggerWordsRoundHalvesToEvenAndOutOfRangeRecordsAreRefused)
{
    // 5 / 2 = 2.5 goes down to 2 and 7 / 2 = 3.5 goes up to 4. Truncation would fail the second
    // check and rounding halves up the first.
    EXPECT_EQ(triggerIndexFromWord(5), 2);
    EXPECT_EQ(triggerIndexFromWord(7), 4);
    RecordTable raw, scaled;
    auto in = twoChannels(820, 810);
    in.preTrigger = true;
    in.triggerSource = 2;
    in.postTriggerCount = 717;
    // Halves to index 820, which is refused for a record of 820 points.
    in.triggerIndex = triggerIndexFromWord(2 * 820);
    EXPECT_FALSE(ScaleRecord(raw, distinctZeroLevels(), in, scaled));
    EXPECT_EQ(scaled(103, 2), DisplayRecord::kNoData) << "a refused record writes nothing";
}

TEST(ScaleRecord, GainOrCouplingIndicesOutsideTheTablesAreRefused)
{
    // No zero level exists for these: the record is refused like one whose
    // trigger cannot be placed, in both placements.
    struct Case {
        int channel, gainIndex, couplingIndex;
    };
    // Includes the values just outside each range as well as distant ones. In a table laid out row
    // by row, row 0, column 4 would coincide with row 1, column 0, so each index needs its own
    // bound.
    const Case cases[] = {{1, -1, 0}, {1, 7, 0}, {2, 0, -1}, {2, 0, 4}, {1, 100000, 3}, {2, 6, -100000}};
    for (bool channelTrigger : {false, true}) {
        for (const Case& c : cases) {
            RecordTable raw, scaled;
            auto in = twoChannels(820, 810);
            in.preTrigger = channelTrigger;
            in.triggerSource = channelTrigger ? 1 : 0;
            in.triggerIndex = 500;
            in.postTriggerCount = 717;
            in.channel[c.channel].gainIndex = c.gainIndex;
            in.channel[c.channel].couplingIndex = c.couplingIndex;
            EXPECT_FALSE(ScaleRecord(raw, distinctZeroLevels(), in, scaled))
                << "channel " << c.channel << " gain " << c.gainIndex << " coupling " << c.couplingIndex;
            EXPECT_EQ(scaled(103, 2), DisplayRecord::kNoData) << "a refused record writes nothing";
            // One bad channel refuses the whole record: the other channel's column must stay
            // unwritten too.
            EXPECT_EQ(scaled(1, 4), DisplayRecord::kNoData);
        }
    }
    // The table's last row and column are still in it.
    RecordTable raw, scaled;
    auto in = twoChannels(820, 810);
    in.channel[1] = {6, 3, 0.5};
    EXPECT_TRUE(ScaleRecord(raw, distinctZeroLevels(), in, scaled));
}

TEST(ScaleRecord, ExtremeTriggerIndexOrPostTriggerCountIsRefused)
{
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // Values near the limits of int, where a plain sum or difference such as 820 - kMin would
    // overflow, which is undefined for signed integers. The range check itself must therefore
    // avoid such arithmetic.
    const std::pair<int, int> cases[] = {{500, kMin}, {500, kMin + 1}, {kMax, 717}, {kMin, 717}, {500, kMax}};
    for (const auto& [triggerIndex, postTriggerCount] : cases) {
        RecordTable raw, scaled;
        auto in = twoChannels(820, 810);
        in.preTrigger = true;
        in.triggerSource = 2;
        in.triggerIndex = triggerIndex;
        in.postTriggerCount = postTriggerCount;
        EXPECT_FALSE(ScaleRecord(raw, distinctZeroLevels(), in, scaled))
            << "trigger index " << triggerIndex << " post-trigger count " << postTriggerCount;
        EXPECT_EQ(scaled(103, 2), DisplayRecord::kNoData);
    }
}

TEST(LeadingSkip, ShiftedRowsBeyondTheScaledRecordKeepTheClearedValue)
{
    // Firmware 1.07 at the fastest time base: CH1 skips 4 points, CH2 2.
    RecordTable scaled;
    for (int k = 1; k <= 810; ++k)
        scaled(k, 2) = scaled(k, 4) = k;
    // Row k takes row k + 4, so row 806 receives the last filled row, 810, and the rows after it
    // draw on rows that were never filled.
    applyLeadingSkip(scaled, 2, 4);
    applyLeadingSkip(scaled, 4, 2);
    EXPECT_EQ(scaled(1, 2), 5);
    EXPECT_EQ(scaled(806, 2), 810);
    for (int k = 807; k <= 810; ++k)
        EXPECT_EQ(scaled(k, 2), DisplayRecord::kNoData) << k;
    EXPECT_EQ(scaled(808, 4), 810);
    EXPECT_EQ(scaled(809, 4), DisplayRecord::kNoData);
}

TEST(Averaging, FirstTwoRecordsReplaceThenWeightsFollowTheCount)
{
    DisplayRecord display(DisplayRecord::kNoData); // as after a clear
    RecordTable scaled;
    // n is the count before the record: 0, 1, 2, 3 (and it then stays at the target).
    const double values[] = {10, 20, 50, 80};
    // Count 0 and count 1 both replace. Then (20 + 50) / 2 = 35, and (2 * 35 + 80) / 3 = 50. The
    // kNoData the display starts with must not leak into the first average.
    const double expected[] = {10, 20, 35, 50};
    for (int n = 0; n < 4; ++n) {
        for (int k = 1; k <= 810; ++k)
            scaled(k, 2) = scaled(k, 4) = values[n];
        averageInto(display, scaled, n, 810, false);
        EXPECT_DOUBLE_EQ(display(1, 2), expected[n]) << "record " << n + 1;
        EXPECT_DOUBLE_EQ(display(810, 4), expected[n]);
    }
    EXPECT_EQ(display(811, 2), DisplayRecord::kNoData);
}

TEST(Averaging, XYViewPutsChannelOneInColumnOneAndChannelTwoInColumnTwo)
{
    DisplayRecord display;
    RecordTable scaled;
    scaled(1, 2) = 30;
    scaled(1, 4) = 70;
    display(1, 4) = 12;
    // A count of 0 makes the values replace what was there, so only the choice of columns is
    // tested.
    averageInto(display, scaled, 0, 810, true);
    EXPECT_EQ(display(1, 1), 30);
    EXPECT_EQ(display(1, 2), 70);
    EXPECT_EQ(display(1, 4), 12) << "column 4 is left as it was";
}

TEST(ReadRecord, RequestsTheNextBlockBeforeDecodingAndFillsBothChannels)
{
    InstantClock clock;
    InstrumentLink link(clock);
    Instrument device(link);
    auto transport = std::make_unique<MemoryTransport>();
    // Taken before the transport moves into the link, which leaves the unique_ptr empty; the test
    // goes on using the port through this pointer.
    auto* port = transport.get();
    const int bl = 205;
    auto blockBytes = [bl](int b) {
        QByteArray block;
        for (int k = 1; k <= bl; ++k) {
            block.append(static_cast<char>(b));            // CH1: the block number
            block.append(static_cast<char>((k % 200) + 1)); // CH2: a ramp
        }
        return block;
    };
    // Commands 34..36 are acked and followed by their block.
    port->setResponder([&](const QByteArray& w) {
        const int code = static_cast<unsigned char>(w.at(0));
        // Codes 34, 35 and 36 yield blocks 2, 3 and 4, each behind a one-byte ack.
        return QByteArray(1, '\x01') + blockBytes(code - 32);
    });
    link.attach(std::move(transport));
    // The first block is queued without any command, so four blocks of 205 points need just three
    // requests.
    port->feedNow(blockBytes(1));

    RecordBuffers buffers;
    EXPECT_EQ(runTask(ReadRecord(device, bl, false, buffers)), LinkStatus::Ok);
    ASSERT_EQ(port->writes.size(), 3);
    // The second byte of each request, cd, is the block length 205 in hexadecimal.
    EXPECT_EQ(port->writes[0], QByteArray::fromHex("22cd"));
    EXPECT_EQ(port->writes[1], QByteArray::fromHex("23cd"));
    EXPECT_EQ(port->writes[2], QByteArray::fromHex("24cd"));
    EXPECT_EQ(buffers.RawRecord(1, 2), 1);
    // Point 206 is the first of block 2, so it shows that the blocks are joined without a gap;
    // point 820 is the last of block 4.
    EXPECT_EQ(buffers.RawRecord(206, 2), 2);
    EXPECT_EQ(buffers.RawRecord(820, 2), 4);
    EXPECT_EQ(buffers.RawRecord(820, 4), (205 % 200) + 1);
}

TEST(ReadRecord, AStopDuringTheTransferEndsItWithoutFurtherRequests)
{
    InstantClock clock;
    InstrumentLink link(clock);
    Instrument device(link);
    auto transport = std::make_unique<MemoryTransport>();
    auto* port = transport.get();
    link.attach(std::move(transport));
    // The scan counts as stopped from the outset, and no block is queued, so the reader has to
    // notice the stop rather than wait for data.
    link.setScanRunningSource([] { return false; });
    RecordBuffers buffers;
    EXPECT_EQ(runTask(ReadRecord(device, 220, false, buffers)), LinkStatus::Stopped);
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_EQ(buffers.RawRecord(1, 2), DisplayRecord::kNoData);
}

} // namespace

// The least time a record takes to sample: its points at the corrected
// interval, which a correction factor may shorten but never lengthen.
TEST(SamplingTime, IsThePointsAtTheIntervalNeverLongerThanNominal)
{
    using std::chrono::nanoseconds;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        bool spectrum;
        int recordLength;
        double interval; // the corrected one, nominal / factor
        double factor;
        double seconds;
    };
    // Nominal is 820 * 1e-5 s = 8.2 ms. With factor 0.5 the corrected interval doubles and would
    // give 16.4 ms, but the nominal time stays the upper limit. The absurd interval makes 8.2e11
    // s, more than 64-bit nanoseconds can hold, so the limit must apply before the conversion.
    const Case cases[] = {
        {"nominal", false, 820, 1e-5, 1.0, 8.2e-3},
        {"a faster clock shortens it", false, 820, 1e-5 / 1.01, 1.01, 8.2e-3 / 1.01},
        {"a slower clock does not lengthen it", false, 820, 1e-5 / 0.5, 0.5, 8.2e-3},
        {"a spectrum record has twice the points, an unusable factor is no correction", true, 820, 1e-5, kNaN,
         16.4e-3},
        {"no interval, no wait", false, 820, 0.0, 1.0, 0.0},
        {"an absurd interval waits an hour at most", false, 820, 1e9, 1.0, 3600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nanoseconds expected = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(c.seconds));
        // One nanosecond of tolerance, because duration_cast truncates and the products are
        // rounded floating-point values.
        EXPECT_NEAR(static_cast<double>(samplingTime(c.spectrum, c.recordLength, c.interval, c.factor).count()),
                    static_cast<double>(expected.count()), 1.0);
    }
}
