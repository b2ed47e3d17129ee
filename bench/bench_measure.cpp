// The measurements run once per displayed frame: the waveform measurements of
// both channels over an 800-point record, and the harmonic analysis of a
// 512-bin spectrum.
#include "measure/SpectrumMeasurements.h"
#include "measure/WaveformMeasurements.h"

#include <benchmark/benchmark.h>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tavilon;

namespace {

const double kPi = std::acos(-1.0);

// CH1: a 1 kHz sine of 60 % of the height; CH2: a square wave with edges of a
// few points; both with a little noise, four periods over 800 points.
DisplayRecord scopeRecord()
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    DisplayRecord d;
    for (int i = 1; i <= DisplayRecord::kRows; ++i) {
        d(i, DisplayRecord::kCh1X) = i;
        d(i, DisplayRecord::kCh2X) = i;
        d(i, DisplayRecord::kCh1Y) = 50 + 30 * std::sin(2 * kPi * i / 200.0) + noise(rng);
        const double phase = std::fmod(i + 37.0, 200.0);
        double square = phase < 100 ? 75 : 25;
        if (phase < 3)
            square = 25 + 50 * phase / 3; // rising edge
        else if (phase >= 100 && phase < 103)
            square = 75 - 50 * (phase - 100) / 3; // falling edge
        d(i, DisplayRecord::kCh2Y) = square + noise(rng);
    }
    return d;
}

// A square wave's spectrum in the linear voltage display: odd harmonics
// falling as 1/m around a fundamental between bins, spread by the window,
// over a noise floor.
DisplayRecord spectrumRecord()
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> floor(0.01, 0.1);
    DisplayRecord d;
    for (int i = 1; i <= 512; ++i)
        d(i, DisplayRecord::kCh1Y) = floor(rng);
    const double f1 = 20.3;
    for (int m = 1; f1 * m < 512; m += 2) {
        const double centre = f1 * m;
        for (int i = static_cast<int>(centre) - 3; i <= static_cast<int>(centre) + 4; ++i) {
            if (i < 1 || i > 512)
                continue;
            const double x = i - centre;
            const double leak = std::fabs(x) < 2 ? 0.5 + 0.5 * std::cos(kPi * x / 2) : 0;
            d(i, DisplayRecord::kCh1Y) = std::max(d(i, DisplayRecord::kCh1Y), 100.0 / m * leak);
        }
    }
    return d;
}

void BM_WaveformMeasurements(benchmark::State& state)
{
    const DisplayRecord d = scopeRecord();
    WaveformInputs in;
    in.data = &d;
    in.N = 800;
    in.sampleInterval = 5e-6;
    in.channel[0] = {true, 0.02, 50};
    in.channel[1] = {true, 0.1, 50};
    const QLocale locale = QLocale::c();
    for (auto _ : state) {
        WaveformResult r = computeWaveformMeasurements(in, locale);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_WaveformMeasurements)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SpectrumMeasurements(benchmark::State& state)
{
    const DisplayRecord d = spectrumRecord();
    SpectrumMeasureInputs in;
    in.data = &d;
    in.column = DisplayRecord::kCh1Y;
    in.W = 7;
    in.FFTFreqPerDiv = 2000;
    const QLocale locale = QLocale::c();
    for (auto _ : state) {
        SpectrumMeasureResult r = computeSpectrumMeasurements(in, locale);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SpectrumMeasurements)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
