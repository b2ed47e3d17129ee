/*
 * Keeps running figures per trace and measurement and turns them into table texts. A record enters
 * through WaveformStatistics::add, which passes each value of a measured trace to its
 * RunningStatistics, as a number or as not found. statisticsTexts later reads the figures, and NaN
 * stands for a figure that does not exist yet.
 */
#include "measure/MeasurementStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavilon {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

void RunningStatistics::add(double value)
{
    ++m_count;
    // The first value sets both extremes; starting from the initial 0 would leave a false minimum
    // for positive values.
    if (m_count == 1) {
        m_mean = value;
        m_m2 = 0;
        m_min = m_max = value;
        return;
    }
    const double delta = value - m_mean;
    m_mean += delta / static_cast<double>(m_count);
    // Multiplies the deviation from the old mean by that from the new one, so the mean must be
    // updated in between. For 2, 4, 9 the mean runs 2, 3, 5 and the sum 0, 2, 26, giving a
    // deviation of sqrt(26 / 2), about 3.6.
    m_m2 += delta * (value - m_mean);
    m_min = std::min(m_min, value);
    m_max = std::max(m_max, value);
}

double RunningStatistics::mean() const
{
    return m_count > 0 ? m_mean : kNaN;
}

double RunningStatistics::min() const
{
    return m_count > 0 ? m_min : kNaN;
}

double RunningStatistics::max() const
{
    return m_count > 0 ? m_max : kNaN;
}

double RunningStatistics::standardDeviation() const
{
    if (m_count < 2)
        return kNaN;
    const double sd = std::sqrt(std::max(0.0, m_m2) / static_cast<double>(m_count - 1));
    // A spread below the rounding of the values themselves (equal values
    // computed along slightly different paths) is none: a constant series
    // has a spread of 0, not 2e-20.
    if (sd <= 1e-12 * std::max(std::fabs(m_min), std::fabs(m_max)))
        return 0;
    return sd;
}

void WaveformStatistics::reset()
{
    for (auto& trace : m_stats)
        for (RunningStatistics& s : trace)
            s.reset();
    m_records.fill(0);
}

void WaveformStatistics::add(int trace, WaveMeasure m, double value)
{
    RunningStatistics& s = m_stats[static_cast<std::size_t>(trace - 1)][static_cast<std::size_t>(m)];
    if (waveValueFound(m, value))
        s.add(value);
    else
        s.addNotFound();
}

void WaveformStatistics::add(const WaveformResult& result)
{
    for (int trace = 1; trace <= kWaveTraceCount; ++trace) {
        const WaveChannelResult& r = result[static_cast<std::size_t>(trace - 1)];
        if (!r.measured)
            continue;
        // Counts the record even if none of its values was found.
        ++m_records[static_cast<std::size_t>(trace - 1)];
        for (int k = 0; k < kWaveMeasureCount; ++k)
            add(trace, static_cast<WaveMeasure>(k), r.value[static_cast<std::size_t>(k)]);
    }
}

StatisticsTexts statisticsTexts(const RunningStatistics& s, WaveMeasure m, bool squareVolts, const QLocale& locale)
{
    static const QString kNone = QStringLiteral("---");
    const auto text = [&](double v) { return std::isfinite(v) ? waveValueText(m, v, squareVolts, locale) : kNone; };
    StatisticsTexts t;
    t.mean = text(s.mean());
    t.min = text(s.min());
    t.max = text(s.max());
    // The spread is written in the value's own unit.
    t.deviation = text(s.standardDeviation());
    t.count = locale.toString(s.count());
    // Counts are written without grouping: "12,345" becomes "12345".
    t.count.remove(locale.groupSeparator());
    t.notFound = locale.toString(s.notFound());
    t.notFound.remove(locale.groupSeparator());
    return t;
}

} // namespace tavilon
