// One spectrum frame: RealFFT + ProcessSpectrum of 1024 points, as the scope
// loop runs it for each single-channel record. Beside it, the textbook
// radix-2 route (split into 512 complex points, in-place decimation in time,
// even/odd recombination and a last butterfly stage of size 1024) written out
// directly, so the two transforms can be compared in the same program.
#include "spectrum/SpectrumEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tavilon;

namespace {

constexpr double kPi = 3.14159265358979;

std::vector<double> randomRecord()
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> code(0, 255);
    std::vector<double> in(SpectrumEngine::kArrayLength, 0.0);
    for (int i = 1; i <= SpectrumEngine::kN; ++i)
        in[static_cast<std::size_t>(i)] = code(rng);
    return in;
}

// Points i and ip with the factor u: ip = i - u x ip, i = i + u x ip.
inline void butterfly(double* re, double* im, int i, int ip, double ur, double ui)
{
    const double tr = re[ip] * ur - im[ip] * ui;
    const double ti = re[ip] * ui + im[ip] * ur;
    re[ip] = re[i] - tr;
    im[ip] = im[i] - ti;
    re[i] += tr;
    im[i] += ti;
}

// u = u x s.
inline void rotate(double& ur, double& ui, double sr, double si)
{
    const double t = ur;
    ur = t * sr - ui * si;
    ui = t * si + ui * sr;
}

// In-place radix-2 complex transform of points 0..n-1.
void radix2(double* re, double* im, int n)
{
    const int nm1 = n - 1;
    const int nd2 = n / 2;
    int m = 0;
    while ((1 << m) < n)
        ++m;
    int j = nd2;
    for (int i = 1; i <= n - 2; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int k = nd2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    for (int L = 1; L <= m; ++L) {
        const int le = 1 << L;
        const int le2 = le / 2;
        double ur = 1, ui = 0;
        const double sr = std::cos(kPi / le2), si = -std::sin(kPi / le2);
        for (int jj = 1; jj <= le2; ++jj) {
            const int jm1 = jj - 1;
            for (int i = jm1; i <= nm1; i += le)
                butterfly(re, im, i, i + le2, ur, ui);
            rotate(ur, ui, sr, si);
        }
    }
}

// The real transform of x[0..n-1] through a complex transform of half size.
// `window`: stored Hamming weights, or null to multiply by the window
// function on every call as the routine is written.
void radix2Real(const std::vector<double>& in, const double* window, std::vector<double>& re, std::vector<double>& im)
{
    const int n = SpectrumEngine::kN;
    double mean = 0;
    for (int i = 1; i <= n; ++i)
        mean += in[static_cast<std::size_t>(i)];
    mean /= n;
    for (int i = 1; i <= n; ++i)
        re[static_cast<std::size_t>(i - 1)] = in[static_cast<std::size_t>(i)] - mean;
    if (window) {
        for (int i = 0; i < n; ++i)
            re[static_cast<std::size_t>(i)] *= window[i];
    } else {
        HammingWindow(re.data(), n - 1);
    }
    double* r = re.data();
    double* m = im.data();
    const int nh = n / 2;
    for (int i = 0; i < nh; ++i) {
        r[i] = r[2 * i];
        m[i] = r[2 * i + 1];
    }
    radix2(r, m, nh);
    const int nd2 = n / 2;
    for (int i = 1; i <= n / 4 - 1; ++i) {
        const int imi = nd2 - i, ip2 = i + nd2, ipm = imi + nd2;
        r[ip2] = (m[i] + m[imi]) / 2;
        r[ipm] = r[ip2];
        m[ip2] = -(r[i] - r[imi]) / 2;
        m[ipm] = -m[ip2];
        r[i] = (r[i] + r[imi]) / 2;
        r[imi] = r[i];
        m[i] = (m[i] - m[imi]) / 2;
        m[imi] = -m[i];
    }
    r[n * 3 / 4] = m[n / 4];
    r[n / 2] = m[0];
    m[n * 3 / 4] = 0;
    m[n / 2] = 0;
    m[n / 4] = 0;
    m[0] = 0;
    const int le2 = n / 2;
    double ur = 1, ui = 0;
    const double sr = std::cos(kPi / le2), si = -std::sin(kPi / le2);
    for (int jj = 0; jj < le2; ++jj) {
        butterfly(r, m, jj, jj + le2, ur, ui);
        rotate(ur, ui, sr, si);
    }
}

// A whole frame with the engine: Hamming window, voltage, the given scale.
void BM_SpectrumFrame(benchmark::State& state)
{
    const auto in = randomRecord();
    SpectrumEngine engine;
    DisplayRecord display;
    SpectrumSettings s;
    s.FFTScaleVal = static_cast<int>(state.range(0));
    int n = 0;
    for (auto _ : state) {
        engine.RealFFT(in, s.FFTFilterVal);
        engine.ProcessSpectrum(DisplayRecord::kCh1Y, n, s, display);
        n = n < 10 ? n + 1 : 10;
        benchmark::DoNotOptimize(display(16, DisplayRecord::kCh1Y));
    }
}
BENCHMARK(BM_SpectrumFrame)->ArgName("scale")->Arg(1)->Arg(2)->Repetitions(5)->ReportAggregatesOnly(true);

// The transform alone: the engine's planned real transform ...
void BM_RealFFT_Engine(benchmark::State& state)
{
    const auto in = randomRecord();
    SpectrumEngine engine;
    for (auto _ : state) {
        engine.RealFFT(in, 2);
        benchmark::DoNotOptimize(engine.FFTRe()[16]);
    }
}
BENCHMARK(BM_RealFFT_Engine)->Repetitions(5)->ReportAggregatesOnly(true);

// ... and the radix-2 route written out, with the same mean removal and
// window: computed on every call (window:0, as written) or stored (window:1,
// as the engine keeps it), so the second compares the transforms alone.
void BM_RealFFT_Radix2(benchmark::State& state)
{
    const auto in = randomRecord();
    std::vector<double> window(SpectrumEngine::kN, 1.0);
    HammingWindow(window.data(), SpectrumEngine::kN - 1);
    const double* stored = state.range(0) ? window.data() : nullptr;
    std::vector<double> re(SpectrumEngine::kArrayLength), im(SpectrumEngine::kArrayLength);
    for (auto _ : state) {
        radix2Real(in, stored, re, im);
        benchmark::DoNotOptimize(re[16]);
    }
}
BENCHMARK(BM_RealFFT_Radix2)->ArgName("window")->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);

// Both routes compute the same transform (checked once before timing).
bool sameTransform()
{
    const auto in = randomRecord();
    SpectrumEngine engine;
    engine.RealFFT(in, 2);
    std::vector<double> re(SpectrumEngine::kArrayLength), im(SpectrumEngine::kArrayLength);
    radix2Real(in, nullptr, re, im);
    double worst = 0, largest = 0;
    for (int k = 0; k < SpectrumEngine::kN; ++k) {
        const auto i = static_cast<std::size_t>(k);
        worst = std::max(worst, std::hypot(re[i] - engine.FFTRe()[i], im[i] - engine.FFTIm()[i]));
        largest = std::max(largest, std::hypot(re[i], im[i]));
    }
    std::printf("radix-2 route vs engine: largest difference %.3g of the largest bin\n", worst / largest);
    return worst <= 1e-9 * largest;
}

} // namespace

int main(int argc, char** argv)
{
    if (!sameTransform())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
