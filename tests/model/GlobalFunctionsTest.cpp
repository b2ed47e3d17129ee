/*
 * Checks number formatting, the panel's scale lookups, rounding to int and the starting contents
 * of a display record. The tests share no state and can run in any order. Formatting and rounding
 * run through tables of inputs and expected results, and a failure prints the input so that the
 * row can be found.
 */
#include "model/DisplayRecord.h"
#include "model/GlobalFunctions.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

using namespace tavilon;

namespace {

TEST(FormatEng, PicksPrefixAndDecimalsByMagnitude)
{
    struct Case {
        double value;
        const char* unit;
        const char* expected;
    };
    // The prefix doesn't change exactly at 1: 1.05 V is still written as 1050.0 mV, and 1.06 V is
    // the first here in volts. The decimals step down in the same way, from 105.00 to 105.5. Below
    // a nanosecond there is no smaller prefix, so 1e-12 s becomes 0.001 ns.
    const std::vector<Case> cases{
        {0, "V", "0 V"},
        {0.0005, "s", "500.0 us"},
        {-0.25, "V", "-250.0 mV"},
        {1500, "Hz", "1.500 kHz"},
        {2000000, "Hz", "2.000 MHz"},
        {105, "V", "105.00 V"},
        {105.5, "V", "105.5 V"},
        {5e-9, "s", "5.000 ns"},
        {2.5e-8, "s", "25.00 ns"},
        {1.05, "V", "1050.0 mV"},
        {1.06, "V", "1.060 V"},
        {2e8, "Hz", "200.0 MHz"},
        {20000, "Hz", "20.00 kHz"},
        {0.0018, "s", "1.800 ms"},
        {1e-12, "s", "0.001 ns"},
        {-1500000, "Hz", "-1.500 MHz"},
    };
    // A fixed locale keeps the expected decimal points independent of the machine's settings.
    const QLocale c = QLocale::c();
    for (const auto& tc : cases)
        EXPECT_EQ(FormatEng(tc.value, tc.unit, c).toStdString(), tc.expected) << tc.value;
}

TEST(FormatEng, UsesTheLocaleDecimalSeparatorWithoutGrouping)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatEng(0.0005, "s", german).toStdString(), "500,0 us");
    // The comma is the decimal separator: 1500 Hz is one and a half kilohertz.
    EXPECT_EQ(FormatEng(1500, "Hz", german).toStdString(), "1,500 kHz");
}

TEST(PanelScales, VoltsSecondsHertzAndDecibels)
{
    // The probe factor multiplies the scale: index 0 gives 0.2 at 1:1 and so 2.0 at 1:10. Indices
    // run from 0 to 6, and those just outside give 0.
    EXPECT_DOUBLE_EQ(VoltsPerUnit(0, 10), 2.0);
    EXPECT_DOUBLE_EQ(VoltsPerUnit(6, 1), 0.002);
    EXPECT_DOUBLE_EQ(VoltsPerUnit(-1, 1), 0);
    EXPECT_DOUBLE_EQ(VoltsPerUnit(7, 1), 0);
    // The flag selects between two ranges of different length: the last index is 20 with true and
    // 16 with false. One past either end gives 0.
    EXPECT_DOUBLE_EQ(SecondsPerDiv(8, true), 1e-4);
    EXPECT_DOUBLE_EQ(SecondsPerDiv(20, true), 1);
    EXPECT_DOUBLE_EQ(SecondsPerDiv(16, false), 3600);
    EXPECT_DOUBLE_EQ(SecondsPerDiv(17, false), 0);
    EXPECT_DOUBLE_EQ(SecondsPerDiv(21, true), 0);
    EXPECT_DOUBLE_EQ(HertzPerDiv(8), 2000);
    EXPECT_DOUBLE_EQ(HertzPerDiv(21), 0);
    EXPECT_NEAR(AmplitudeToDb(0.1), -20, 1e-12);
    // Zero has no logarithm, so a fixed -1 is returned in place of minus infinity.
    EXPECT_DOUBLE_EQ(AmplitudeToDb(0), -1);
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour)
{
    // Only exact halves go to the even side, so 2.5 gives 2 while 2.5001 gives 3. Rounding halves
    // away from zero would fail at 0.5, 2.5, 236.5 and -2.5.
    const std::vector<std::pair<double, int>> cases{
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {236.5, 236}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(roundHalfEvenToInt(in), out) << in;
}

TEST(RoundHalfEven, ValuesBeyondTheIntRangeGiveTheNearestLimit)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Converting a double outside the int range is undefined in C++, so the limits must be applied
    // before the cast. 2147483646.5 is still a tie inside the range and goes to the even kMax - 1.
    // NaN gives 0.
    const std::vector<std::pair<double, int>> cases{
        {1.4e12, kMax},          {-1.4e12, kMin},         {kInf, kMax},          {-kInf, kMin},
        {2147483646.5, kMax - 1}, {2147483647.4, kMax},   {2147483648.0, kMax},  {-2147483648.4, kMin},
        {-2147483649.0, kMin},   {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(roundHalfEvenToInt(in), out) << in;
}

} // namespace

TEST(DisplayRecordStart, ANewRecordHoldsZeroEverywhere)
{
    // Before the first acquisition every trace sits in the bottom-left
    // corner; the math trace, computed from the channels only when it is
    // drawn, holds no data until then.
    const tavilon::DisplayRecord d;
    // Samples the first row, one inside and the last. The columns stop at kRef2Y because the math
    // level starts as kNoData and is checked separately.
    for (int c = 1; c <= tavilon::DisplayRecord::kRef2Y; ++c)
        for (int r : {1, 1000, tavilon::DisplayRecord::kRows})
            EXPECT_EQ(d(r, c), 0.0) << r << ", " << c;
    for (int r : {1, 1000, tavilon::DisplayRecord::kRows})
        EXPECT_EQ(d(r, tavilon::DisplayRecord::kMathY), tavilon::DisplayRecord::kNoData) << r;
    // Checked while compiling: a reordering of the columns that breaks the channel or reference
    // lookup stops the build.
    static_assert(tavilon::DisplayRecord::channelY(2) == tavilon::DisplayRecord::kCh2Y);
    static_assert(tavilon::DisplayRecord::refY(2) == tavilon::DisplayRecord::kRef2Y);
    static_assert(tavilon::DisplayRecord::refX(1) == tavilon::DisplayRecord::kRef1X);
}
