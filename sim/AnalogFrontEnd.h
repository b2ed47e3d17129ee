#pragma once

#include "sim/SimOptions.h"

#include <array>

namespace tavilon::sim {

// The analogue side of the instrument: what each probe tip touches, the
// probe, the input coupling, the amplifier row, the offset DAC and the
// converter. Everything is a function of the model's time in seconds, so a
// signal runs on continuously from one record to the next.
//
// The 10-bit converter reading of channel n is, DC-coupled,
//   ADC10 = 512 + eADC_c + g * D(r) * (46.3636 * Vin - s_c * (DAC - Z_c - eDAC_c))
// where Vin is the voltage after the probe, D(r) the relative amplification
// of gain row r and c the physical input column: 0 for a 1:1 probe on
// anything, 1 for a 1:10 probe, 2 for an open input. AC-coupled, the coupling
// sits between the input stage (where the offset DAC acts) and the
// amplifier, so only the signal's changes get through:
//   ADC10 = 512 + eADC_2 + g * D(r) * 46.3636 * (Vin - mean(Vin))
// whatever the DAC code and the tip; the probe still divides the signal.
class AnalogFrontEnd {
public:
    static constexpr double kCountsPerVolt = 4.0 * 231.8181 / 20.0; // at D = 1, 1 V/div
    static constexpr std::array<int, 7> kRowGain{1, 2, 5, 10, 20, 50, 100};
    static constexpr double kGeneratorHigh = 3.3;

    explicit AnalogFrontEnd(const SimOptions& options);

    // Nominal zero code Z_c and DAC slope s_c of an input column.
    static double zeroCode(int column);
    static double dacSlope(int column);

    ChannelBench& bench(int channel) { return m_bench[channel - 1]; }
    const ChannelBench& bench(int channel) const { return m_bench[channel - 1]; }
    UnitErrors& errors() { return m_errors; }
    const UnitErrors& errors() const { return m_errors; }

    void setGainRow(int channel, int row);
    void setDac(int channel, int code);
    void setDcCoupled(int channel, bool dc);
    void setGenerator(int prescalerExponent, int period, int onTime);
    // Call after changing bench() or errors() directly.
    void refresh();

    int gainRow(int channel) const { return m_row[channel - 1]; }
    int dac(int channel) const { return m_dac[channel - 1]; }
    bool dcCoupled(int channel) const { return m_dc[channel - 1]; }
    // The input column the bench puts the channel in: 2 for an open tip,
    // else 1 for a 1:10 probe and 0 for a 1:1 probe.
    int column(int channel) const;
    // Reading of an AC-coupled channel with no signal.
    static double acBias(const UnitErrors& errors, int channel);

    double generatorFrequency() const; // 0 when the output stands still
    double generatorDuty() const;      // 0..1
    int generatorPrescalerExponent() const { return m_genK; }
    int generatorPeriod() const { return m_genPeriod; }
    int generatorOnTime() const { return m_genOnTime; }

    // Voltage at the probe tip.
    double tipVolts(int channel, double t) const;
    // Noise-free converter reading (not clipped).
    double adc10(int channel, double t) const
    {
        const auto& c = m_coef[channel - 1];
        return c.bias + c.slope * (tipVolts(channel, t) - c.removed);
    }
    // True when the reading of the channel never changes with time.
    bool isSteady(int channel) const;
    // Repetition period of the channel's signal in seconds (0 when steady).
    double signalPeriod(int channel) const;

private:
    struct Coefficients {
        double bias = 512;   // reading at 0 V after the probe
        double slope = 0;    // counts per tip volt
        double removed = 0;  // DC part taken away by AC coupling, tip volts
    };
    double tipMean(int channel) const;
    double generatorVolts(double t) const;

    std::array<ChannelBench, 2> m_bench;
    UnitErrors m_errors;
    std::array<int, 2> m_row{0, 0};
    std::array<int, 2> m_dac{1435, 1435};
    std::array<bool, 2> m_dc{true, true};
    int m_genK = 3;
    int m_genPeriod = 59186;
    int m_genOnTime = 29593;
    std::array<Coefficients, 2> m_coef{};
};

} // namespace tavilon::sim
