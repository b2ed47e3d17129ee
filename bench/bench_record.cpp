// Per-record processing: decode the four blocks of a two-channel record,
// scale it, drop the leading points and average it into the display record.
#include "acquisition/RecordProcessing.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace tavilon;

static void BM_ProcessRecord(benchmark::State& state)
{
    const int blockLength = static_cast<int>(state.range(0));
    // 205 gives a record of 820 points, 810 of them valid; 220 gives 880, all valid.
    const int validLength = blockLength == 205 ? 810 : 880;
    // The fixed seed repeats the same block contents in every run, so timings stay comparable.
    std::mt19937 rng(1);
    QByteArray blocks[4];
    for (auto& block : blocks) {
        block.resize(2 * blockLength);
        for (auto& byte : block)
            byte = static_cast<char>(rng() & 0xFF);
    }
    CompensationTables comp;
    ScaleInputs in;
    in.recordLength = 4 * blockLength;
    in.validRecordLength = validLength;
    // Kept outside the loop so that constructing the tables is not timed and display carries over
    // between passes.
    RecordTable raw, scaled;
    DisplayRecord display;
    int n = 0;
    for (auto _ : state) {
        for (int b = 1; b <= 4; ++b)
            decodeTimeBlock(blocks[b - 1], b, blockLength, raw);
        ScaleRecord(raw, comp, in, scaled);
        applyLeadingSkip(scaled, 2, 2);
        applyLeadingSkip(scaled, 4, 1);
        averageInto(display, scaled, n, validLength, false);
        // Climbs from 0 to 10 and stays there, so from the eleventh pass on the averaging gets a
        // constant count.
        n = n < 10 ? n + 1 : 10;
        benchmark::DoNotOptimize(display(1, 2));
    }
}
BENCHMARK(BM_ProcessRecord)->Arg(205)->Arg(220)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
