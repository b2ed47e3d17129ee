#pragma once

#include <array>

namespace tavilon {

// Timing and view values computed by the time-base handlers and read by the
// display, cursors, measurements and export; and the per-channel front-end
// values the vertical handlers derive from the panel. Per-channel arrays are
// indexed by channel 1..2 (index 0 unused).
struct TimingState {
    static constexpr int kScopeTimeBases = 21;

    int TimeBaseIndex = 0;
    double SampleInterval = 0;   // seconds between record points, corrected
    double FFTFreqPerDiv = 0;    // Hz per division of the spectrum view, corrected
    int DisplayPoints = 200;     // record points across the screen (800 full record)
    int HorDivisions = 20;       // horizontal divisions (16 full record)
    int PointsPerDiv = 10;       // record points per division (50 full record)
    int TimerPrescaler = 0;      // sampling-timer prescaler code
    int TimerPeriod = 0;         // sampling-timer period
    int RollSamplesPerPoint = 0; // roll mode: base intervals per streamed point
    int TimeMinIdx = 0;          // x-axis range in divisions
    int TimeMaxIdx = 20;

    // Split of the Delay setting into the coarse and fine delay commands, set
    // with the time base; the defaults are those of the slower time bases.
    int DelayDivisor = 1;
    int DelayModulus = 1;
    int DelayPhaseStep = 0;
    int BaseSkip = 2;
    // Record points dropped from the start of each channel's record.
    std::array<int, 3> LeadingSkip{0, 2, 2};
    // Extra points dropped per channel and time-base index (filled at start-up
    // from the firmware version).
    std::array<std::array<int, kScopeTimeBases>, 3> SkipTable{};

    // Vertical front end, per channel.
    std::array<double, 3> ProbeFactor{1.0, 1.0, 1.0}; // 1 for a 1:1 probe, 10 for 1:10
    std::array<int, 3> ProbeIndex{0, 0, 0};     // compensation column of the offset DAC
    std::array<int, 3> CouplingIndex{0, 0, 0};  // compensation column for record scaling
    std::array<int, 3> SavedOffset{0, 0, 0};    // Offset value kept while AC-coupled
};

} // namespace tavilon
