#include "measure/SpectrumMeasurements.h"
#include "measure/WaveformMeasurements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace tavilon;

namespace {

// ---------------------------------------------------------------------------
// Waveform measurements

using Knots = std::vector<std::pair<int, double>>;

// Draws points 1..2000 of a column through knots (point, level): straight
// between knots, the first level before the first knot and the last level
// after the last. Two knots on neighbouring points make a one-point step.
void drawTrace(DisplayRecord& d, int column, const Knots& knots)
{
    for (int i = 1; i <= DisplayRecord::kRows; ++i) {
        double v = knots.front().second;
        for (std::size_t k = 0; k < knots.size(); ++k) {
            const auto [p, level] = knots[k];
            if (i >= p) {
                v = level;
                if (k + 1 < knots.size() && i < knots[k + 1].first) {
                    const auto [q, next] = knots[k + 1];
                    v = level + (next - level) * (i - p) / (q - p);
                }
            }
        }
        d(i, column) = v;
    }
}

// A square wave between `low` and `high`, high where (i + offset) / half is odd.
void drawSquare(DisplayRecord& d, int column, int half, int offset, double low, double high)
{
    for (int i = 1; i <= DisplayRecord::kRows; ++i)
        d(i, column) = ((i + offset) / half) % 2 == 0 ? low : high;
}

// CH1 measured with an identity conversion (1 V per unit, 0 V at the bottom,
// one second per point), so values read directly in display units; CH2 off.
WaveformInputs displayUnits(const DisplayRecord& d)
{
    WaveformInputs in;
    in.data = &d;
    in.sampleInterval = 1;
    in.channel[0] = {true, 1.0, 100.0};
    in.channel[1] = {false, 1.0, 100.0};
    return in;
}

constexpr WaveMeasure kTimes[] = {WaveMeasure::RiseTime, WaveMeasure::FallTime,  WaveMeasure::Period,
                                  WaveMeasure::Frequency, WaveMeasure::DutyCycle, WaveMeasure::PosWidth,
                                  WaveMeasure::NegWidth};

TEST(FindCrossing, InterpolatesFromTheStartPointUpToTheLastPair)
{
    DisplayRecord d;
    const int col = DisplayRecord::kCh1Y;
    const double points[] = {0, 40, 50, 60, 50, 40};
    for (int i = 1; i <= 6; ++i)
        d(i, col) = points[i - 1];

    struct Case {
        const char* name;
        Crossing direction;
        double level;
        int start;
        int N;
        double expected;
    };
    const std::vector<Case> cases{
        {"between two points", Crossing::Rising, 20, 1, 6, 1.5},
        {"a start below 1 starts at 1", Crossing::Rising, 20, -1, 6, 1.5},
        {"reaching the level rising counts", Crossing::Rising, 50, 1, 6, 3},
        {"reaching the level falling counts", Crossing::Falling, 50, 1, 6, 5},
        {"leaving the level does not count", Crossing::Falling, 50, 5, 6, -1},
        {"search starts at start", Crossing::Rising, 20, 2, 6, -1},
        {"the pair (N-1, N) is examined", Crossing::Rising, 55, 1, 4, 3.5},
        {"nothing past N", Crossing::Rising, 55, 1, 3, -1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FindCrossing(c.direction, c.level, d, col, c.start, c.N), c.expected) << c.name;
}

TEST(WaveformMeasurements, FlatTraceHasLevelsButNoTimes)
{
    DisplayRecord d;
    d.fillColumn(DisplayRecord::kCh1Y, 40);
    const WaveChannelResult r = computeWaveformMeasurements(displayUnits(d), QLocale::c())[0];

    ASSERT_TRUE(r.measured);
    for (WaveMeasure m : {WaveMeasure::Low, WaveMeasure::Mid, WaveMeasure::High, WaveMeasure::DCMean})
        EXPECT_DOUBLE_EQ(r[m], 40);
    EXPECT_EQ(r[WaveMeasure::Amplitude], 0);
    EXPECT_EQ(r.textOf(WaveMeasure::Amplitude).toStdString(), "0 V");
    EXPECT_EQ(r.textOf(WaveMeasure::Low).toStdString(), "40.00 V");
    for (WaveMeasure m : kTimes) {
        EXPECT_LT(r[m], 0) << static_cast<int>(m);
        EXPECT_EQ(r.textOf(m).toStdString(), "???") << static_cast<int>(m);
    }
    EXPECT_EQ(r.edges, (std::array<double, 3>{-1, -1, -1}));
}

TEST(WaveformMeasurements, CycleTimingFollowsTheEdgesFound)
{
    // Steps between 20 and 80: each crosses the middle level 50 half way.
    struct Case {
        const char* name;
        Knots knots;
        std::array<double, 3> edges;
        double period, posWidth, negWidth; // -1: none
    };
    const std::vector<Case> cases{
        {"rising edge to rising edge",
         {{100, 20}, {101, 80}, {160, 80}, {161, 20}, {300, 20}, {301, 80}},
         {100.5, 160.5, 300.5}, 200, 60, 140},
        {"first edge falling but two rising edges: the cycle runs between the rising ones",
         {{50, 80}, {51, 20}, {150, 20}, {151, 80}, {200, 80}, {201, 20}, {350, 20}, {351, 80}},
         {150.5, 200.5, 350.5}, 200, 50, 150},
        {"one rising edge between two falling ones",
         {{100, 80}, {101, 20}, {200, 20}, {201, 80}, {260, 80}, {261, 20}},
         {100.5, 200.5, 260.5}, 160, 60, 100},
        {"one rising and one falling edge: no cycle",
         {{100, 20}, {101, 80}, {300, 80}, {301, 20}},
         {100.5, 300.5, -1}, -1, -1, -1},
        {"a falling edge alone", {{100, 80}, {101, 20}}, {100.5, -1, -1}, -1, -1, -1},
        {"a second rising crossing two points on counts as the same edge",
         {{99, 20}, {100, 80}, {101, 20}, {102, 80}, {300, 80}, {301, 20}, {500, 20}, {501, 80}},
         {99.5, 100.5, 500.5}, 401, 1, 400},
        {"three points on (99.5 + 3 rounds to 102, halves to even) it is a new edge",
         {{99, 20}, {100, 80}, {101, 80}, {102, 20}, {103, 80}, {300, 80}, {301, 20}},
         {99.5, 101.5, 102.5}, 3, 2, 1},
        {"three points on (100.5 + 3 rounds to 104, halves to even) it is the same edge",
         {{100, 20}, {101, 80}, {102, 80}, {103, 20}, {104, 80}, {300, 80}, {301, 20}, {500, 20}, {501, 80}},
         {100.5, 102.5, 500.5}, 400, 2, 398},
        {"a trace that touches the middle level and turns back crosses it rising twice without "
         "falling: the falling edge lies past the cycle, so there are no widths",
         {{99, 20}, {100, 50}, {101, 20}, {150, 20}, {151, 80}, {200, 80}, {201, 20}},
         {100, 200.5, 150.5}, 50.5, -1, -1},
    };
    for (const auto& c : cases) {
        DisplayRecord d;
        drawTrace(d, DisplayRecord::kCh1Y, c.knots);
        const WaveChannelResult r = computeWaveformMeasurements(displayUnits(d), QLocale::c())[0];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.edges, c.edges);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::Period], c.period);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::PosWidth], c.posWidth);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::NegWidth], c.negWidth);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::Frequency], c.period > 0 ? 1 / c.period : -1);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::DutyCycle], c.posWidth >= 0 ? 100 * c.posWidth / c.period : -1);
    }
}

TEST(WaveformMeasurements, SingleEdgesShowRiseAndFallButNoCycle)
{
    DisplayRecord d;
    // 20 -> 80 over ten points and back over six: 10 % / 90 % are 26 and 74.
    drawTrace(d, DisplayRecord::kCh1Y, {{100, 20}, {110, 80}, {300, 80}, {306, 20}});
    WaveformInputs in = displayUnits(d);
    in.sampleInterval = 1e-6;
    const WaveChannelResult r = computeWaveformMeasurements(in, QLocale::c())[0];

    EXPECT_EQ(r.textOf(WaveMeasure::RiseTime).toStdString(), "8.000 us");
    EXPECT_EQ(r.textOf(WaveMeasure::FallTime).toStdString(), "4.800 us");
    for (WaveMeasure m : {WaveMeasure::Period, WaveMeasure::Frequency, WaveMeasure::DutyCycle,
                          WaveMeasure::PosWidth, WaveMeasure::NegWidth})
        EXPECT_EQ(r.textOf(m).toStdString(), "???") << static_cast<int>(m);
}

TEST(WaveformMeasurements, RiseAndFallBetweenInterpolatedThresholdCrossings)
{
    // Ramps 0 -> 100 over seven points (crossings off the point grid) and
    // 100 -> 0 over five.
    const Knots fromBottom{{100, 0}, {107, 100}, {300, 100}, {305, 0}};
    // Starting between the thresholds: the upper one is crossed rising (or
    // the lower one falling) before the first full edge, and must not count.
    const Knots goesHighFirst{{10, 50}, {15, 100}, {100, 100}, {105, 0}, {200, 0}, {207, 100}};
    const Knots goesLowFirst{{10, 50}, {15, 0}, {100, 0}, {107, 100}, {300, 100}, {305, 0}};
    struct Case {
        const char* name;
        const Knots* trace;
        int thresholdIndex;
        double rise, fall;
    };
    const std::vector<Case> cases{
        // 10 % at 100.7, 90 % at 106.3; falling 90 % at 300.5, 10 % at 304.5
        {"10 %/90 %", &fromBottom, 0, 5.6, 4.0},
        // 20 % at 101.4, 80 % at 105.6; falling 80 % at 301, 20 % at 304
        {"20 %/80 %", &fromBottom, 1, 4.2, 3.0},
        {"high first", &goesHighFirst, 0, 5.6, 4.0},
        {"low first", &goesLowFirst, 0, 5.6, 4.0},
    };
    for (const auto& c : cases) {
        DisplayRecord d;
        drawTrace(d, DisplayRecord::kCh1Y, *c.trace);
        WaveformInputs in = displayUnits(d);
        in.thresholdIndex = c.thresholdIndex;
        const WaveChannelResult r = computeWaveformMeasurements(in, QLocale::c())[0];
        EXPECT_NEAR(r[WaveMeasure::RiseTime], c.rise, 1e-9) << c.name;
        EXPECT_NEAR(r[WaveMeasure::FallTime], c.fall, 1e-9) << c.name;
    }
}

TEST(WaveformMeasurements, SymmetricSquareWaveTexts)
{
    DisplayRecord d;
    drawSquare(d, DisplayRecord::kCh1Y, 100, 50, 20, 80); // period 200 points
    WaveformInputs in = displayUnits(d);
    in.sampleInterval = 2e-5;
    const WaveChannelResult r = computeWaveformMeasurements(in, QLocale::c())[0];

    EXPECT_EQ(r.textOf(WaveMeasure::DutyCycle).toStdString(), "50.0%");
    EXPECT_EQ(r.textOf(WaveMeasure::Period).toStdString(), "4.000 ms");
    EXPECT_EQ(r.textOf(WaveMeasure::Frequency).toStdString(), "250.0 Hz");
    EXPECT_EQ(r.textOf(WaveMeasure::PosWidth).toStdString(), "2.000 ms");
    EXPECT_EQ(r.textOf(WaveMeasure::NegWidth).toStdString(), "2.000 ms");
    EXPECT_EQ(r.edges, (std::array<double, 3>{49.5, 149.5, 249.5}));
    EXPECT_DOUBLE_EQ(r.annotLow, 20);
    EXPECT_DOUBLE_EQ(r.annotMid, 50);
    EXPECT_DOUBLE_EQ(r.annotHigh, 80);
}

TEST(WaveformMeasurements, OnlyPointsUpToNAreExamined)
{
    DisplayRecord d;
    // A step completed at point 200 and a spike at point 500.
    drawTrace(d, DisplayRecord::kCh1Y, {{199, 20}, {200, 80}, {499, 80}, {500, 95}, {501, 80}});
    struct Case {
        int N;
        double high;
        double firstEdge;
    };
    const std::vector<Case> cases{
        {199, 20, -1},      // the step lies past N
        {200, 80, 199.5},   // its pair (199, 200) is the last one examined
        {800, 95, 199.625}, // the spike raises the middle level to 57.5
    };
    for (const auto& c : cases) {
        WaveformInputs in = displayUnits(d);
        in.N = c.N;
        const WaveChannelResult r = computeWaveformMeasurements(in, QLocale::c())[0];
        EXPECT_DOUBLE_EQ(r[WaveMeasure::High], c.high) << c.N;
        EXPECT_DOUBLE_EQ(r.edges[0], c.firstEdge) << c.N;
    }
}

TEST(WaveformMeasurements, EachChannelConvertsWithItsOwnScaleAndGround)
{
    DisplayRecord d;
    drawSquare(d, DisplayRecord::kCh1Y, 100, 50, 20, 80); // mean 50, AC RMS 30, period 200
    drawSquare(d, DisplayRecord::kCh2Y, 50, 25, 10, 40);  // mean 25, AC RMS 15, period 100
    WaveformInputs in;
    in.data = &d;
    in.sampleInterval = 2e-5;
    in.channel[0] = {true, 0.02, 50}; // 0 V at 50 % of the height
    in.channel[1] = {true, 0.1, 30};  // 0 V at 70 % of the height from the bottom
    const WaveformResult r = computeWaveformMeasurements(in, QLocale::c());

    struct Expect {
        WaveMeasure m;
        double ch1, ch2;
    };
    const std::vector<Expect> expected{
        {WaveMeasure::Low, -0.6, -6.0},      {WaveMeasure::High, 0.6, -3.0},
        {WaveMeasure::Mid, 0.0, -4.5},       {WaveMeasure::DCMean, 0.0, -4.5},
        {WaveMeasure::Amplitude, 1.2, 3.0},  {WaveMeasure::ACRMS, 0.6, 1.5},
        {WaveMeasure::Period, 4e-3, 2e-3},   {WaveMeasure::Frequency, 250, 500},
        {WaveMeasure::PosWidth, 2e-3, 1e-3}, {WaveMeasure::DutyCycle, 50, 50},
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(r[0][e.m], e.ch1, 1e-9 * std::max(1.0, std::fabs(e.ch1))) << static_cast<int>(e.m);
        EXPECT_NEAR(r[1][e.m], e.ch2, 1e-9 * std::max(1.0, std::fabs(e.ch2))) << static_cast<int>(e.m);
    }
    EXPECT_EQ(r[0].textOf(WaveMeasure::Low).toStdString(), "-600.0 mV");
    EXPECT_EQ(r[1].textOf(WaveMeasure::Low).toStdString(), "-6.000 V");
    EXPECT_EQ(r[0].textOf(WaveMeasure::Frequency).toStdString(), "250.0 Hz");
    EXPECT_EQ(r[1].textOf(WaveMeasure::Frequency).toStdString(), "500.0 Hz");
    // Annotations stay in display units.
    EXPECT_DOUBLE_EQ(r[1].annotHigh, 40);
}

TEST(WaveformMeasurements, InactiveChannelIsMeasuredOnlyForTheMultimeter)
{
    DisplayRecord d;
    drawSquare(d, DisplayRecord::kCh1Y, 100, 50, 20, 80);
    drawSquare(d, DisplayRecord::kCh2Y, 100, 50, 30, 70);
    WaveformInputs in = displayUnits(d);
    in.channel[1].active = false;

    const WaveChannelResult hidden = computeWaveformMeasurements(in, QLocale::c())[1];
    EXPECT_FALSE(hidden.measured);
    for (double v : hidden.value)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(hidden.edges, (std::array<double, 3>{-1, -1, -1}));
    EXPECT_EQ(hidden.annotHigh, 0);
    EXPECT_EQ(hidden.textOf(WaveMeasure::High).toStdString(), "0 V");
    EXPECT_EQ(hidden.textOf(WaveMeasure::Period).toStdString(), "0 s");
    EXPECT_EQ(hidden.textOf(WaveMeasure::DutyCycle).toStdString(), "0.0%");

    in.dmmVisible = true;
    const WaveChannelResult forMeter = computeWaveformMeasurements(in, QLocale::c())[1];
    EXPECT_TRUE(forMeter.measured);
    EXPECT_DOUBLE_EQ(forMeter[WaveMeasure::High], 70);
    EXPECT_DOUBLE_EQ(forMeter[WaveMeasure::Period], 200);
    EXPECT_DOUBLE_EQ(forMeter.annotLow, 30);
}

TEST(WaveformMeasurements, NoDataPointsAreNotSignal)
{
    // CH1 holds no data before point 151 (a roll run's first points) and
    // between 401 and 420, then a square wave between 20 and 80; CH2 is a
    // cleared trace. The no-data value itself would read as a Low of
    // -1000 % of the height.
    DisplayRecord d(DisplayRecord::kNoData);
    const int c1 = DisplayRecord::kCh1Y;
    for (int i = 151; i <= 800; ++i)
        d(i, c1) = ((i - 151) / 50) % 2 == 0 ? 20 : 80; // high from 201 to 250, 301 to 350, ...
    for (int i = 401; i <= 420; ++i)
        d(i, c1) = DisplayRecord::kNoData;
    WaveformInputs in = displayUnits(d);
    in.channel[1] = {true, 0.1, 30};
    const WaveformResult r = computeWaveformMeasurements(in, QLocale::c());

    // CH1: levels over its 630 points only (280 of them high), the cycle
    // from its first rising edge.
    EXPECT_DOUBLE_EQ(r[0][WaveMeasure::Low], 20);
    EXPECT_DOUBLE_EQ(r[0][WaveMeasure::High], 80);
    EXPECT_DOUBLE_EQ(r[0][WaveMeasure::Amplitude], 60);
    EXPECT_NEAR(r[0][WaveMeasure::DCMean], (350 * 20 + 280 * 80) / 630.0, 1e-9);
    EXPECT_EQ(r[0].edges, (std::array<double, 3>{200.5, 250.5, 300.5}));
    EXPECT_DOUBLE_EQ(r[0][WaveMeasure::DutyCycle], 50);
    EXPECT_DOUBLE_EQ(r[0].annotLow, 20);

    // CH2: nothing to measure; every read-out says so, and the level
    // annotations lie off the plot.
    ASSERT_TRUE(r[1].measured);
    for (int k = 0; k < kWaveMeasureCount; ++k)
        EXPECT_EQ(r[1].text[static_cast<std::size_t>(k)].toStdString(), "???") << k;
    for (double level : {r[1].annotLow, r[1].annotMid, r[1].annotHigh})
        EXPECT_EQ(level, DisplayRecord::kNoData);
    EXPECT_EQ(r[1].edges, (std::array<double, 3>{-1, -1, -1}));
}

TEST(WaveformMeasurements, NoCrossingOverPointsWithoutData)
{
    struct Case {
        const char* name;
        int firstData; // points before it hold no data
        std::vector<std::pair<int, double>> points;
        double low, high, mean, acRms;
        double edge; // the first edge, -1: none
    };
    const std::vector<Case> cases{
        {"one point", 200, {{200, 40}}, 40, 40, 40, 0, -1},
        {"two points that cross the middle level", 199, {{199, 30}, {200, 70}}, 30, 70, 50, 20, 199.5},
        {"a gap between the low and the high part", 100,
         {{100, 30}, {101, 30}, {102, DisplayRecord::kNoData}, {103, 70}, {104, 70}}, 30, 70, 50, 20, -1},
    };
    for (const auto& c : cases) {
        DisplayRecord d(DisplayRecord::kNoData);
        for (const auto& [i, v] : c.points)
            d(i, DisplayRecord::kCh1Y) = v;
        WaveformInputs in = displayUnits(d);
        in.N = 200;
        const WaveChannelResult r = computeWaveformMeasurements(in, QLocale::c())[0];
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::Low], c.low);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::High], c.high);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::DCMean], c.mean);
        EXPECT_DOUBLE_EQ(r[WaveMeasure::ACRMS], c.acRms);
        EXPECT_DOUBLE_EQ(r.edges[0], c.edge);
        for (WaveMeasure m : {WaveMeasure::Period, WaveMeasure::DutyCycle})
            EXPECT_EQ(r.textOf(m).toStdString(), "???") << static_cast<int>(m);
    }
}

TEST(WaveformMeasurements, NoiseAroundTheMiddleLevelMakesNoEdges)
{
    // Steps between 20 and 80 (thresholds 26 and 74, middle 50) with noise
    // around the middle level: only a crossing after the trace has been
    // beyond the opposite threshold line counts.
    struct Case {
        const char* name;
        std::vector<double> start; // points 1.. before the knots take over
        Knots knots;
        std::array<double, 3> edges;
        double period, posWidth;
    };
    const std::vector<Case> cases{
        {"the record starts on a falling edge that wobbles across the middle level",
         {52, 49, 51, 48, 40, 20},
         {{7, 20}, {100, 20}, {101, 80}, {150, 80}, {151, 20}, {300, 20}, {301, 80}},
         {100.5, 150.5, 300.5}, 200, 50},
        {"the record starts on a rising edge that wobbles: the edge is its first crossing, as for an edge "
         "that comes from below the low line",
         {48, 51, 49, 52, 60, 80},
         {{7, 80}, {100, 80}, {101, 20}, {200, 20}, {201, 80}, {250, 80}, {251, 20}},
         {1 + 2.0 / 3, 100.5, 200.5}, 200.5 - (1 + 2.0 / 3), 100.5 - (1 + 2.0 / 3)},
        {"a falling edge that turns back across the middle level is no rising edge",
         {20},
         {{50, 20}, {51, 80}, {100, 80}, {101, 55}, {102, 48}, {103, 53}, {104, 45}, {105, 20}, {250, 20},
          {251, 80}, {300, 80}, {301, 20}},
         {50.5, 101.7142857142857, 250.5}, 200, 51.2142857142857},
    };
    for (const auto& c : cases) {
        DisplayRecord d;
        drawTrace(d, DisplayRecord::kCh1Y, c.knots);
        for (std::size_t i = 0; i < c.start.size(); ++i)
            d(static_cast<int>(i) + 1, DisplayRecord::kCh1Y) = c.start[i];
        const WaveChannelResult r = computeWaveformMeasurements(displayUnits(d), QLocale::c())[0];
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(r.edges[static_cast<std::size_t>(k)], c.edges[static_cast<std::size_t>(k)], 1e-9) << k;
        EXPECT_NEAR(r[WaveMeasure::Period], c.period, 1e-9);
        EXPECT_NEAR(r[WaveMeasure::PosWidth], c.posWidth, 1e-9);
    }
}

TEST(WaveformMeasurements, CleanSinesKeepTheEdgesOfThePlainCrossingSearch)
{
    // A noise-free sine as the instrument gives it (8-bit codes at 1 V/div),
    // at periods from 1.5 cycles to 20 in the record and 24 phases each:
    // the edges are those of the first crossings without hysteresis.
    const double kPi = std::acos(-1.0);
    const int col = DisplayRecord::kCh1Y;
    for (double period : {37.0, 100.0, 333.3, 533.0}) {
        for (int p = 0; p < 24; ++p) {
            DisplayRecord d;
            for (int i = 1; i <= 800; ++i)
                d(i, col) = 50 + 0.4313725 * std::round(11.6 * std::sin(2 * kPi * (i / period + p / 24.0)));
            const double mid = (TraceMax(d, col, 800) + TraceMin(d, col, 800)) / 2;
            const double R1 = FindCrossing(Crossing::Rising, mid, d, col, 1, 800);
            const double R2 = FindCrossing(Crossing::Rising, mid, d, col, static_cast<int>(std::nearbyint(R1 + 3)), 800);
            const double F1 = FindCrossing(Crossing::Falling, mid, d, col, 1, 800);
            const double F2 = FindCrossing(Crossing::Falling, mid, d, col, static_cast<int>(std::nearbyint(F1 + 3)), 800);
            std::array<double, 3> plain{-1, -1, -1};
            if (R1 > 0 && R2 > 0)
                plain = {R1, F1 >= R1 ? F1 : F2, R2};
            else if (F1 > 0 && F2 > 0)
                plain = {F1, R1 >= F1 ? R1 : R2, F2};
            const WaveChannelResult r = computeWaveformMeasurements(displayUnits(d), QLocale::c())[0];
            EXPECT_EQ(r.edges, plain) << "period " << period << " phase " << p << "/24";
        }
    }
}

TEST(WaveformMeasurements, EdgesThatCrossTheMiddleLevelTwiceGiveTheSameCrossingEachCycle)
{
    // The math trace of a 1 kHz sine minus a 3 kHz sine (CH1 - CH2, 1 V
    // peak each, in 8-bit codes, the math trace on the channels' scale):
    // each edge crosses the middle level, turns back across it and crosses
    // it again. Records start at 24 phases of the 1 kHz period (200 points),
    // most of them between the lines. Without noise at 1 V/div; with the
    // instrument's noise (half a code on each channel) at 0.2 V/div, where
    // it moves a single period by less than the tolerance.
    const double kPi = std::acos(-1.0);
    const int col = DisplayRecord::kMathY;
    constexpr double kCode = kCodeHeight; // percent of the height
    constexpr double kCodesPerDivision = 100 / kCode / 20;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.5);
    struct Case {
        double voltsPerDiv;
        double third; // the 3 kHz sine's peak
        bool noisy;
    };
    for (const Case& c : {Case{1, 1, false}, Case{1, 0.8, false}, Case{0.2, 1, true}, Case{0.2, 0.8, true}}) {
        const double codesPerVolt = kCodesPerDivision / c.voltsPerDiv;
        for (int p = 0; p < 24; ++p) {
            DisplayRecord d;
            for (int i = 1; i <= 800; ++i) {
                const double a = 2 * kPi * (i / 200.0 + p / 24.0);
                const double n1 = c.noisy ? noise(rng) : 0.0;
                const double n2 = c.noisy ? noise(rng) : 0.0;
                const double ch1 = std::round(codesPerVolt * std::sin(a) + n1);
                const double ch2 = std::round(codesPerVolt * c.third * std::sin(3 * a) + n2);
                d(i, col) = 50 + kCode * (ch1 - ch2);
            }
            WaveformInputs in = displayUnits(d);
            in.sampleInterval = 5e-6;
            in.channel[0].active = false;
            in.channel[kMathTrace - 1] = {true, 1.0, 100.0};
            const WaveChannelResult r = computeWaveformMeasurements(in, QLocale::c())[kMathTrace - 1];
            SCOPED_TRACE(testing::Message() << c.voltsPerDiv << " V/div, third harmonic " << c.third
                                            << (c.noisy ? ", noisy" : "") << ", phase " << p << "/24");
            EXPECT_NEAR(r[WaveMeasure::Frequency], 1000, 5);
            // Rising and falling edges as far apart both ways.
            EXPECT_NEAR(r[WaveMeasure::DutyCycle], 50, 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Spectrum measurements

constexpr int kCol = DisplayRecord::kCh1Y;
constexpr int kBins = 512;

struct Line {
    int bin;
    double amplitude;
};

// A linear voltage display (rows 1..512): every bin at `floor`, and each
// line with the leakage of a windowed transform into its neighbours,
// `leak[k]` times its amplitude k bins away.
DisplayRecord voltageSpectrum(const std::vector<Line>& lines, double floor,
                              const std::vector<double>& leak = {1.0, 0.5})
{
    DisplayRecord d;
    for (int i = 1; i <= kBins; ++i)
        d(i, kCol) = floor;
    for (const Line& l : lines)
        for (int k = 0; k < static_cast<int>(leak.size()); ++k)
            for (int i : {l.bin - k, l.bin + k})
                if (i >= 1 && i <= kBins)
                    d(i, kCol) = std::max(d(i, kCol), l.amplitude * leak[static_cast<std::size_t>(k)]);
    return d;
}

// The same spectrum as the linear power display (2) or the logarithmic one
// (scale 2: 0 dB at 100, relative to the strongest bin) would show it.
DisplayRecord asPower(const DisplayRecord& v)
{
    DisplayRecord d;
    for (int i = 1; i <= kBins; ++i)
        d(i, kCol) = v(i, kCol) * v(i, kCol);
    return d;
}

DisplayRecord asLog(const DisplayRecord& v)
{
    double top = 0;
    for (int i = 1; i <= kBins; ++i)
        top = std::max(top, v(i, kCol));
    DisplayRecord d;
    for (int i = 1; i <= kBins; ++i)
        d(i, kCol) = 100 + 20 * std::log10(v(i, kCol) / top);
    return d;
}

SpectrumMeasureInputs spectrumInputs(const DisplayRecord& d, int W = 7, bool dB = false)
{
    SpectrumMeasureInputs in;
    in.data = &d;
    in.column = kCol;
    in.FFTScaleVal = 1;
    in.FFTDisplayVal = 1;
    in.W = W;
    in.FFTFreqPerDiv = 4000; // bin 16 is 3125 Hz
    in.dB = dB;
    return in;
}

std::vector<std::string> distortionTexts(const SpectrumMeasureResult& r)
{
    return {r.THD.toStdString(),  r.THDAudio.toStdString(),  r.THDN.toStdString(),
            r.THDNAudio.toStdString(), r.Noise.toStdString(), r.NoiseAudio.toStdString()};
}

TEST(SpectrumLines, FundamentalAndLinePowerWindows)
{
    EXPECT_EQ(FindFundamental({0, 1, 5, 3, 5}, 4), 2);      // the first of equal maxima
    EXPECT_EQ(FindFundamental({0, -1, -0.5}, 2), 2);        // anything above -1 counts
    EXPECT_EQ(FindFundamental({0, -1, -1, -3}, 3), -1);
    EXPECT_EQ(FindFundamental({0, 1, 2, 9}, 2), 2);         // bins past N are not looked at
    EXPECT_EQ(FindFundamental({0, 4}, 0), -1);

    std::vector<double> P(11);
    for (int i = 1; i <= 10; ++i)
        P[static_cast<std::size_t>(i)] = i;
    struct Case {
        int a, W;
        double f, p;
    };
    const std::vector<Case> cases{
        {5, 3, 77.0 / 15, 15},   // bins 4..6
        {5, 4, 5.4, 25},         // an even width rounds down to 2 bins each side: 3..7
        {2, 5, 3, 10},           // cut at bin 1
        {9, 5, 294.0 / 34, 34},  // cut at bin N
        {5, 1, 5, 5},            // a single bin
        {1, 3, -1, -1},          // the line must lie strictly inside 1..N
        {10, 3, -1, -1},
        {-3, 3, -1, -1},
    };
    for (const auto& c : cases) {
        const LinePower l = PeakPower(c.a, c.W, P, 10);
        EXPECT_DOUBLE_EQ(l.f, c.f) << c.a << " W " << c.W;
        EXPECT_DOUBLE_EQ(l.p, c.p) << c.a << " W " << c.W;
    }
    const LinePower empty = PeakPower(5, 3, std::vector<double>(11, 0.0), 10);
    EXPECT_EQ(empty.p, 0);
    EXPECT_TRUE(std::isnan(empty.f));
}

TEST(SpectrumMeasurements, CleanSineWithAThirdHarmonic)
{
    const DisplayRecord d = voltageSpectrum({{16, 100}, {48, 5}}, 0.001);
    const SpectrumMeasureResult r = computeSpectrumMeasurements(spectrumInputs(d), QLocale::c());

    EXPECT_NEAR(r.f[1], 16, 1e-9);
    EXPECT_EQ(r.FreqHarm[1].toStdString(), "3.125 kHz");
    EXPECT_EQ(r.AmplHarm[1].toStdString(), "100.00 %");
    EXPECT_NEAR(r.f[3], 48, 1e-9);
    EXPECT_EQ(r.FreqHarm[3].toStdString(), "9.375 kHz");
    EXPECT_EQ(r.AmplHarm[3].toStdString(), "5.00 %");
    // Harmonic m is looked for around 16 m, as long as that centre lies below bin 512.
    for (int m = 2; m <= 31; ++m)
        EXPECT_NEAR(r.f[static_cast<std::size_t>(m)], 16.0 * m, 1e-9) << m;
    for (int m = 32; m <= SpectrumMeasureResult::kLines; ++m) {
        EXPECT_EQ(r.f[static_cast<std::size_t>(m)], -1) << m;
        EXPECT_EQ(r.A[static_cast<std::size_t>(m)], -1) << m;
    }
}

TEST(SpectrumMeasurements, HarmonicsPastTheLastBinAreNotShown)
{
    // Harmonic 7 is centred on bin 448; harmonic 8 would be on bin 512.
    const DisplayRecord d = voltageSpectrum({{64, 100}}, 0.001);
    const SpectrumMeasureResult r = computeSpectrumMeasurements(spectrumInputs(d), QLocale::c());
    EXPECT_NE(r.FreqHarm[7].toStdString(), "---");
    EXPECT_NE(r.AmplHarm[7].toStdString(), "---");
    for (int m = 8; m <= 10; ++m) {
        EXPECT_EQ(r.FreqHarm[static_cast<std::size_t>(m)].toStdString(), "---") << m;
        EXPECT_EQ(r.AmplHarm[static_cast<std::size_t>(m)].toStdString(), "---") << m;
    }
}

TEST(SpectrumMeasurements, HarmonicDistortionInPercentAndDecibels)
{
    // The second harmonic carries 1 % of the fundamental's power.
    const DisplayRecord d = voltageSpectrum({{16, 100}, {32, 10}}, 0.001);
    struct Case {
        bool dB;
        const char *thd, *thdAudio, *fundamental, *second;
    };
    const std::vector<Case> cases{
        {false, "1.00 %", "10.00 %", "100.00 %", "10.00 %"},
        {true, "-40.00 dB", "-20.00 dB", "0.00 dB", "-20.00 dB"},
    };
    for (const auto& c : cases) {
        const SpectrumMeasureResult r = computeSpectrumMeasurements(spectrumInputs(d, 7, c.dB), QLocale::c());
        EXPECT_EQ(r.THD.toStdString(), c.thd);
        EXPECT_EQ(r.THDAudio.toStdString(), c.thdAudio);
        EXPECT_EQ(r.AmplHarm[1].toStdString(), c.fundamental);
        EXPECT_EQ(r.AmplHarm[2].toStdString(), c.second);
    }
}

TEST(SpectrumMeasurements, KnownSecondHarmonicOverANoiseFloor)
{
    // 1 % of the fundamental's amplitude, with the noise floor a real
    // display shows: the floor inside the harmonic windows adds a little.
    const DisplayRecord d = voltageSpectrum({{16, 100}, {32, 1}}, 0.01);
    const SpectrumMeasureResult r = computeSpectrumMeasurements(spectrumInputs(d), QLocale::c());
    EXPECT_NEAR(100 * std::sqrt(r.H / r.p[1]), 1.0, 0.05);
    EXPECT_EQ(r.THDAudio.toStdString(), "1.01 %");
    EXPECT_EQ(r.AmplHarm[2].toStdString(), "1.00 %");
}

TEST(SpectrumMeasurements, WidthSetsTheBinsSummedPerLine)
{
    // A wide leakage skirt around the fundamental; the second harmonic is a
    // single bin, so its relative amplitude depends on the fundamental's width.
    DisplayRecord d = voltageSpectrum({{16, 100}}, 0, {1.0, 0.5, 0.2, 0.1});
    d(32, kCol) = 10;
    struct Case {
        int W;
        double p1;
    };
    const std::vector<Case> cases{
        {1, 10000}, {2, 15000}, {3, 15000}, {5, 15800}, {7, 16000}, {9, 16000},
    };
    for (const auto& c : cases) {
        const SpectrumMeasureResult r = computeSpectrumMeasurements(spectrumInputs(d, c.W), QLocale::c());
        EXPECT_DOUBLE_EQ(r.p[1], c.p1) << c.W;
        EXPECT_DOUBLE_EQ(r.p[2], 100) << c.W;
        EXPECT_NEAR(r.A[2], std::sqrt(100 / c.p1), 1e-12) << c.W;
    }
}

TEST(SpectrumMeasurements, ZeroPowerHarmonicHasNoFrequency)
{
    const DisplayRecord d = voltageSpectrum({{16, 100}}, 0);
    for (const auto& [dB, text] : {std::pair{false, "0.00 %"}, std::pair{true, "-1.00 dB"}}) {
        const SpectrumMeasureResult r = computeSpectrumMeasurements(spectrumInputs(d, 7, dB), QLocale::c());
        EXPECT_EQ(r.p[2], 0);
        EXPECT_EQ(r.FreqHarm[2].toStdString(), "---");
        EXPECT_EQ(r.AmplHarm[2].toStdString(), text);
    }
}

TEST(SpectrumMeasurements, NoFundamentalShowsNothing)
{
    struct Case {
        const char* name;
        int scale, display;
        double fill;
    };
    const std::vector<Case> cases{
        {"new record, linear voltage", 1, 1, 0},
        {"all equal, linear power", 1, 2, 30},
        {"cleared, linear voltage", 1, 1, DisplayRecord::kNoData},
        {"cleared, linear power", 1, 2, DisplayRecord::kNoData},
        {"cleared, logarithmic", 2, 1, DisplayRecord::kNoData},
    };
    for (const auto& c : cases) {
        DisplayRecord d;
        d.fillColumn(kCol, c.fill);
        SpectrumMeasureInputs in = spectrumInputs(d);
        in.FFTScaleVal = c.scale;
        in.FFTDisplayVal = c.display;
        const SpectrumMeasureResult r = computeSpectrumMeasurements(in, QLocale::c());
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.f[1], -1);
        for (int m = 1; m <= 10; ++m) {
            EXPECT_EQ(r.FreqHarm[static_cast<std::size_t>(m)].toStdString(), "---") << m;
            EXPECT_EQ(r.AmplHarm[static_cast<std::size_t>(m)].toStdString(), "---") << m;
        }
        EXPECT_EQ(distortionTexts(r), std::vector<std::string>(6, "---"));
    }
}

TEST(SpectrumMeasurements, AllThreeDisplaysGiveTheSameRelativeAmplitudes)
{
    const DisplayRecord voltage = voltageSpectrum({{20, 100}, {40, 10}, {60, 3}, {100, 1}}, 0.02);
    const DisplayRecord power = asPower(voltage);
    const DisplayRecord log = asLog(voltage);
    struct Display {
        const DisplayRecord* d;
        int scale, display;
    };
    const Display displays[] = {{&voltage, 1, 1}, {&power, 1, 2}, {&log, 2, 1}, {&log, 2, 2}};

    const SpectrumMeasureResult ref = computeSpectrumMeasurements(spectrumInputs(voltage), QLocale::c());
    EXPECT_NEAR(ref.A[2], 0.1, 1e-3);
    for (const auto& disp : displays) {
        SpectrumMeasureInputs in = spectrumInputs(*disp.d);
        in.FFTScaleVal = disp.scale;
        in.FFTDisplayVal = disp.display;
        const SpectrumMeasureResult r = computeSpectrumMeasurements(in, QLocale::c());
        SCOPED_TRACE(testing::Message() << "scale " << disp.scale << " display " << disp.display);
        for (int m = 1; m <= SpectrumMeasureResult::kLines; ++m) {
            const auto k = static_cast<std::size_t>(m);
            EXPECT_NEAR(r.A[k], ref.A[k], 1e-9) << m;
            EXPECT_NEAR(r.f[k], ref.f[k], 1e-9) << m;
        }
        for (int m = 1; m <= 10; ++m)
            EXPECT_EQ(r.AmplHarm[static_cast<std::size_t>(m)], ref.AmplHarm[static_cast<std::size_t>(m)]) << m;
        EXPECT_EQ(distortionTexts(r), distortionTexts(ref));
    }
}

TEST(SpectrumMeasurements, PercentagesAreNeverGroupedInThousands)
{
    // A fundamental of amplitude 10 over a floor of 2 in every bin: the
    // noise carries twelve times the fundamental's power (p1 = 100 + 2 x 25
    // + 4 x 4 = 166, T = 166 + 505 x 4).
    const DisplayRecord d = voltageSpectrum({{16, 10}}, 2);
    struct Case {
        QLocale locale;
        const char *thdn, *noise;
    };
    const std::vector<Case> cases{
        {QLocale(QLocale::English, QLocale::UnitedStates), "1216.87 %", "710.84 %"},
        {QLocale(QLocale::German, QLocale::Germany), "1216,87 %", "710,84 %"},
    };
    for (const auto& c : cases) {
        const SpectrumMeasureResult r = computeSpectrumMeasurements(spectrumInputs(d), c.locale);
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(r.THDN.toStdString(), c.thdn);
        EXPECT_EQ(r.Noise.toStdString(), c.noise);
    }
}

TEST(SpectrumMeasurements, OverlappingWindowsLeaveNoNoiseFigure)
{
    // A low fundamental and a wide window: the harmonic windows take in the
    // fundamental again, so the harmonic power exceeds all but the fundamental.
    const DisplayRecord d = voltageSpectrum({{3, 100}}, 0.01);
    const SpectrumMeasureResult r = computeSpectrumMeasurements(spectrumInputs(d, 21), QLocale::c());
    ASSERT_LT(r.T - r.H - r.p[1], 0);
    EXPECT_EQ(r.Noise.toStdString(), "---");
    EXPECT_EQ(r.NoiseAudio.toStdString(), "---");
    for (const QString* shown : {&r.THD, &r.THDAudio, &r.THDN, &r.THDNAudio})
        EXPECT_TRUE(shown->endsWith(" %")) << shown->toStdString();
}

} // namespace
