/*
 * Times two helpers, the frame encoder and the number formatter FormatEng, changing the argument
 * on every pass.
 */
#include "model/GlobalFunctions.h"
#include "link/Framing.h"

#include <benchmark/benchmark.h>

using namespace tavilon;

static void BM_EncodeFrame(benchmark::State& state)
{
    int p = 0;
    for (auto _ : state) {
        auto frame = cmd::encodeFrame(54, p & 0xFF, (p >> 8) & 0xFF);
        benchmark::DoNotOptimize(frame);
        ++p;
    }
}
BENCHMARK(BM_EncodeFrame);

static void BM_FormatEng(benchmark::State& state)
{
    const QLocale c = QLocale::c();
    double v = 1.234e-9;
    for (auto _ : state) {
        QString s = FormatEng(v, QStringLiteral("s"), c);
        benchmark::DoNotOptimize(s);
        // Growing by 1.7 from 1.234e-9, v takes 78 values before it passes 1e9 and starts over.
        v *= 1.7;
        if (v > 1e9)
            v = 1.234e-9;
    }
}
BENCHMARK(BM_FormatEng);

BENCHMARK_MAIN();
