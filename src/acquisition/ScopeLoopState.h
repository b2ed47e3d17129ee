#pragma once

#include "acquisition/RecordProcessing.h"
#include "frontend/FrontEndTables.h"
#include "model/InstrumentInfo.h"
#include "model/TimingState.h"

#include <algorithm>
#include <chrono>

namespace tavilon {

// What one run of the scope loop remembers between passes: the value last
// sent for every setting (-1 forces a send), the display mode it last set up,
// and the averaging and spectrum bookkeeping. A fresh one starts every run.
struct ScopeLoopState {
    // Per channel, index 1 and 2.
    int AmpGain_old[3] = {-1, -1, -1};
    int Coupling_old[3] = {-1, -1, -1};
    int Offset_old[3] = {-1, -1, -1};
    int Attenuation_old[3] = {-1, -1, -1};
    double ScaleFactorY[3] = {0, 0, 0};
    double ProbeFactor_old[3] = {1, 1, 1}; // the probe of the gain last sent
    double SampleInterval_old = 0;         // of the time base last set up

    int TriggerPol_old = -1;
    int TriggerSource_old = -1;
    int TriggerLevel_old = -1;
    int TriggerHoldoff_old = -1;
    int NoiseReject_old = -1; // set to the panel value + 1 at the start of a run
    int Delay_old = -1;

    int PreTrigger_old = -1;
    int PostTrigger_old = -1;
    int Prescaler_old = -1;
    int Period_old = -1;
    int DelayPoints = 0;
    int PostTriggerCount = 0;

    // Display mode last set up: time-base index, spectrum view, X/Y view.
    int TimeBase_mode = 1000;
    int FFT_mode = -1;
    int XY_mode = -1; // set to the panel value + 1 at the start of a run

    // Generator values last sent while running.
    int GenFreq_old = -1;
    int GenDuty_old = -1;

    bool SetupChanged = true;
    bool ArmPending = true;
    int AvgTarget = 0;
    int FFTChannel = 0;
    int TriggerIndex = 0;
    bool NotFirst = false;
    // The first status poll after an arm waits until the record can be
    // complete.
    std::chrono::steady_clock::time_point PollNotBefore{};
};

// While a record is being sampled the scope loop waits at most this long
// before it looks at the panel again.
inline constexpr std::chrono::milliseconds kPollWaitSlice{20};

// The least time the instrument takes to sample the record it was armed for:
// RecordLength points of each channel, or in the spectrum view twice as many
// of one. The sample interval is the corrected one; a correction factor that
// makes it longer than the nominal interval is not trusted to lengthen the
// wait, so that a wrong factor cannot hold the display back.
inline std::chrono::nanoseconds samplingTime(bool spectrum, int recordLength, double sampleInterval,
                                             double timebaseFactor)
{
    const int points = (spectrum ? 2 : 1) * recordLength;
    const double seconds = points * sampleInterval * std::min(1.0, usableTimebaseFactor(timebaseFactor));
    if (!(seconds > 0))
        return {};
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::min(seconds, 3600.0)));
}

// What scaling the record just read needs: the settings the loop last sent,
// the record sizes and each channel's compensation column.
inline ScaleInputs scaleInputs(const ScopeLoopState& s, const InstrumentInfo& info, const TimingState& timing)
{
    ScaleInputs in;
    in.preTrigger = s.PreTrigger_old > 0;
    in.triggerSource = s.TriggerSource_old;
    in.triggerIndex = s.TriggerIndex;
    in.postTriggerCount = s.PostTriggerCount;
    in.recordLength = info.RecordLength;
    in.validRecordLength = info.ValidRecordLength;
    for (int ch : {1, 2}) {
        in.channel[ch].gainIndex = std::max(0, s.AmpGain_old[ch]);
        in.channel[ch].couplingIndex = timing.CouplingIndex[static_cast<std::size_t>(ch)];
        in.channel[ch].scaleFactorY = s.ScaleFactorY[ch];
    }
    return in;
}

} // namespace tavilon
