#include "siggen/GeneratorSettings.h"

#include "model/GlobalFunctions.h"
#include "device/Instrument.h"

#include <cmath>

namespace tavilon {

std::optional<GeneratorSettings> generatorSettings(int FreqVal, int DutyVal)
{
    if (FreqVal < 1 || DutyVal < 0 || DutyVal > 100)
        return std::nullopt;

    // The generator timer runs at 1.056 GHz divided by 2^k.
    const double q = 1e9 / (FreqVal * 1.056);
    GeneratorSettings s;
    s.Period = roundHalfEvenToInt(q);
    while (s.Period > 65535) {
        ++s.k;
        s.Period = roundHalfEvenToInt(std::ldexp(q, -s.k));
    }
    s.OnTime = roundHalfEvenToInt(s.Period * static_cast<double>(DutyVal) / 100.0);
    return s;
}

QCoro::Task<> sendGeneratorSettings(Instrument& device, GeneratorSettings settings)
{
    // value() throws on a failed wait, so a lost reply ends the sequence.
    (co_await device.setGeneratorPrescaler(settings.k)).value();
    (co_await device.setGeneratorPeriod(settings.Period)).value();
    (co_await device.setGeneratorOnTime(settings.OnTime)).value();
}

} // namespace tavilon
