/*
 * Checks the lookup tables and conversions behind the front-end controls: label lists, offset
 * codes, holdoff times, timer settings, leading skips and the time base factor. The functions are
 * called directly, with no panel or instrument. The timer columns are checked against the sample
 * interval of their own row, so the columns of a row must be changed together. The delay and skip
 * constants live in a TimingState, which needs fillSkipTable before applyDelayConstants.
 */
#include "frontend/FrontEndTables.h"

#include "model/GlobalFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavilon;

TEST(GainLabels, ProbeSettingChangesOnlyTheTexts)
{
    // The argument is the probe factor. Each text checked here is ten times larger for 10, so 10
    // mV/div becomes 0.1 V/div and changes its unit as well.
    const QStringList one = gainLabels(1);
    const QStringList ten = gainLabels(10);
    ASSERT_EQ(one.size(), 7);
    ASSERT_EQ(ten.size(), 7);
    EXPECT_EQ(one.first(), "1 V/div");
    EXPECT_EQ(one.at(2), "0.2 V/div");
    EXPECT_EQ(one.last(), "10 mV/div");
    EXPECT_EQ(ten.first(), "10 V/div");
    EXPECT_EQ(ten.at(2), "2 V/div");
    EXPECT_EQ(ten.last(), "0.1 V/div");
}

TEST(OffsetDacCode, ScalesTheBarDistanceFromCentreRoundsHalfEvenAndLimits)
{
    CompensationTables comp;
    comp.offsetScale(1, 0, 0) = 0.1;
    comp.zeroOffsetDAC(1, 0, 0) = 1435;
    comp.offsetScale(2, 3, 1) = 0.25;
    comp.zeroOffsetDAC(2, 3, 1) = 2000;
    comp.offsetScale(1, 6, 0) = 1.0;
    comp.zeroOffsetDAC(1, 6, 0) = 0;

    struct Case {
        int channel, gain, probe, value;
        int code;
    };
    // The centre is 16000, half of the 32000 passed as the range. The last case comes to 16000 *
    // 1.0 and is limited to 4095 just as 5000 is.
    const Case cases[] = {
        {1, 0, 0, 20000, 1835},  // 4000 * 0.1 + 1435
        {1, 0, 0, 16000, 1435},  // centre: the zero code
        {2, 3, 1, 16002, 2000},  // 2000.5 goes to the even 2000
        {2, 3, 1, 16006, 2002},  // 2001.5 goes to the even 2002
        {2, 3, 1, 15998, 2000},  // 1999.5 goes to the even 2000
        {1, 6, 0, 15997, 0},     // -3 limited to 0
        {1, 6, 0, 21000, 4095},  // 5000 limited to 4095
        {1, 6, 0, 32000, 4095},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offsetDacCode(comp, c.channel, c.gain, c.probe, c.value, 32000), c.code)
            << "channel " << c.channel << " value " << c.value;
}

TEST(Holdoff, ATextOfTheListInMicroseconds)
{
    struct Case {
        const char* text;
        int us;
    };
    const Case cases[] = {{"", 0}, {"0 us", 0}, {"700 us", 700}, {"2 ms", 2000},
                          {"900 ms", 900000}, {"9 s", 9000000}};
    for (const Case& c : cases)
        EXPECT_EQ(holdoffMicroseconds(QString::fromLatin1(c.text)), c.us) << c.text;
}

TEST(TimeBaseLabels, ListChosenByModeUnitsFullRecordAndPreTrigger)
{
    // The arguments are scope mode, axis units, full record and pre-trigger mode. Full record
    // makes a division five times longer, so 0.1 ms/div at index 8 becomes 0.5 ms/div.
    const QStringList time = timeBaseLabels(true, 1, false, false);
    const QStringList full = timeBaseLabels(true, 1, true, false);
    const QStringList spectrum = timeBaseLabels(true, 2, true, false);
    const QStringList otherUnits = timeBaseLabels(true, 0, false, false);
    ASSERT_EQ(time.size(), 21);
    EXPECT_EQ(time.at(0), "0.2 us/div");
    EXPECT_EQ(time.at(8), "0.1 ms/div");
    EXPECT_EQ(time.at(20), "1 s/div");
    EXPECT_EQ(full.at(8), "0.5 ms/div");
    EXPECT_EQ(full.at(10), "2.5 ms/div");
    EXPECT_EQ(spectrum.at(11), "200 Hz/div") << "full record does not change spectrum labels";
    EXPECT_EQ(spectrum.at(0), "1 MHz/div");
    EXPECT_EQ(otherUnits, spectrum) << "any units other than 1 give frequency labels";

    for (int units : {1, 2}) {
        for (bool fullRecord : {false, true}) {
            const QStringList pre = timeBaseLabels(true, units, fullRecord, true);
            const QStringList plain = timeBaseLabels(true, units, fullRecord, false);
            ASSERT_EQ(pre.size(), 21);
            // The first six entries are replaced, not removed, so an index keeps its meaning when
            // pre-trigger mode is switched.
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(pre.at(i), "-----");
            EXPECT_EQ(pre.mid(6), plain.mid(6));
        }
    }

    const QStringList roll = timeBaseLabels(false, 2, true, true);
    ASSERT_EQ(roll.size(), 17) << "roll mode ignores units, full record and pre-trigger";
    EXPECT_EQ(roll.at(0), "10 ms/div");
    EXPECT_EQ(roll.at(6), "1 s/div");
    EXPECT_EQ(roll.at(11), "1 min/div");
    EXPECT_EQ(roll.at(16), "1 hr/div");
}

// The timer columns follow from the sample interval: 20 ns ticks divided by
// the prescaler (1, 8, 64, 256), rounded half to even; a typo in the table
// shows up here.
TEST(TimeBaseTables, TimerPeriodsMatchTheSampleIntervals)
{
    constexpr int kDivisor[] = {1, 8, 64, 256};
    for (int i = 0; i < 21; ++i) {
        const auto& row = kScopeTimeBases[i];
        // For row 8 this is 2000 Hz/div * 50 * 1e-5 s = 1.
        EXPECT_DOUBLE_EQ(row.FFTFreqPerDiv * 50 * row.SampleInterval, 1.0) << i;
        EXPECT_EQ(row.setsTimer, i >= 6) << i;
        // Rows 0 to 5 leave the timer alone. Row 6 holds 99 ticks outside the formula and is
        // checked on its own below.
        if (!row.setsTimer || i == 6)
            continue;
        const double ticks = row.SampleInterval * 50e6 / kDivisor[row.TimerPrescaler];
        EXPECT_EQ(row.TimerPeriod, roundHalfEvenToInt(ticks)) << i;
    }
    EXPECT_EQ(kScopeTimeBases[6].TimerPeriod, 99) << "row 6 uses 99 ticks";
    EXPECT_EQ(kScopeTimeBases[19].TimerPeriod, 39062);
    EXPECT_EQ(kScopeTimeBases[20].TimerPeriod, 19531);

    const int baseSamples[] = {1, 1, 1, 1, 1, 1, 2, 4, 10, 20, 40, 120, 240, 600, 1200, 2400, 7200};
    for (int i = 0; i < kRollTimeBaseCount; ++i) {
        const auto& row = kRollTimeBases[i];
        EXPECT_EQ(row.RollSamplesPerPoint, baseSamples[i]) << i;
        // The timer runs at the base interval, and several of its samples can make up one point.
        // Row 6 has 0.1 s and 2 samples, so the base is 0.05 s, and 0.05 * 50e6 / 64 = 39062.5
        // goes to the even 39062.
        const double base = row.SampleInterval / row.RollSamplesPerPoint;
        const double ticks = base * 50e6 / kDivisor[row.TimerPrescaler];
        EXPECT_EQ(row.TimerPeriod, roundHalfEvenToInt(ticks)) << i;
    }
    EXPECT_EQ(kRollTimeBases[3].TimerPeriod, 7812);
}

TEST(LeadingSkip, BaseSkipPlusSkipTableForBothFirmwareGenerations)
{
    struct Case {
        int firmware;
        int ch1[6];
        int ch2[6];
    };
    const Case cases[] = {
        {107, {4, 3, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2}},
        {106, {78, 26, 11, 5, 2, 2}, {75, 25, 10, 5, 2, 2}},
    };
    for (const Case& c : cases) {
        TimingState t;
        fillSkipTable(t, c.firmware);
        for (int index = 0; index <= 20; ++index) {
            applyDelayConstants(t, index, c.firmware);
            // Indexes from 5 up share the last column. One TimingState serves the whole loop, so a
            // skip added onto the previous one would fail here.
            const int k = std::min(index, 5);
            EXPECT_EQ(t.LeadingSkip[1], c.ch1[k]) << "fw " << c.firmware << " index " << index;
            EXPECT_EQ(t.LeadingSkip[2], c.ch2[k]) << "fw " << c.firmware << " index " << index;
        }
    }
    TimingState t;
    fillSkipTable(t, 107);
    applyDelayConstants(t, 1, 107);
    // With these values a delay of 60 splits into 60 / 25 = 2 and a remainder of 10, which times 2
    // gives a phase of 20.
    EXPECT_EQ(t.DelayDivisor, 25);
    EXPECT_EQ(t.DelayModulus, 25);
    EXPECT_EQ(t.DelayPhaseStep, 2);
}

TEST(TimebaseFactor, UnusableFactorsCountAsOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite factors become 1, so a caller can divide by the result.
    const double cases[][2] = {{1.001, 1.001}, {0.999, 0.999}, {0, 1}, {-2, 1}, {nan, 1}, {inf, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(usableTimebaseFactor(c[0]), c[1]) << c[0];
}
