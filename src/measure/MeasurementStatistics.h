#pragma once

#include "measure/WaveformMeasurements.h"

#include <QLocale>
#include <QString>

#include <array>

namespace tavilon {

// Mean, spread and extremes of one measurement over many records, kept with
// Welford's running method: the mean and the sum of squared deviations are
// updated per value, so a long run of nearly equal values (a frequency of
// 1 kHz measured to a few hertz) keeps its spread without the cancellation a
// sum of squares suffers. Values that were not found are counted apart and
// take no part in the numbers.
class RunningStatistics {
public:
    void add(double value);
    void addNotFound() { ++m_notFound; }
    void reset() { *this = RunningStatistics{}; }

    long long count() const { return m_count; }       // values found
    long long notFound() const { return m_notFound; } // values not found
    double mean() const;                               // NaN without a value
    double min() const;                                // NaN without a value
    double max() const;                                // NaN without a value
    // The sample standard deviation (n - 1 in the denominator); NaN with
    // fewer than two values, 0 for values equal but for their rounding.
    double standardDeviation() const;

private:
    long long m_count = 0;
    long long m_notFound = 0;
    double m_mean = 0;
    double m_m2 = 0;
    double m_min = 0;
    double m_max = 0;
};

// The statistics of the thirteen waveform measurements of each trace (CH1,
// CH2, math) since the last reset.
class WaveformStatistics {
public:
    void reset();
    // Adds one record's results of the traces it measured (`measured` of
    // each trace); the others are left as they are.
    void add(const WaveformResult& result);
    // Adds one converted value of one trace (1..3).
    void add(int trace, WaveMeasure m, double value);

    const RunningStatistics& at(int trace, WaveMeasure m) const
    {
        return m_stats[static_cast<std::size_t>(trace - 1)][static_cast<std::size_t>(m)];
    }
    // The records taken into a trace's statistics since the reset.
    long long records(int trace) const { return m_records[static_cast<std::size_t>(trace - 1)]; }

private:
    std::array<std::array<RunningStatistics, kWaveMeasureCount>, kWaveTraceCount> m_stats{};
    std::array<long long, kWaveTraceCount> m_records{};
};

// The texts of one statistics row: mean, minimum, maximum and standard
// deviation as the read-outs write a value of that measurement ("---" where
// there is none yet), the count of values found and of those not found.
struct StatisticsTexts {
    QString mean, min, max, deviation, count, notFound;
};
StatisticsTexts statisticsTexts(const RunningStatistics& s, WaveMeasure m, bool squareVolts,
                                const QLocale& locale = QLocale());

} // namespace tavilon
