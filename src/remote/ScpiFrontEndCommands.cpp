/*
 * Translates the settings commands between the client's units and the panel's list indices and bar
 * positions. A set handler checks the parameter, converts it with the tables and the scope's
 * present state, and hands the result to a facade setter, whose refusal fromDone turns into the
 * reply; the query handler does the reverse. Because conversions use the state at that moment,
 * order matters to a client: probe before channel scale, acquisition mode and pre-trigger before
 * time base, and trigger source and channel scale before trigger level. Only run, stop and the
 * single shot are asynchronous.
 */
#include "remote/ScpiCommandTable.h"

#include "frontend/FrontEndTables.h"
#include "model/GlobalFunctions.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavilon::scpi {

using namespace handlers;

namespace {

// Compares to one part in a million of the larger value, so a decimal typed by the client finds a
// computed table entry: 0.0050000001 matches 0.005. Two zeros match; zero and any other number do
// not.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(std::abs(a), std::abs(b));
}

constexpr int kVerticalDivisions = 20; // the plot's height in divisions
// The TriggerLevel bar's range: 0 at the top of the plot, this at the bottom.
constexpr int kTriggerLevelMaximum = 1023;
// Kept in ascending order, since MINimum, DEFault and MAXimum take the first and last entries.
constexpr std::array<int, 7> kAverages{1, 2, 5, 10, 20, 50, 100};

// The V/div of each AmpGain entry at the probe tip.
std::vector<double> gainList(int probe)
{
    std::vector<double> out;
    // The position in the result is the AmpGain index, so the order must not change. VoltsPerUnit
    // is for one percent of the plot height; times 100 it covers the full height, which is then
    // divided by the number of divisions.
    for (int i = 0; i < kGainSteps; ++i)
        out.push_back(VoltsPerUnit(i, probe) * 100 / kPlotDivisions);
    return out;
}

std::vector<double> timeBaseList(bool roll)
{
    std::vector<double> out;
    // Roll mode has its own list of time bases, so an index means something only together with the
    // mode it was looked up in.
    const int count = roll ? kRollTimeBaseCount : TimingState::kScopeTimeBases;
    for (int i = 0; i < count; ++i)
        out.push_back(SecondsPerDiv(i, !roll));
    return out;
}

int indexOf(const std::vector<double>& list, double v)
{
    // Takes an exact table value, within the tolerance of near, and does not round to the closest
    // entry; -1 tells the caller to refuse.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (near(list[i], v))
            return static_cast<int>(i);
    return -1;
}

// Formats the values offered in a refusal. Entries before from are left out because the present
// mode does not take them.
QString listText(const std::vector<double>& list, int from = 0)
{
    QStringList texts;
    for (std::size_t i = static_cast<std::size_t>(from); i < list.size(); ++i)
        texts << QString::fromLatin1(numberText(list[i]));
    return texts.join(QStringLiteral(", "));
}

} // namespace

// Run, stop, the single shot, averaging and the roll mode.
void Session::addAcquisitionCommands(CommandTable& table)
{
    // The lambdas keep a reference to the scope and run long after this function has returned, so
    // the scope must outlive the table's entries.
    ScopeFacade& s = m_scope;
    table.addAsync("RUN", true, [&s](const Call&) -> QCoro::Task<Reply> { co_return fromDone(co_await s.run(false)); }, {});
    table.addAsync("STOP", true, [&s](const Call&) -> QCoro::Task<Reply> { co_return fromDone(co_await s.stop()); }, {});
    // The reply waits for the task that starts the shot. Waiting for the record itself is a
    // separate matter, which the facade offers as singleDone().
    table.addAsync("SINGle", true, [&s](const Call&) -> QCoro::Task<Reply> { co_return fromDone(co_await s.run(true)); },
             {});
    table.setting(
        "ACQuire:AVERage",
        [&s](const Parameter& p, const Call&) {
            // A number that is not whole becomes -1, which is not in the list and so ends as out
            // of range: 2.5 is refused, not rounded to 2 or 3.
            int n = 0;
            if (isWord(p, "MINimum") || isWord(p, "DEFault"))
                n = kAverages.front();
            else if (isWord(p, "MAXimum"))
                n = kAverages.back();
            else if (p.kind == Parameter::Kind::Number && p.suffix.isEmpty())
                n = std::abs(p.value - std::round(p.value)) < 1e-9 ? static_cast<int>(std::lround(p.value)) : -1;
            else
                return fail(kDataTypeError);
            if (std::find(kAverages.begin(), kAverages.end(), n) == kAverages.end())
                return fail(kDataOutOfRange, QStringLiteral("one of 1, 2, 5, 10, 20, 50, 100"));
            return fromDone(s.setAverages(n));
        },
        [&s](const Call&) { return value(QByteArray::number(s.averages())); });
    // The mode also decides which list TIMebase:SCALe converts with, so the same s/div can be
    // valid in one mode and refused in the other.
    table.setting(
        "ACQuire:MODE",
        [&s](const Parameter& p, const Call&) {
            if (isWord(p, "NORMal"))
                return fromDone(s.setRollMode(false));
            if (isWord(p, "ROLL"))
                return fromDone(s.setRollMode(true));
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("NORMal or ROLL"));
        },
        [&s](const Call&) { return value(s.rollMode() ? "ROLL" : "NORM"); });
    table.add("ACQuire:STATe", false, {}, [&s](const Call&) { return value(s.running() ? "RUN" : "STOP"); });
}

// Each channel's scale, position, coupling, probe and display.
void Session::addChannelCommands(CommandTable& table)
{
    ScopeFacade& s = m_scope;
    // A header without a number means channel 1. The handlers capture this helper by copy, because
    // it is a local that is gone by the time they run.
    const auto channelOf = [](const Call& c) { return c.suffix(); };

    table.setting(
        "CHANnel#:SCALe",
        [&s, channelOf](const Parameter& p, const Call& c) {
            const int ch = channelOf(c);
            // The values are those at the probe tip, so the list depends on the probe set now: a
            // V/div sent before CHANnel#:PROBe is looked up with the old factor.
            const std::vector<double> list = gainList(s.probe(ch));
            int index = -1;
            // The list starts with the least sensitive step, so the smallest V/div is the last
            // index and the largest is index 0.
            if (isWord(p, "MINimum"))
                index = kGainSteps - 1;
            else if (isWord(p, "MAXimum"))
                index = 0;
            else {
                const Quantity q = quantity(p, "V");
                if (q.error)
                    return Reply{q.error, std::nullopt};
                // A value between two steps is refused with the list of valid ones, so the client
                // learns what this probe setting allows.
                index = indexOf(list, q.value);
                if (index < 0)
                    return fail(kDataOutOfRange, QStringLiteral("V/div with a 1:%1 probe: %2").arg(s.probe(ch)).arg(listText(list)));
            }
            return fromDone(s.setGainIndex(ch, index));
        },
        [&s, channelOf](const Call& c) {
            const int ch = channelOf(c);
            return value(numberText(gainList(s.probe(ch))[static_cast<std::size_t>(s.gainIndex(ch))]));
        });
    table.setting(
        "CHANnel#:POSition",
        [&s, channelOf](const Parameter& p, const Call& c) {
            const int ch = channelOf(c);
            // DEFault matches none of the branches below and keeps 0, the middle of the screen.
            double div = 0;
            if (isWord(p, "MINimum"))
                div = -kVerticalDivisions / 2.0;
            else if (isWord(p, "MAXimum"))
                div = kVerticalDivisions / 2.0;
            else if (!isWord(p, "DEFault")) {
                const Quantity q = quantity(p, "DIV");
                if (q.error)
                    return Reply{q.error, std::nullopt};
                div = q.value;
            }
            // The small margin keeps a limit such as 10 from being refused over a rounding error
            // in the last digits.
            if (div < -kVerticalDivisions / 2.0 - 1e-9 || div > kVerticalDivisions / 2.0 + 1e-9)
                return fail(kDataOutOfRange, QStringLiteral("-10 to 10 divisions"));
            // The bar runs against the position: with a maximum of 1000, 10 divisions give 500 -
            // 500 = 0, 0 gives 500 and -10 gives 1000.
            const int max = s.offsetMaximum(ch);
            return fromDone(s.setOffsetBar(ch, roundHalfEvenToInt(max / 2.0 - div * max / kVerticalDivisions)));
        },
        [&s, channelOf](const Call& c) {
            const int ch = channelOf(c);
            const int max = s.offsetMaximum(ch);
            // The inverse of the setter, but from the rounded bar, so the answer can differ
            // slightly from what was sent. With a maximum of 255, 1 division is stored as 115 and
            // read back as 12.5 * 20 / 255, about 0.98.
            return value(numberText((max / 2.0 - s.offsetBar(ch)) * kVerticalDivisions / max));
        });
    table.setting(
        "CHANnel#:COUPling",
        [&s, channelOf](const Parameter& p, const Call& c) {
            if (isWord(p, "DC"))
                return fromDone(s.setAcCoupled(channelOf(c), false));
            if (isWord(p, "AC"))
                return fromDone(s.setAcCoupled(channelOf(c), true));
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("DC or AC"));
        },
        [&s, channelOf](const Call& c) { return value(s.acCoupled(channelOf(c)) ? "AC" : "DC"); });
    table.setting(
        "CHANnel#:PROBe",
        [&s, channelOf](const Parameter& p, const Call& c) {
            // Both 10 and 10X are accepted; another unit is a type error, while a plain number
            // other than 1 or 10 is out of range.
            if (p.kind != Parameter::Kind::Number || !(p.suffix.isEmpty() || p.suffix == "X"))
                return fail(kDataTypeError, QStringLiteral("1 or 10"));
            if (p.value != 1 && p.value != 10)
                return fail(kDataOutOfRange, QStringLiteral("1 or 10"));
            return fromDone(s.setProbe(channelOf(c), static_cast<int>(p.value)));
        },
        [&s, channelOf](const Call& c) { return value(QByteArray::number(s.probe(channelOf(c)))); });
    table.setting(
        "CHANnel#:DISPlay",
        [&s, channelOf](const Parameter& p, const Call& c) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            return fromDone(s.setChannelShown(channelOf(c), *on));
        },
        [&s, channelOf](const Call& c) { return value(onOff(s.channelShown(channelOf(c)))); });
}

// The time base and the sweep delay.
void Session::addTimebaseCommands(CommandTable& table)
{
    ScopeFacade& s = m_scope;
    table.setting(
        "TIMebase:SCALe",
        [&s](const Parameter& p, const Call&) {
            // Read once, so that the list and the first allowed index below belong to the same
            // mode.
            const bool roll = s.rollMode();
            const std::vector<double> list = timeBaseList(roll);
            // Pre-trigger mode offers only the slower scope time bases.
            const int first = !roll && s.preTrigger() ? kFirstPreTriggerIndex : 0;
            int index = -1;
            // The list runs from fast to slow. MINimum is therefore the fastest time base on
            // offer, which in pre-trigger mode is not the first of the list.
            if (isWord(p, "MINimum"))
                index = first;
            else if (isWord(p, "MAXimum"))
                index = static_cast<int>(list.size()) - 1;
            else {
                const Quantity q = quantity(p, "S");
                if (q.error)
                    return Reply{q.error, std::nullopt};
                index = indexOf(list, q.value);
                if (index < 0)
                    return fail(kDataOutOfRange, QStringLiteral("s/div: %1").arg(listText(list, first)));
                // A time base that exists but is too fast for pre-trigger mode is a settings
                // conflict, since it becomes valid once that mode is off; a value in no list entry
                // was refused above as out of range.
                if (index < first)
                    return fail(kSettingsConflict, QStringLiteral("pre-trigger mode offers %1 s/div and slower")
                                                       .arg(QString::fromLatin1(numberText(list[static_cast<std::size_t>(first)]))));
            }
            return fromDone(s.setTimeBaseIndex(index));
        },
        [&s](const Call&) {
            const std::vector<double> list = timeBaseList(s.rollMode());
            // Keeps the lookup inside the list of the present mode: with a list of 5 entries, an
            // index of 20 would be read as 4.
            const int index = std::clamp(s.timeBaseIndex(), 0, static_cast<int>(list.size()) - 1);
            return value(numberText(list[static_cast<std::size_t>(index)]));
        });
    table.setting(
        "TIMebase:DELay",
        [&s](const Parameter& p, const Call&) {
            // One bar serves both as sweep delay and as pre-trigger points. In pre-trigger mode it
            // belongs to TRIGger:PRETrigger, so a delay is refused here and the query answers 0.
            if (s.preTrigger())
                return fail(kSettingsConflict, QStringLiteral("pre-trigger mode is on: set :TRIGger:PRETrigger"));
            int points = 0;
            if (isWord(p, "MAXimum"))
                points = s.delayMaximum();
            else if (!isWord(p, "MINimum") && !isWord(p, "DEFault")) {
                if (p.kind != Parameter::Kind::Number || !p.suffix.isEmpty())
                    return fail(kDataTypeError, QStringLiteral("a number of record points"));
                // Points are whole: 1.5 is refused, not rounded. The upper limit is asked from the
                // scope each time.
                if (p.value < 0 || p.value > s.delayMaximum() || p.value != std::floor(p.value))
                    return fail(kDataOutOfRange, QStringLiteral("0 to %1 points").arg(s.delayMaximum()));
                points = static_cast<int>(p.value);
            }
            return fromDone(s.setDelayBar(points));
        },
        [&s](const Call&) { return value(QByteArray::number(s.preTrigger() ? 0 : s.delayBar())); });
}

// Source, slope, level, noise reject and the pre-trigger.
void Session::addTriggerCommands(CommandTable& table)
{
    ScopeFacade& s = m_scope;
    table.setting(
        "TRIGger:SOURce",
        [&s](const Parameter& p, const Call&) {
            if (isWord(p, "AUTO"))
                return fromDone(s.setTriggerSource(0));
            if (isWord(p, "CHANnel1"))
                return fromDone(s.setTriggerSource(1));
            if (isWord(p, "CHANnel2"))
                return fromDone(s.setTriggerSource(2));
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("AUTO, CHANnel1 or CHANnel2"));
        },
        [&s](const Call&) {
            const int source = s.triggerSource();
            return value(source == 0 ? "AUTO" : source == 1 ? "CHAN1" : "CHAN2");
        });
    table.setting(
        "TRIGger:SLOPe",
        [&s](const Parameter& p, const Call&) {
            if (isWord(p, "POSitive"))
                return fromDone(s.setSlope(TriggerSlope::Rising));
            if (isWord(p, "NEGative"))
                return fromDone(s.setSlope(TriggerSlope::Falling));
            if (isWord(p, "EITHer"))
                return fromDone(s.setSlope(TriggerSlope::Both));
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("POSitive, NEGative or EITHer"));
        },
        [&s](const Call&) {
            const TriggerSlope slope = s.slope();
            return value(slope == TriggerSlope::Rising ? "POS" : slope == TriggerSlope::Falling ? "NEG" : "EITH");
        });
    // The level in volts at the trigger channel (CH1 for AUTO), where the
    // trace shows it: the bar runs from the top of the plot (0) to the bottom.
    table.setting(
        "TRIGger:LEVel",
        [&s](const Parameter& p, const Call&) {
            // AUTO has no channel of its own, so its level is expressed on CH1's scale; the query
            // below makes the same choice.
            const int ch = s.triggerSource() == 2 ? 2 : 1;
            const double vpu = s.voltsPerUnit(ch);
            const double gnd = s.groundPosition(ch);
            // The ground position counts percent from the top of the plot. With 0.1 V per percent
            // and ground at 50, the top is 5 V and the bottom is 0.1 * (50 - 100) = -5 V.
            const double top = vpu * gnd;
            const double bottom = vpu * (gnd - 100);
            double volts = 0;
            if (isWord(p, "MINimum"))
                volts = bottom;
            else if (isWord(p, "MAXimum"))
                volts = top;
            else {
                const Quantity q = quantity(p, "V");
                if (q.error)
                    return Reply{q.error, std::nullopt};
                volts = q.value;
            }
            // On that same scale 2 V lies 20 percent above ground, so the bar is 1023 * (50 - 20)
            // / 100 = 306.9, which is stored as 307.
            const double bar = kTriggerLevelMaximum * (gnd - volts / vpu) / 100.0;
            // Half a step beyond either end still passes, as it belongs to the end position. The
            // clamp below is needed for the upper edge: 1023.5 rounds to the even 1024 and is
            // brought back to 1023.
            if (bar < -0.5 || bar > kTriggerLevelMaximum + 0.5)
                return fail(kDataOutOfRange, QStringLiteral("%1 to %2 V on this scale")
                                                 .arg(QString::fromLatin1(numberText(bottom)), QString::fromLatin1(numberText(top))));
            return fromDone(s.setTriggerLevelBar(std::clamp(roundHalfEvenToInt(bar), 0, kTriggerLevelMaximum)));
        },
        [&s](const Call&) {
            const int ch = s.triggerSource() == 2 ? 2 : 1;
            // Computed from the whole-step bar: the 307 of the example reads back as about 1.999
            // V, not 2 V.
            const double volts =
                s.voltsPerUnit(ch) * (s.groundPosition(ch) - s.triggerLevelBar() * 100.0 / kTriggerLevelMaximum);
            return value(numberText(volts));
        });
    table.setting(
        "TRIGger:NREJect",
        [&s](const Parameter& p, const Call&) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            return fromDone(s.setNoiseReject(*on));
        },
        [&s](const Call&) { return value(onOff(s.noiseReject())); });
    table.setting(
        "TRIGger:PRETrigger",
        [&s](const Parameter& p, const Call&) {
            // Only the word OFF ends pre-trigger mode. The number 0 keeps it on, or turns it on,
            // with no points before the trigger.
            if (isWord(p, "OFF"))
                return fromDone(s.setPreTrigger(false));
            if (p.kind != Parameter::Kind::Number || !p.suffix.isEmpty())
                return fail(kDataTypeError, QStringLiteral("a number of record points or OFF"));
            // The mode is switched first because the bar counts pre-trigger points only while it
            // is on; the maximum checked below is then the one asked for in that mode. If the
            // scope refuses the switch, its reason goes to the client and the bar is not touched.
            if (!s.preTrigger()) {
                if (auto refused = s.setPreTrigger(true))
                    return fromDone(refused);
            }
            if (p.value < 0 || p.value > s.delayMaximum() || p.value != std::floor(p.value))
                return fail(kDataOutOfRange, QStringLiteral("0 to %1 points").arg(s.delayMaximum()));
            return fromDone(s.setDelayBar(static_cast<int>(p.value)));
        },
        [&s](const Call&) { return value(s.preTrigger() ? QByteArray::number(s.delayBar()) : QByteArray("OFF")); });
}

} // namespace tavilon::scpi
