/*
 * Turns a 1-based block of kN samples into the rows of one display column. RealFFT must run first:
 * it leaves the bins in the shared m_re and m_im, and ProcessSpectrum then blends them into the
 * average of the channel it is given, so the two calls go in pairs, channel by channel. The
 * constructor fills the window tables, while the FFTW plan and its buffers wait for the first
 * transform and live until the destructor.
 */
#include "spectrum/SpectrumEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tavilon {

void dropLeadingPoints(std::vector<double>& FFTInput, int leadingSkip)
{
    // With 2001 elements the last index is 2000 and the skip is held to 0..976; with kN + 1 or
    // fewer it becomes 0 and points are copied onto themselves. Copying upwards in place works
    // because the source is never behind the target.
    const int last = static_cast<int>(FFTInput.size()) - 1;
    const int skip = std::clamp(leadingSkip, 0, std::max(0, last - SpectrumEngine::kN));
    for (int j = 1; j <= SpectrumEngine::kN && j + skip <= last; ++j)
        FFTInput[static_cast<std::size_t>(j)] = FFTInput[static_cast<std::size_t>(j + skip)];
}

namespace {

constexpr double kTwoPi = 6.28318530717958;
constexpr double kFourPi = 12.56637061435916;

// FFTW's planner is not re-entrant; plans are made and destroyed under one lock.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

// Covers M + 1 points, a[M] included, so a caller with N points passes N - 1. The early return
// keeps M = 0 from dividing by zero.
void HammingWindow(double* a, int M)
{
    if (M <= 0)
        return;
    for (int i = 0; i <= M; ++i)
        a[i] *= 0.54 - 0.46 * std::cos(kTwoPi * i / M);
}

void HanningWindow(double* a, int M)
{
    if (M <= 0)
        return;
    for (int i = 0; i <= M; ++i)
        a[i] *= 0.5 - 0.5 * std::cos(kTwoPi * i / M);
}

void BlackmanWindow(double* a, int M)
{
    if (M <= 0)
        return;
    for (int i = 0; i <= M; ++i)
        a[i] *= 0.42 - 0.5 * std::cos(kTwoPi * i / M) + 0.08 * std::cos(kFourPi * i / M);
}

struct SpectrumEngine::Plan {
    double* in = nullptr;
    fftw_complex* out = nullptr;
    fftw_plan plan = nullptr;
};

SpectrumEngine::SpectrumEngine()
{
    using Window = void (*)(double*, int);
    const Window windows[] = {HammingWindow, HanningWindow, BlackmanWindow};
    // The window functions multiply in place, so starting from ones leaves the bare weights. The
    // order of the list must match filterVal 2, 3, 4, which RealFFT turns into index 0, 1, 2.
    for (std::size_t f = 0; f < m_windows.size(); ++f) {
        m_windows[f].assign(kN, 1.0);
        windows[f](m_windows[f].data(), kN - 1);
    }
}

SpectrumEngine::~SpectrumEngine()
{
    if (!m_plan)
        return;
    std::lock_guard guard(plannerLock());
    fftw_destroy_plan(m_plan->plan);
    fftw_free(m_plan->in);
    fftw_free(m_plan->out);
    delete m_plan;
}

SpectrumEngine::Plan& SpectrumEngine::plan()
{
    if (m_plan)
        return *m_plan;
    std::lock_guard guard(plannerLock());
    auto made = std::make_unique<Plan>();
    made->in = fftw_alloc_real(kN);
    made->out = fftw_alloc_complex(kN / 2 + 1);
    if (made->in && made->out)
        // Planned by FFTW's estimate: measuring the candidate plans took
        // about 0.15 s, to save a few microseconds of a transform that
        // costs little beside the redraw of its frame.
        made->plan = fftw_plan_dft_r2c_1d(kN, made->in, made->out, FFTW_ESTIMATE);
    // m_plan is still null here, so a later call tries again. The unique_ptr frees only the
    // struct, hence the buffers are released by hand.
    if (!made->plan) {
        fftw_free(made->in);
        fftw_free(made->out);
        throw std::runtime_error("no FFT plan");
    }
    std::fill(made->in, made->in + kN, 0.0);
    m_plan = made.release();
    return *m_plan;
}

void SpectrumEngine::RealFFT(const std::vector<double>& FFTInput, int filterVal)
{
    if (FFTInput.size() < static_cast<std::size_t>(kN) + 1)
        throw std::invalid_argument("RealFFT: fewer than 1024 samples");
    Plan& p = plan();
    double* x = p.in;
    double sum = 0.0;
    for (int i = 1; i <= kN; ++i)
        sum += FFTInput[static_cast<std::size_t>(i)];
    // Taking the mean out before windowing keeps a constant offset from spreading into the low
    // bins.
    const double mean = sum / kN;
    for (int i = 1; i <= kN; ++i)
        x[i - 1] = FFTInput[static_cast<std::size_t>(i)] - mean;
    // The windows' weights are computed once (the same products as
    // multiplying by the window functions, without 1024 cosines a frame).
    if (filterVal >= 2 && filterVal <= 4) {
        const double* w = m_windows[static_cast<std::size_t>(filterVal - 2)].data();
        for (int i = 0; i < kN; ++i)
            x[i] *= w[i];
    }
    fftw_execute(p.plan);

    // The real transform gives bins 0..N/2; the rest are their conjugates.
    const fftw_complex* X = p.out;
    for (int k = 0; k <= kN / 2; ++k) {
        m_re[static_cast<std::size_t>(k)] = X[k][0];
        m_im[static_cast<std::size_t>(k)] = X[k][1];
    }
    // Bin 513 is the conjugate of bin 511, and bin 1023 that of bin 1. Element kN is not written
    // and keeps its initial 0.
    for (int k = kN / 2 + 1; k < kN; ++k) {
        m_re[static_cast<std::size_t>(k)] = X[kN - k][0];
        m_im[static_cast<std::size_t>(k)] = -X[kN - k][1];
    }
}

SpectrumEngine::Average& SpectrumEngine::averageOf(int c)
{
    if (c == DisplayRecord::kCh1Y)
        return m_avg[0];
    if (c == DisplayRecord::kCh2Y)
        return m_avg[1];
    throw std::invalid_argument("ProcessSpectrum: not a channel column");
}

void SpectrumEngine::ProcessSpectrum(int c, int n, const SpectrumSettings& settings, DisplayRecord& display)
{
    Average& avg = averageOf(c);
    // n = 4 weighs the new frame 0.25 and the old average 0.75; n of 0 or 1 gives 1 and 0, so the
    // frame replaces what was stored.
    const double wOld = n > 0 ? static_cast<double>(n - 1) / n : 0.0;
    const double wNew = n > 0 ? 1.0 / n : 1.0;
    const bool power = settings.FFTDisplayVal == 2;
    // Distinct arrays: the loops below may run on the vector units.
    const double* __restrict re = m_re.data();
    const double* __restrict im = m_im.data();
    double* __restrict aRe = avg.re.data();
    double* __restrict aIm = avg.im.data();
    double* __restrict mag = m_mag.data();

    if (settings.VectorAverage) {
        // Bin 0 is left out of the vector average: it keeps what it had.
        for (int k = 1; k <= kN; ++k) {
            aRe[k] = wNew * re[k] + wOld * aRe[k];
            aIm[k] = wNew * im[k] + wOld * aIm[k];
        }
        for (int k = 0; k <= kN; ++k) {
            const double p = aRe[k] * aRe[k] + aIm[k] * aIm[k];
            mag[k] = power ? p : std::sqrt(p);
        }
    } else {
        // In this branch avg.re holds averaged magnitudes or powers, not real parts, so its
        // content means something else after VectorAverage or FFTDisplayVal changes.
        for (int k = 0; k <= kN; ++k) {
            const double p = re[k] * re[k] + im[k] * im[k];
            const double v = power ? p : std::sqrt(p);
            aRe[k] = wNew * v + wOld * aRe[k];
            mag[k] = aRe[k];
        }
    }

    double P = 0.0;
    for (int k = 1; k <= kN / 2 - 1; ++k)
        P = std::max(P, mag[k]);
    // An all-zero spectrum would otherwise divide by zero or take log2(0).
    if (P == 0.0)
        P = 1.0;

    if (settings.FFTScaleVal == 1) {
        const double scale = 100.0 / P;
        for (int i = 1; i <= kN / 2; ++i)
            display(i, c) = mag[i] * scale;
    } else {
        // dB = 10 or 20 x log10(mag / P), taken through log2, which the C
        // library computes several times faster than log10.
        const double dbPerDecade = power ? 10.0 : 20.0;
        const double dbPerOctave = dbPerDecade * std::log10(2.0);
        // Puts the peak at 100: a voltage line at P / 10 gives 100 - 20 = 80, and the same line
        // seen as power, at P / 100, gives 80 too.
        const double top = 100.0 - dbPerOctave * std::log2(P);
        for (int i = 1; i <= kN / 2; ++i)
            display(i, c) = mag[i] > kFloor ? dbPerOctave * std::log2(mag[i]) + top : 0.0;
    }
    // Has to come after the loops, which write row 1 from bin 1.
    display(1, c) = display(2, c);
}

void SpectrumEngine::clearAverages()
{
    for (Average& avg : m_avg) {
        std::fill(avg.re.begin() + 1, avg.re.begin() + kN + 1, 0.0);
        std::fill(avg.im.begin() + 1, avg.im.begin() + kN + 1, 0.0);
    }
}

} // namespace tavilon
