#include "measure/WaveformMeasurements.h"

#include "measure/NumberText.h"
#include "model/GlobalFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavilon {

namespace {

// Points past the end of the record do not exist; a caller's N never reaches
// them, but a bad N must not read outside the record.
int clampPoints(int N)
{
    return std::clamp(N, 0, DisplayRecord::kRows);
}

} // namespace

bool holdsData(double value)
{
    return value != DisplayRecord::kNoData;
}

int TracePoints(const DisplayRecord& d, int column, int N)
{
    N = clampPoints(N);
    int n = 0;
    for (int i = 1; i <= N; ++i)
        n += holdsData(d(i, column)) ? 1 : 0;
    return n;
}

double TraceMin(const DisplayRecord& d, int column, int N)
{
    N = clampPoints(N);
    double m = 1e30;
    for (int i = 1; i <= N; ++i)
        if (holdsData(d(i, column)))
            m = std::min(m, d(i, column));
    return m;
}

double TraceMax(const DisplayRecord& d, int column, int N)
{
    N = clampPoints(N);
    double m = -1e30;
    for (int i = 1; i <= N; ++i)
        if (holdsData(d(i, column)))
            m = std::max(m, d(i, column));
    return m;
}

double TraceMean(const DisplayRecord& d, int column, int N)
{
    N = clampPoints(N);
    double sum = 0;
    int n = 0;
    for (int i = 1; i <= N; ++i) {
        if (holdsData(d(i, column))) {
            sum += d(i, column);
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

double TraceRMS(const DisplayRecord& d, int column, int N, double mean)
{
    N = clampPoints(N);
    double sum = 0;
    int n = 0;
    for (int i = 1; i <= N; ++i) {
        if (holdsData(d(i, column))) {
            const double e = d(i, column) - mean;
            sum += e * e;
            ++n;
        }
    }
    return n > 0 ? std::sqrt(sum / n) : 0;
}

double FindCrossing(Crossing direction, double level, const DisplayRecord& d, int column, int start, int N)
{
    N = clampPoints(N);
    for (int i = std::max(start, 1); i < N; ++i) {
        const double x = d(i, column);
        const double next = d(i + 1, column);
        if (!holdsData(x) || !holdsData(next))
            continue;
        const bool crosses = direction == Crossing::Rising ? (x < level && next >= level)
                                                           : (x > level && next <= level);
        if (crosses)
            return i + (level - x) / (next - x);
    }
    return -1;
}

namespace {

// The levels of an edge search seen with the sign s, with which every edge
// rises: from the line it starts beyond (`from`), across the middle level,
// to the line on the other side (`to`).
struct RisingView {
    double s, mid, from, to;
};

RisingView risingView(Crossing direction, const EdgeLevels& levels)
{
    const bool rising = direction == Crossing::Rising;
    const double s = rising ? 1.0 : -1.0;
    return {s, s * levels.mid, s * (rising ? levels.lowRef : levels.highRef),
            s * (rising ? levels.highRef : levels.lowRef)};
}

} // namespace

double FindEdge(Crossing direction, const EdgeLevels& levels, const DisplayRecord& d, int column, int watchFrom,
                EdgeWatch watch, int start, int N)
{
    N = clampPoints(N);
    const auto [s, mid, from, to] = risingView(direction, levels);
    // Whether the trace goes on from point j to the far line before it goes
    // back to the starting line (or runs out of data): a wobble around the
    // middle level on the way is part of the same edge. (The bindings are
    // captured by name: a lambda may not capture structured bindings in
    // every compiler this builds with.)
    const auto goesOnToTheFarLine = [&, s = s, from = from, to = to](int j) {
        for (; j <= N && holdsData(d(j, column)); ++j) {
            const double y = s * d(j, column);
            if (y >= to)
                return true;
            if (y <= from)
                return false;
        }
        return false;
    };

    // Whether the trace has been beyond the starting line since the watch
    // began, and whether it has touched either line.
    const bool fromAnySide = watch != EdgeWatch::FromALine;
    bool armed = false;
    bool sideKnown = watch == EdgeWatch::AfterEdge;
    for (int i = std::max(watchFrom, 1); i < N; ++i) {
        const double x = d(i, column);
        if (!holdsData(x)) {
            armed = false;
            sideKnown = false;
            continue;
        }
        const double y = s * x;
        if (y <= from)
            armed = sideKnown = true;
        else if (y >= to)
            sideKnown = true;
        if (i < start)
            continue;
        const double next = d(i + 1, column);
        if (!holdsData(next) || !(y < mid && s * next >= mid))
            continue;
        if (armed || (fromAnySide && !sideKnown && goesOnToTheFarLine(i + 1)))
            return i + (levels.mid - x) / (next - x);
    }
    return -1;
}

bool EdgesCrossOnce(Crossing direction, const EdgeLevels& levels, const DisplayRecord& d, int column, int N,
                    double noise)
{
    N = clampPoints(N);
    const auto [s, mid, from, to] = risingView(direction, levels);
    // Within an edge (since the trace was last beyond the starting line):
    // whether it has reached the middle level, and whether it has gone back
    // below it by more than the noise since.
    bool inEdge = false;
    bool reached = false;
    bool wentBack = false;
    for (int i = 1; i <= N; ++i) {
        const double x = d(i, column);
        if (!holdsData(x)) {
            inEdge = false;
            continue;
        }
        const double y = s * x;
        if (y <= from) {
            inEdge = true;
            reached = wentBack = false;
            continue;
        }
        if (!inEdge)
            continue;
        if (y >= mid) {
            if (wentBack)
                return false;
            reached = true;
        } else if (reached && y < mid - noise) {
            wentBack = true;
        }
        if (y >= to)
            inEdge = false; // the edge is complete
    }
    return true;
}

namespace {

// Measurement of one channel in display units: levels in percent of the plot
// height, times in record points; -1 for a time that was not found.
struct RawChannel {
    std::array<double, kWaveMeasureCount> value{};
    std::array<double, 3> edges{-1, -1, -1};
    bool hasData = true;
};

double& at(std::array<double, kWaveMeasureCount>& v, WaveMeasure m)
{
    return v[static_cast<std::size_t>(m)];
}

RawChannel measureChannel(const DisplayRecord& d, int column, int N, int thresholdIndex)
{
    RawChannel r;
    auto& v = r.value;

    // Only the points that hold data are signal; a trace with none has no
    // level and no time.
    if (TracePoints(d, column, N) == 0) {
        for (WaveMeasure m : {WaveMeasure::Low, WaveMeasure::High, WaveMeasure::Mid, WaveMeasure::DCMean,
                              WaveMeasure::Amplitude, WaveMeasure::ACRMS})
            at(v, m) = std::numeric_limits<double>::quiet_NaN();
        for (int k = static_cast<int>(WaveMeasure::RiseTime); k < kWaveMeasureCount; ++k)
            v[static_cast<std::size_t>(k)] = -1;
        r.hasData = false;
        return r;
    }

    const double low = TraceMin(d, column, N);
    const double high = TraceMax(d, column, N);
    const double mean = TraceMean(d, column, N);
    const double mid = (high + low) / 2;
    const double amplitude = high - low;
    at(v, WaveMeasure::Low) = low;
    at(v, WaveMeasure::High) = high;
    at(v, WaveMeasure::DCMean) = mean;
    at(v, WaveMeasure::ACRMS) = TraceRMS(d, column, N, mean);
    at(v, WaveMeasure::Mid) = mid;
    at(v, WaveMeasure::Amplitude) = amplitude;

    for (int k = static_cast<int>(WaveMeasure::RiseTime); k < kWaveMeasureCount; ++k)
        v[static_cast<std::size_t>(k)] = -1;
    // A trace no stronger than the instrument's noise has no edges: times
    // taken between thresholds drawn into the noise would be noise.
    if (!(at(v, WaveMeasure::ACRMS) > kMinEdgeRms))
        return r;

    const bool narrow = thresholdIndex == 1; // 20 %/80 % instead of 10 %/90 %
    const double lowRef = low + amplitude * (narrow ? 0.2 : 0.1);
    const double highRef = low + amplitude * (narrow ? 0.8 : 0.9);

    // The middle-level crossings have hysteresis (a crossing counts only
    // after the trace has been beyond the opposite threshold line since the
    // previous one), so that noise around the level makes no edges. The
    // second crossing is also searched from three points after the first
    // only, so that two crossings closer than that are one edge.
    // Both edges of a cycle must be the same crossing of their edge: the
    // first one after the trace left the line it comes from. A record that
    // starts between the lines shows the rest of an edge, whose first
    // crossing may lie before the record; the crossing seen first is that
    // one only when every edge crosses the middle level once. On a trace
    // whose edges cross it more often (a harmonic), the cycle starts at an
    // edge seen from beyond a line.
    const EdgeLevels edges{mid, lowRef, highRef};
    const double noise = 2.5 * kCodeHeight; // five standard deviations of the noise
    const auto once = [&](Crossing direction) { return EdgesCrossOnce(direction, edges, d, column, N, noise); };
    const bool risingOnce = once(Crossing::Rising);
    const bool fallingOnce = once(Crossing::Falling);
    const auto simple = [&](Crossing direction) {
        return direction == Crossing::Rising ? risingOnce : fallingOnce;
    };
    const auto first = [&](Crossing direction) {
        return FindEdge(direction, edges, d, column, 1, simple(direction) ? EdgeWatch::Unknown : EdgeWatch::FromALine,
                        1, N);
    };
    const auto second = [&](Crossing direction, double previous) {
        if (previous < 0)
            return -1.0;
        return FindEdge(direction, edges, d, column, static_cast<int>(std::floor(previous)) + 1,
                        simple(direction) ? EdgeWatch::AfterEdge : EdgeWatch::FromALine,
                        roundHalfEvenToInt(previous + 3), N);
    };
    const auto from = [](double crossing) { return static_cast<int>(std::floor(crossing)); };
    const double R1 = first(Crossing::Rising);
    const double R2 = second(Crossing::Rising, R1);
    const double F1 = first(Crossing::Falling);
    const double F2 = second(Crossing::Falling, F1);
    const double RL = FindCrossing(Crossing::Rising, lowRef, d, column, 1, N);
    const double RH = FindCrossing(Crossing::Rising, highRef, d, column, from(RL), N);
    const double FH = FindCrossing(Crossing::Falling, highRef, d, column, 1, N);
    const double FL = FindCrossing(Crossing::Falling, lowRef, d, column, from(FH), N);

    double period = -1, posWidth = -1, negWidth = -1, duty = -1;
    if (R1 > 0 && R2 > 0) {
        // A full cycle from rising edge to rising edge.
        period = R2 - R1;
        const double U = F1 >= R1 ? F1 : F2;
        // The widths need the falling edge inside the cycle; a trace that
        // touches the middle level and turns back can cross it rising twice
        // before it falls, and a width longer than the period (a duty above
        // 100 %) would be invented.
        if (U >= R1 && U <= R2) {
            posWidth = U - R1;
            negWidth = R2 - U;
            duty = posWidth / period;
        }
        r.edges = {R1, U, R2};
    } else if (F1 > 0 && F2 > 0) {
        // From falling edge to falling edge.
        period = F2 - F1;
        const double V = R1 >= F1 ? R1 : R2;
        if (V >= F1 && V <= F2) {
            posWidth = F2 - V;
            negWidth = V - F1;
            duty = posWidth / period;
        }
        r.edges = {F1, V, F2};
    } else if (R1 > 0) {
        r.edges[0] = R1;
        if (F1 > 0)
            r.edges[1] = F1;
    } else if (F1 > 0) {
        r.edges[0] = F1;
    }
    at(v, WaveMeasure::Period) = period;
    at(v, WaveMeasure::Frequency) = period > 0 ? 1 / period : -1;
    at(v, WaveMeasure::PosWidth) = posWidth;
    at(v, WaveMeasure::NegWidth) = negWidth;
    at(v, WaveMeasure::DutyCycle) = duty;
    at(v, WaveMeasure::RiseTime) = RL > 0 && RH > 0 ? RH - RL : -1;
    at(v, WaveMeasure::FallTime) = FH > 0 && FL > 0 ? FL - FH : -1;
    return r;
}

// Display units to volts, seconds, hertz and percent. A negative time (not
// found) stays -1 whatever the scale.
void convert(std::array<double, kWaveMeasureCount>& v, const WaveChannelInputs& ch, double sampleInterval)
{
    const double zero = 100 - ch.gndPos; // 0 V in percent of the height from the bottom
    for (WaveMeasure m : {WaveMeasure::Low, WaveMeasure::High, WaveMeasure::DCMean, WaveMeasure::Mid})
        at(v, m) = ch.voltsPerUnit * (at(v, m) - zero);
    for (WaveMeasure m : {WaveMeasure::ACRMS, WaveMeasure::Amplitude})
        at(v, m) *= ch.voltsPerUnit;
    const auto scaled = [](double x, auto f) { return x < 0 ? -1.0 : f(x); };
    for (WaveMeasure m : {WaveMeasure::Period, WaveMeasure::PosWidth, WaveMeasure::NegWidth,
                          WaveMeasure::RiseTime, WaveMeasure::FallTime})
        at(v, m) = scaled(at(v, m), [&](double x) { return x * sampleInterval; });
    at(v, WaveMeasure::Frequency) = scaled(at(v, WaveMeasure::Frequency), [&](double x) { return x / sampleInterval; });
    at(v, WaveMeasure::DutyCycle) = scaled(at(v, WaveMeasure::DutyCycle), [](double x) { return x * 100; });
}

void formatTexts(WaveChannelResult& r, bool squareVolts, const QLocale& locale)
{
    for (int k = 0; k < kWaveMeasureCount; ++k)
        r.text[static_cast<std::size_t>(k)] =
            waveValueText(static_cast<WaveMeasure>(k), r.value[static_cast<std::size_t>(k)], squareVolts, locale);
}

} // namespace

bool waveValueFound(WaveMeasure m, double value)
{
    if (isLevel(m))
        return std::isfinite(value);
    return std::isfinite(value) && value >= 0;
}

QString waveValueText(WaveMeasure m, double x, bool squareVolts, const QLocale& locale)
{
    static const QString kVolts = QStringLiteral("V");
    static const QString kSeconds = QStringLiteral("s");
    static const QString kHertz = QStringLiteral("Hz");
    static const QString kUnknown = QStringLiteral("???");
    if (!waveValueFound(m, x))
        return kUnknown;
    if (isLevel(m)) {
        // A prefix before V² would be ambiguous (is "mV²" a thousandth of a
        // V² or a millivolt squared?): square volts are written plain.
        if (squareVolts)
            return fixedText(x, std::fabs(x) >= 100 ? 1 : std::fabs(x) >= 1 ? 3 : 5, locale)
                   + QStringLiteral(" V\u00b2");
        return FormatEng(x, kVolts, locale);
    }
    if (m == WaveMeasure::Frequency)
        return FormatEng(x, kHertz, locale);
    if (m == WaveMeasure::DutyCycle)
        return fixedText(x, 1, locale) + QLatin1Char('%');
    return FormatEng(x, kSeconds, locale);
}

WaveformResult computeWaveformMeasurements(const WaveformInputs& in, const QLocale& locale)
{
    WaveformResult result;
    for (int n = 1; n <= kWaveTraceCount; ++n) {
        const WaveChannelInputs& ch = in.channel[static_cast<std::size_t>(n - 1)];
        WaveChannelResult& r = result[static_cast<std::size_t>(n - 1)];
        const bool forMultimeter = in.dmmVisible && n != kMathTrace;
        if (in.data && (ch.active || forMultimeter)) {
            RawChannel raw = measureChannel(*in.data, waveTraceColumn(n), in.N, in.thresholdIndex);
            r.measured = true;
            if (raw.hasData) {
                r.annotLow = raw.value[static_cast<std::size_t>(WaveMeasure::Low)];
                r.annotMid = raw.value[static_cast<std::size_t>(WaveMeasure::Mid)];
                r.annotHigh = raw.value[static_cast<std::size_t>(WaveMeasure::High)];
            } else {
                r.annotLow = r.annotMid = r.annotHigh = DisplayRecord::kNoData;
            }
            r.edges = raw.edges;
            r.value = raw.value;
            convert(r.value, ch, in.sampleInterval);
        }
        formatTexts(r, ch.squareVolts, locale);
    }
    return result;
}

} // namespace tavilon
