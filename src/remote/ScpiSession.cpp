#include "remote/ScpiSession.h"

#include "frontend/FrontEndTables.h"
#include "model/GlobalFunctions.h"
#include "siggen/GeneratorSettings.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tavilon::scpi {

// ------------------------------------------------------------ error queue

void ErrorQueue::push(const Error& e)
{
    if (m_entries.size() < kCapacity) {
        m_entries.push_back(e);
        return;
    }
    // Full: the newest entry says that errors were lost.
    m_entries.back() = Error{kQueueOverflow, {}};
}

Error ErrorQueue::pop()
{
    if (m_entries.empty())
        return Error{kNoError, {}};
    Error e = m_entries.front();
    m_entries.pop_front();
    return e;
}

// ------------------------------------------------------------ the table

struct Session::Reply {
    std::optional<Error> error;
    std::optional<QByteArray> answer;
};

struct Session::Call {
    const Unit& unit;
    std::vector<int> suffixes; // the numeric suffix of each '#' node
    int suffix(std::size_t k = 0) const { return k < suffixes.size() ? suffixes[k] : 1; }
    const std::vector<Parameter>& params() const { return unit.parameters; }
};

namespace {

struct PatternNode {
    QByteArray mnemonic; // mixed case, without '#'
    bool suffix = false;
    bool optional = false;
};

std::vector<PatternNode> parsePattern(const char* text, bool& common)
{
    QByteArray pattern(text);
    common = pattern.startsWith('*');
    std::vector<PatternNode> nodes;
    if (common) {
        nodes.push_back({pattern.mid(1), false, false});
        return nodes;
    }
    // "SYSTem:ERRor[:NEXT]": brackets mark an optional node.
    bool optional = false;
    QByteArray node;
    const auto flush = [&] {
        if (node.isEmpty())
            return;
        PatternNode p;
        p.suffix = node.endsWith('#');
        p.mnemonic = p.suffix ? node.left(node.size() - 1) : node;
        p.optional = optional;
        nodes.push_back(p);
        node.clear();
    };
    for (char c : pattern) {
        if (c == ':') {
            flush();
        } else if (c == '[') {
            flush();
            optional = true;
        } else if (c == ']') {
            flush();
            optional = false;
        } else {
            node += c;
        }
    }
    flush();
    return nodes;
}

bool matchNodes(const std::vector<Node>& sent, std::size_t i, const std::vector<PatternNode>& pattern, std::size_t j,
                std::vector<int>& suffixes)
{
    if (j == pattern.size())
        return i == sent.size();
    const PatternNode& p = pattern[j];
    if (i < sent.size() && matchesMnemonic(sent[i].mnemonic, p.mnemonic.constData())
        && (p.suffix || !sent[i].suffix)) {
        const std::size_t mark = suffixes.size();
        if (p.suffix)
            suffixes.push_back(sent[i].suffix.value_or(1));
        if (matchNodes(sent, i + 1, pattern, j + 1, suffixes))
            return true;
        suffixes.resize(mark);
    }
    return p.optional && matchNodes(sent, i, pattern, j + 1, suffixes);
}

Error refusalError(const Refusal& r)
{
    return Error{r.code, r.text};
}

bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(std::abs(a), std::abs(b));
}

bool isWord(const Parameter& p, const char* pattern)
{
    return p.kind == Parameter::Kind::Mnemonic && matchesMnemonic(p.text, pattern);
}

// ON|OFF|1|0 (a number other than 0 is ON).
std::optional<bool> boolean(const Parameter& p)
{
    if (isWord(p, "ON"))
        return true;
    if (isWord(p, "OFF"))
        return false;
    if (p.kind == Parameter::Kind::Number && p.suffix.isEmpty())
        return std::lround(p.value) != 0;
    return std::nullopt;
}

QByteArray onOff(bool on)
{
    return on ? "1" : "0";
}

constexpr int kVerticalDivisions = 20; // the plot's height in divisions
// The TriggerLevel bar's range: 0 at the top of the plot, this at the bottom.
constexpr int kTriggerLevelMaximum = 1023;
constexpr std::array<int, 7> kAverages{1, 2, 5, 10, 20, 50, 100};

// The V/div of each AmpGain entry at the probe tip.
std::vector<double> gainList(int probe)
{
    std::vector<double> out;
    for (int i = 0; i < kGainSteps; ++i)
        out.push_back(VoltsPerUnit(i, probe) * 100 / kPlotDivisions);
    return out;
}

std::vector<double> timeBaseList(bool roll)
{
    std::vector<double> out;
    const int count = roll ? kRollTimeBaseCount : TimingState::kScopeTimeBases;
    for (int i = 0; i < count; ++i)
        out.push_back(SecondsPerDiv(i, !roll));
    return out;
}

int indexOf(const std::vector<double>& list, double v)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (near(list[i], v))
            return static_cast<int>(i);
    return -1;
}

QString listText(const std::vector<double>& list, int from = 0)
{
    QStringList texts;
    for (std::size_t i = static_cast<std::size_t>(from); i < list.size(); ++i)
        texts << QString::fromLatin1(numberText(list[i]));
    return texts.join(QStringLiteral(", "));
}

struct Measured {
    const char* name;
    WaveMeasure measure;
};
// The measurement window's thirteen read-outs under the dialect's names.
constexpr std::array<Measured, 14> kMeasurements{{
    {"FREQuency", WaveMeasure::Frequency},
    {"PERiod", WaveMeasure::Period},
    {"VPP", WaveMeasure::Amplitude},
    {"VAMPlitude", WaveMeasure::Amplitude},
    {"VMAX", WaveMeasure::High},
    {"VMIN", WaveMeasure::Low},
    {"VMID", WaveMeasure::Mid},
    {"VAVerage", WaveMeasure::DCMean},
    {"VRMS", WaveMeasure::ACRMS},
    {"PWIDth", WaveMeasure::PosWidth},
    {"NWIDth", WaveMeasure::NegWidth},
    {"DUTYcycle", WaveMeasure::DutyCycle},
    {"RISetime", WaveMeasure::RiseTime},
    {"FALLtime", WaveMeasure::FallTime},
}};

} // namespace

struct Session::Entry {
    std::vector<PatternNode> nodes;
    bool common = false;
    bool changes = false; // the command changes the panel
    bool setParameters = false;   // the command form takes parameters (its handler counts them)
    bool queryParameters = false; // the query form takes parameters (its handler counts them)
    std::function<Reply(const Call&)> set;
    std::function<Reply(const Call&)> query;
    std::function<QCoro::Task<Reply>(const Call&)> setAsync;
    std::function<QCoro::Task<Reply>(const Call&)> queryAsync;
};

namespace {

using Reply = Session::Reply;
using Call = Session::Call;

constexpr int kSetParameters = 1;
constexpr int kQueryParameters = 2;

Reply fail(int code, const QString& detail = {})
{
    return Reply{Error{code, detail}, std::nullopt};
}
Reply ok()
{
    return {};
}
Reply value(const QByteArray& text)
{
    return Reply{std::nullopt, text};
}
Reply fromDone(const Done& done)
{
    return done ? Reply{refusalError(*done), std::nullopt} : Reply{};
}

// The count of parameters a unit must have.
std::optional<Error> parameterCount(const Call& c, std::size_t min, std::size_t max)
{
    if (c.params().size() < min)
        return Error{kMissingParameter, {}};
    if (c.params().size() > max)
        return Error{kParameterNotAllowed, {}};
    return std::nullopt;
}

} // namespace

Session::Session(ScopeFacade& scope, QString programVersion) : m_scope(scope), m_version(std::move(programVersion))
{
    using Sync = std::function<Reply(const Call&)>;
    using Async = std::function<QCoro::Task<Reply>(const Call&)>;
    const auto add = [this](const char* pattern, bool changes, Sync set, Sync query, int parameters = 0) {
        Entry e;
        e.nodes = parsePattern(pattern, e.common);
        e.changes = changes;
        e.setParameters = parameters & kSetParameters;
        e.queryParameters = parameters & kQueryParameters;
        e.set = std::move(set);
        e.query = std::move(query);
        m_table.push_back(std::move(e));
    };
    const auto addAsync = [this](const char* pattern, bool changes, Async set, Async query, int parameters = 0) {
        Entry e;
        e.nodes = parsePattern(pattern, e.common);
        e.changes = changes;
        e.setParameters = parameters & kSetParameters;
        e.queryParameters = parameters & kQueryParameters;
        e.setAsync = std::move(set);
        e.queryAsync = std::move(query);
        m_table.push_back(std::move(e));
    };
    // A setting with one parameter: `apply` takes it, `read` answers the query.
    const auto setting = [add](const char* pattern, std::function<Reply(const Parameter&, const Call&)> apply,
                               Sync read) {
        add(pattern, true,
            [apply](const Call& c) {
                if (auto e = parameterCount(c, 1, 1))
                    return Reply{e, std::nullopt};
                return apply(c.params().front(), c);
            },
            std::move(read), kSetParameters);
    };
    ScopeFacade& s = m_scope;
    const auto channelOf = [](const Call& c) { return c.suffix(); };

    // ---------------------------------------------------- common commands
    add("*IDN", false, {}, [this](const Call&) { return value(identity()); });
    addAsync("*RST", true, [&s](const Call&) -> QCoro::Task<Reply> { co_return fromDone(co_await s.restoreDefaults()); },
             {});
    add("*CLS", false,
        [this](const Call&) {
            m_errors.clear();
            m_esr = 0;
            return ok();
        },
        {});
    add("*ESE", false,
        [this](const Call& c) {
            if (auto e = parameterCount(c, 1, 1))
                return Reply{e, std::nullopt};
            const Parameter& p = c.params().front();
            if (p.kind != Parameter::Kind::Number || !p.suffix.isEmpty())
                return fail(kDataTypeError);
            const long v = std::lround(p.value);
            if (v < 0 || v > 255)
                return fail(kDataOutOfRange, QStringLiteral("0 to 255"));
            m_ese = static_cast<int>(v);
            return ok();
        },
        [this](const Call&) { return value(QByteArray::number(m_ese)); }, kSetParameters);
    add("*ESR", false, {}, [this](const Call&) {
        const int v = m_esr;
        m_esr = 0;
        return value(QByteArray::number(v));
    });
    add("*STB", false, {}, [this](const Call&) {
        int stb = 0;
        if (!m_errors.empty())
            stb |= 0x04;
        if (m_esr & m_ese)
            stb |= 0x20;
        if (stb)
            stb |= 0x40;
        return value(QByteArray::number(stb));
    });
    addAsync("*OPC", false,
             [this](const Call&) -> QCoro::Task<Reply> {
                 co_await m_scope.singleDone();
                 m_esr |= 0x01;
                 co_return ok();
             },
             [this](const Call&) -> QCoro::Task<Reply> {
                 co_await m_scope.singleDone();
                 co_return value("1");
             });
    addAsync("*WAI", false,
             [this](const Call&) -> QCoro::Task<Reply> {
                 co_await m_scope.singleDone();
                 co_return ok();
             },
             {});
    // The self-test: 0 when the instrument is attached and answering.
    add("*TST", false, {}, [&s](const Call&) { return value(s.instrumentPresent() ? "0" : "1"); });

    // ---------------------------------------------------- acquisition
    addAsync("RUN", true, [&s](const Call&) -> QCoro::Task<Reply> { co_return fromDone(co_await s.run(false)); }, {});
    addAsync("STOP", true, [&s](const Call&) -> QCoro::Task<Reply> { co_return fromDone(co_await s.stop()); }, {});
    addAsync("SINGle", true, [&s](const Call&) -> QCoro::Task<Reply> { co_return fromDone(co_await s.run(true)); },
             {});
    setting(
        "ACQuire:AVERage",
        [&s](const Parameter& p, const Call&) {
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
    setting(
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
    add("ACQuire:STATe", false, {}, [&s](const Call&) { return value(s.running() ? "RUN" : "STOP"); });

    // ---------------------------------------------------- vertical
    setting(
        "CHANnel#:SCALe",
        [&s, channelOf](const Parameter& p, const Call& c) {
            const int ch = channelOf(c);
            const std::vector<double> list = gainList(s.probe(ch));
            int index = -1;
            if (isWord(p, "MINimum"))
                index = kGainSteps - 1;
            else if (isWord(p, "MAXimum"))
                index = 0;
            else {
                const Quantity q = quantity(p, "V");
                if (q.error)
                    return Reply{q.error, std::nullopt};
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
    setting(
        "CHANnel#:POSition",
        [&s, channelOf](const Parameter& p, const Call& c) {
            const int ch = channelOf(c);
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
            if (div < -kVerticalDivisions / 2.0 - 1e-9 || div > kVerticalDivisions / 2.0 + 1e-9)
                return fail(kDataOutOfRange, QStringLiteral("-10 to 10 divisions"));
            const int max = s.offsetMaximum(ch);
            return fromDone(s.setOffsetBar(ch, roundHalfEvenToInt(max / 2.0 - div * max / kVerticalDivisions)));
        },
        [&s, channelOf](const Call& c) {
            const int ch = channelOf(c);
            const int max = s.offsetMaximum(ch);
            return value(numberText((max / 2.0 - s.offsetBar(ch)) * kVerticalDivisions / max));
        });
    setting(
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
    setting(
        "CHANnel#:PROBe",
        [&s, channelOf](const Parameter& p, const Call& c) {
            if (p.kind != Parameter::Kind::Number || !(p.suffix.isEmpty() || p.suffix == "X"))
                return fail(kDataTypeError, QStringLiteral("1 or 10"));
            if (p.value != 1 && p.value != 10)
                return fail(kDataOutOfRange, QStringLiteral("1 or 10"));
            return fromDone(s.setProbe(channelOf(c), static_cast<int>(p.value)));
        },
        [&s, channelOf](const Call& c) { return value(QByteArray::number(s.probe(channelOf(c)))); });
    setting(
        "CHANnel#:DISPlay",
        [&s, channelOf](const Parameter& p, const Call& c) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            return fromDone(s.setChannelShown(channelOf(c), *on));
        },
        [&s, channelOf](const Call& c) { return value(onOff(s.channelShown(channelOf(c)))); });

    // ---------------------------------------------------- horizontal
    setting(
        "TIMebase:SCALe",
        [&s](const Parameter& p, const Call&) {
            const bool roll = s.rollMode();
            const std::vector<double> list = timeBaseList(roll);
            // Pre-trigger mode offers only the slower scope time bases.
            const int first = !roll && s.preTrigger() ? kFirstPreTriggerIndex : 0;
            int index = -1;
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
                if (index < first)
                    return fail(kSettingsConflict, QStringLiteral("pre-trigger mode offers %1 s/div and slower")
                                                       .arg(QString::fromLatin1(numberText(list[static_cast<std::size_t>(first)]))));
            }
            return fromDone(s.setTimeBaseIndex(index));
        },
        [&s](const Call&) {
            const std::vector<double> list = timeBaseList(s.rollMode());
            const int index = std::clamp(s.timeBaseIndex(), 0, static_cast<int>(list.size()) - 1);
            return value(numberText(list[static_cast<std::size_t>(index)]));
        });
    setting(
        "TIMebase:DELay",
        [&s](const Parameter& p, const Call&) {
            if (s.preTrigger())
                return fail(kSettingsConflict, QStringLiteral("pre-trigger mode is on: set :TRIGger:PRETrigger"));
            int points = 0;
            if (isWord(p, "MAXimum"))
                points = s.delayMaximum();
            else if (!isWord(p, "MINimum") && !isWord(p, "DEFault")) {
                if (p.kind != Parameter::Kind::Number || !p.suffix.isEmpty())
                    return fail(kDataTypeError, QStringLiteral("a number of record points"));
                if (p.value < 0 || p.value > s.delayMaximum() || p.value != std::floor(p.value))
                    return fail(kDataOutOfRange, QStringLiteral("0 to %1 points").arg(s.delayMaximum()));
                points = static_cast<int>(p.value);
            }
            return fromDone(s.setDelayBar(points));
        },
        [&s](const Call&) { return value(QByteArray::number(s.preTrigger() ? 0 : s.delayBar())); });

    // ---------------------------------------------------- trigger
    setting(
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
    setting(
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
    setting(
        "TRIGger:LEVel",
        [&s](const Parameter& p, const Call&) {
            const int ch = s.triggerSource() == 2 ? 2 : 1;
            const double vpu = s.voltsPerUnit(ch);
            const double gnd = s.groundPosition(ch);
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
            const double bar = kTriggerLevelMaximum * (gnd - volts / vpu) / 100.0;
            if (bar < -0.5 || bar > kTriggerLevelMaximum + 0.5)
                return fail(kDataOutOfRange, QStringLiteral("%1 to %2 V on this scale")
                                                 .arg(QString::fromLatin1(numberText(bottom)), QString::fromLatin1(numberText(top))));
            return fromDone(s.setTriggerLevelBar(std::clamp(roundHalfEvenToInt(bar), 0, kTriggerLevelMaximum)));
        },
        [&s](const Call&) {
            const int ch = s.triggerSource() == 2 ? 2 : 1;
            const double volts =
                s.voltsPerUnit(ch) * (s.groundPosition(ch) - s.triggerLevelBar() * 100.0 / kTriggerLevelMaximum);
            return value(numberText(volts));
        });
    setting(
        "TRIGger:NREJect",
        [&s](const Parameter& p, const Call&) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            return fromDone(s.setNoiseReject(*on));
        },
        [&s](const Call&) { return value(onOff(s.noiseReject())); });
    setting(
        "TRIGger:PRETrigger",
        [&s](const Parameter& p, const Call&) {
            if (isWord(p, "OFF"))
                return fromDone(s.setPreTrigger(false));
            if (p.kind != Parameter::Kind::Number || !p.suffix.isEmpty())
                return fail(kDataTypeError, QStringLiteral("a number of record points or OFF"));
            if (!s.preTrigger()) {
                if (auto refused = s.setPreTrigger(true))
                    return fromDone(refused);
            }
            if (p.value < 0 || p.value > s.delayMaximum() || p.value != std::floor(p.value))
                return fail(kDataOutOfRange, QStringLiteral("0 to %1 points").arg(s.delayMaximum()));
            return fromDone(s.setDelayBar(static_cast<int>(p.value)));
        },
        [&s](const Call&) { return value(s.preTrigger() ? QByteArray::number(s.delayBar()) : QByteArray("OFF")); });

    // ---------------------------------------------------- data
    setting(
        "WAVeform:SOURce",
        [this](const Parameter& p, const Call&) {
            static const std::array<std::pair<const char*, int>, 5> kSources{
                {{"CHANnel1", 1}, {"CHANnel2", 2}, {"MATH", 3}, {"REFerence1", 4}, {"REFerence2", 5}}};
            for (const auto& [name, source] : kSources)
                if (isWord(p, name)) {
                    m_source = source;
                    return ok();
                }
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("CHANnel1, CHANnel2, MATH, REF1 or REF2"));
        },
        [this](const Call&) {
            static const char* kNames[] = {"", "CHAN1", "CHAN2", "MATH", "REF1", "REF2"};
            return value(kNames[m_source]);
        });
    setting(
        "WAVeform:FORMat",
        [this](const Parameter& p, const Call&) {
            if (isWord(p, "ASCii"))
                m_real = false;
            else if (isWord(p, "REAL"))
                m_real = true;
            else
                return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                            QStringLiteral("ASCii or REAL"));
            return ok();
        },
        [this](const Call&) { return value(m_real ? "REAL" : "ASC"); });
    add("WAVeform:DATA", false, {}, [this](const Call& c) { return waveformData(c); });
    add("WAVeform:POINts", false, {}, [&s](const Call&) { return value(QByteArray::number(s.recordPoints())); });
    add("WAVeform:XINCrement", false, {}, [&s](const Call&) { return value(numberText(s.recordInterval())); });
    // The time of the first point from the trigger: before it in pre-trigger
    // mode, after it by the sweep delay.
    add("WAVeform:XORigin", false, {}, [&s](const Call&) {
        const double points = s.preTrigger() ? -s.delayBar() : s.delayBar();
        return value(numberText(points * s.recordInterval()));
    });
    add("WAVeform:PREamble", false, {}, [this, &s](const Call&) {
        const double points = s.preTrigger() ? -s.delayBar() : s.delayBar();
        QByteArray text = m_real ? "5," : "4,";
        text += "0," + QByteArray::number(s.recordPoints()) + ',' + QByteArray::number(s.averages()) + ','
                + numberText(s.recordInterval()) + ',' + numberText(points * s.recordInterval()) + ",0,1,0,0";
        return value(text);
    });
    setting(
        "SPECtrum:STATe",
        [&s](const Parameter& p, const Call&) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            return fromDone(s.setSpectrumView(*on));
        },
        [&s](const Call&) { return value(onOff(s.spectrumView())); });
    add("SPECtrum:DATA", false, {}, [this](const Call& c) { return spectrumData(c); });
    add("SPECtrum:XINCrement", false, {}, [&s](const Call&) { return value(numberText(s.hertzPerDiv() * 25 / 512)); });

    // ---------------------------------------------------- measurements
    for (const Measured& m : kMeasurements) {
        const QByteArray name = QByteArray("MEASure:") + m.name;
        const QByteArray statsName = QByteArray("MEASure:STATistics:") + m.name;
        add(name.constData(), false, {}, [this, w = m.measure](const Call& c) { return measurement(c, w, false); },
            kQueryParameters);
        add(statsName.constData(), false, {}, [this, w = m.measure](const Call& c) { return measurement(c, w, true); },
            kQueryParameters);
    }
    setting(
        "MEASure:STATistics[:STATe]",
        [this, &s](const Parameter& p, const Call&) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            if (*on && !s.statisticsOn())
                m_stats.reset();
            return fromDone(s.setStatisticsOn(*on));
        },
        [&s](const Call&) { return value(onOff(s.statisticsOn())); });
    add("MEASure:STATistics:RESet", false,
        [this](const Call&) {
            m_stats.reset();
            return ok();
        },
        {});

    // ---------------------------------------------------- math, references, generator
    setting(
        "MATH:DISPlay",
        [&s](const Parameter& p, const Call&) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            return fromDone(s.setMathShown(*on));
        },
        [&s](const Call&) { return value(onOff(s.mathShown())); });
    setting(
        "MATH:OPERation",
        [&s](const Parameter& p, const Call&) {
            static const std::array<std::pair<const char*, MathOp>, 4> kOps{
                {{"ADD", MathOp::Sum}, {"SUB12", MathOp::Ch1MinusCh2}, {"SUB21", MathOp::Ch2MinusCh1},
                 {"MULTiply", MathOp::Product}}};
            for (const auto& [name, op] : kOps)
                if (isWord(p, name))
                    return fromDone(s.setMathOp(op));
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("ADD, SUB12, SUB21 or MULTiply"));
        },
        [&s](const Call&) {
            static const char* kNames[] = {"ADD", "SUB12", "SUB21", "MULT"};
            return value(kNames[static_cast<int>(s.mathOp())]);
        });
    add("REFerence#:STORe", true,
        [&s](const Call& c) {
            if (auto e = parameterCount(c, 1, 1))
                return Reply{e, std::nullopt};
            const Parameter& p = c.params().front();
            const int ref = c.suffix();
            int ch = 0;
            if (isWord(p, "CHANnel1"))
                ch = 1;
            else if (isWord(p, "CHANnel2"))
                ch = 2;
            else
                return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                            QStringLiteral("CHANnel1 or CHANnel2"));
            if (ch != ref)
                return fail(kIllegalParameterValue, QStringLiteral("REF%1 stores CHANnel%1").arg(ref));
            return fromDone(s.storeReference(ch));
        },
        {}, kSetParameters);
    const auto generatorSetting = [addAsync, &s](const char* pattern, bool frequency) {
        addAsync(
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
                if (v != std::floor(v))
                    co_return fail(kDataOutOfRange, frequency ? QStringLiteral("whole hertz") : QStringLiteral("whole percent"));
                const int low = frequency ? kMinFrequency : 1;
                const int high = frequency ? kMaxFrequency : 99;
                if (v < low || v > high)
                    co_return fail(kDataOutOfRange, QStringLiteral("%1 to %2").arg(low).arg(high));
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

    // ---------------------------------------------------- system
    add("SYSTem:ERRor[:NEXT]", false, {}, [this](const Call&) {
        const Error e = m_errors.pop();
        QString text = e.text();
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return value(QByteArray::number(e.code) + ",\"" + text.toUtf8() + '"');
    });
    add("SYSTem:VERSion", false, {}, [](const Call&) { return value("1999.0"); });
    add("SYSTem:REMote", false, {}, [this](const Call&) { return value(m_client.toUtf8()); });

    m_statsKey = statisticsKey();
    m_scope.recordArrived = [this] { takeRecordIntoStatistics(); };
}

Session::~Session()
{
    m_scope.recordArrived = nullptr;
}

QByteArray Session::identity() const
{
    const QString serial = m_scope.serialNumber().isEmpty() ? QStringLiteral("0") : m_scope.serialNumber();
    QString firmware = m_scope.firmwareText();
    firmware = firmware.isEmpty() ? m_version : firmware + QLatin1Char('/') + m_version;
    QString text = QStringLiteral("Tavilon,Tavilon II,%1,%2").arg(serial, firmware);
    // The fields are separated by commas; none may hold one.
    return text.toUtf8();
}

void Session::record(const Error& e)
{
    m_errors.push(e);
    if (e.code <= -100 && e.code > -200)
        m_esr |= 0x20; // command error
    else if (e.code <= -200 && e.code > -300)
        m_esr |= 0x10; // execution error
    else if (e.code <= -300 && e.code > -400)
        m_esr |= 0x08; // device-dependent error
    else if (e.code <= -400 && e.code > -500)
        m_esr |= 0x04; // query error
    m_lineErrors.push_back(e);
}

void Session::report(const Error& e)
{
    record(e);
    m_lineErrors.clear();
}

QCoro::Task<Session::Reply> Session::dispatch(const Unit& unit)
{
    for (const Entry& e : m_table) {
        if (e.common != unit.common)
            continue;
        Call call{unit, {}};
        if (e.common) {
            if (unit.nodes.front().mnemonic != e.nodes.front().mnemonic)
                continue;
        } else if (!matchNodes(unit.nodes, 0, e.nodes, 0, call.suffixes)) {
            continue;
        }
        for (int suffix : call.suffixes)
            if (suffix < 1 || suffix > 2)
                co_return fail(kUndefinedHeader, QStringLiteral("there are two channels and two references"));
        const bool hasQuery = e.query || e.queryAsync;
        const bool hasSet = e.set || e.setAsync;
        if (unit.query ? !hasQuery : !hasSet)
            co_return fail(kUndefinedHeader, unit.query ? QStringLiteral("no query form") : QStringLiteral("query only"));
        if (!unit.parameters.empty() && !(unit.query ? e.queryParameters : e.setParameters))
            co_return fail(kParameterNotAllowed);
        if (!unit.query && e.changes) {
            const QString held = m_scope.heldBy();
            if (!held.isEmpty())
                co_return fail(kExecutionError, held);
        }
        if (unit.query) {
            if (e.queryAsync)
                co_return co_await e.queryAsync(call);
            co_return e.query(call);
        }
        if (e.setAsync)
            co_return co_await e.setAsync(call);
        co_return e.set(call);
    }
    co_return fail(kUndefinedHeader);
}

QCoro::Task<> Session::execute(QByteArray line)
{
    m_lineErrors.clear();
    const Message message = parseMessage(line);
    QByteArray response;
    bool answered = false;
    for (const Unit& unit : message.units) {
        Reply reply = co_await dispatch(unit);
        if (m_abandoned)
            co_return;
        if (reply.error)
            record(*reply.error);
        if (reply.answer) {
            if (answered)
                response += ';';
            response += *reply.answer;
            answered = true;
        }
    }
    if (message.error)
        record(*message.error);
    if (answered && answer)
        answer(response + '\n');
    if (executed)
        executed(line, m_lineErrors);
    m_lineErrors.clear();
}

// ------------------------------------------------------------ data queries

namespace {

// Volts of a display-record level on a trace's scale.
double levelVolts(double level, double unitsPerPercent, double groundFromTop)
{
    return unitsPerPercent * (level - (100 - groundFromTop));
}

} // namespace

Session::Reply Session::waveformData(const Call& c)
{
    if (auto e = parameterCount(c, 0, 0))
        return Reply{e, std::nullopt};
    ScopeFacade& s = m_scope;
    const bool reference = m_source >= 4;
    if (!reference && !s.instrumentPresent())
        return fail(kHardwareMissing, QStringLiteral("no oscilloscope is attached"));
    if (s.spectrumView())
        return fail(kSettingsConflict, QStringLiteral("the spectrum view is on: read :SPECtrum:DATA?"));
    if (s.rollMode())
        return fail(kSettingsConflict, QStringLiteral("roll mode holds no record"));
    if (!reference && !s.recordAvailable())
        return fail(kExecutionError, QStringLiteral("no record yet: send :SINGle or :RUN first"));
    const int points = s.recordPoints();
    DisplayRecord mathRecord;
    const DisplayRecord* d = &s.display();
    int column = 0;
    double upp = 0, gnd = 50;
    if (m_source == 3) {
        mathRecord = s.display();
        const MathScale m = s.mathScale();
        computeMathTrace(mathRecord, DisplayRecord::kRows, m,
                         {MathChannelScale{s.recordScale(1).voltsPerUnit, s.recordScale(1).gndPos},
                          MathChannelScale{s.recordScale(2).voltsPerUnit, s.recordScale(2).gndPos}});
        d = &mathRecord;
        column = DisplayRecord::kMathY;
        upp = m.unitsPerPercent();
        gnd = m.gndPos;
    } else {
        const int ch = m_source >= 4 ? m_source - 3 : m_source;
        column = m_source >= 4 ? DisplayRecord::channelY(ch) + 4 : DisplayRecord::channelY(ch);
        // The trace's own scale (1 CH1, 2 CH2, 3 REF1, 4 REF2): the one it
        // was taken or saved with.
        const TraceScale scale = s.recordScale(m_source >= 4 ? m_source - 1 : m_source);
        upp = scale.voltsPerUnit;
        gnd = scale.gndPos;
    }
    QByteArray out;
    if (m_real) {
        QByteArray bytes(points * 4, Qt::Uninitialized);
        for (int i = 1; i <= points; ++i) {
            const double level = (*d)(i, column);
            const float v = level == DisplayRecord::kNoData ? std::numeric_limits<float>::quiet_NaN()
                                                            : static_cast<float>(levelVolts(level, upp, gnd));
            qToLittleEndian(v, bytes.data() + 4 * (i - 1));
        }
        return value(definiteBlock(bytes));
    }
    for (int i = 1; i <= points; ++i) {
        const double level = (*d)(i, column);
        if (i > 1)
            out += ',';
        out += level == DisplayRecord::kNoData ? QByteArray("9.91E+37") : numberText(levelVolts(level, upp, gnd));
    }
    return value(out);
}

Session::Reply Session::spectrumData(const Call& c)
{
    if (auto e = parameterCount(c, 0, 0))
        return Reply{e, std::nullopt};
    ScopeFacade& s = m_scope;
    if (!s.instrumentPresent())
        return fail(kHardwareMissing, QStringLiteral("no oscilloscope is attached"));
    if (!s.spectrumView())
        return fail(kSettingsConflict, QStringLiteral("the spectrum view is off: send :SPECtrum:STATe ON"));
    if (m_source != 1 && m_source != 2)
        return fail(kSettingsConflict, QStringLiteral("the spectrum is of CHANnel1 or CHANnel2 (:WAVeform:SOURce)"));
    if (!s.recordAvailable())
        return fail(kExecutionError, QStringLiteral("no spectrum yet: send :SINGle or :RUN first"));
    // As the export writes it: percent of the strongest line, or dB below
    // the top of the plot.
    const double top = s.spectrumLogarithmic() ? 100.0 : 0.0;
    const int column = DisplayRecord::channelY(m_source);
    QByteArray out;
    if (m_real) {
        QByteArray bytes(512 * 4, Qt::Uninitialized);
        for (int i = 1; i <= 512; ++i)
            qToLittleEndian(static_cast<float>(s.display()(i, column) - top), bytes.data() + 4 * (i - 1));
        return value(definiteBlock(bytes));
    }
    for (int i = 1; i <= 512; ++i) {
        if (i > 1)
            out += ',';
        out += numberText(s.display()(i, column) - top);
    }
    return value(out);
}

WaveformResult Session::measureNow() const
{
    const ScopeFacade& s = m_scope;
    DisplayRecord record = s.display();
    WaveformInputs in;
    in.data = &record;
    in.N = measuredPoints(s.rollMode(), s.displayPoints());
    in.thresholdIndex = s.thresholdIndex();
    in.sampleInterval = s.recordInterval();
    for (int ch : {1, 2}) {
        WaveChannelInputs& c = in.channel[static_cast<std::size_t>(ch - 1)];
        c.active = true;
        c.voltsPerUnit = s.recordScale(ch).voltsPerUnit;
        c.gndPos = s.recordScale(ch).gndPos;
    }
    const MathScale m = s.mathScale();
    computeMathTrace(record, DisplayRecord::kRows, m,
                     {MathChannelScale{s.recordScale(1).voltsPerUnit, s.recordScale(1).gndPos},
                      MathChannelScale{s.recordScale(2).voltsPerUnit, s.recordScale(2).gndPos}});
    WaveChannelInputs& math = in.channel[kMathTrace - 1];
    math.active = true;
    math.voltsPerUnit = m.unitsPerPercent();
    math.gndPos = m.gndPos;
    math.squareVolts = mathIsProduct(m.op);
    return computeWaveformMeasurements(in, QLocale::c());
}

std::vector<double> Session::statisticsKey() const
{
    // What makes the numbers of two records comparable, as the measurement
    // window's statistics see it.
    const ScopeFacade& s = m_scope;
    std::vector<double> key;
    for (int ch : {1, 2}) {
        key.push_back(s.gainIndex(ch));
        key.push_back(s.acCoupled(ch));
        key.push_back(s.probe(ch));
    }
    key.push_back(s.timeBaseIndex());
    key.push_back(s.rollMode());
    key.push_back(s.sampleInterval());
    key.push_back(s.thresholdIndex());
    key.push_back(static_cast<int>(s.mathOp()));
    return key;
}

void Session::takeRecordIntoStatistics()
{
    if (!m_scope.statisticsOn() || m_scope.spectrumView())
        return;
    const std::vector<double> key = statisticsKey();
    if (key != m_statsKey) {
        m_stats.reset();
        m_statsKey = key;
    }
    m_stats.add(measureNow());
}

Session::Reply Session::measurement(const Call& c, WaveMeasure m, bool statistics)
{
    if (auto e = parameterCount(c, 0, 1))
        return Reply{e, std::nullopt};
    int trace = m_source >= 1 && m_source <= 3 ? m_source : 1;
    if (!c.params().empty()) {
        const Parameter& p = c.params().front();
        if (isWord(p, "CHANnel1"))
            trace = 1;
        else if (isWord(p, "CHANnel2"))
            trace = 2;
        else if (isWord(p, "MATH"))
            trace = kMathTrace;
        else
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("CHANnel1, CHANnel2 or MATH"));
    }
    ScopeFacade& s = m_scope;
    if (!s.instrumentPresent())
        return fail(kHardwareMissing, QStringLiteral("no oscilloscope is attached"));
    if (s.spectrumView())
        return fail(kSettingsConflict, QStringLiteral("the spectrum view is on"));
    if (statistics) {
        if (!s.statisticsOn())
            return fail(kSettingsConflict, QStringLiteral("statistics are off: send :MEASure:STATistics ON"));
        const RunningStatistics& r = m_stats.at(trace, m);
        const auto n = [](double v) { return std::isfinite(v) ? numberText(v) : QByteArray("9.91E+37"); };
        return value(n(r.mean()) + ',' + n(r.min()) + ',' + n(r.max()) + ',' + n(r.standardDeviation()) + ','
                     + QByteArray::number(r.count()));
    }
    if (!s.recordAvailable())
        return fail(kExecutionError, QStringLiteral("no record yet: send :SINGle or :RUN first"));
    const double v = measureNow()[static_cast<std::size_t>(trace - 1)][m];
    return value(waveValueFound(m, v) ? numberText(v) : QByteArray("9.91E+37"));
}

} // namespace tavilon::scpi
