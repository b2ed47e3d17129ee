// The waveform statistics against a direct two-pass computation: values not
// found counted apart, a reset in the middle of a run, and a run of nearly
// equal large values whose spread a sum of squares would lose.
#include "measure/MeasurementStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tavilon;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TwoPass {
    long long count = 0, notFound = 0;
    double mean = kNaN, min = kNaN, max = kNaN, sd = kNaN;
};

TwoPass twoPass(WaveMeasure m, const std::vector<double>& values)
{
    TwoPass t;
    std::vector<double> found;
    for (double v : values) {
        if (waveValueFound(m, v))
            found.push_back(v);
        else
            ++t.notFound;
    }
    t.count = static_cast<long long>(found.size());
    if (found.empty())
        return t;
    double sum = 0;
    t.min = t.max = found.front();
    for (double v : found) {
        sum += v;
        t.min = std::min(t.min, v);
        t.max = std::max(t.max, v);
    }
    t.mean = sum / static_cast<double>(found.size());
    if (found.size() >= 2) {
        double squares = 0;
        for (double v : found)
            squares += (v - t.mean) * (v - t.mean);
        t.sd = std::sqrt(squares / static_cast<double>(found.size() - 1));
    }
    return t;
}

void expectSame(const RunningStatistics& s, const TwoPass& t)
{
    EXPECT_EQ(s.count(), t.count);
    EXPECT_EQ(s.notFound(), t.notFound);
    const auto same = [](double a, double b) {
        if (std::isnan(b))
            EXPECT_TRUE(std::isnan(a)) << a;
        else
            EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b)));
    };
    same(s.mean(), t.mean);
    same(s.min(), t.min);
    same(s.max(), t.max);
    same(s.standardDeviation(), t.sd);
}

} // namespace

TEST(WaveformStatistics, MatchATwoPassComputationAndCountNotFoundApart)
{
    // Per measurement a run of values as the measurements give them: a time
    // not found is -1, a level of a trace without data NaN.
    struct Case {
        WaveMeasure measure;
        std::vector<double> values;
    };
    const Case cases[] = {
        {WaveMeasure::Frequency, {1000.2, 999.7, -1, 1001.1, 998.9, -1, 1000.0}},
        {WaveMeasure::DCMean, {0.012, -0.004, kNaN, 0.007, 0.0}},
        {WaveMeasure::Period, {-1, -1, -1}},                     // never found
        {WaveMeasure::Amplitude, {2.0}},                          // one value: no spread
        {WaveMeasure::RiseTime, {0, 2e-6, -1, 4e-6}},             // 0 is a found time
        {WaveMeasure::Low, {-1.5, -1.0, -2.5}},                   // a negative level is found
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.measure));
        for (int trace : {1, 2, kMathTrace}) {
            WaveformStatistics stats;
            for (double v : c.values)
                stats.add(trace, c.measure, v);
            expectSame(stats.at(trace, c.measure), twoPass(c.measure, c.values));
            // The other traces saw nothing.
            EXPECT_EQ(stats.at(trace == 1 ? 2 : 1, c.measure).count(), 0);
        }
    }
}

TEST(WaveformStatistics, AResetInTheMiddleStartsFromTheNextRecord)
{
    WaveformStatistics stats;
    const std::vector<double> before{5, 7, -1, 9};
    const std::vector<double> after{1000.5, -1, 1001.5, 999.0, 1000.0};
    for (double v : before)
        stats.add(2, WaveMeasure::Frequency, v);
    stats.reset();
    for (double v : after)
        stats.add(2, WaveMeasure::Frequency, v);
    expectSame(stats.at(2, WaveMeasure::Frequency), twoPass(WaveMeasure::Frequency, after));
}

TEST(WaveformStatistics, NearlyEqualLargeValuesKeepTheirSpread)
{
    // A megahertz measured to a hertz: one pass over sums of squares loses
    // every digit of the spread (1e12 squared against variations of 1).
    std::vector<double> values;
    for (int i = 0; i < 1000; ++i)
        values.push_back(1e6 + (i % 3) - 1); // 999999, 1000000, 1000001, ...
    RunningStatistics s;
    for (double v : values)
        s.add(v);
    expectSame(s, twoPass(WaveMeasure::Frequency, values));
    // 334 values 1 below, 333 on and 333 above a mean 0.001 below 1e6.
    const double squares = 334 * 0.999 * 0.999 + 333 * 0.001 * 0.001 + 333 * 1.001 * 1.001;
    EXPECT_NEAR(s.standardDeviation(), std::sqrt(squares / 999), 1e-9);
}

TEST(WaveformStatistics, EqualValuesHaveNoSpread)
{
    // The same level reached along different paths differs in its last
    // bits: its spread is 0, not a number of the order of 1e-17.
    struct Case {
        const char* name;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"a third", {0.1 + 0.2, 0.3, 0.3, 0.1 + 0.2, 0.3}},
        {"a kilohertz", {1000.0, std::nextafter(1000.0, 2000.0), 1000.0, std::nextafter(1000.0, 0.0)}},
        {"exactly equal", {-2.5, -2.5, -2.5}},
    };
    for (const Case& c : cases) {
        RunningStatistics s;
        for (double v : c.values)
            s.add(v);
        EXPECT_EQ(s.standardDeviation(), 0) << c.name;
    }
    // A real spread, however small against the value, stays.
    RunningStatistics s;
    for (double v : {1e6, 1e6 + 1e-3})
        s.add(v);
    EXPECT_NEAR(s.standardDeviation(), 1e-3 / std::sqrt(2.0), 1e-9);
}

TEST(WaveformStatistics, ARecordCountsForEveryTraceItMeasured)
{
    WaveformResult r;
    r[0].measured = true;
    r[0].value.fill(-1); // CH1: nothing found (a flat trace's times)
    r[0].value[static_cast<std::size_t>(WaveMeasure::Low)] = 1.0;
    r[2].measured = true; // math
    r[2].value.fill(0.5);
    WaveformStatistics stats;
    stats.add(r);
    stats.add(r);
    EXPECT_EQ(stats.records(1), 2);
    EXPECT_EQ(stats.records(2), 0);
    EXPECT_EQ(stats.records(kMathTrace), 2);
    for (int k = 0; k < kWaveMeasureCount; ++k) {
        const auto m = static_cast<WaveMeasure>(k);
        EXPECT_EQ(stats.at(1, m).count() + stats.at(1, m).notFound(), 2);
        EXPECT_EQ(stats.at(2, m).count() + stats.at(2, m).notFound(), 0);
    }
    EXPECT_EQ(stats.at(1, WaveMeasure::Frequency).notFound(), 2);
    EXPECT_EQ(stats.at(1, WaveMeasure::Low).count(), 2);
}

TEST(WaveformStatistics, TheTextsAreTheReadOutsOwn)
{
    RunningStatistics s;
    for (double v : {0.25, 0.75})
        s.add(v);
    s.addNotFound();
    const QLocale c = QLocale::c();
    const StatisticsTexts volts = statisticsTexts(s, WaveMeasure::DCMean, false, c);
    EXPECT_EQ(volts.mean, "500.0 mV");
    EXPECT_EQ(volts.min, "250.0 mV");
    EXPECT_EQ(volts.max, "750.0 mV");
    EXPECT_EQ(volts.count, "2");
    EXPECT_EQ(volts.notFound, "1");
    // Square volts are written without a prefix.
    EXPECT_EQ(statisticsTexts(s, WaveMeasure::DCMean, true, c).mean, QString::fromUtf8("0.50000 V\u00b2"));
    // Nothing yet: "---" everywhere but the counts.
    const StatisticsTexts none = statisticsTexts(RunningStatistics{}, WaveMeasure::Period, false, c);
    EXPECT_EQ(none.mean, "---");
    EXPECT_EQ(none.deviation, "---");
    EXPECT_EQ(none.count, "0");
}
