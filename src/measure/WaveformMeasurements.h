#pragma once

#include "model/DisplayRecord.h"

#include <QLocale>
#include <QString>

#include <array>

namespace tavilon {

// Level and crossing helpers over points 1..N of one display-record column.
// Points holding the no-data value (DisplayRecord::kNoData: a cleared trace,
// the start of a roll run, a leading skip) are not signal: every helper
// passes over them.
bool holdsData(double value);
// The number of points among 1..N that hold data.
int TracePoints(const DisplayRecord& d, int column, int N);
// Minimum (1e30 with no data), maximum (-1e30 with no data) and arithmetic
// mean (0 with no data) of the points that hold data.
double TraceMin(const DisplayRecord& d, int column, int N);
double TraceMax(const DisplayRecord& d, int column, int N);
double TraceMean(const DisplayRecord& d, int column, int N);
// sqrt(sum (x - mean)^2 / n) over the n points that hold data (0 with none).
double TraceRMS(const DisplayRecord& d, int column, int N, double mean);

enum class Crossing { Rising, Falling };
// The first crossing of `level` at or after point max(start, 1), linearly
// interpolated between the two points around it (a fractional point number);
// -1 when there is none. The last pair examined is (N - 1, N); a pair with a
// point that holds no data is no crossing.
double FindCrossing(Crossing direction, double level, const DisplayRecord& d, int column, int start, int N);

// The middle level of a cycle search and the two threshold lines around it.
struct EdgeLevels {
    double mid = 0;
    double lowRef = 0;
    double highRef = 0;
};
// Where the trace stands when an edge search begins to watch it.
enum class EdgeWatch {
    // At the start of the record (or of its data): on an unknown side.
    Unknown,
    // Just after a counted crossing of the same direction: on its far side.
    AfterEdge,
    // Wherever it stands: a crossing counts only once the trace has been
    // beyond the line it comes from, also at the start of the record and
    // after a gap in its data.
    FromALine,
};
// A crossing of the middle level with hysteresis: the first crossing at or
// after point max(start, 1) that counts, interpolated as FindCrossing does;
// -1 when none does. A rising crossing counts once the trace has been at or
// below the low threshold line since the search began to watch it at
// `watchFrom` (a falling one, at or above the high line), so that noise
// around the middle level makes no edges of its own. While the trace has
// touched neither line since the watch began (the record starts between
// them), a crossing counts when the trace goes on to the far line before it
// goes back to the line it would have come from. A point that holds no data
// starts the watch afresh. With EdgeWatch::FromALine the side is never taken
// as unknown: a crossing counts only after the trace has been beyond the
// line it comes from.
double FindEdge(Crossing direction, const EdgeLevels& levels, const DisplayRecord& d, int column, int watchFrom,
                EdgeWatch watch, int start, int N);

// One 8-bit converter code in percent of the plot height (231.8181 codes
// span it, as the record scaling maps them).
inline constexpr double kCodeHeight = 100.0 / 231.8181;
// The least AC RMS (percent of the plot height) a trace needs for edges and
// times: one code. The instrument's noise on a steady input has a standard
// deviation of half a code (about 0.6 code RMS once quantised, up to four
// codes peak to peak in a record), and thresholds that follow such a trace's
// own minimum and maximum would find edges in it; a sine of four codes peak
// to peak has 1.4 codes RMS.
inline constexpr double kMinEdgeRms = kCodeHeight;

// Whether every edge of this direction that the trace makes, from beyond
// one line to beyond the other (between points 1 and N), crosses the middle
// level once: it crosses it again after going back across it by more than
// `noise` (a harmonic, a ringing edge), a smaller wobble is noise.
bool EdgesCrossOnce(Crossing direction, const EdgeLevels& levels, const DisplayRecord& d, int column, int N,
                    double noise);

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
    double voltsPerUnit = 0; // volts (V² for the product trace) per percent of the plot height
    double gndPos = 50;      // its 0 V level in percent of the plot height from the top
    bool squareVolts = false; // levels in V² (the math trace of a product)
};

// The traces measured: CH1, CH2 and the math trace, numbered 1..3 as their
// read-out columns; the math trace is read from the display record's math
// column.
inline constexpr int kWaveTraceCount = 3;
inline constexpr int kMathTrace = 3;
constexpr int waveTraceColumn(int trace) { return trace == kMathTrace ? DisplayRecord::kMathY : DisplayRecord::channelY(trace); }

// The points of the display record a picture's measurements examine: the
// record's 800 in scope mode; in roll mode rows 1..displayPoints + 1, the
// newest point in the last of them, so every point shown is measured.
constexpr int measuredPoints(bool rollMode, int displayPoints)
{
    return rollMode ? displayPoints + 1 : 800;
}

struct WaveformInputs {
    const DisplayRecord* data = nullptr;
    int N = 800;                // points examined: 800 in scope mode, the picture's 201 (801) in roll mode
    int thresholdIndex = 0;     // 0: 10 %/90 %, 1: 20 %/80 %
    double sampleInterval = 0;  // seconds between record points
    bool dmmVisible = false;    // the multimeter needs values of inactive channels (not the math trace) too
    std::array<WaveChannelInputs, kWaveTraceCount> channel; // CH1, CH2, math
};

struct WaveChannelResult {
    // Whether this channel was measured (active, or the multimeter is shown).
    // An unmeasured channel keeps its earlier level annotations.
    bool measured = false;
    // Converted values: volts, seconds, hertz, percent; -1 for a time that
    // was not found, NaN for a level of a trace that holds no data.
    std::array<double, kWaveMeasureCount> value{};
    // The read-out texts ("1.250 V", "500.0 us", "50.0%", "???" for a value
    // not found).
    std::array<QString, kWaveMeasureCount> text;
    // Annotations, in display units (percent of height, point numbers); the
    // levels of a trace without data lie at the no-data value, off the plot.
    double annotLow = 0, annotMid = 0, annotHigh = 0;
    std::array<double, 3> edges{-1, -1, -1};

    double operator[](WaveMeasure m) const { return value[static_cast<std::size_t>(m)]; }
    const QString& textOf(WaveMeasure m) const { return text[static_cast<std::size_t>(m)]; }
};

using WaveformResult = std::array<WaveChannelResult, kWaveTraceCount>;

// Whether a converted value was found: a level that is a number, a time that
// is not negative ("???" otherwise).
bool waveValueFound(WaveMeasure m, double value);
// The read-out text of a converted value ("1.250 V", "0.250 V²", "500.0 us",
// "50.0%", "???").
QString waveValueText(WaveMeasure m, double value, bool squareVolts, const QLocale& locale = QLocale());

// Levels, crossings, cycle timing, conversion and texts of both channels
// (CH1 from column 2, CH2 from column 4) and of the math trace (column 10).
WaveformResult computeWaveformMeasurements(const WaveformInputs& in, const QLocale& locale = QLocale());

} // namespace tavilon
