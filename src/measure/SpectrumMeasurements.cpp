#include "measure/SpectrumMeasurements.h"

#include "measure/NumberText.h"
#include "model/GlobalFunctions.h"

#include <algorithm>
#include <cmath>

namespace tavilon {

int FindFundamental(const std::vector<double>& P, int N)
{
    N = std::min(N, static_cast<int>(P.size()) - 1);
    int best = -1;
    double bestValue = -1;
    // Strictly greater: of equal values the first bin wins.
    for (int i = 1; i <= N; ++i) {
        if (P[static_cast<std::size_t>(i)] > bestValue) {
            bestValue = P[static_cast<std::size_t>(i)];
            best = i;
        }
    }
    return best;
}

LinePower PeakPower(int a, int W, const std::vector<double>& P, int N)
{
    LinePower line;
    if (!(1 < a && a < N))
        return line;
    const int h = W / 2;
    const int lo = std::max(a - h, 1);
    const int hi = std::min(a + h, N);
    double p = 0;
    double moment = 0;
    for (int i = lo; i <= hi; ++i) {
        const double x = P[static_cast<std::size_t>(i)];
        p += x;
        moment += i * x;
    }
    line.p = p;
    line.f = moment / p; // 0/0 when the window holds no power: no centre
    return line;
}

namespace {

constexpr int kBins = 512;
// A line centred on bin c lies at FFTFreqPerDiv x c x kBinScale / 10 hertz.
constexpr double kBinScale = 0.48828125;

QString percentOrDb(double ratio, bool dB, const QLocale& locale)
{
    if (dB)
        return fixedText(AmplitudeToDb(ratio), 2, locale) + QStringLiteral(" dB");
    return fixedText(100 * ratio, 2, locale) + QStringLiteral(" %");
}

// The power of each displayed bin, whatever the display shows: the linear
// voltage display shows amplitudes, the linear power display powers, and
// the logarithmic display decibels with 100 at the top (0 dB).
std::vector<double> binPowers(const SpectrumMeasureInputs& in)
{
    std::vector<double> P(kBins + 1, 0.0);
    const DisplayRecord& d = *in.data;
    if (in.FFTScaleVal == 2) {
        for (int i = 1; i <= kBins; ++i)
            P[static_cast<std::size_t>(i)] = std::pow(10.0, (d(i, in.column) - 100) / 10);
    } else if (in.FFTDisplayVal == 2) {
        for (int i = 1; i <= kBins; ++i)
            P[static_cast<std::size_t>(i)] = d(i, in.column);
    } else {
        for (int i = 1; i <= kBins; ++i) {
            const double v = d(i, in.column);
            P[static_cast<std::size_t>(i)] = v * v;
        }
    }
    return P;
}

void fillDistortion(SpectrumMeasureResult& r, const SpectrumMeasureInputs& in, double p1, const QLocale& locale)
{
    const QString none = QStringLiteral("---");
    QString* const fields[] = {&r.THD, &r.THDAudio, &r.THDN, &r.THDNAudio, &r.Noise, &r.NoiseAudio};
    for (QString* f : fields)
        *f = none;
    if (!(p1 > 1e-30))
        return;

    const double noisePower = r.T - r.H - p1;
    // Overlapping line windows can count some bins twice; then there is no
    // noise figure to give.
    const bool haveNoise = noisePower >= 0;
    const double rp = std::sqrt(p1);
    const double values[] = {
        r.H / p1,
        std::sqrt(r.H) / rp,
        (r.T - p1) / p1,
        std::sqrt(r.T - p1) / rp,
        haveNoise ? noisePower / p1 : 0,
        haveNoise ? std::sqrt(noisePower) / rp : 0,
    };
    if (!std::all_of(std::begin(values), std::end(values), [](double x) { return std::isfinite(x); }))
        return;
    const int shown = haveNoise ? 6 : 4;
    for (int k = 0; k < shown; ++k)
        *fields[k] = percentOrDb(values[k], in.dB, locale);
}

} // namespace

SpectrumMeasureResult computeSpectrumMeasurements(const SpectrumMeasureInputs& in, const QLocale& locale)
{
    SpectrumMeasureResult r;
    constexpr int kLines = SpectrumMeasureResult::kLines;
    const QString none = QStringLiteral("---");
    if (!in.data) {
        r.f.fill(-1);
        r.p.fill(-1);
        r.A.fill(-1);
        r.FreqHarm.fill(none);
        r.AmplHarm.fill(none);
        r.THD = r.THDN = r.Noise = r.THDAudio = r.THDNAudio = r.NoiseAudio = none;
        return r;
    }

    const std::vector<double> P = binPowers(in);

    const int a = FindFundamental(P, kBins);
    const LinePower fundamental = PeakPower(a, in.W, P, kBins);
    r.f[1] = fundamental.f;
    r.p[1] = fundamental.p;
    // Harmonic m is looked for around m times the fundamental's centre; a
    // fundamental not found puts every centre below bin 1.
    for (int m = 2; m <= kLines; ++m) {
        const double target = m * fundamental.f;
        const int centre = std::isfinite(target) ? roundHalfEvenToInt(target) : -1;
        const LinePower line = PeakPower(centre, in.W, P, kBins);
        r.f[static_cast<std::size_t>(m)] = line.f;
        r.p[static_cast<std::size_t>(m)] = line.p;
    }

    r.T = 0;
    for (int i = 1; i <= kBins; ++i)
        r.T += P[static_cast<std::size_t>(i)];
    r.H = 0;
    for (int m = 2; m <= kLines; ++m)
        if (r.p[static_cast<std::size_t>(m)] > 0)
            r.H += r.p[static_cast<std::size_t>(m)];

    const double p1 = r.p[1];
    fillDistortion(r, in, p1, locale);

    for (int m = 1; m <= kLines; ++m) {
        const double pm = r.p[static_cast<std::size_t>(m)];
        r.A[static_cast<std::size_t>(m)] = pm >= 0 && p1 > 0 ? std::sqrt(pm) / std::sqrt(p1) : -1;
    }

    for (int m = 1; m <= 10; ++m) {
        const auto k = static_cast<std::size_t>(m);
        const double fm = r.f[k];
        r.FreqHarm[k] = fm < 0 || std::isnan(fm)
                            ? none
                            : FormatEng(in.FFTFreqPerDiv * fm * kBinScale / 10, QStringLiteral("Hz"), locale);
        r.AmplHarm[k] = r.A[k] < 0 ? none : percentOrDb(r.A[k], in.dB, locale);
    }
    return r;
}

} // namespace tavilon
