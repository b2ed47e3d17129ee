#pragma once

#include "model/DisplayRecord.h"

#include <QLocale>
#include <QString>

#include <array>

namespace tavilon {

// Level and crossing helpers over points 1..N of one display-record column.
double TraceMin(const DisplayRecord& d, int column, int N);
double TraceMax(const DisplayRecord& d, int column, int N);
double TraceMean(const DisplayRecord& d, int column, int N);
// sqrt(sum (x - mean)^2 / N).
double TraceRMS(const DisplayRecord& d, int column, int N, double mean);

enum class Crossing { Rising, Falling };
// The first crossing of `level` at or after point max(start, 1), linearly
// interpolated between the two points around it (a fractional point number);
// -1 when there is none. The last pair examined is (N - 1, N).
double FindCrossing(Crossing direction, double level, const DisplayRecord& d, int column, int start, int N);

// The thirteen waveform measurements, in the order of the window's rows and
// of the multimeter's list (entries 0..12).
enum class WaveMeasure {
    Low, High, Mid, DCMean, Amplitude, ACRMS,
    RiseTime, FallTime, Period, Frequency, DutyCycle, PosWidth, NegWidth,
};
constexpr int kWaveMeasureCount = 13;
constexpr bool isLevel(WaveMeasure m) { return static_cast<int>(m) <= static_cast<int>(WaveMeasure::ACRMS); }

struct WaveChannelInputs {
    bool active = false;     // its measurement switch and its trace are both on
    double voltsPerUnit = 0; // volts per percent of the plot height
    double gndPos = 50;      // its 0 V level in percent of the plot height from the top
};

struct WaveformInputs {
    const DisplayRecord* data = nullptr;
    int N = 800;                // points examined: 800 in scope mode, 200 in roll mode
    int thresholdIndex = 0;     // 0: 10 %/90 %, 1: 20 %/80 %
    double sampleInterval = 0;  // seconds between record points
    bool dmmVisible = false;    // the multimeter needs values of inactive channels too
    std::array<WaveChannelInputs, 2> channel;
};

struct WaveChannelResult {
    // Whether this channel was measured (active, or the multimeter is shown).
    // An unmeasured channel keeps its earlier level annotations.
    bool measured = false;
    // Converted values: volts, seconds, hertz, percent; -1 for a time that
    // was not found.
    std::array<double, kWaveMeasureCount> value{};
    // The read-out texts ("1.250 V", "500.0 us", "50.0%", "???").
    std::array<QString, kWaveMeasureCount> text;
    // Annotations, in display units (percent of height, point numbers).
    double annotLow = 0, annotMid = 0, annotHigh = 0;
    std::array<double, 3> edges{-1, -1, -1};

    double operator[](WaveMeasure m) const { return value[static_cast<std::size_t>(m)]; }
    const QString& textOf(WaveMeasure m) const { return text[static_cast<std::size_t>(m)]; }
};

using WaveformResult = std::array<WaveChannelResult, 2>;

// Levels, crossings, cycle timing, conversion and texts of both channels
// (CH1 from column 2, CH2 from column 4).
WaveformResult computeWaveformMeasurements(const WaveformInputs& in, const QLocale& locale = QLocale());

} // namespace tavilon
