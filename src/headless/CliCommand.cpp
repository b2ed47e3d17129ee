#include "headless/CliCommand.h"

#include "files/DataExport.h"
#include "files/SigrokSession.h"
#include "files/WaveformFile.h"
#include "frontend/FrontEndTables.h"
#include "model/GlobalFunctions.h"
#include "siggen/GeneratorSettings.h"

#include <QCommandLineParser>
#include <QList>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tavilon::cli {

namespace {

constexpr std::array<int, 7> kAverages{1, 2, 5, 10, 20, 50, 100};
// The plot's height in divisions of the gain's volts per division.
constexpr int kVerticalDivisions = 20;

struct Names {
    WaveMeasure measure;
    const char* caption;
    const char* key;
    const char* valueName;
};
constexpr std::array<Names, kWaveMeasureCount> kMeasureNames{{
    {WaveMeasure::Low, "Low", "low_v", "low"},
    {WaveMeasure::High, "High", "high_v", "high"},
    {WaveMeasure::Mid, "Mid", "mid_v", "mid"},
    {WaveMeasure::DCMean, "DC Mean", "dc_mean_v", "dc-mean"},
    {WaveMeasure::Amplitude, "Amplitude", "amplitude_v", "amplitude"},
    {WaveMeasure::ACRMS, "AC RMS", "ac_rms_v", "ac-rms"},
    {WaveMeasure::RiseTime, "Rise Time", "rise_time_s", "rise-time"},
    {WaveMeasure::FallTime, "Fall Time", "fall_time_s", "fall-time"},
    {WaveMeasure::Period, "Period", "period_s", "period"},
    {WaveMeasure::Frequency, "Frequency", "frequency_hz", "frequency"},
    {WaveMeasure::DutyCycle, "Duty Cycle", "duty_cycle_pct", "duty-cycle"},
    {WaveMeasure::PosWidth, "Pos. Width", "pos_width_s", "pos-width"},
    {WaveMeasure::NegWidth, "Neg. Width", "neg_width_s", "neg-width"},
}};

// A number with an optional SI prefix and unit: "0.5", "500mV", "0.1 ms/div",
// "2k". `unit` is the unit's symbol ("V", "s", "Hz"); a trailing "/div" is
// allowed where `perDivision` is set.
std::optional<double> quantity(QString text, const QString& unit, bool perDivision = false)
{
    text = text.trimmed();
    if (perDivision && text.endsWith(QLatin1String("/div"), Qt::CaseInsensitive))
        text.chop(4);
    static const QRegularExpression form(
        QStringLiteral("^\\s*([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)\\s*([numkM\\x{00B5}]?)(\\S*)\\s*$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    double value = match.captured(1).toDouble(&ok);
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
    if (!rest.isEmpty() && rest.compare(unit, Qt::CaseInsensitive) != 0)
        return std::nullopt;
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
    return std::abs(a - b) <= 1e-6 * std::max(std::abs(a), std::abs(b));
}

QString numberText(double v)
{
    return QString::number(v, 'g', 10);
}

struct Error {
    QString text;
};

class Reader {
public:
    explicit Reader(QCommandLineParser& p) : m_p(p) {}

    bool has(const QString& name) const { return m_p.isSet(name); }
    QString value(const QString& name) const { return m_p.value(name); }

    // One of the listed words (case-insensitive); its index.
    int choice(const QString& name, const QStringList& allowed, int fallback) const
    {
        if (!has(name))
            return fallback;
        const QString v = value(name).trimmed().toLower();
        const int i = allowed.indexOf(v);
        if (i < 0)
            fail(name, allowed.join(QStringLiteral(", ")));
        return i;
    }

    double number(const QString& name, double low, double high, double fallback, const QString& unit = {}) const
    {
        if (!has(name))
            return fallback;
        const auto v = quantity(value(name), unit);
        if (!v || *v < low || *v > high)
            fail(name, QStringLiteral("a number from %1 to %2%3")
                           .arg(numberText(low), numberText(high), unit.isEmpty() ? QString() : QLatin1Char(' ') + unit));
        return *v;
    }

    int integer(const QString& name, int low, int high, int fallback) const
    {
        if (!has(name))
            return fallback;
        bool ok = false;
        const int v = value(name).trimmed().toInt(&ok);
        if (!ok || v < low || v > high)
            fail(name, QStringLiteral("a whole number from %1 to %2").arg(low).arg(high));
        return v;
    }

    [[noreturn]] void fail(const QString& name, const QString& allowed) const
    {
        throw Error{QStringLiteral("invalid value '%1' for --%2; allowed: %3").arg(value(name), name, allowed)};
    }

private:
    QCommandLineParser& m_p;
};

using Opt = QCommandLineOption;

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

const QStringList& mathOpNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (int i = 0; i < kMathOpCount; ++i)
            out << mathOpName(static_cast<MathOp>(i));
        return out;
    }();
    return names;
}

Opt mathOption(const QString& what)
{
    return Opt(QStringLiteral("math"), what + mathOpNames().join(QStringLiteral(", ")) + QLatin1Char('.'),
               QStringLiteral("op"));
}

void readMath(const Reader& r, Command& cmd)
{
    if (r.has(QStringLiteral("math")))
        cmd.math = static_cast<MathOp>(r.choice(QStringLiteral("math"), mathOpNames(), 0));
}

struct SubcommandInfo {
    Subcommand id;
    const char* name;
    const char* summary;
};
constexpr std::array<SubcommandInfo, 7> kSubcommands{{
    {Subcommand::Scan, "scan", "list the instruments found (port, firmware, serial number)"},
    {Subcommand::Capture, "capture", "acquire records and write them as CSV or JSON lines"},
    {Subcommand::Spectrum, "spectrum", "acquire spectra of both channels"},
    {Subcommand::Log, "log", "roll mode: stream points to a log until a duration or Ctrl-C"},
    {Subcommand::Measure, "measure", "the waveform measurements of one record"},
    {Subcommand::Generator, "generator", "set the square-wave output's frequency and duty cycle"},
    {Subcommand::Serve, "serve", "serve remote control (SCPI over TCP) until Ctrl-C or SIGTERM"},
}};

void readChannels(const Reader& r, ScopeSetup& setup)
{
    for (int ch : {1, 2}) {
        const QString n = QString::number(ch);
        ChannelSetup& c = setup.channel[static_cast<std::size_t>(ch)];
        c.probe = r.choice(QStringLiteral("probe") + n, {QStringLiteral("1"), QStringLiteral("10")}, 0) == 1 ? 10 : 1;
        c.ac = r.choice(QStringLiteral("coupling") + n, {QStringLiteral("dc"), QStringLiteral("ac")}, 0) == 1;
        const QString gainName = QStringLiteral("gain") + n;
        if (r.has(gainName)) {
            const auto v = quantity(r.value(gainName), QStringLiteral("V"), true);
            int found = -1;
            QStringList allowed;
            for (int i = 0; i < kGainSteps; ++i) {
                const double perDiv = VoltsPerUnit(i, c.probe) * 100 / kVerticalDivisions;
                allowed << numberText(perDiv);
                if (v && near(*v, perDiv))
                    found = i;
            }
            if (found < 0)
                r.fail(gainName, allowed.join(QStringLiteral(", ")) + QStringLiteral(" (V/div with a 1:%1 probe)").arg(c.probe));
            c.gainIndex = found;
        }
        const QString positionName = QStringLiteral("position") + n;
        if (r.has(positionName) && c.ac)
            throw Error{QStringLiteral("--%1 cannot be used with --coupling%2 ac: an AC-coupled channel sits at the centre")
                            .arg(positionName, n)};
        const double position = r.number(positionName, -kVerticalDivisions / 2.0, kVerticalDivisions / 2.0, 0);
        c.offset = roundHalfEvenToInt(ScopeSetup::kOffsetMaximum / 2.0
                                      - position * ScopeSetup::kOffsetMaximum / kVerticalDivisions);
    }
}

void readScope(const Reader& r, Command& cmd)
{
    ScopeSetup& setup = cmd.setup;
    readChannels(r, setup);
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
    setup.slope = static_cast<ScopeSetup::Slope>(r.choice(
        QStringLiteral("slope"), {QStringLiteral("rising"), QStringLiteral("falling"), QStringLiteral("both")}, 0));
    setup.noiseReject = r.has(QStringLiteral("noise-reject"));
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
        const double top = vpu * setup.groundPosition(ch);
        const double bottom = vpu * (setup.groundPosition(ch) - 100);
        const double volts = r.number(QStringLiteral("level"), bottom, top, 0, QStringLiteral("V"));
        setup.triggerLevel = std::clamp(
            roundHalfEvenToInt(ScopeSetup::kTriggerLevelMaximum * (setup.groundPosition(ch) - volts / vpu) / 100.0), 0,
            ScopeSetup::kTriggerLevelMaximum);
    }

    if (r.has(QStringLiteral("average"))) {
        const int n = r.integer(QStringLiteral("average"), 1, 100, 1);
        if (std::find(kAverages.begin(), kAverages.end(), n) == kAverages.end())
            r.fail(QStringLiteral("average"), QStringLiteral("1, 2, 5, 10, 20, 50, 100"));
        setup.averages = n;
    }
    cmd.recordTimeout = r.number(QStringLiteral("timeout"), 0.1, 86400, 10);
}

// --output; "-" and nothing both mean standard output.
QString outputPath(const Reader& r)
{
    const QString path = r.value(QStringLiteral("output"));
    return path == QLatin1String("-") ? QString() : path;
}

void readOutput(const Reader& r, Command& cmd)
{
    cmd.count = r.integer(QStringLiteral("count"), 1, 1000000, 1);
    const bool sessions = cmd.subcommand == Subcommand::Capture;
    const QStringList formats = sessions ? QStringList{QStringLiteral("csv"), QStringLiteral("jsonl"), QStringLiteral("sr")}
                                         : QStringList{QStringLiteral("csv"), QStringLiteral("jsonl")};
    const int format = r.choice(QStringLiteral("format"), formats, 0);
    cmd.format = format == 2 ? Format::Sigrok : format == 1 ? Format::JsonLines : Format::Csv;
    cmd.output = outputPath(r);
    // A session is a zip archive written whole: it goes to a file.
    if (cmd.format == Format::Sigrok && cmd.output.isEmpty())
        throw Error{QStringLiteral("--format sr writes session files: give --output FILE")};
}

QString subcommandHelp(const SubcommandInfo& info, QCommandLineParser& parser)
{
    QString text = parser.helpText();
    // The parser knows the program, not the subcommand.
    static const QRegularExpression usage(QStringLiteral("^Usage: \\S+ \\[options\\]"));
    text.replace(usage, QStringLiteral("Usage: tavilon-cli %1 [options]").arg(QString::fromLatin1(info.name)));
    return text;
}

} // namespace

QString generalHelp()
{
    QString text = QStringLiteral(
        "Usage: tavilon-cli <subcommand> [options]\n"
        "Drives the Tavilon II oscilloscope from the command line, without a display.\n\n"
        "Subcommands:\n");
    for (const auto& s : kSubcommands)
        text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(s.name).leftJustified(11), QString::fromLatin1(s.summary));
    text += QStringLiteral(
        "\nEvery subcommand takes --port <path>, --simulate and --help (tavilon-cli capture --help).\n"
        "  -v, --version  Print the version and exit.\n"
        "  -h, --help     Print this summary and exit.\n\n"
        "Exit status: 0 success, 1 output not written, 2 bad arguments, 3 no instrument,\n"
        "4 no answer or no record in time, 5 port lost, 6 log stopped: sample rate not\n"
        "sustained, 130 interrupted.\n");
    return text;
}

Parsed parseCommandLine(const QStringList& args)
{
    Parsed out;
    if (args.size() < 2) {
        out.error = QStringLiteral("a subcommand is missing; one of: scan, capture, spectrum, log, measure, generator, serve");
        return out;
    }
    const QString name = args.at(1);
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        out.help = generalHelp();
        return out;
    }
    const SubcommandInfo* info = nullptr;
    for (const auto& s : kSubcommands)
        if (name == QLatin1String(s.name))
            info = &s;
    if (!info) {
        out.error = QStringLiteral("unknown subcommand '%1'; one of: scan, capture, spectrum, log, measure, generator, serve")
                        .arg(name);
        return out;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(info->summary));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(Opt({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Print these options and exit.")));
    parser.addOptions(commonOptions());
    switch (info->id) {
    case Subcommand::Scan:
        break;
    case Subcommand::Capture:
        parser.addOptions(scopeOptions());
        parser.addOptions(outputOptions());
        parser.addOption(mathOption(QStringLiteral("Add the math trace's column (Math(V), or Math(V^2) for the product) "
                                                   "after the channels: ")));
        break;
    case Subcommand::Spectrum:
        parser.addOptions(scopeOptions());
        parser.addOptions(outputOptions());
        parser.addOptions({
            Opt(QStringLiteral("window"), QStringLiteral("none, hamming, hanning or blackman. Default: hamming."),
                QStringLiteral("window")),
            Opt(QStringLiteral("scale"), QStringLiteral("linear (percent of the strongest line) or db. Default: linear."),
                QStringLiteral("linear|db")),
            Opt(QStringLiteral("power"), QStringLiteral("Power instead of voltage magnitude.")),
            Opt(QStringLiteral("vector-average"), QStringLiteral("Average the complex spectra (with --average).")),
        });
        break;
    case Subcommand::Measure:
        parser.addOptions(scopeOptions());
        parser.addOptions({
            Opt(QStringLiteral("channels"), QStringLiteral("Channels to measure: 1, 2 or 1,2. Default: 1,2."),
                QStringLiteral("list")),
            Opt(QStringLiteral("thresholds"), QStringLiteral("Rise and fall time thresholds: 10-90 or 20-80. Default: 10-90."),
                QStringLiteral("range")),
            Opt(QStringLiteral("json"), QStringLiteral("One JSON object instead of the table.")),
            Opt(QStringLiteral("count"),
                QStringLiteral("Records to measure, each printed in turn (with --stats: summarised). Default: 1."),
                QStringLiteral("n")),
            Opt(QStringLiteral("stats"),
                QStringLiteral("Print the mean, minimum, maximum, sample standard deviation (n - 1) and count of "
                               "each measurement over the --count records; values not found are counted apart.")),
            mathOption(QStringLiteral("Also measure the math trace: ")),
            Opt({QStringLiteral("o"), QStringLiteral("output")},
                QStringLiteral("Write to <file> instead of standard output."), QStringLiteral("file")),
            Opt(QStringLiteral("value"),
                QStringLiteral("Print only this measurement's number (one line per channel; nan when not found): "
                               "low, high, mid, dc-mean, amplitude, ac-rms, rise-time, fall-time, period, frequency, "
                               "duty-cycle, pos-width, neg-width."),
                QStringLiteral("name")),
        });
        break;
    case Subcommand::Log:
        parser.addOptions(channelOptions());
        parser.addOptions({
            Opt(QStringLiteral("rate"),
                QStringLiteral("Points per second as the roll mode lists them (\"1000\", \"200 Samples/sec\", "
                               "\"30 Samples/min\"). Default: 1 Sample/sec."),
                QStringLiteral("rate")),
            Opt(QStringLiteral("duration"),
                QStringLiteral("Seconds of signal to log: the points whose time is at most this, so at least the one "
                               "at 0; without it, until Ctrl-C or SIGTERM."),
                QStringLiteral("seconds")),
            Opt({QStringLiteral("o"), QStringLiteral("output")},
                QStringLiteral("Write the log to <file> instead of standard output."), QStringLiteral("file")),
        });
        break;
    case Subcommand::Serve:
        parser.addOption(Opt(QStringLiteral("listen"),
                             QStringLiteral("Listen on [ADDR:]PORT (\"5025\", \"0.0.0.0:5025\", \"[::1]:5025\"; port 0: "
                                            "any free one). Default: 127.0.0.1:5025, this computer only."),
                             QStringLiteral("[addr:]port")));
        break;
    case Subcommand::Generator:
        parser.addOptions({
            Opt(QStringLiteral("frequency"), QStringLiteral("Hertz, 250 to 2000000. Default: 2000."), QStringLiteral("hz")),
            Opt(QStringLiteral("duty"), QStringLiteral("Percent high, 1 to 99. Default: 50."), QStringLiteral("percent")),
        });
        break;
    }

    QStringList rest = args;
    rest.removeAt(1);
    if (!parser.parse(rest)) {
        out.error = parser.errorText();
        return out;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out.help = subcommandHelp(*info, parser);
        return out;
    }
    if (!parser.positionalArguments().isEmpty()) {
        out.error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return out;
    }

    try {
        const Reader r(parser);
        Command cmd;
        cmd.subcommand = info->id;
        cmd.port = r.value(QStringLiteral("port"));
        cmd.simulate = r.has(QStringLiteral("simulate"));
        switch (info->id) {
        case Subcommand::Scan:
            break;
        case Subcommand::Capture:
            readScope(r, cmd);
            readOutput(r, cmd);
            readMath(r, cmd);
            if (cmd.math && cmd.format == Format::Sigrok)
                throw Error{QStringLiteral("--math cannot be used with --format sr: a session holds the channels only")};
            break;
        case Subcommand::Spectrum: {
            readScope(r, cmd);
            readOutput(r, cmd);
            SpectrumSettings& s = cmd.setup.spectrum;
            s.FFTFilterVal = 1 + r.choice(QStringLiteral("window"),
                                          {QStringLiteral("none"), QStringLiteral("hamming"), QStringLiteral("hanning"),
                                           QStringLiteral("blackman")},
                                          1);
            s.FFTScaleVal = 1 + r.choice(QStringLiteral("scale"), {QStringLiteral("linear"), QStringLiteral("db")}, 0);
            s.FFTDisplayVal = r.has(QStringLiteral("power")) ? 2 : 1;
            s.VectorAverage = r.has(QStringLiteral("vector-average"));
            break;
        }
        case Subcommand::Measure: {
            readScope(r, cmd);
            const int chosen = r.choice(QStringLiteral("channels"),
                                        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1,2")}, 2);
            cmd.channel[1] = chosen != 1;
            cmd.channel[2] = chosen != 0;
            cmd.thresholdIndex =
                r.choice(QStringLiteral("thresholds"), {QStringLiteral("10-90"), QStringLiteral("20-80")}, 0);
            cmd.json = r.has(QStringLiteral("json"));
            cmd.output = outputPath(r);
            cmd.count = r.integer(QStringLiteral("count"), 1, 1000000, 1);
            cmd.stats = r.has(QStringLiteral("stats"));
            readMath(r, cmd);
            if (cmd.stats && r.has(QStringLiteral("value")))
                throw Error{QStringLiteral("--stats cannot be used with --value")};
            if (r.has(QStringLiteral("value"))) {
                QStringList names;
                for (const auto& n : kMeasureNames)
                    names << QString::fromLatin1(n.valueName);
                cmd.only = kMeasureNames[static_cast<std::size_t>(r.choice(QStringLiteral("value"), names, 0))].measure;
            }
            break;
        }
        case Subcommand::Log: {
            readChannels(r, cmd.setup);
            cmd.setup.timeBase = 9; // 1 Sample/sec
            if (r.has(QStringLiteral("rate"))) {
                QString text = r.value(QStringLiteral("rate")).trimmed();
                double per = 1;
                for (const auto& [suffix, seconds] : {std::pair{"/sec", 1.0}, {"/s", 1.0}, {"/min", 60.0}, {"/hr", 3600.0}}) {
                    if (text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) {
                        text.chop(static_cast<int>(qstrlen(suffix)));
                        per = seconds;
                        break;
                    }
                }
                text = text.trimmed();
                for (const char* word : {"Samples", "Sample", "S"})
                    if (text.endsWith(QLatin1String(word), Qt::CaseInsensitive)) {
                        text.chop(static_cast<int>(qstrlen(word)));
                        break;
                    }
                const auto v = quantity(text, QString());
                int found = -1;
                QStringList allowed;
                for (int i = 0; i < kRollTimeBaseCount; ++i) {
                    const RollTimeBase& row = kRollTimeBases[static_cast<std::size_t>(i)];
                    allowed << QString::fromLatin1(row.sampleRate);
                    if (v && near(*v / per, 1.0 / row.SampleInterval))
                        found = i;
                }
                if (found < 0)
                    r.fail(QStringLiteral("rate"), allowed.join(QStringLiteral(", ")));
                cmd.setup.timeBase = found;
            }
            cmd.duration = r.number(QStringLiteral("duration"), 0, 1e9, 0, QStringLiteral("s"));
            if (r.has(QStringLiteral("duration")) && cmd.duration <= 0)
                r.fail(QStringLiteral("duration"), QStringLiteral("a number of seconds above 0"));
            cmd.output = outputPath(r);
            break;
        }
        case Subcommand::Serve:
            if (r.has(QStringLiteral("listen"))) {
                const auto where = scpi::parseListenAddress(r.value(QStringLiteral("listen")));
                if (!where)
                    r.fail(QStringLiteral("listen"), QStringLiteral("[ADDR:]PORT with a port from 0 to 65535"));
                cmd.listen = *where;
            }
            break;
        case Subcommand::Generator:
            cmd.frequency = r.integer(QStringLiteral("frequency"), kMinFrequency, kMaxFrequency, 2000);
            cmd.duty = r.integer(QStringLiteral("duty"), 1, 99, 50);
            break;
        }
        cmd.setup.generatorFrequency = 2000;
        cmd.setup.generatorDuty = 50;
        out.command = cmd;
    } catch (const Error& e) {
        out.error = e.text;
    }
    return out;
}

namespace {

ExportInputs exportInputs(const HeadlessScope& scope, const Command& command)
{
    ExportInputs in;
    in.data = &scope.display();
    // The points that hold data: the leading skip moved the record up by
    // its length, and the rows it emptied at the end hold none.
    const auto& skip = scope.timing().LeadingSkip;
    in.points = scope.instrument().ValidRecordLength - std::max({0, skip[1], skip[2]});
    // The interval and spectrum scale the measurements and sessions use:
    // the time base's, corrected by the unit's timing factor.
    in.sampleInterval = scope.timing().SampleInterval;
    in.hertzPerDiv = scope.timing().FFTFreqPerDiv;
    in.logarithmic = command.setup.spectrum.FFTScaleVal != 1;
    for (int ch : {1, 2}) {
        const auto i = static_cast<std::size_t>(ch);
        in.voltsPerUnit[i] = command.setup.voltsPerUnit(ch);
        in.groundLevel[i] = 100 - command.setup.groundPosition(ch);
    }
    return in;
}

// The CSV rows of one record turned into one JSON object: the same numbers,
// a key per column.
QByteArray jsonFromRows(const QByteArray& rows, int record, const QList<QByteArray>& keys)
{
    QList<QByteArray> columns(keys.size());
    for (const QByteArray& line : rows.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QList<QByteArray> cells = trimmed.split(',');
        // cells[0] is the record number.
        for (int k = 0; k < keys.size() && k + 1 < cells.size(); ++k) {
            if (!columns[k].isEmpty())
                columns[k] += ',';
            const bool finite = std::isfinite(cells[k + 1].toDouble());
            columns[k] += finite ? cells[k + 1] : QByteArray("null");
        }
    }
    QByteArray out = "{\"record\":" + QByteArray::number(record);
    for (int k = 0; k < keys.size(); ++k)
        out += ",\"" + keys[k] + "\":[" + columns[k] + ']';
    out += "}\n";
    return out;
}

} // namespace

namespace {

// The export's rows with the math trace's column after the channels: the
// same volts as the channel columns, combined point by point; a point where
// a channel holds no data has no math value (nan).
QByteArray withMathColumn(const QByteArray& rows, bool header, const ExportInputs& in, MathOp op)
{
    const DisplayRecord& d = *in.data;
    QByteArray out;
    int point = 0;
    bool first = true;
    for (const QByteArray& line : rows.split('\n')) {
        QByteArray text = line;
        if (text.endsWith('\r'))
            text.chop(1);
        if (text.isEmpty())
            continue;
        if (first && header) {
            text += mathIsProduct(op) ? ",\"Math(V^2)\"" : ",\"Math(V)\"";
        } else {
            ++point;
            const double y1 = d(point, DisplayRecord::kCh1Y);
            const double y2 = d(point, DisplayRecord::kCh2Y);
            text += ',';
            if (y1 == DisplayRecord::kNoData || y2 == DisplayRecord::kNoData) {
                text += "nan";
            } else {
                const double v = mathValue(op, in.voltsPerUnit[1] * (y1 - in.groundLevel[1]),
                                           in.voltsPerUnit[2] * (y2 - in.groundLevel[2]));
                text += QByteArray::number(v, 'g', 10);
            }
        }
        first = false;
        out += text + "\r\n";
    }
    return out;
}

} // namespace

QByteArray captureRecord(const HeadlessScope& scope, const Command& command, int record)
{
    ExportInputs in = exportInputs(scope, command);
    in.view = ExportView::Time;
    const bool header = command.format == Format::Csv && record == 1;
    QByteArray rows = exportRecordRows(in, record, header);
    if (command.math)
        rows = withMathColumn(rows, header, in, *command.math);
    if (command.format == Format::Csv)
        return rows;
    QList<QByteArray> keys{"time_s", "ch1_v", "ch2_v"};
    if (command.math)
        keys << (mathIsProduct(*command.math) ? "math_v2" : "math_v");
    return jsonFromRows(rows, record, keys);
}

QString sessionFileName(const QString& output, int record, int count)
{
    if (count <= 1)
        return output;
    const int width = static_cast<int>(QString::number(count).size());
    const QString number = QStringLiteral("-%1").arg(record, width, 10, QLatin1Char('0'));
    const QString suffix = QString::fromLatin1(sigrok::kExtension);
    if (output.endsWith(suffix, Qt::CaseInsensitive))
        return output.left(output.size() - suffix.size()) + number + output.right(suffix.size());
    return output + number;
}

QString writeCaptureSession(const HeadlessScope& scope, const Command& command, int record)
{
    const ExportInputs in = exportInputs(scope, command);
    const double interval = scope.timing().SampleInterval;
    const Waveforms w = recordWaveforms(in, interval > 0 ? 1.0 / interval : 0.0, WaveformColumns{});
    if (w.channels.empty() || w.channels.front().volts.empty())
        return QStringLiteral("the record holds no points");
    QString why;
    const QByteArray bytes = sigrok::write(w, &why);
    if (!why.isEmpty())
        return why;
    return writeFileWhole(sessionFileName(command.output, record, command.count), bytes);
}

QByteArray spectrumRecord(const HeadlessScope& scope, const Command& command, int record)
{
    ExportInputs in = exportInputs(scope, command);
    in.view = ExportView::Spectrum;
    if (command.format == Format::Csv)
        return exportRecordRows(in, record, record == 1);
    const QByteArray unit = in.logarithmic ? "db" : "pct";
    return jsonFromRows(exportRecordRows(in, record, false), record, {"freq_hz", "ch1_" + unit, "ch2_" + unit});
}

MathScale commandMathScale(const Command& command)
{
    MathScale m;
    m.op = command.math.value_or(MathOp::Sum);
    const auto perDiv = [&](int ch) { return command.setup.voltsPerUnit(ch) * 100.0 / kPlotDivisions; };
    m.perDiv = mathAutoPerDiv(m.op, perDiv(1), perDiv(2));
    m.gndPos = 50;
    return m;
}

WaveformResult measure(const HeadlessScope& scope, const Command& command)
{
    WaveformInputs in;
    // The math trace is computed into a copy of the record, as the window
    // computes it for each picture.
    DisplayRecord record = scope.display();
    in.data = &record;
    in.N = 800;
    in.thresholdIndex = command.thresholdIndex;
    in.sampleInterval = scope.timing().SampleInterval;
    for (int ch : {1, 2}) {
        WaveChannelInputs& c = in.channel[static_cast<std::size_t>(ch - 1)];
        c.active = command.channel[ch];
        c.voltsPerUnit = command.setup.voltsPerUnit(ch);
        c.gndPos = command.setup.groundPosition(ch);
    }
    if (command.math) {
        const MathScale m = commandMathScale(command);
        std::array<MathChannelScale, 2> channels;
        for (int ch : {1, 2})
            channels[static_cast<std::size_t>(ch - 1)] = {command.setup.voltsPerUnit(ch),
                                                          command.setup.groundPosition(ch)};
        computeMathTrace(record, DisplayRecord::kRows, m, channels);
        WaveChannelInputs& c = in.channel[kMathTrace - 1];
        c.active = true;
        c.voltsPerUnit = m.unitsPerPercent();
        c.gndPos = m.gndPos;
        c.squareVolts = mathIsProduct(m.op);
    }
    return computeWaveformMeasurements(in, QLocale::c());
}

QString measurementKey(WaveMeasure m, bool squareVolts)
{
    const QString key = QString::fromLatin1(kMeasureNames[static_cast<std::size_t>(m)].key);
    // The product's levels are square volts, named as capture names its
    // column (math_v2).
    return squareVolts && isLevel(m) ? key + QLatin1Char('2') : key;
}

QString measurementCaption(WaveMeasure m)
{
    return QString::fromLatin1(kMeasureNames[static_cast<std::size_t>(m)].caption);
}

namespace {

// The traces a command measures: its channels, then the math trace.
std::vector<int> measuredTraces(const Command& command)
{
    std::vector<int> traces;
    for (int ch : {1, 2})
        if (command.channel[ch])
            traces.push_back(ch);
    if (command.math)
        traces.push_back(kMathTrace);
    return traces;
}

QString traceName(int trace)
{
    return trace == kMathTrace ? QStringLiteral("Math") : QStringLiteral("CH%1").arg(trace);
}

QByteArray traceKey(int trace)
{
    return trace == kMathTrace ? QByteArray("math") : "ch" + QByteArray::number(trace);
}

QByteArray jsonNumber(double v)
{
    return std::isfinite(v) ? QByteArray::number(v, 'g', 10) : QByteArray("null");
}

} // namespace

QByteArray measurementOutput(const WaveformResult& result, const Command& command)
{
    const std::vector<int> traces = measuredTraces(command);
    QByteArray out;
    if (command.only) {
        for (int trace : traces) {
            const double v = result[static_cast<std::size_t>(trace - 1)][*command.only];
            out += waveValueFound(*command.only, v) ? QByteArray::number(v, 'g', 10) : QByteArray("nan");
            out += '\n';
        }
        return out;
    }
    if (command.json) {
        out += '{';
        bool firstTrace = true;
        for (int trace : traces) {
            out += (firstTrace ? "\"" : ",\"") + traceKey(trace) + "\":{";
            firstTrace = false;
            const bool squareVolts = trace == kMathTrace && mathIsProduct(*command.math);
            for (int k = 0; k < kWaveMeasureCount; ++k) {
                const auto m = static_cast<WaveMeasure>(k);
                const double v = result[static_cast<std::size_t>(trace - 1)][m];
                out += (k ? ",\"" : "\"") + measurementKey(m, squareVolts).toLatin1() + "\":";
                out += waveValueFound(m, v) ? jsonNumber(v) : QByteArray("null");
            }
            out += '}';
        }
        out += "}\n";
        return out;
    }
    QString table = QStringLiteral("Measurement").leftJustified(14);
    for (int trace : traces)
        table += traceName(trace).leftJustified(14);
    table = table.trimmed() + QLatin1Char('\n');
    for (int k = 0; k < kWaveMeasureCount; ++k) {
        const auto m = static_cast<WaveMeasure>(k);
        QString line = measurementCaption(m).leftJustified(14);
        for (int trace : traces)
            line += result[static_cast<std::size_t>(trace - 1)].textOf(m).leftJustified(14);
        table += line.trimmed() + QLatin1Char('\n');
    }
    return table.toUtf8();
}

QByteArray statisticsOutput(const WaveformStatistics& stats, long long records, const Command& command)
{
    const std::vector<int> traces = measuredTraces(command);
    const bool product = command.math && mathIsProduct(*command.math);
    QByteArray out;
    if (command.json) {
        out += "{\"records\":" + QByteArray::number(records);
        for (int trace : traces) {
            out += ",\"" + traceKey(trace) + "\":{";
            for (int k = 0; k < kWaveMeasureCount; ++k) {
                const auto m = static_cast<WaveMeasure>(k);
                const RunningStatistics& r = stats.at(trace, m);
                out += (k ? ",\"" : "\"") + measurementKey(m, trace == kMathTrace && product).toLatin1()
                       + "\":{\"mean\":" + jsonNumber(r.mean())
                       + ",\"min\":" + jsonNumber(r.min()) + ",\"max\":" + jsonNumber(r.max())
                       + ",\"std\":" + jsonNumber(r.standardDeviation()) + ",\"count\":"
                       + QByteArray::number(r.count()) + ",\"not_found\":" + QByteArray::number(r.notFound()) + '}';
            }
            out += '}';
        }
        out += "}\n";
        return out;
    }
    constexpr int kWidth = 13;
    QString table = QStringLiteral("Statistics over %1 records\n").arg(records);
    QString head;
    for (const char* h : {"Measurement", "Trace", "Mean", "Min", "Max", "Std Dev", "Count", "Not found"})
        head += QString::fromLatin1(h).leftJustified(kWidth);
    table += head.trimmed() + QLatin1Char('\n');
    for (int k = 0; k < kWaveMeasureCount; ++k) {
        const auto m = static_cast<WaveMeasure>(k);
        for (int trace : traces) {
            const StatisticsTexts t =
                statisticsTexts(stats.at(trace, m), m, trace == kMathTrace && product, QLocale::c());
            QString line;
            for (const QString& cell : {measurementCaption(m), traceName(trace), t.mean, t.min, t.max, t.deviation,
                                        t.count, t.notFound})
                line += cell.leftJustified(kWidth);
            table += line.trimmed() + QLatin1Char('\n');
        }
    }
    return table.toUtf8();
}

} // namespace tavilon::cli
