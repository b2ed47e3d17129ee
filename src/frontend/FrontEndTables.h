#pragma once

#include "model/CompensationTables.h"
#include "model/TimingState.h"

#include <QString>
#include <QStringList>

#include <array>

namespace tavilon {

// ---------------------------------------------------------------- vertical

inline constexpr int kGainSteps = 7; // AmpGain list indices 0..6

// The AmpGain list texts for a probe of 1:1 (probeGain 1) or 1:10 (10).
QStringList gainLabels(int probeGain);

// Percent of plot height per step of the 8-bit sample code: the same on every
// gain, corrected by the averaged gain correction.
double scaleFactorY(double gainCorrection);

// The offset-DAC code of a channel: the Offset bar's distance from its centre
// scaled by the compensation tables, rounded half to even, limited to
// 0..4095. gainIndex 0..6, probeIndex 0..3 (compensation column).
int offsetDacCode(const CompensationTables& comp, int channel, int gainIndex, int probeIndex,
                  int offsetValue, int offsetMaximum);
inline constexpr int kOffsetDacMax = 4095;

// ---------------------------------------------------------------- trigger

// Microseconds of a Holdoff text ("2 ms" -> 2000); 0 for an empty text.
int holdoffMicroseconds(const QString& text);

// 1 rising, 2 falling, 4 both (0 when none is selected).
int triggerPolarityCode(bool rising, bool falling, bool both);
// Trigger-mode byte of command 41.
inline constexpr int kTriggerModeBoth = 1;
inline constexpr int kTriggerModeSingle = 3;
inline constexpr int kTriggerModeSingleFast = 5;
// Time-base indices 0..3 sample in equivalent time.
inline constexpr int kLastEquivalentTimeIndex = 3;

// ---------------------------------------------------------------- time base

struct ScopeTimeBase {
    const char* label;           // time view, 10 points per division
    const char* fullRecordLabel; // time view, 50 points per division
    const char* spectrumLabel;
    const char* sampleRate;
    double SampleInterval;       // nominal, seconds
    double FFTFreqPerDiv;        // nominal, Hz
    bool setsTimer;              // the equivalent-time rows leave the timer alone
    int TimerPrescaler;
    int TimerPeriod;
};
extern const std::array<ScopeTimeBase, TimingState::kScopeTimeBases> kScopeTimeBases;

struct RollTimeBase {
    const char* label;
    const char* sampleRate;
    double SampleInterval;
    int TimerPrescaler;
    int TimerPeriod;
    int RollSamplesPerPoint;
};
inline constexpr int kRollTimeBaseCount = 17;
extern const std::array<RollTimeBase, kRollTimeBaseCount> kRollTimeBases;

// The timer set on entering roll mode before the row's own values.
inline constexpr int kRollDefaultPrescaler = 2;
inline constexpr int kRollDefaultPeriod = 39062;

// Index the scope list is limited to (from below) in pre-trigger mode, and
// the text of the entries it hides.
inline constexpr int kFirstPreTriggerIndex = 6;
inline const QString kUnavailableLabel = QStringLiteral("-----");

// Which label set the TimeBase list shows. units 1 is time, anything else
// frequency; roll mode ignores units, full record and pre-trigger.
QStringList timeBaseLabels(bool scopeMode, int units, bool fullRecord, bool preTriggerMode);

struct DelayConstants {
    int DelayDivisor;
    int DelayModulus;
    int DelayPhaseStep;
    int baseSkipCurrent; // firmware 1.07 and later
    int baseSkipEarly;   // firmware before 1.07
};
// The delay split and base skip of a scope time-base index (rows 5..20 share
// one set; an index outside the list gets that set too).
DelayConstants delayConstants(int timeBaseIndex);

// Fills SkipTable for a firmware version (100 * major + minor).
void fillSkipTable(TimingState& timing, int firmwareVersion);
// Sets the delay split, the base skip and LeadingSkip for a time-base index.
void applyDelayConstants(TimingState& timing, int timeBaseIndex, int firmwareVersion);

// A TimebaseFactor that is zero, negative or not a number counts as 1.
double usableTimebaseFactor(double factor);

// Takes row `index` of the scope list into the timing values: the index, the
// sampling timer (rows that set it), and the sample interval and spectrum
// scale corrected by the unit's clock factor. Returns the row, or nullptr
// (nothing taken) for an index outside the list.
const ScopeTimeBase* takeScopeTimeBase(TimingState& timing, int index, double timebaseFactor);
// The same for the roll list; the timer first gets the roll default, also
// when the index is outside the list.
const RollTimeBase* takeRollTimeBase(TimingState& timing, int index, double timebaseFactor);

} // namespace tavilon
