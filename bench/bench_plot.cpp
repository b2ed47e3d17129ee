// Redraw cost of the plot: four 801-point time traces (the full record view)
// with graticule, pointers and level lines on a 1000 x 900 pixel surface,
// thin and bold, at device pixel ratios 1 and 2. Reported per frame as the
// median over repetitions.
//
// Beside each redraw runs its anchor: a bare QPainter that clears an image
// of the same size and draws the same four polylines with the same pen
// width, nothing else. The ratio of the two medians (printed at the end, from
// the CPU time of the benchmark thread) says what the plot costs beyond the
// traces themselves, and stays meaningful on a busy machine where the
// absolute times do not.

#include "display/PlotRenderer.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace tavilon;

namespace {

constexpr QSize kSurface(1000, 900);
constexpr int kDisplayPoints = 800; // 801 points per trace
constexpr int kHorDivisions = 16;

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

const DisplayRecord& record()
{
    static const DisplayRecord r = makeRecord();
    return r;
}

void runPlot(benchmark::State& state, bool bold, double dpr)
{
    PlotRenderer renderer;
    renderer.setSurface(kSurface, dpr);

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
    in.data = &record();
    in.DisplayPoints = kDisplayPoints;
    in.HorDivisions = kHorDivisions;
    in.RecordLength = 820;

    for (auto _ : state) {
        auto placement = renderer.render(s, in);
        benchmark::DoNotOptimize(placement);
        benchmark::DoNotOptimize(renderer.image().constBits());
    }
}

// The anchor: clear an image of the plot's size in device pixels and draw
// the four traces' polylines (points computed beforehand) with a plain pen of
// the traces' width, each the cheapest bare way: a one-pixel pen as a
// cosmetic polyline, a wider one as its segments (a wide polyline stroked
// with joins costs several times more, which would flatter the ratio).
void runAnchor(benchmark::State& state, bool bold, double dpr)
{
    const PlotGeometry g =
        makePlotGeometry(kSurface, dpr, PlotView::Time, kHorDivisions, kDisplayPoints, bold);
    const int width = g.penWidth(g.LineWidth);
    const QColor colors[4] = {plotcolors::kRef2, plotcolors::kRef1, plotcolors::kCh2, plotcolors::kCh1};
    std::vector<QPointF> traces[4];
    for (int t = 0; t < 4; ++t) {
        const int column = 8 - 2 * t;
        for (int i = 1; i <= kDisplayPoints + 1; ++i)
            traces[t].emplace_back(record()(i, column - 1) * g.DrawScaleX,
                                   g.LengthY - record()(i, column) * g.DrawScaleY);
    }
    QImage image(g.imageWidth, g.imageHeight, QImage::Format_RGB32);
    std::vector<QLineF> segments;

    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int t = 0; t < 4; ++t) {
            QPen pen(colors[t], width);
            pen.setCosmetic(width == 1);
            painter.setPen(pen);
            if (width == 1) {
                painter.drawPolyline(traces[t].data(), static_cast<int>(traces[t].size()));
            } else {
                segments.clear();
                for (std::size_t k = 1; k < traces[t].size(); ++k)
                    segments.emplace_back(traces[t][k - 1], traces[t][k]);
                painter.drawLines(segments.data(), static_cast<int>(segments.size()));
            }
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_UpdatePlot_Thin(benchmark::State& state) { runPlot(state, false, 1.0); }
void BM_UpdatePlot_Bold(benchmark::State& state) { runPlot(state, true, 1.0); }
void BM_UpdatePlot_Thin_Dpr2(benchmark::State& state) { runPlot(state, false, 2.0); }
void BM_UpdatePlot_Bold_Dpr2(benchmark::State& state) { runPlot(state, true, 2.0); }
void BM_Anchor_Thin(benchmark::State& state) { runAnchor(state, false, 1.0); }
void BM_Anchor_Bold(benchmark::State& state) { runAnchor(state, true, 1.0); }
void BM_Anchor_Thin_Dpr2(benchmark::State& state) { runAnchor(state, false, 2.0); }
void BM_Anchor_Bold_Dpr2(benchmark::State& state) { runAnchor(state, true, 2.0); }

// Passes every result on to the console and keeps the CPU-time medians, so
// that the ratios of each redraw to its anchor can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nUpdatePlot / anchor (median CPU time):\n");
        for (const char* variant : {"Thin", "Bold", "Thin_Dpr2", "Bold_Dpr2"}) {
            const auto plot = m_medians.find(std::string("BM_UpdatePlot_") + variant);
            const auto anchor = m_medians.find(std::string("BM_Anchor_") + variant);
            if (plot == m_medians.end() || anchor == m_medians.end() || anchor->second <= 0)
                continue;
            std::printf("  %-10s %.2f\n", variant, plot->second / anchor->second);
        }
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

// Each redraw next to its anchor, so both see the same load.
BENCHMARK(BM_UpdatePlot_Thin)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_Anchor_Thin)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdatePlot_Bold)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_Anchor_Bold)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdatePlot_Thin_Dpr2)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_Anchor_Thin_Dpr2)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdatePlot_Bold_Dpr2)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_Anchor_Bold_Dpr2)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
