#include "siggen/GeneratorSettings.h"

#include "app/GlobalFunctions.h"
#include "link/Commands.h"
#include "link/InstrumentLink.h"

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

QCoro::Task<> sendGeneratorSettings(InstrumentLink& link, GeneratorSettings settings)
{
    const auto period = cmd::splitWord(settings.Period);
    const auto onTime = cmd::splitWord(settings.OnTime);
    // value() throws on a failed wait, so a lost reply ends the sequence.
    (co_await link.SendCommand(cmd::kGenPrescaler, settings.k)).value();
    (co_await link.SendCommand(cmd::kGenPeriod, period.hi, period.lo)).value();
    (co_await link.SendCommand(cmd::kGenOnTime, onTime.hi, onTime.lo)).value();
}

} // namespace tavilon
