// Redraw cost of the plot: four 801-point time traces (the full record view)
// with graticule, pointers and level lines on a 1000 x 900 pixel surface.
// Reported per frame as the median over repetitions.

#include "display/PlotRenderer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace tavilon;

namespace {

DisplayRecord makeRecord()
{
    DisplayRecord d;
    for (int r = 1; r <= DisplayRecord::kRows; ++r) {
        const double t = r - 1;
        for (int c = 1; c <= DisplayRecord::kColumns; c += 2)
            d(r, c) = t;
        d(r, 2) = 50 + 30 * std::sin(2 * std::numbers::pi * t / 160);
        d(r, 4) = (static_cast<int>(t / 100) % 2 ? 75 : 25) + std::sin(t * 1.7);
        d(r, 6) = 50 + 20 * std::sin(2 * std::numbers::pi * t / 97) + 5 * std::sin(t);
        d(r, 8) = 40 + 35 * std::fmod(t / 133, 1.0);
    }
    return d;
}

void runPlot(benchmark::State& state, bool bold, double dpr)
{
    static const DisplayRecord record = makeRecord();
    PlotRenderer renderer;
    renderer.setSurface(QSize(1000, 900), dpr);

    PlotSettings s;
    s.view = PlotView::Time;
    s.linesBold = bold;
    s.displayVectors = true;
    s.displayLevels = true;
    s.showChan = {true, true};
    s.showRef = {true, true};
    s.triggerLevel = 600;
    s.offset = {12000, 20000};

    PlotInputs in;
    in.data = &record;
    in.DisplayPoints = 800; // 801 points per trace
    in.HorDivisions = 16;
    in.RecordLength = 820;

    for (auto _ : state) {
        auto placement = renderer.render(s, in);
        benchmark::DoNotOptimize(placement);
        benchmark::DoNotOptimize(renderer.image().constBits());
    }
}

void BM_UpdatePlot_Thin(benchmark::State& state) { runPlot(state, false, 1.0); }
void BM_UpdatePlot_Bold(benchmark::State& state) { runPlot(state, true, 1.0); }
void BM_UpdatePlot_Thin_Dpr2(benchmark::State& state) { runPlot(state, false, 2.0); }
void BM_UpdatePlot_Bold_Dpr2(benchmark::State& state) { runPlot(state, true, 2.0); }

} // namespace

BENCHMARK(BM_UpdatePlot_Thin)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdatePlot_Bold)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdatePlot_Thin_Dpr2)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdatePlot_Bold_Dpr2)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
