/*
 * Turns the text of command-line options into checked settings of a Command, and supplies the
 * option lists with their help texts. The functions returning option lists have counterparts that
 * read the same names through a Reader, so a name must be changed in both. A Reader gives the
 * fallback for an absent option, and bad input ends in Reader::fail, which throws an Error listing
 * what is allowed. Table values such as gains and time bases are parsed by quantity and compared
 * by near. Order counts: probe, coupling, pre-trigger and trigger source are read before the
 * settings whose limits depend on them.
 */
#include "headless/CliOptions.h"

#include "frontend/FrontEndTables.h"
#include "model/GlobalFunctions.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tavilon::cli {

namespace {

// The averages the instrument setup accepts; readScope refuses numbers in between, such as 3.
constexpr std::array<int, 7> kAverages{1, 2, 5, 10, 20, 50, 100};
// The plot's height in divisions of the gain's volts per division.
constexpr int kVerticalDivisions = 20;

const QStringList& mathOpNames()
{
    // Built once, on first use, in the order of MathOp, so that readMath can cast an index in this
    // list back to the enum.
    static const QStringList names = [] {
        QStringList out;
        for (int i = 0; i < kMathOpCount; ++i)
            out << mathOpName(static_cast<MathOp>(i));
        return out;
    }();
    return names;
}

} // namespace

// Reads a number with an optional prefix and unit. "0.1 ms/div" with unit "s" loses "/div" and
// splits into 0.1, "m" and "s", which gives 1e-4. Text that does not fit returns nullopt, and the
// caller words the error.
std::optional<double> quantity(QString text, const QString& unit, bool perDivision)
{
    text = text.trimmed();
    if (perDivision && text.endsWith(QLatin1String("/div"), Qt::CaseInsensitive))
        text.chop(4);
    // At least one digit is required: "5." and ".5" pass, "." does not. An exponent belongs to the
    // number, so "1e-3" has no prefix. Prefixes are case-sensitive, because m and M differ by a
    // factor of 1e9.
    static const QRegularExpression form(
        QStringLiteral("^\\s*([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)\\s*([numkM\\x{00B5}]?)(\\S*)\\s*$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    double value = match.captured(1).toDouble(&ok);
    // A number beyond the range of double, such as 1e999, is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    QString prefix = match.captured(2);
    QString rest = match.captured(3);
    // "m" alone could be the prefix or, for "m" units, nothing: the unit
    // decides. A prefix needs the unit after it unless the unit is empty.
    if (!prefix.isEmpty() && rest.isEmpty() && !unit.isEmpty() && prefix == unit) {
        rest = prefix;
        prefix.clear();
    }
    // The unit may be left out or written in either case: for volts "0.5", "0.5V" and "0.5v" are
    // equal. Any other trailing text is an error and is not ignored.
    if (!rest.isEmpty() && rest.compare(unit, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // These products can differ from a table's value in the last bits, which is why callers
    // compare with near and not with ==.
    if (prefix == QLatin1String("n"))
        value *= 1e-9;
    else if (prefix == QLatin1String("u") || prefix == QString(QChar(0x00B5)))
        value *= 1e-6;
    else if (prefix == QLatin1String("m"))
        value *= 1e-3;
    else if (prefix == QLatin1String("k"))
        value *= 1e3;
    else if (prefix == QLatin1String("M"))
        value *= 1e6;
    return value;
}

bool near(double a, double b)
{
    // The tolerance is one millionth of the larger value, so it suits microseconds as well as
    // volts: 0.1 matches 0.10000001 but not 0.101. Zero matches nothing but zero.
    return std::abs(a - b) <= 1e-6 * std::max(std::abs(a), std::abs(b));
}

QString numberText(double v)
{
    // Ten digits hide the rounding noise of a computed value, and the 'g' format drops trailing
    // zeros, so the lists of allowed values show 0.5 and not 0.5000000000.
    return QString::number(v, 'g', 10);
}

int Reader::choice(const QString& name, const QStringList& allowed, int fallback) const
{
    if (!has(name))
        return fallback;
    // The user's text is lowered but the list is not, so the entries in allowed must be lower case
    // or they can never match.
    const QString v = value(name).trimmed().toLower();
    const int i = allowed.indexOf(v);
    if (i < 0)
        fail(name, allowed.join(QStringLiteral(", ")));
    // fail has thrown for an unknown word, so this is a valid index. Callers map it to a value by
    // position, which makes the order of each list part of its meaning.
    return i;
}

double Reader::number(const QString& name, double low, double high, double fallback, const QString& unit) const
{
    if (!has(name))
        return fallback;
    const auto v = quantity(value(name), unit);
    // The limits apply after the prefix: "500ms" is compared as 0.5 s. Both ends are allowed. The
    // fallback above is returned unchecked, so a caller may use one outside the range.
    if (!v || *v < low || *v > high)
        fail(name, QStringLiteral("a number from %1 to %2%3")
                       .arg(numberText(low), numberText(high), unit.isEmpty() ? QString() : QLatin1Char(' ') + unit));
    return *v;
}

int Reader::integer(const QString& name, int low, int high, int fallback) const
{
    if (!has(name))
        return fallback;
    bool ok = false;
    // toInt takes neither prefixes nor exponents, so "2k" and "2e3" are refused, and a number too
    // big for int clears ok.
    const int v = value(name).trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        fail(name, QStringLiteral("a whole number from %1 to %2").arg(low).arg(high));
    return v;
}

void Reader::fail(const QString& name, const QString& allowed) const
{
    // The three-argument arg replaces all markers in one pass, so a "%2" typed by the user is
    // printed as it is. Callers rely on the throw: code after a failed table search takes the
    // index as valid.
    throw Error{QStringLiteral("invalid value '%1' for --%2; allowed: %3").arg(value(name), name, allowed)};
}

QList<Opt> commonOptions()
{
    return {
        Opt(QStringLiteral("port"), QStringLiteral("Use only the serial port at <path>."), QStringLiteral("path")),
        Opt(QStringLiteral("simulate"),
            QStringLiteral("Start a virtual instrument (CH1: 1 kHz sine of 1 V peak, CH2: the square-wave output) "
                           "and use it.")),
    };
}

QList<Opt> channelOptions()
{
    QList<Opt> out;
    // The names end in the channel number, as in "gain1"; readChannels builds the same names from
    // its loop.
    for (const char* n : {"1", "2"}) {
        const QString ch = QString::fromLatin1(n);
        out << Opt(QStringLiteral("gain") + ch,
                   QStringLiteral("CH%1 volts per division at the probe tip: 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01 "
                                  "(1:1 probe; ten times these with 1:10). Default: the least sensitive.")
                       .arg(ch),
                   QStringLiteral("V/div"))
            << Opt(QStringLiteral("coupling") + ch, QStringLiteral("CH%1 coupling: dc or ac. Default: dc.").arg(ch),
                   QStringLiteral("dc|ac"))
            << Opt(QStringLiteral("probe") + ch, QStringLiteral("CH%1 probe: 1 or 10. Default: 1.").arg(ch),
                   QStringLiteral("1|10"))
            << Opt(QStringLiteral("position") + ch,
                   QStringLiteral("CH%1 0 V level in divisions above the centre, -10 to 10 (DC coupling). Default: 0.")
                       .arg(ch),
                   QStringLiteral("div"));
    }
    return out;
}

QList<Opt> scopeOptions()
{
    QList<Opt> out = channelOptions();
    out << Opt(QStringLiteral("timebase"),
               QStringLiteral("Time per division, as the panel lists it (\"0.1 ms/div\", \"20us\", \"1e-3\"). "
                              "Default: 0.1 ms/div."),
               QStringLiteral("time"))
        << Opt(QStringLiteral("trigger"), QStringLiteral("Trigger source: auto, ch1 or ch2. Default: auto."),
               QStringLiteral("source"))
        << Opt(QStringLiteral("slope"),
               QStringLiteral("Trigger slope: rising, falling or both (both: not with pre-trigger or below 5 us/div). "
                              "Default: rising."),
               QStringLiteral("slope"))
        << Opt(QStringLiteral("level"),
               QStringLiteral("Trigger level in volts at the trigger channel (CH1 for auto). Default: mid-screen."),
               QStringLiteral("volts"))
        << Opt(QStringLiteral("noise-reject"), QStringLiteral("Trigger noise rejection on (not with slope both)."))
        << Opt(QStringLiteral("pretrigger"),
               QStringLiteral("Pre-trigger mode with this many record points before the trigger, 0 to 800 "
                              "(10 points a division)."),
               QStringLiteral("points"))
        << Opt(QStringLiteral("delay"), QStringLiteral("Sweep delay after the trigger in record points, 0 to 2000."),
               QStringLiteral("points"))
        << Opt(QStringLiteral("average"),
               QStringLiteral("Acquisitions averaged into each record: 1, 2, 5, 10, 20, 50 or 100. Default: 1."),
               QStringLiteral("n"))
        << Opt(QStringLiteral("timeout"),
               QStringLiteral("Seconds a record may take to trigger and arrive. Default: 10."),
               QStringLiteral("seconds"));
    return out;
}

QList<Opt> outputOptions()
{
    // The list is shared, so "sr" appears in the help here although readOutput accepts it for
    // capture alone.
    return {
        Opt(QStringLiteral("count"), QStringLiteral("Records to acquire. Default: 1."), QStringLiteral("n")),
        Opt(QStringLiteral("format"),
            QStringLiteral("csv (the data export's columns), jsonl, or sr (capture only: a sigrok session file, "
                           "needs --output; with --count above 1 one numbered file per record). Default: csv."),
            QStringLiteral("csv|jsonl|sr")),
        Opt({QStringLiteral("o"), QStringLiteral("output")},
            QStringLiteral("Write to <file> instead of standard output."), QStringLiteral("file")),
    };
}

Opt mathOption(const QString& what)
{
    return Opt(QStringLiteral("math"), what + mathOpNames().join(QStringLiteral(", ")) + QLatin1Char('.'),
               QStringLiteral("op"));
}

void readMath(const Reader& r, Command& cmd)
{
    // Without the option cmd.math stays empty, which the commands take as no math trace. The
    // fallback 0 is not reached.
    if (r.has(QStringLiteral("math")))
        cmd.math = static_cast<MathOp>(r.choice(QStringLiteral("math"), mathOpNames(), 0));
}

void readChannels(const Reader& r, ScopeSetup& setup)
{
    for (int ch : {1, 2}) {
        const QString n = QString::number(ch);
        ChannelSetup& c = setup.channel[static_cast<std::size_t>(ch)];
        // The probe comes before the gain, because the volts per division on offer depend on it.
        c.probe = r.choice(QStringLiteral("probe") + n, {QStringLiteral("1"), QStringLiteral("10")}, 0) == 1 ? 10 : 1;
        c.ac = r.choice(QStringLiteral("coupling") + n, {QStringLiteral("dc"), QStringLiteral("ac")}, 0) == 1;
        const QString gainName = QStringLiteral("gain") + n;
        if (r.has(gainName)) {
            const auto v = quantity(r.value(gainName), QStringLiteral("V"), true);
            int found = -1;
            QStringList allowed;
            for (int i = 0; i < kGainSteps; ++i) {
                // VoltsPerUnit covers a hundredth of the plot's height, so 0.2 V becomes 0.2 * 100
                // / 20 = 1 V/div.
                const double perDiv = VoltsPerUnit(i, c.probe) * 100 / kVerticalDivisions;
                allowed << numberText(perDiv);
                if (v && near(*v, perDiv))
                    found = i;
            }
            // Unreadable text and a value that fits no step both end here, with the list for the
            // probe in use. Without the option the setup's own gain index is kept.
            if (found < 0)
                r.fail(gainName, allowed.join(QStringLiteral(", ")) + QStringLiteral(" (V/div with a 1:%1 probe)").arg(c.probe));
            c.gainIndex = found;
        }
        const QString positionName = QStringLiteral("position") + n;
        if (r.has(positionName) && c.ac)
            throw Error{QStringLiteral("--%1 cannot be used with --coupling%2 ac: an AC-coupled channel sits at the centre")
                            .arg(positionName, n)};
        // The limits are half the plot's height each way, -10 to 10. An AC-coupled channel gets
        // the fallback 0, and so the middle offset.
        const double position = r.number(positionName, -kVerticalDivisions / 2.0, kVerticalDivisions / 2.0, 0);
        // The offset falls as the trace moves up: position 10 gives 0, position 0 half of
        // kOffsetMaximum and position -10 the full kOffsetMaximum.
        c.offset = roundHalfEvenToInt(ScopeSetup::kOffsetMaximum / 2.0
                                      - position * ScopeSetup::kOffsetMaximum / kVerticalDivisions);
    }
}

void readScope(const Reader& r, Command& cmd)
{
    ScopeSetup& setup = cmd.setup;
    readChannels(r, setup);
    // Both options are stored in setup.delay, whose meaning depends on preTrigger, so just one of
    // them can be given.
    if (r.has(QStringLiteral("pretrigger")) && r.has(QStringLiteral("delay")))
        throw Error{QStringLiteral("--pretrigger and --delay cannot be used together")};
    if (r.has(QStringLiteral("pretrigger"))) {
        setup.preTrigger = true;
        setup.delay = r.integer(QStringLiteral("pretrigger"), 0, 800, 100);
    } else {
        setup.delay = r.integer(QStringLiteral("delay"), 0, 2000, 0);
    }

    if (r.has(QStringLiteral("timebase"))) {
        const auto v = quantity(r.value(QStringLiteral("timebase")), QStringLiteral("s"), true);
        // Pre-trigger mode is not offered at the first time bases of the table. The search starts
        // behind them, so they are neither matched nor listed as allowed.
        const int first = setup.preTrigger ? kFirstPreTriggerIndex : 0;
        int found = -1;
        QStringList allowed;
        for (int i = first; i < TimingState::kScopeTimeBases; ++i) {
            allowed << QString::fromLatin1(kScopeTimeBases[static_cast<std::size_t>(i)].label);
            if (v && near(*v, SecondsPerDiv(i, true)))
                found = i;
        }
        if (found < 0)
            r.fail(QStringLiteral("timebase"), allowed.join(QStringLiteral(", "))
                                                   + (setup.preTrigger ? QStringLiteral(" (with --pretrigger)") : QString()));
        setup.timeBase = found;
    }

    setup.triggerSource =
        r.choice(QStringLiteral("trigger"), {QStringLiteral("auto"), QStringLiteral("ch1"), QStringLiteral("ch2")}, 0);
    // The index is cast directly, so the three words must stay in the order of ScopeSetup::Slope.
    setup.slope = static_cast<ScopeSetup::Slope>(r.choice(
        QStringLiteral("slope"), {QStringLiteral("rising"), QStringLiteral("falling"), QStringLiteral("both")}, 0));
    setup.noiseReject = r.has(QStringLiteral("noise-reject"));
    // Checked once the time base, pre-trigger mode and noise rejection have been read, as it needs
    // all three.
    if (setup.slope == ScopeSetup::Slope::Both) {
        if (setup.preTrigger || setup.timeBase <= kLastEquivalentTimeIndex)
            throw Error{QStringLiteral("--slope both is not available with --pretrigger or at time bases below 5 us/div")};
        if (setup.noiseReject)
            throw Error{QStringLiteral("--noise-reject cannot be used with --slope both")};
    }
    if (r.has(QStringLiteral("level"))) {
        // The level bar runs from the top of the plot (0) to the bottom
        // (1023); a level in volts sits where the trace shows it.
        const int ch = setup.triggerSource == 2 ? 2 : 1;
        const double vpu = setup.voltsPerUnit(ch);
        // The ground position counts hundredths of the height from the top, so the limits follow
        // gain and position: 0.2 V per unit with ground at 50 allows -10 V to 10 V. Channel
        // settings must be read before this.
        const double top = vpu * setup.groundPosition(ch);
        const double bottom = vpu * (setup.groundPosition(ch) - 100);
        const double volts = r.number(QStringLiteral("level"), bottom, top, 0, QStringLiteral("V"));
        // With those settings 5 V lies 25 units above ground, at 50 - 25 = 25 % from the top,
        // which gives 1023 * 0.25 = 255.75, rounded to 256. The clamp keeps rounding at the ends
        // within the bar.
        setup.triggerLevel = std::clamp(
            roundHalfEvenToInt(ScopeSetup::kTriggerLevelMaximum * (setup.groundPosition(ch) - volts / vpu) / 100.0), 0,
            ScopeSetup::kTriggerLevelMaximum);
    }

    if (r.has(QStringLiteral("average"))) {
        // Two checks: integer refuses text and numbers outside 1 to 100, then the search refuses
        // whole numbers that are not in kAverages.
        const int n = r.integer(QStringLiteral("average"), 1, 100, 1);
        if (std::find(kAverages.begin(), kAverages.end(), n) == kAverages.end())
            r.fail(QStringLiteral("average"), QStringLiteral("1, 2, 5, 10, 20, 50, 100"));
        setup.averages = n;
    }
    cmd.recordTimeout = r.number(QStringLiteral("timeout"), 0.1, 86400, 10);
}

QString outputPath(const Reader& r)
{
    const QString path = r.value(QStringLiteral("output"));
    // An empty path stands for standard output, so "-" is mapped to it here and the commands need
    // to test one case only.
    return path == QLatin1String("-") ? QString() : path;
}

void readOutput(const Reader& r, Command& cmd)
{
    cmd.count = r.integer(QStringLiteral("count"), 1, 1000000, 1);
    // cmd.subcommand must be set before this call, since it decides whether "sr" is accepted.
    const bool sessions = cmd.subcommand == Subcommand::Capture;
    const QStringList formats = sessions ? QStringList{QStringLiteral("csv"), QStringLiteral("jsonl"), QStringLiteral("sr")}
                                         : QStringList{QStringLiteral("csv"), QStringLiteral("jsonl")};
    const int format = r.choice(QStringLiteral("format"), formats, 0);
    // Index 2 can occur for capture alone, as the other list has two entries.
    cmd.format = format == 2 ? Format::Sigrok : format == 1 ? Format::JsonLines : Format::Csv;
    cmd.output = outputPath(r);
    // A session is a zip archive written whole: it goes to a file.
    if (cmd.format == Format::Sigrok && cmd.output.isEmpty())
        throw Error{QStringLiteral("--format sr writes session files: give --output FILE")};
}

} // namespace tavilon::cli
