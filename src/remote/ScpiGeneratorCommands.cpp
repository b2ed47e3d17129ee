/*
 * Registers the generator's two settings as asynchronous commands, both built by one lambda whose
 * flag picks frequency or duty cycle. A set request becomes a number, is checked against its own
 * range, then together with the other setting, and only then goes to the facade. A query answers
 * with the facade's current value.
 */
#include "remote/ScpiCommandTable.h"

#include "siggen/GeneratorSettings.h"

namespace tavilon::scpi {

using namespace handlers;

// The square-wave generator's frequency and duty cycle.
void Session::addGeneratorCommands(CommandTable& table)
{
    ScopeFacade& s = m_scope;
    const auto generatorSetting = [&table, &s](const char* pattern, bool frequency) {
        // The handlers bind to the facade behind s, not to this function's locals, so the facade
        // must outlive them.
        table.addAsync(
            pattern, true,
            [&s, frequency](const Call& c) -> QCoro::Task<Reply> {
                if (auto e = parameterCount(c, 1, 1))
                    co_return Reply{e, std::nullopt};
                const Parameter& p = c.params().front();
                double v = 0;
                if (isWord(p, "DEFault")) {
                    v = frequency ? 2000 : 50;
                } else if (isWord(p, "MINimum")) {
                    v = frequency ? kMinFrequency : 1;
                } else if (isWord(p, "MAXimum")) {
                    v = frequency ? kMaxFrequency : 99;
                } else {
                    const Quantity q = quantity(p, frequency ? "HZ" : "PCT");
                    if (q.error)
                        co_return Reply{q.error, std::nullopt};
                    v = q.value;
                }
                // 2.5 kHz arrives as 2500 and passes, while 2.5 Hz is refused. This test and the
                // range check run on the double, so the later cast to int only sees values that
                // fit.
                if (v != std::floor(v))
                    co_return fail(kDataOutOfRange, frequency ? QStringLiteral("whole hertz") : QStringLiteral("whole percent"));
                const int low = frequency ? kMinFrequency : 1;
                const int high = frequency ? kMaxFrequency : 99;
                if (v < low || v > high)
                    co_return fail(kDataOutOfRange, QStringLiteral("%1 to %2").arg(low).arg(high));
                // The facade takes both settings at once, so the one not sent is filled in from
                // its current value.
                const int f = frequency ? static_cast<int>(v) : s.generatorFrequency();
                const int d = frequency ? s.generatorDuty() : static_cast<int>(v);
                if (!generatorSettings(f, d))
                    co_return fail(kSettingsConflict, QStringLiteral("the generator cannot make %1 Hz at %2 %").arg(f).arg(d));
                co_return fromDone(co_await s.setGenerator(f, d));
            },
            [&s, frequency](const Call&) -> QCoro::Task<Reply> {
                co_return value(QByteArray::number(frequency ? s.generatorFrequency() : s.generatorDuty()));
            },
            kSetParameters);
    };
    generatorSetting("GENerator:FREQuency", true);
    generatorSetting("GENerator:DUTY", false);
}

} // namespace tavilon::scpi
