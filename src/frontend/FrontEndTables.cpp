/*
 * Holds the label and number tables of the front end, with the arithmetic that turns list indices,
 * bar values and texts into device codes and timing values. Nothing here talks to the instrument:
 * results go back to the caller or into the TimingState passed in. A list position doubles as the
 * table row, so labels and numbers must keep the same order. fillSkipTable has to run before
 * applyDelayConstants, which adds the skip entries to the base skip.
 */
#include "frontend/FrontEndTables.h"

#include "model/GlobalFunctions.h"

#include <algorithm>
#include <cmath>

namespace tavilon {

namespace {

// The position is the gain index that also selects a compensation entry, so both label lists need
// the same order. Each 1:10 text is ten times its 1:1 partner: index 3 reads 0.1 V/div here and 1
// V/div in the other list.
constexpr std::array<const char*, kGainSteps> kGainLabels1{
    "1 V/div", "0.5 V/div", "0.2 V/div", "0.1 V/div", "50 mV/div", "20 mV/div", "10 mV/div"};
constexpr std::array<const char*, kGainSteps> kGainLabels10{
    "10 V/div", "5 V/div", "2 V/div", "1 V/div", "0.5 V/div", "0.2 V/div", "0.1 V/div"};

// Codes of an 8-bit sample that span the plot height on every gain.
constexpr double kCodesPerPlotHeight = 231.8181;

// Columns are divisor, modulus, phase step, then the base skip for current and for early firmware.
// In the last row the modulus is 1, so the remainder, and with it the fine delay, is zero for any
// delay.
constexpr std::array<DelayConstants, 6> kDelayConstants{{
    {25, 50, 1, 2, 75},
    {25, 25, 2, 2, 25},
    {5, 10, 5, 2, 10},
    {5, 5, 10, 2, 5},
    {1, 2, 25, 2, 2},
    {1, 1, 0, 2, 2}, // indices 5 to 20
}};

} // namespace

// clang-format off
const std::array<ScopeTimeBase, TimingState::kScopeTimeBases> kScopeTimeBases{{
    {"0.2 us/div", "1 us/div",    "1 MHz/div",   "50 MSample/sec ET", 2e-8, 1e6, false, 0, 0},
    {"0.4 us/div", "2 us/div",    "500 kHz/div", "25 MSample/sec ET", 4e-8, 5e5, false, 0, 0},
    {"1 us/div",   "5 us/div",    "200 kHz/div", "10 MSample/sec ET", 1e-7, 2e5, false, 0, 0},
    {"2 us/div",   "10 us/div",   "100 kHz/div", "5 MSample/sec ET",  2e-7, 1e5, false, 0, 0},
    {"5 us/div",   "25 us/div",   "40 kHz/div",  "2 MSample/sec",     5e-7, 4e4, false, 0, 0},
    {"10 us/div",  "50 us/div",   "20 kHz/div",  "1 MSample/sec",     1e-6, 2e4, false, 0, 0},
    {"20 us/div",  "0.1 ms/div",  "10 kHz/div",  "500 kSamples/sec",  2e-6, 1e4, true, 0, 99},
    {"50 us/div",  "0.25 ms/div", "4 kHz/div",   "200 kSamples/sec",  5e-6, 4e3, true, 0, 250},
    {"0.1 ms/div", "0.5 ms/div",  "2 kHz/div",   "100 kSamples/sec",  1e-5, 2e3, true, 0, 500},
    {"0.2 ms/div", "1 ms/div",    "1 kHz/div",   "50 kSamples/sec",   2e-5, 1e3, true, 0, 1000},
    {"0.5 ms/div", "2.5 ms/div",  "400 Hz/div",  "20 kSamples/sec",   5e-5, 400, true, 0, 2500},
    {"1 ms/div",   "5 ms/div",    "200 Hz/div",  "10 kSamples/sec",   1e-4, 200, true, 0, 5000},
    {"2 ms/div",   "10 ms/div",   "100 Hz/div",  "5 kSamples/sec",    2e-4, 100, true, 0, 10000},
    {"5 ms/div",   "25 ms/div",   "40 Hz/div",   "2 kSamples/sec",    5e-4, 40,  true, 0, 25000},
    {"10 ms/div",  "50 ms/div",   "20 Hz/div",   "1 kSamples/sec",    1e-3, 20,  true, 0, 50000},
    {"20 ms/div",  "0.1 s/div",   "10 Hz/div",   "500 Samples/sec",   2e-3, 10,  true, 1, 12500},
    {"50 ms/div",  "0.25 s/div",  "4 Hz/div",    "200 Samples/sec",   5e-3, 4,   true, 1, 31250},
    {"0.1 s/div",  "0.5 s/div",   "2 Hz/div",    "100 Samples/sec",   0.01, 2,   true, 1, 62500},
    {"0.2 s/div",  "1 s/div",     "1 Hz/div",    "50 Samples/sec",    0.02, 1,   true, 2, 15625},
    {"0.5 s/div",  "2.5 s/div",   "0.4 Hz/div",  "20 Samples/sec",    0.05, 0.4, true, 2, 39062},
    {"1 s/div",    "5 s/div",     "0.2 Hz/div",  "10 Samples/sec",    0.1,  0.2, true, 3, 19531},
}};

// From the 0.5 s/div row on, the timer settings stay fixed and RollSamplesPerPoint stretches the
// interval. One sample per point gives 0.05 s there, so 120 samples per point give the 6 s of the
// 1 min/div row. A change to one of these numbers has to be matched in the others.
const std::array<RollTimeBase, kRollTimeBaseCount> kRollTimeBases{{
    {"10 ms/div",  "1000 Samples/sec", 1e-3, 0, 50000, 1},
    {"20 ms/div",  "500 Samples/sec",  2e-3, 1, 12500, 1},
    {"50 ms/div",  "200 Samples/sec",  5e-3, 1, 31250, 1},
    {"0.1 s/div",  "100 Samples/sec",  0.01, 2, 7812,  1},
    {"0.2 s/div",  "50 Samples/sec",   0.02, 2, 15625, 1},
    {"0.5 s/div",  "20 Samples/sec",   0.05, 2, 39062, 1},
    {"1 s/div",    "10 Samples/sec",   0.1,  2, 39062, 2},
    {"2 s/div",    "5 Samples/sec",    0.2,  2, 39062, 4},
    {"5 s/div",    "2 Samples/sec",    0.5,  2, 39062, 10},
    {"10 s/div",   "1 Sample/sec",     1,    2, 39062, 20},
    {"20 s/div",   "30 Samples/min",   2,    2, 39062, 40},
    {"1 min/div",  "10 Samples/min",   6,    2, 39062, 120},
    {"2 min/div",  "5 Samples/min",    12,   2, 39062, 240},
    {"5 min/div",  "2 Samples/min",    30,   2, 39062, 600},
    {"10 min/div", "1 Sample/min",     60,   2, 39062, 1200},
    {"20 min/div", "30 Samples/hr",    120,  2, 39062, 2400},
    {"1 hr/div",   "10 Samples/hr",    360,  2, 39062, 7200},
}};
// clang-format on

QStringList gainLabels(int probeGain)
{
    // A probe gain other than 10 gets the 1:1 texts, so the list is filled in either case.
    const auto& texts = probeGain == 10 ? kGainLabels10 : kGainLabels1;
    QStringList out;
    for (const char* t : texts)
        out << QString::fromLatin1(t);
    return out;
}

double scaleFactorY(double gainCorrection)
{
    // With a correction of 1 a code step is 100 / 231.8181, about 0.431 percent of the height. The
    // correction must not be zero.
    return 100.0 / kCodesPerPlotHeight / gainCorrection;
}

int offsetDacCode(const CompensationTables& comp, int channel, int gainIndex, int probeIndex,
                  int offsetValue, int offsetMaximum)
{
    // Dividing by 2.0 keeps the half step when the maximum is odd: a maximum of 5 has its centre
    // at 2.5.
    const double centred = offsetValue - offsetMaximum / 2.0;
    // With a table scale of 2 and a zero offset of 2000, a bar at 600 of 1000 gives 100 * 2 + 2000
    // = 2200. A centred bar gives the zero offset itself.
    const double code = centred * comp.offsetScale(channel, gainIndex, probeIndex)
                        + comp.zeroOffsetDAC(channel, gainIndex, probeIndex);
    // Limit before converting, so that a wild table value cannot overflow.
    return roundHalfEvenToInt(std::clamp(code, 0.0, double(kOffsetDacMax)));
}

int holdoffMicroseconds(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // The first blank separates number and unit. Without one the whole text is the number and
    // counts as microseconds.
    const int blank = text.indexOf(QLatin1Char(' '));
    const QString number = blank < 0 ? text : text.left(blank);
    // The size check keeps a text that ends in its blank from being read past the end; the null
    // character then matches no unit.
    const QChar unit = (blank >= 0 && blank + 1 < text.size()) ? text.at(blank + 1) : QChar();
    const double value = number.toDouble();
    double factor = 1;
    // Only the first letter of the unit is examined: "2 ms" gives 2 * 1000, "1 s" gives 1000000,
    // and a unit such as "us" keeps the factor 1.
    if (unit == QLatin1Char('s'))
        factor = 1e6;
    else if (unit == QLatin1Char('m'))
        factor = 1e3;
    return roundHalfEvenToInt(value * factor);
}

int triggerPolarityCode(bool rising, bool falling, bool both)
{
    // The result is never negative, so a remembered -1 differs from every code and forces a send.
    return (rising ? 1 : 0) + (falling ? 2 : 0) + (both ? 4 : 0);
}

QStringList timeBaseLabels(bool scopeMode, int units, bool fullRecord, bool preTriggerMode)
{
    QStringList out;
    if (!scopeMode) {
        for (const auto& row : kRollTimeBases)
            out << QString::fromLatin1(row.label);
        return out;
    }
    for (int i = 0; i < TimingState::kScopeTimeBases; ++i) {
        const auto& row = kScopeTimeBases[i];
        // Hidden entries are replaced, not dropped, because the list index must go on matching the
        // table row. This test comes first, so it also wins over the spectrum and full-record
        // labels.
        if (preTriggerMode && i < kFirstPreTriggerIndex)
            out << kUnavailableLabel;
        else if (units != 1)
            out << QString::fromLatin1(row.spectrumLabel);
        else if (fullRecord)
            out << QString::fromLatin1(row.fullRecordLabel);
        else
            out << QString::fromLatin1(row.label);
    }
    return out;
}

DelayConstants delayConstants(int timeBaseIndex)
{
    // An index of -1, as an empty selection gives, also lands on row 5 and never reads outside the
    // table.
    const int row = (timeBaseIndex >= 0 && timeBaseIndex < 5) ? timeBaseIndex : 5;
    return kDelayConstants[row];
}

void fillSkipTable(TimingState& timing, int firmwareVersion)
{
    // Clearing first removes entries left by a fill for another firmware version. Channel 2 stays
    // at zero throughout.
    for (auto& channel : timing.SkipTable)
        channel.fill(0);
    // These are the extra skips of channel 1 at time-base indices 0, 1 and 2; the version is 107
    // for firmware 1.07.
    const std::array<int, 3> first = firmwareVersion >= 107 ? std::array<int, 3>{2, 1, 0}
                                                            : std::array<int, 3>{3, 1, 1};
    for (int i = 0; i < 3; ++i)
        timing.SkipTable[1][i] = first[i];
}

void applyDelayConstants(TimingState& timing, int timeBaseIndex, int firmwareVersion)
{
    const DelayConstants c = delayConstants(timeBaseIndex);
    timing.DelayDivisor = c.DelayDivisor;
    timing.DelayModulus = c.DelayModulus;
    timing.DelayPhaseStep = c.DelayPhaseStep;
    timing.BaseSkip = firmwareVersion >= 107 ? c.baseSkipCurrent : c.baseSkipEarly;
    const bool inTable = timeBaseIndex >= 0 && timeBaseIndex < TimingState::kScopeTimeBases;
    // At index 0 with version 107 the base skip is 2, so channel 1 gets 2 + 2 = 4 and channel 2
    // gets 2. With version 106 they are 75 + 3 = 78 and 75. The range check keeps SkipTable from
    // being read with an index outside the list.
    for (int ch = 1; ch <= 2; ++ch)
        timing.LeadingSkip[ch] = timing.BaseSkip + (inTable ? timing.SkipTable[ch][timeBaseIndex] : 0);
}

double usableTimebaseFactor(double factor)
{
    // Infinity also counts as 1; as a divisor it would turn the sample interval into zero.
    return (std::isfinite(factor) && factor > 0) ? factor : 1.0;
}

const ScopeTimeBase* takeScopeTimeBase(TimingState& t, int index, double timebaseFactor)
{
    // The check comes before the first write, so a rejected index leaves the timing values as they
    // were.
    if (index < 0 || index >= TimingState::kScopeTimeBases)
        return nullptr;
    const ScopeTimeBase& row = kScopeTimeBases[static_cast<std::size_t>(index)];
    t.TimeBaseIndex = index;
    // For rows without a timer setting, t keeps the prescaler and period of the row taken before.
    if (row.setsTimer) {
        t.TimerPrescaler = row.TimerPrescaler;
        t.TimerPeriod = row.TimerPeriod;
    }
    // The unit's timing correction, applied to values just taken from the
    // row so that it never applies twice.
    const double k = usableTimebaseFactor(timebaseFactor);
    // Interval and frequency scale in opposite directions. At index 9 a factor of 1.25 turns 2e-5
    // s into 1.6e-5 s and 1000 Hz into 1250 Hz per division.
    t.SampleInterval = row.SampleInterval / k;
    t.FFTFreqPerDiv = row.FFTFreqPerDiv * k;
    return &row;
}

const RollTimeBase* takeRollTimeBase(TimingState& t, int index, double timebaseFactor)
{
    // Unlike the scope version, this one writes the timer before checking the index. TimeBaseIndex
    // and FFTFreqPerDiv are not touched, so they keep what the scope list last gave them.
    t.TimerPrescaler = kRollDefaultPrescaler;
    t.TimerPeriod = kRollDefaultPeriod;
    if (index < 0 || index >= kRollTimeBaseCount)
        return nullptr;
    const RollTimeBase& row = kRollTimeBases[static_cast<std::size_t>(index)];
    t.TimerPrescaler = row.TimerPrescaler;
    t.TimerPeriod = row.TimerPeriod;
    t.RollSamplesPerPoint = row.RollSamplesPerPoint;
    t.SampleInterval = row.SampleInterval / usableTimebaseFactor(timebaseFactor);
    return &row;
}

} // namespace tavilon
