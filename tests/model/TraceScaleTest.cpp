// A held trace drawn at another scale: the same volts at the new scale, a
// clipped point kept beyond the end it was clipped at, no data kept as none.
#include "model/DisplayRecord.h"
#include "model/TraceScale.h"

#include <gtest/gtest.h>

using namespace tavilon;

namespace {

// Taken at 1 V/div (0.2 V per percent), 0 V at the middle; the converter
// ended at -5 % and 105 %.
const TraceScale kTaken{0.2, 50, -5, 105};

struct LevelCase {
    const char* what;
    double level;
    TraceScale shown;
    double expected;
};

} // namespace

TEST(TraceScale, AHeldLevelIsDrawnWithItsOwnVoltsAtTheShownScale)
{
    constexpr double noData = DisplayRecord::kNoData;
    // 0.2 V/div (0.04 V per percent), 0 V 10 % below the middle.
    const TraceScale fine{0.04, 60, -5, 105};
    // 5 V/div (1 V per percent) with a 1:10 probe, 0 V at the middle.
    const TraceScale coarse{1.0, 50, -5, 105};
    const LevelCase cases[] = {
        {"+1 V at 0.2 V/div, zero at 40 %", 55, fine, 40 + 1 / 0.04},
        {"-0.5 V at 0.2 V/div", 47.5, fine, 40 - 0.5 / 0.04},
        {"+1 V at 5 V/div", 55, coarse, 51},
        {"the same scale draws the level as it is", 55, kTaken, 55},
        {"clipped at the top, zoomed out: stays at the top end", 105, coarse, 105},
        {"clipped at the bottom, zoomed out: stays at the bottom end", -5, coarse, -5},
        {"clipped at the top, zoomed in: further off the plot", 105, fine, 40 + 11 / 0.04},
        {"below the top end, zoomed out: follows its volts", 104, coarse, 60.8},
        {"no data stays no data", noData, fine, noData},
        {"a scale the panel does not have draws the level as it is", 55, TraceScale{}, 55},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(shownLevel(c.level, kTaken, c.shown, noData), c.expected, 1e-9);
    }
    // A trace that was never given a scale is drawn as it is.
    EXPECT_EQ(shownLevel(55, TraceScale{}, fine, noData), 55);
}

TEST(TraceScale, ALevelAveragedFromClippedPointsCountsAsClipped)
{
    // Averaging equal values may leave a rounding of the last digit.
    double sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += 0.1 * 105;
    EXPECT_TRUE(kTaken.clippedHigh(sum));
    EXPECT_TRUE(kTaken.clippedLow(-5 + 1e-12));
    EXPECT_FALSE(kTaken.clippedHigh(104.9));
    EXPECT_FALSE(kTaken.clippedLow(-4.9));
}
