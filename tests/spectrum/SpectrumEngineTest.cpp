#include "spectrum/SpectrumEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

using namespace tavilon;

namespace {

constexpr int N = SpectrumEngine::kN;
constexpr int kCol = DisplayRecord::kCh1Y;
const double kPi = std::acos(-1.0);

// A 1-based record of codes: a full-scale sine of `periods` periods over the
// 1024 analysed samples, starting at `phase`.
std::vector<double> sineRecord(double periods, double phase = 0.0, double amplitude = 127.5, double offset = 127.5)
{
    std::vector<double> in(SpectrumEngine::kArrayLength, 0.0);
    for (int i = 1; i <= N; ++i)
        in[static_cast<std::size_t>(i)] = offset + amplitude * std::sin(2 * kPi * periods * (i - 1) / N + phase);
    return in;
}

// One frame through the engine with the given settings and acquisition count.
void frame(SpectrumEngine& engine, const std::vector<double>& in, SpectrumSettings s, DisplayRecord& out, int n = 0)
{
    engine.RealFFT(in, s.FFTFilterVal);
    engine.ProcessSpectrum(kCol, n, s, out);
}

SpectrumSettings settings(int filter, int display, int scale, bool vector = false)
{
    SpectrumSettings s;
    s.FFTFilterVal = filter;
    s.FFTDisplayVal = display;
    s.FFTScaleVal = scale;
    s.VectorAverage = vector;
    return s;
}

} // namespace

TEST(SpectrumWindows, EndAndMiddleValues)
{
    struct Case {
        const char* name;
        void (*window)(double*, int);
        double end, middle;
    } cases[] = {
        {"Hamming", HammingWindow, 0.08, 1.0},
        {"Hanning", HanningWindow, 0.0, 1.0},
        {"Blackman", BlackmanWindow, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> a(11, 1.0); // M = 10: symmetric over 0..10
        c.window(a.data(), 10);
        EXPECT_NEAR(a[0], c.end, 1e-12);
        EXPECT_NEAR(a[10], c.end, 1e-12);
        EXPECT_NEAR(a[5], c.middle, 1e-12);
        for (int i = 0; i <= 10; ++i)
            EXPECT_NEAR(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(10 - i)], 1e-12) << i;
    }
}

TEST(SpectrumEngine, TransformIsTheDirectDftOfTheCentredWindowedRecordForEveryWindow)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> code(0, 255);
    std::vector<double> in(SpectrumEngine::kArrayLength, 0.0);
    for (int i = 1; i <= N; ++i)
        in[static_cast<std::size_t>(i)] = code(rng);
    // Points past the analysed 1024 must not count.
    for (int i = N + 1; i < SpectrumEngine::kArrayLength; ++i)
        in[static_cast<std::size_t>(i)] = 1e6;

    SpectrumEngine engine;
    for (int filter = 1; filter <= 4; ++filter) {
        SCOPED_TRACE(filter);
        double mean = 0;
        for (int i = 1; i <= N; ++i)
            mean += in[static_cast<std::size_t>(i)];
        mean /= N;
        std::vector<double> x(N);
        for (int i = 0; i < N; ++i)
            x[static_cast<std::size_t>(i)] = in[static_cast<std::size_t>(i + 1)] - mean;
        if (filter == 2)
            HammingWindow(x.data(), N - 1);
        if (filter == 3)
            HanningWindow(x.data(), N - 1);
        if (filter == 4)
            BlackmanWindow(x.data(), N - 1);

        engine.RealFFT(in, filter);
        std::vector<std::complex<double>> dft(N);
        double largest = 0;
        for (int k = 0; k < N; ++k) {
            std::complex<double> sum;
            for (int n = 0; n < N; ++n)
                sum += x[static_cast<std::size_t>(n)] * std::polar(1.0, -2 * kPi * ((static_cast<long>(k) * n) % N) / N);
            dft[static_cast<std::size_t>(k)] = sum;
            largest = std::max(largest, std::abs(sum));
        }
        double worst = 0;
        for (int k = 0; k < N; ++k) {
            const std::complex<double> got(engine.FFTRe()[static_cast<std::size_t>(k)],
                                           engine.FFTIm()[static_cast<std::size_t>(k)]);
            worst = std::max(worst, std::abs(got - dft[static_cast<std::size_t>(k)]));
        }
        EXPECT_LE(worst, 1e-9 * largest);
        EXPECT_EQ(engine.FFTRe()[N], 0.0);
        EXPECT_EQ(engine.FFTIm()[N], 0.0);
    }
}

TEST(SpectrumEngine, SixteenPeriodsWithoutWindowGiveOneLineAtBinSixteen)
{
    SpectrumEngine engine;
    DisplayRecord out;
    frame(engine, sineRecord(16), settings(1, 1, 1), out);
    EXPECT_NEAR(out(16, kCol), 100.0, 1e-9);
    for (int i = 1; i <= N / 2; ++i) {
        if (i != 16) {
            EXPECT_NEAR(out(i, kCol), 0.0, 1e-9) << i;
        }
    }
    // The magnitude of a sine of amplitude A without window is A N / 2.
    EXPECT_NEAR(engine.FFTMag()[16], 127.5 * N / 2, 1e-6);
}

TEST(SpectrumEngine, HanningSpreadsALineOverItsNeighbours)
{
    struct Case {
        int display, scale;
        double neighbour; // bins 15 and 17
    } cases[] = {
        {1, 1, 50.1}, // linear voltage: half the amplitude
        {2, 1, 25.1}, // linear power: a quarter
        {1, 2, 94.0}, // log voltage: -6.0 dB below the top
        {2, 2, 94.0}, // log power: the same in dB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << " scale " << c.scale);
        SpectrumEngine engine;
        DisplayRecord out;
        frame(engine, sineRecord(16), settings(3, c.display, c.scale), out);
        EXPECT_NEAR(out(16, kCol), 100.0, 1e-9);
        EXPECT_NEAR(out(15, kCol), c.neighbour, 0.05);
        EXPECT_NEAR(out(17, kCol), c.neighbour, 0.05);
        if (c.scale == 1) {
            EXPECT_LT(out(14, kCol), 0.1);
            EXPECT_LT(out(18, kCol), 0.1);
        }
    }
}

TEST(SpectrumEngine, ConstantRecordIsFlatAtTheBottom)
{
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        SpectrumEngine engine;
        DisplayRecord out(55.0);
        std::vector<double> in(SpectrumEngine::kArrayLength, 200.0);
        frame(engine, in, settings(2, 1, scale), out);
        for (int i = 1; i <= N / 2; ++i)
            ASSERT_EQ(out(i, kCol), 0.0) << i;
        EXPECT_EQ(out(N / 2 + 1, kCol), 55.0) << "rows past 512 are not written";
    }
}

TEST(SpectrumEngine, ATinyLineAtOrBelowTheFloorStaysAtTheBottomOfTheLogarithmicScale)
{
    // The floor is on the magnitude (or power) itself, not on its ratio to
    // the strongest line: a line of 5.12e-11 is drawn at the bottom like
    // everything else, though it is the strongest; ten times more is above
    // the floor and reaches the top. Without window a sine of amplitude A
    // has the magnitude 512 A at its bin, and the power (512 A)^2.
    struct Case {
        int display;
        double amplitude;
        double magnitude;
        double row16;
    };
    const Case cases[] = {
        {1, 1e-13, 5.12e-11, 0.0},
        {1, 1e-12, 5.12e-10, 100.0},
        {2, 1e-8, 5.12e-6 * 5.12e-6, 0.0},
        {2, 1e-7, 5.12e-5 * 5.12e-5, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << " amplitude " << c.amplitude);
        SpectrumEngine engine;
        DisplayRecord out(55.0);
        frame(engine, sineRecord(16, 0.0, c.amplitude, 0.0), settings(1, c.display, 2), out);
        ASSERT_NEAR(engine.FFTMag()[16], c.magnitude, 1e-6 * c.magnitude);
        EXPECT_NEAR(out(16, kCol), c.row16, 1e-9);
        for (int i = 1; i <= N / 2; ++i) {
            if (i != 16) {
                ASSERT_EQ(out(i, kCol), 0.0) << i;
            }
        }
    }
}

TEST(SpectrumEngine, FirstRowRepeatsTheSecondAndTheReferenceLeavesOutNyquist)
{
    // A line at DC-adjacent bin 1 and a stronger one at the Nyquist bin 512:
    // the reference is the strongest of bins 1..511, so bin 512 rises above
    // the top of the plot.
    std::vector<double> in(SpectrumEngine::kArrayLength, 0.0);
    for (int i = 1; i <= N; ++i)
        in[static_cast<std::size_t>(i)] = 100 + 10 * std::cos(2 * kPi * (i - 1) / N) + 50 * ((i - 1) % 2 ? -1 : 1);
    SpectrumEngine engine;
    DisplayRecord out;
    frame(engine, in, settings(1, 1, 1), out);
    EXPECT_NEAR(out(2, kCol), 0.0, 1e-9);
    EXPECT_EQ(out(1, kCol), out(2, kCol)) << "row 1 repeats row 2, not bin 1";
    EXPECT_NEAR(out(N / 2, kCol), 100.0 * (50.0 * N) / (10.0 * N / 2), 1e-6);
}

TEST(SpectrumEngine, ScalarAverageWeightsFollowTheAcquisitionCount)
{
    // "Avg 5": the count n runs 0, 1, 2, 3, 4, 5, 5, ... The first two frames
    // replace the average, then each enters with 1/n, from n = 5 on with 1/5.
    const int counts[] = {0, 1, 2, 3, 4, 5, 5, 5};
    const double newWeight[] = {1, 1, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 5, 1.0 / 5};
    SpectrumEngine engine;
    DisplayRecord out;
    double expected = 0;
    for (int f = 0; f < 8; ++f) {
        SCOPED_TRACE(f + 1);
        const double amplitude = 10.0 * (f + 1);
        frame(engine, sineRecord(16, 0.0, amplitude), settings(1, 1, 1), out, counts[f]);
        expected = newWeight[f] * amplitude * N / 2 + (1 - newWeight[f]) * expected;
        EXPECT_NEAR(engine.FFTMag()[16], expected, 1e-6 * expected);
    }

    // The clear starts afresh: a frame with n = 2 after it holds half its own line.
    engine.clearAverages();
    frame(engine, sineRecord(16, 0.0, 40.0), settings(1, 1, 1), out, 2);
    EXPECT_NEAR(engine.FFTMag()[16], 0.5 * 40.0 * N / 2, 1e-6);
}

TEST(SpectrumEngine, VectorAverageCancelsARotatingPhaseWhileScalarKeepsTheMagnitude)
{
    SpectrumEngine vector, scalar;
    DisplayRecord out;
    const double line = 100.0 * N / 2;
    // Frames 2..9 average with equal weights: two whole turns of the phase.
    for (int f = 0; f < 9; ++f) {
        const auto in = sineRecord(16, f * kPi / 2, 100.0);
        frame(vector, in, settings(1, 1, 1, true), out, f);
        frame(scalar, in, settings(1, 1, 1, false), out, f);
    }
    EXPECT_LT(vector.FFTMag()[16], 0.05 * line);
    EXPECT_NEAR(scalar.FFTMag()[16], line, 1e-6 * line);

    // Power in the vector mode is the square of the averaged magnitude.
    SpectrumEngine single;
    frame(single, sineRecord(16, 0.3, 100.0), settings(1, 2, 1, true), out, 0);
    EXPECT_NEAR(single.FFTMag()[16], line * line, 1e-6 * line * line);
}

TEST(SpectrumEngine, OnlyChannelColumnsHaveAnAverage)
{
    SpectrumEngine engine;
    DisplayRecord out;
    engine.RealFFT(sineRecord(16), 1);
    EXPECT_THROW(engine.ProcessSpectrum(DisplayRecord::kRef1Y, 0, SpectrumSettings{}, out), std::invalid_argument);
    EXPECT_THROW(engine.RealFFT(std::vector<double>(100, 0.0), 1), std::invalid_argument);
}
