#pragma once

namespace tavilon {

// Timing and view values computed by the time-base handlers and read by the
// display, cursors, measurements and export.
struct TimingState {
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
};

} // namespace tavilon
