#include "sim/AnalogFrontEnd.h"
#include "sim/VirtualInstrument.h"

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tavilon::sim;
using namespace tavilon::sim::test;

namespace {

constexpr double kCodesPerDiv = 231.8181 / 20.0;
constexpr double kVoltsPerDiv[7] = {1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01}; // at a 1:1 tip

int nominalZeroCode(int column)
{
    return static_cast<int>(std::lround(AnalogFrontEnd::zeroCode(column)));
}

void setDac(VirtualInstrument& instrument, int channel, int code)
{
    const auto p = channel == 1 ? 16 : 144;
    send(instrument, {54, code / 256 + p, code % 256});
}

// One reading of command 7 as the program divides it: 10-bit counts.
std::pair<double, double> readConverters(VirtualInstrument& instrument)
{
    const QByteArray r = send(instrument, {7});
    return {(u8(r, 1) * 256 + u8(r, 2)) / 64.0, (u8(r, 3) * 256 + u8(r, 4)) / 64.0};
}

struct SineCase {
    int row;
    int probe;        // the real probe, and the panel's setting to match
    bool dc;
    double amplitudeDivs;
    double offsetDivs;
};

// A known sine shows the amplitude, DC level and period that the panel's
// scale promises: 231.8181 codes over the 20 divisions at every row, true
// volts through either probe, the DC part gone when AC-coupled.
TEST(AnalogModel, AKnownSineDecodesToTheExpectedCodes)
{
    const SineCase cases[] = {
        {0, 1, true, 3.0, 2.0},  {1, 1, true, 5.0, -4.0}, {2, 10, true, 4.0, -3.0},
        {3, 10, true, 6.0, 1.0}, {0, 1, false, 3.0, 4.0}, {5, 10, false, 6.0, 2.0},
        {6, 1, false, 4.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " probe 1:" << c.probe << (c.dc ? " DC" : " AC"));
        const double voltsPerDiv = kVoltsPerDiv[c.row] * c.probe;
        SimOptions options = quietOptions();
        options.bench[0] = source(SourceSpec::Shape::Sine, c.amplitudeDivs * voltsPerDiv, c.offsetDivs * voltsPerDiv,
                                  1000.0, c.probe);
        VirtualInstrument instrument(options);
        send(instrument, {52, 1, c.row});
        send(instrument, {66, 1, c.dc ? 1 : 0});
        setDac(instrument, 1, nominalZeroCode(c.dc ? (c.probe == 10 ? 1 : 0) : 2));
        send(instrument, {24, 8}); // 10 us per point
        send(instrument, {9});
        const Record r = readRecord(instrument);
        ASSERT_EQ(r.status, 1);

        const std::vector<int> v(r.ch1.begin() + 2, r.ch1.end());
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        EXPECT_NEAR((*hi - *lo) / 2.0, c.amplitudeDivs * kCodesPerDiv, 1.0);
        EXPECT_NEAR((*hi + *lo) / 2.0, 128.0 + (c.dc ? c.offsetDivs * kCodesPerDiv : 0.0), 1.0);

        const double mid = (*hi + *lo) / 2.0;
        std::vector<int> rises;
        for (std::size_t i = 1; i < v.size(); ++i)
            if (v[i - 1] < mid && v[i] >= mid)
                rises.push_back(static_cast<int>(i));
        ASSERT_GE(rises.size(), 7u);
        const double period = static_cast<double>(rises.back() - rises.front()) / (rises.size() - 1);
        EXPECT_NEAR(period, 100.0, 0.5); // 1 kHz at 10 us a point
    }
}

// The gain measurement of the level compensation (two DAC codes 2000 apart
// at the least sensitive row) reads exactly the unit's gain.
TEST(AnalogModel, TheGainMeasurementReadsTheUnitsGain)
{
    for (const double gain : {1.0, 1.04, 0.97}) {
        SCOPED_TRACE(gain);
        SimOptions options = quietOptions();
        options.errors.gain = {gain, gain};
        VirtualInstrument instrument(options);
        send(instrument, {66, 1, 1});
        send(instrument, {52, 1, 0});
        setDac(instrument, 1, 419);
        const long a = std::lround(readConverters(instrument).first);
        setDac(instrument, 1, 2419);
        const long b = std::lround(readConverters(instrument).first);
        const double measured = (a - b) / 713.0;
        if (gain == 1.0) {
            EXPECT_EQ(QString::number(measured, 'f', 5), QStringLiteral("1.00000"));
        } else {
            EXPECT_NEAR(measured, gain, 0.002);
        }
    }
}

// A nominal unit reads mid-scale at the nominal zero codes 1435, 1626 and
// 1650 at the least sensitive row, where the bisection of the level
// compensation lands within one code of them (neighbouring codes read 512
// too); an open input reads exactly 512 at 1650 on every row.
TEST(AnalogModel, ANominalUnitReadsMidScaleAtTheZeroCodes)
{
    struct Column {
        ChannelBench::Tip tip;
        int probe;
        int code;
    };
    for (const Column& col : {Column{ChannelBench::Tip::Ground, 1, 1435}, Column{ChannelBench::Tip::Ground, 10, 1626},
                              Column{ChannelBench::Tip::Open, 1, 1650}}) {
        SCOPED_TRACE(col.code);
        SimOptions options = quietOptions();
        options.bench[0] = ChannelBench{col.tip, col.probe, {}};
        VirtualInstrument instrument(options);
        int lo = 0;
        int hi = 4096;
        while (hi > lo + 1) {
            const int mid = (lo + hi) / 2;
            setDac(instrument, 1, mid);
            if (std::lround(readConverters(instrument).first) > 512)
                lo = mid;
            else
                hi = mid;
        }
        setDac(instrument, 1, lo);
        const double rlo = readConverters(instrument).first;
        setDac(instrument, 1, hi);
        const double rhi = readConverters(instrument).first;
        const int found = std::abs(std::lround(rlo) - 512) < std::abs(std::lround(rhi) - 512) ? lo : hi;
        EXPECT_NEAR(found, col.code, 1);
        setDac(instrument, 1, found);
        EXPECT_EQ(std::lround(readConverters(instrument).first), 512);
        setDac(instrument, 1, col.code);
        EXPECT_EQ(std::lround(readConverters(instrument).first), 512);
    }

    SimOptions options = quietOptions();
    options.bench[0].tip = ChannelBench::Tip::Open;
    VirtualInstrument instrument(options);
    setDac(instrument, 1, 1650);
    for (int row = 0; row < 7; ++row) {
        send(instrument, {52, 1, row});
        EXPECT_DOUBLE_EQ(readConverters(instrument).first, 512.0) << "row " << row;
    }
}

// A calibrated unit leaves the factory with its own true zero codes, zero
// readings and gain in the stored image.
TEST(AnalogModel, TheCalibratedImageHoldsTheUnitsTrueValues)
{
    SimOptions options = quietOptions();
    options.errors.eAdc = {{{10, -6, 3}, {-4, 8, -12}}};
    options.errors.eDac = {{{-20, 15, 7}, {12, -9, 25}}};
    options.errors.gain = {1.03, 0.98};
    VirtualInstrument instrument(options);
    EXPECT_EQ(instrument.imageWord(127), 12345);
    EXPECT_NEAR(instrument.imageWord(98) / 20000.0, (1.03 + 0.98) / 2, 0.002);

    for (int ch = 1; ch <= 2; ++ch) {
        for (int column = 0; column < 3; ++column) {
            auto& bench = instrument.frontEnd().bench(ch);
            bench.tip = column == 2 ? ChannelBench::Tip::Open : ChannelBench::Tip::Ground;
            bench.probe = column == 1 ? 10 : 1;
            instrument.frontEnd().refresh();
            for (int row = 0; row < 7; ++row) {
                SCOPED_TRACE(testing::Message() << "channel " << ch << " column " << column << " row " << row);
                const int word = 14 * row + 7 * (ch - 1) + 2 * column;
                send(instrument, {52, ch, row});
                setDac(instrument, ch, instrument.imageWord(word));
                const auto readings = readConverters(instrument);
                const double reading = ch == 1 ? readings.first : readings.second;
                // Within half a DAC step of mid-scale, and the stored reading is what it reads.
                const double halfStep = 0.5 * options.errors.gain[ch - 1] * AnalogFrontEnd::kRowGain[row]
                    * AnalogFrontEnd::dacSlope(column);
                EXPECT_LE(std::abs(reading - 512.0), halfStep + 0.5);
                EXPECT_EQ(instrument.imageWord(word + 1), std::lround(reading));
            }
        }
    }

    // AC-coupled, a grounded input reads the stored AC value at every row
    // through either probe, whatever the offset DAC holds.
    for (int ch = 1; ch <= 2; ++ch) {
        send(instrument, {66, ch, 0});
        for (const int probe : {1, 10}) {
            auto& bench = instrument.frontEnd().bench(ch);
            bench.tip = ChannelBench::Tip::Ground;
            bench.probe = probe;
            instrument.frontEnd().refresh();
            for (int row = 0; row < 7; ++row) {
                SCOPED_TRACE(testing::Message() << "AC channel " << ch << " probe " << probe << " row " << row);
                send(instrument, {52, ch, row});
                for (const int code : {0, instrument.imageWord(14 * row + 7 * (ch - 1) + 2 * (probe == 10)), 4095}) {
                    setDac(instrument, ch, code);
                    const auto readings = readConverters(instrument);
                    EXPECT_EQ(std::lround(ch == 1 ? readings.first : readings.second),
                              instrument.imageWord(14 * row + 7 * (ch - 1) + 6));
                }
            }
        }
    }

    options.factory = SimOptions::Factory::NeverCalibrated;
    EXPECT_NE(VirtualInstrument(options).imageWord(127), 12345);
}

// The generator output on a probe: 0 V and 3.3 V at the programmed
// frequency and duty.
TEST(AnalogModel, TheGeneratorOutputIsTheProgrammedSquareWave)
{
    SimOptions options = quietOptions();
    options.bench[0] = ChannelBench{ChannelBench::Tip::Generator, 1, {}};
    VirtualInstrument instrument(options);
    // 2 kHz: k = 3, period 59186; on-time a quarter of it.
    send(instrument, {38, 3});
    send(instrument, {64, 231, 50});
    send(instrument, {65, 57, 205}); // 14797
    setDac(instrument, 1, 1435);
    send(instrument, {24, 8});
    send(instrument, {9});
    const Record r = readRecord(instrument);
    ASSERT_EQ(r.status, 1);
    const std::vector<int> v(r.ch1.begin() + 2, r.ch1.end());
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    EXPECT_NEAR(*lo, 128, 1);
    EXPECT_NEAR(*hi, 128 + 3.3 * kCodesPerDiv, 1);
    const auto high = std::count_if(v.begin(), v.end(), [&](int x) { return x > 147; });
    EXPECT_NEAR(static_cast<double>(high) / v.size(), 0.25, 0.02);
    int rises = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        rises += v[i - 1] <= 147 && v[i] > 147 ? 1 : 0;
    EXPECT_NEAR(rises, 8.18 * 2, 1); // 8.18 ms of a 2 kHz wave
}

// The unit's clock error stretches the sample interval: a 1 kHz sine spans
// fewer points per period when the clock runs slow.
TEST(AnalogModel, TheClockErrorMovesTheSampleInterval)
{
    SimOptions options = quietOptions();
    options.errors.clockError = 0.01;
    options.bench[0] = source(SourceSpec::Shape::Sine, 3.0, 0.0, 1000.0);
    VirtualInstrument instrument(options);
    send(instrument, {24, 8});
    send(instrument, {9});
    const Record r = readRecord(instrument);
    std::vector<int> rises;
    for (std::size_t i = 3; i < r.ch1.size(); ++i)
        if (r.ch1[i - 1] < 128 && r.ch1[i] >= 128)
            rises.push_back(static_cast<int>(i));
    ASSERT_GE(rises.size(), 6u);
    EXPECT_NEAR(static_cast<double>(rises.back() - rises.front()) / (rises.size() - 1), 100.0 / 1.01, 0.3);
    // A trim step up speeds the clock by 0.2 %.
    send(instrument, {42, 0});
    EXPECT_NEAR(instrument.sampleInterval(), 1e-5 * 1.01 / 1.002, 1e-12);
}

} // namespace
