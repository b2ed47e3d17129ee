// The math trace: the four operations against volts worked out by hand, with
// channels of different gains, probes and zero levels; points without data;
// the scale chosen from the channels and its label.
#include "model/GlobalFunctions.h"
#include "model/MathTrace.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavilon;

namespace {

// CH1 at 1 V/div with a 1:1 probe (0.2 V per percent), its zero 10 % above
// the middle (gndPos 40 from the top: 0 V at 60 % from the bottom); CH2 at
// 0.5 V/div with a 1:10 probe (5 V/div: 1 V per percent), zero at the
// middle. A CH1/CH2 mix-up changes every number below.
const std::array<MathChannelScale, 2> kChannels{{{0.2, 40.0}, {1.0, 50.0}}};

struct OpCase {
    MathOp op;
    double expectedVolts; // at CH1 = 70 % (+2 V) and CH2 = 47 % (-3 V)
};

} // namespace

TEST(MathTrace, EachOperationIsComputedInVoltsFromBothChannels)
{
    // The channel scales as the panel makes them.
    ASSERT_DOUBLE_EQ(VoltsPerUnit(0, 1), 0.2);
    ASSERT_DOUBLE_EQ(VoltsPerUnit(1, 10), 1.0);
    const OpCase cases[] = {
        {MathOp::Sum, 2.0 + -3.0},
        {MathOp::Ch1MinusCh2, 2.0 - -3.0},
        {MathOp::Ch2MinusCh1, -3.0 - 2.0},
        {MathOp::Product, 2.0 * -3.0},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(mathOpName(c.op).toStdString());
        DisplayRecord d;
        d(1, DisplayRecord::kCh1X) = 0;
        d(1, DisplayRecord::kCh1Y) = 70; // (70 - 60) x 0.2 = +2 V
        d(1, DisplayRecord::kCh2Y) = 47; // (47 - 50) x 1.0 = -3 V
        // The math scale: 2 units a division (0.4 a percent), zero at 25 %
        // from the top (75 % from the bottom).
        MathScale scale;
        scale.op = c.op;
        scale.perDiv = 2;
        scale.gndPos = 25;
        computeMathTrace(d, 1, scale, kChannels);
        const double volts = (d(1, DisplayRecord::kMathY) - 75.0) * 0.4;
        EXPECT_NEAR(volts, c.expectedVolts, 1e-12);
        EXPECT_EQ(d(1, DisplayRecord::kMathX), d(1, DisplayRecord::kCh1X));
    }
}

TEST(MathTrace, APointWhereEitherChannelHasNoDataHasNone)
{
    DisplayRecord d;
    d(1, DisplayRecord::kCh1Y) = DisplayRecord::kNoData;
    d(1, DisplayRecord::kCh2Y) = 50;
    d(2, DisplayRecord::kCh1Y) = 50;
    d(2, DisplayRecord::kCh2Y) = DisplayRecord::kNoData;
    d(3, DisplayRecord::kCh1Y) = 60; // 0 V on CH1
    d(3, DisplayRecord::kCh2Y) = 50; // 0 V on CH2
    // Rows past those computed hold no math either, whatever was there.
    d(4, DisplayRecord::kMathY) = 33;
    for (int op = 0; op < kMathOpCount; ++op) {
        SCOPED_TRACE(op);
        MathScale scale;
        scale.op = static_cast<MathOp>(op);
        computeMathTrace(d, 3, scale, kChannels);
        EXPECT_EQ(d(1, DisplayRecord::kMathY), DisplayRecord::kNoData);
        EXPECT_EQ(d(2, DisplayRecord::kMathY), DisplayRecord::kNoData);
        EXPECT_DOUBLE_EQ(d(3, DisplayRecord::kMathY), 50.0); // 0 at the zero line
        EXPECT_EQ(d(4, DisplayRecord::kMathY), DisplayRecord::kNoData);
    }
    clearMathTrace(d);
    EXPECT_EQ(d(3, DisplayRecord::kMathY), DisplayRecord::kNoData);
}

TEST(MathTrace, TheScaleComesFromTheChannelsAndItsLabelSaysSo)
{
    struct Case {
        MathOp op;
        double ch1PerDiv, ch2PerDiv;
        int factorIndex;
        const char* label;
    };
    const Case cases[] = {
        {MathOp::Sum, 1, 2, kMathScaleDefault, "Math: 2 V/div"},         // the larger
        {MathOp::Ch1MinusCh2, 5, 0.5, kMathScaleDefault, "Math: 5 V/div"},
        {MathOp::Ch2MinusCh1, 0.01, 0.02, 0, "Math: 0.002 V/div"},       // x0.1
        {MathOp::Product, 1, 0.5, kMathScaleDefault, "Math: 0.5 V\u00b2/div"},
        {MathOp::Product, 0.1, 0.2, kMathScaleDefault, "Math: 0.02 V\u00b2/div"},
        {MathOp::Product, 10, 10, 6, "Math: 1000 V\u00b2/div"},           // x10 of 100: no exponent
        {MathOp::Product, 0.01, 0.01, 0, "Math: 0.00001 V\u00b2/div"},    // x0.1 of 0.0001
        {MathOp::Product, 5, 10, 5, "Math: 250 V\u00b2/div"},
        {MathOp::Product, 0.2, 0.01, 1, "Math: 0.0004 V\u00b2/div"},
        {MathOp::Sum, 1, 1, 4, "Math: 2 V/div"},                        // x2
    };
    for (const Case& c : cases) {
        const double perDiv = mathAutoPerDiv(c.op, c.ch1PerDiv, c.ch2PerDiv) * mathScaleFactor(c.factorIndex);
        EXPECT_EQ(mathScaleLabel(c.op, perDiv), QString::fromUtf8(c.label));
    }
    EXPECT_EQ(mathScaleTexts().at(kMathScaleDefault), QString::fromUtf8("\u00d71"));
    EXPECT_EQ(mathOpTexts().at(1), QString::fromUtf8("CH1 \u2212 CH2"));
    EXPECT_EQ(mathOpTexts().size(), kMathOpCount);
    // The list's ends: an index outside it gives the plain scale.
    EXPECT_EQ(mathScaleFactor(-1), 1);
    EXPECT_EQ(mathScaleFactor(7), 1);
    EXPECT_EQ(mathScaleFactor(6), 10);
}
