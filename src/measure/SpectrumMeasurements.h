#pragma once

#include "model/DisplayRecord.h"

#include <QLocale>
#include <QString>

#include <array>
#include <vector>

namespace tavilon {

// The first index of the largest of P[1..N] that exceeds -1; -1 when none
// does or N < 1. P is 1-based.
int FindFundamental(const std::vector<double>& P, int N);

// The power of a line and its power-weighted centre (in bins) over the W
// bins around bin a (cut at 1 and N); f = p = -1 unless 1 < a < N.
struct LinePower {
    double f = -1;
    double p = -1;
};
LinePower PeakPower(int a, int W, const std::vector<double>& P, int N);

struct SpectrumMeasureInputs {
    const DisplayRecord* data = nullptr;
    int column = DisplayRecord::kCh1Y; // the analysed channel's column
    int FFTScaleVal = 1;               // 1 linear, 2 logarithmic
    int FFTDisplayVal = 1;             // 1 voltage, 2 power
    int W = 7;                         // bins summed per line
    double FFTFreqPerDiv = 0;          // hertz per division of the spectrum view
    bool dB = false;                   // results in dB instead of %
};

struct SpectrumMeasureResult {
    static constexpr int kLines = 100;
    // Lines 1..100 (index 0 unused): centre in bins and power, -1 when not
    // found; relative amplitude, -1 when not available.
    std::array<double, kLines + 1> f{};
    std::array<double, kLines + 1> p{};
    std::array<double, kLines + 1> A{};
    double T = 0; // total power
    double H = 0; // harmonic power (lines 2..100)

    // Texts of the fundamental and harmonics 2..10 (index 1..10).
    std::array<QString, 11> FreqHarm;
    std::array<QString, 11> AmplHarm;
    QString THD, THDN, Noise, THDAudio, THDNAudio, NoiseAudio;
};

// The harmonic analysis of the displayed spectrum of one channel.
SpectrumMeasureResult computeSpectrumMeasurements(const SpectrumMeasureInputs& in,
                                                  const QLocale& locale = QLocale());

} // namespace tavilon
