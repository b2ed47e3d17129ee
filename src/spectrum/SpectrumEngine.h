#pragma once

#include "model/DisplayRecord.h"

#include <array>
#include <vector>

namespace tavilon {

// The options of the spectrum view, as the "FFT Setup" window sets them.
struct SpectrumSettings {
    int FFTFilterVal = 2;  // 1 none, 2 Hamming, 3 Hanning, 4 Blackman
    int FFTDisplayVal = 1; // 1 voltage (magnitude), 2 power
    int FFTScaleVal = 1;   // 1 linear, 2 logarithmic
    bool VectorAverage = false;
};

// Symmetric windows: multiply a[0..M] in place (the first and last points
// get the window's end value).
void HammingWindow(double* a, int M);
void HanningWindow(double* a, int M);
void BlackmanWindow(double* a, int M);

// Moves the analysed stretch of a single-channel record to the front:
// FFTInput[1..kN] = FFTInput[1 + skip .. kN + skip], the skip limited to what
// the record holds beyond kN points.
void dropLeadingPoints(std::vector<double>& FFTInput, int leadingSkip);

// Turns 1024 codes of one channel into its spectrum: mean removal, window,
// forward transform, averaging over frames, normalising to the strongest
// line and scaling into rows 1..512 of the channel's display column.
//
// The transform runs on a real-to-complex plan made once, by the first
// transform (the program's start does without FFTW's planner); a frame
// allocates nothing.
class SpectrumEngine {
public:
    static constexpr int kN = 1024;
    // The working arrays' length (indices 0..2000), as the record arrays.
    static constexpr int kArrayLength = 2001;
    // Bins at or below this level sit at the bottom of the logarithmic scale.
    static constexpr double kFloor = 1e-10;

    SpectrumEngine();
    ~SpectrumEngine();
    SpectrumEngine(const SpectrumEngine&) = delete;
    SpectrumEngine& operator=(const SpectrumEngine&) = delete;

    // Transforms FFTInput[1..kN] (1-based codes) with the window of
    // `filterVal` into FFTRe/FFTIm, bins 0..kN-1: the plain forward DFT
    // sum x(n) e^(-j 2 pi k n / N) without a normalising factor.
    void RealFFT(const std::vector<double>& FFTInput, int filterVal);

    // Averages the last transform into the running average of display column
    // `c` (kCh1Y or kCh2Y) with n acquisitions accumulated so far, forms
    // FFTMag and writes rows 1..512 of column c of `display`.
    void ProcessSpectrum(int c, int n, const SpectrumSettings& settings, DisplayRecord& display);

    // The data clear: the averages of both channels start afresh.
    void clearAverages();

    const std::vector<double>& FFTRe() const { return m_re; }
    const std::vector<double>& FFTIm() const { return m_im; }
    const std::vector<double>& FFTMag() const { return m_mag; }

private:
    struct Average {
        std::vector<double> re = std::vector<double>(kArrayLength, 0.0);
        std::vector<double> im = std::vector<double>(kArrayLength, 0.0);
    };
    Average& averageOf(int c);

    struct Plan;
    // The plan, made on first use.
    Plan& plan();
    Plan* m_plan = nullptr;
    std::vector<double> m_re = std::vector<double>(kArrayLength, 0.0);
    std::vector<double> m_im = std::vector<double>(kArrayLength, 0.0);
    std::vector<double> m_mag = std::vector<double>(kArrayLength, 0.0);
    std::array<Average, 2> m_avg; // CH1, CH2
    std::array<std::vector<double>, 3> m_windows; // Hamming, Hanning, Blackman weights
};

} // namespace tavilon
