/*
 * Reduces each channel's bench set-up, gain row, DAC code and coupling to a bias, a slope and a
 * removed mean, which adc10() combines with the tip voltage at a given time. The setters store
 * their value and call refresh(), because readings use the cached coefficients. Voltages are
 * computed from the time alone, so no phase is kept between calls. Channels count from 1, the
 * arrays behind them from 0.
 */
#include "sim/AnalogFrontEnd.h"

#include <cmath>
#include <numbers>

namespace tavilon::sim {

namespace {

// Rounding down instead of towards zero keeps the ramp rising through negative x: -0.25 gives
// 0.75.
double fraction(double x)
{
    return x - std::floor(x);
}

double sourceVolts(const SourceSpec& s, double t)
{
    const double phase = fraction(t * s.frequency);
    switch (s.shape) {
    case SourceSpec::Shape::Sine:
        return s.offset + s.amplitude * std::sin(2.0 * std::numbers::pi * phase);
    case SourceSpec::Shape::Square:
        return s.offset + (phase < 0.5 ? s.amplitude : -s.amplitude);
    // Both branches meet at phase 0.5, where each factor is 1; at 0.25 and 0.75 it is 0.
    case SourceSpec::Shape::Triangle:
        // -A at the start of a period, +A in its middle.
        return s.offset + s.amplitude * (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
    case SourceSpec::Shape::Dc:
        return s.offset;
    }
    return 0.0;
}

} // namespace

AnalogFrontEnd::AnalogFrontEnd(const SimOptions& options)
    : m_bench(options.bench), m_errors(options.errors)
{
    refresh();
}

// Gives about 1434.8, 1625.6 and 1650; the initial DAC code 1435 is the first one rounded.
double AnalogFrontEnd::zeroCode(int column)
{
    switch (column) {
    case 0: return 1650.0 * (1000.0 / 1150.0);
    case 1: return 1650.0 * (10000.0 / 10150.0);
    default: return 1650.0;
    }
}

// About 0.3565, 0.3147 and 0.4100 counts per DAC step at D = 1. The minus sign is applied in
// refresh().
double AnalogFrontEnd::dacSlope(int column)
{
    const double s0 = 1023.0 / 3300.0 * 1.15;
    switch (column) {
    case 0: return s0;
    case 1: return s0 * (150.0 / 1150.0) / (1500.0 / 10150.0);
    default: return s0 * 1.15;
    }
}

void AnalogFrontEnd::setGainRow(int channel, int row)
{
    m_row[channel - 1] = row;
    refresh();
}

void AnalogFrontEnd::setDac(int channel, int code)
{
    m_dac[channel - 1] = code;
    refresh();
}

void AnalogFrontEnd::setDcCoupled(int channel, bool dc)
{
    m_dc[channel - 1] = dc;
    refresh();
}

// The refresh matters to an AC-coupled channel on the generator, whose removed mean follows the
// duty.
void AnalogFrontEnd::setGenerator(int prescalerExponent, int period, int onTime)
{
    m_genK = prescalerExponent;
    m_genPeriod = period;
    m_genOnTime = onTime;
    refresh();
}

int AnalogFrontEnd::column(int channel) const
{
    const auto& b = bench(channel);
    if (b.tip == ChannelBench::Tip::Open)
        return 2;
    return b.probe == 10 ? 1 : 0;
}

double AnalogFrontEnd::acBias(const UnitErrors& errors, int channel)
{
    return 512.0 + errors.eAdc[static_cast<std::size_t>(channel - 1)][2];
}

void AnalogFrontEnd::refresh()
{
    for (int ch = 1; ch <= 2; ++ch) {
        const int i = ch - 1;
        const int c = column(ch);
        const double g = m_errors.gain[i];
        const double d = kRowGain[static_cast<std::size_t>(m_row[i])];
        const double attenuation = bench(ch).probe == 10 ? 10.0 : 1.0;
        // Example: 1:1 probe, DC, row 2 (D = 5), g = 1, no errors, DAC 1535: the bias is 512 - 5 *
        // 0.3565 * 100.2, about 333.4.
        auto& k = m_coef[i];
        // AC coupling separates the amplifier from the input stage, offset
        // DAC included: the amplifier then idles at its own mid-point.
        k.bias = m_dc[i] ? 512.0 + m_errors.eAdc[i][c]
                               - g * d * dacSlope(c) * (m_dac[i] - zeroCode(c) - m_errors.eDac[i][c])
                         : acBias(m_errors, ch);
        // The probe divides only the signal; the DAC acts behind it, so the bias has no such
        // division.
        k.slope = bench(ch).tip == ChannelBench::Tip::Open ? 0.0 : g * d * kCountsPerVolt / attenuation;
        k.removed = m_dc[i] ? 0.0 : tipMean(ch);
    }
}

// The initial settings give 1.056 * 59186 * 8 = 500003 ns, close to 2 kHz.
double AnalogFrontEnd::generatorFrequency() const
{
    if (m_genPeriod <= 0)
        return 0.0;
    return 1e9 / (1.056 * m_genPeriod * std::ldexp(1.0, m_genK));
}

// The period is tested first, so a zero period means a low output whatever the on time.
double AnalogFrontEnd::generatorDuty() const
{
    if (m_genPeriod <= 0)
        return 0.0;
    if (m_genOnTime >= m_genPeriod)
        return 1.0;
    return static_cast<double>(m_genOnTime) / m_genPeriod;
}

// Each period starts high. Phase counts from time 0, so a changed period can make it jump.
double AnalogFrontEnd::generatorVolts(double t) const
{
    const double f = generatorFrequency();
    const double duty = generatorDuty();
    if (f <= 0.0 || duty <= 0.0 || duty >= 1.0)
        return duty >= 1.0 ? kGeneratorHigh : 0.0;
    return fraction(t * f) < duty ? kGeneratorHigh : 0.0;
}

double AnalogFrontEnd::tipVolts(int channel, double t) const
{
    const auto& b = bench(channel);
    switch (b.tip) {
    case ChannelBench::Tip::Ground:
    case ChannelBench::Tip::Open:
        return 0.0;
    case ChannelBench::Tip::Source:
        return sourceVolts(b.source, t);
    case ChannelBench::Tip::Generator:
        return generatorVolts(t);
    }
    return 0.0;
}

// The periodic source shapes swing evenly about their offset, which is therefore their mean. The
// generator at half duty gives 1.65 V.
double AnalogFrontEnd::tipMean(int channel) const
{
    const auto& b = bench(channel);
    switch (b.tip) {
    case ChannelBench::Tip::Ground:
    case ChannelBench::Tip::Open:
        return 0.0;
    case ChannelBench::Tip::Source:
        return b.source.offset;
    case ChannelBench::Tip::Generator:
        return kGeneratorHigh * generatorDuty();
    }
    return 0.0;
}

// The slope is the cached one, so a bench change counts here only after refresh().
bool AnalogFrontEnd::isSteady(int channel) const
{
    return signalPeriod(channel) <= 0.0 || m_coef[channel - 1].slope == 0.0;
}

double AnalogFrontEnd::signalPeriod(int channel) const
{
    const auto& b = bench(channel);
    switch (b.tip) {
    case ChannelBench::Tip::Ground:
    case ChannelBench::Tip::Open:
        return 0.0;
    case ChannelBench::Tip::Source:
        if (b.source.shape == SourceSpec::Shape::Dc || b.source.amplitude == 0.0 || b.source.frequency <= 0.0)
            return 0.0;
        return 1.0 / b.source.frequency;
    case ChannelBench::Tip::Generator: {
        const double f = generatorFrequency();
        const double duty = generatorDuty();
        // At duty 0 or 1 the output has no edges, so it has no period even though the frequency is
        // positive.
        return f > 0.0 && duty > 0.0 && duty < 1.0 ? 1.0 / f : 0.0;
    }
    }
    return 0.0;
}

} // namespace tavilon::sim
