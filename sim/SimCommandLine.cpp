/*
 * Turns tavilon-sim's argument list into a SimOptions for the virtual instrument, or into a help
 * flag, a version flag or an error text. parseSimCommandLine() lets QCommandLineParser split the
 * arguments, then checks the options one after another and stops at the first bad value. Bench and
 * fault descriptions have small grammars of their own, read by parseBench() and parseFault(),
 * which return nullopt on text they cannot read and leave the message to the caller. Nothing is
 * printed here and the process is not ended.
 */
#include "sim/SimCommandLine.h"

#include <QCommandLineParser>

#include <cmath>
#include <limits>

namespace tavilon::sim {

namespace {

// Written by hand; the parser never generates help from its options. A new option or a changed
// default therefore needs an edit here too: 107, 10417, noise 2, seed 1 and 1000000 baud repeat
// the initial values in SimOptions. Within the raw literal, a closing parenthesis directly
// followed by a double quote would end the text early.
const char* const kHelp = R"(Usage: tavilon-sim [options]

Serves a virtual Tavilon II oscilloscope on a pseudo-terminal. The first line
printed is the port path; open it like a serial port (1,000,000 baud, 8N1).
Serves until interrupted (Ctrl+C) or terminated.

Instrument:
  --firmware N        firmware version 106 or 107 (default 107); fixes the
                      block length of the records (220 or 205)
  --image FILE        keep the stored compensation image in FILE, so that
                      what the program saves survives restarts; a missing
                      file is created from the factory state
  --factory STATE     stored image of a new unit: calibrated (default; holds
                      the unit's true offsets and gain) or uncalibrated
                      (never calibrated: no validity mark)
  --serial N          serial number in the factory image (default 10417)

Bench (what each probe tip touches):
  --ch1 WHAT, --ch2 WHAT
                      ground, open (nothing connected), generator (the
                      instrument's own square-wave output, 0 V / 3.3 V),
                      dc:VOLTS, or SHAPE:AMPLITUDE[:OFFSET[:FREQUENCY]] with
                      SHAPE sine, square or triangle, amplitude in volts peak,
                      offset in volts, frequency in hertz (default 1000).
                      Defaults: ch1 generator, ch2 sine:1:0:1000
  --probe1 N, --probe2 N
                      the probe's real attenuation, 1 or 10 (default 1)

Unit errors (defaults: none):
  --gain1 G, --gain2 G          amplifier gain of the channel (1 = nominal)
  --eadc1 E, --eadc2 E          converter offset in 10-bit counts; one value
                                for all input columns or three separated by
                                commas (1:1 probe, 1:10 probe, open/AC)
  --edac1 E, --edac2 E          offset-DAC zero error in DAC codes, same form
  --clock-error E               relative sample-clock error (0.001 = 0.1 %
                                slow) at the factory trim
  --noise SIGMA                 converter noise, standard deviation in 10-bit
                                counts (default 2; 0 for none)
  --seed N                      noise generator seed (default 1)

Link:
  --unpaced           send replies at once instead of at the link's pace
  --baud N            pace of the replies in baud, 10 bits a byte
                      (default 1000000)
  --roll-speedup F    send the roll stream's packets F times faster than the
                      programmed rate (default 1; 25 turns 1000 points/s into
                      25,000 points/s), for measuring the program's headroom;
                      each packet holds the readings of its own, shorter
                      interval, and the stream never exceeds one packet per
                      40 us (25,000 packets/s)

Faults (for testing how a program copes; one per run):
  --fault KIND@MOMENT[,resume=SECONDS]
                      KIND: vanish (the reply is cut in the middle and the
                      instrument is gone: the terminal closes), stall
                      (nothing is answered from then on; with resume=S again
                      after S seconds), garbage (random bytes instead of the
                      reply), short (half the reply), wrong-reply (a wrong
                      first byte), extra-bytes (three bytes after the reply).
                      MOMENT: cmd:CODE[#N] (the N-th reply to command CODE),
                      block:K[#N] (block K of the N-th record), image-read,
                      image-save:ADDRESS, reading[#N] (the N-th converter
                      reading), packets:N (the N-th roll packet), bytes:N
                      (the N-th byte sent)

  -v, --version       print the version and exit
  -h, --help          show this text
)";

// Writes out only on success, so a caller's default outlives unreadable text. The whole string has
// to be a number: empty text or "1V" fails. Ranges are left to the caller.
bool parseDouble(const QString& text, double& out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok)
        out = v;
    return ok;
}

// Fills the three input columns of one channel: "1.5" gives 1.5 for all of them, "1,2,3" one value
// each. Two or four values are refused. Columns are written as they are read, so "1,x,3" fails
// with the first column already changed.
bool parseColumns(const QString& text, std::array<double, 3>& out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() == 1) {
        double v = 0;
        if (!parseDouble(parts[0], v))
            return false;
        out.fill(v);
        return true;
    }
    if (parts.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!parseDouble(parts[i], out[static_cast<std::size_t>(i)]))
            return false;
    return true;
}

} // namespace

QString simHelpText()
{
    return QString::fromUtf8(kHelp);
}

// Reads one tip description, ignoring case and outer blanks. A single word can only be ground,
// open, generator or a short form of these; text with a colon describes a source, so "sine"
// without an amplitude is refused. The probe is stored as passed in, since the text says nothing
// about it.
std::optional<ChannelBench> parseBench(const QString& text, int probe)
{
    ChannelBench bench;
    bench.probe = probe;
    const QStringList parts = text.trimmed().toLower().split(QLatin1Char(':'));
    const QString& kind = parts[0];
    if (parts.size() == 1) {
        if (kind == QLatin1String("ground") || kind == QLatin1String("gnd"))
            bench.tip = ChannelBench::Tip::Ground;
        else if (kind == QLatin1String("open") || kind == QLatin1String("none"))
            bench.tip = ChannelBench::Tip::Open;
        else if (kind == QLatin1String("generator") || kind == QLatin1String("gen"))
            bench.tip = ChannelBench::Tip::Generator;
        else
            return std::nullopt;
        return bench;
    }
    bench.tip = ChannelBench::Tip::Source;
    auto& s = bench.source;
    // A DC source keeps its voltage in offset: "dc:1.5" becomes offset 1.5, amplitude 0. A third
    // part is an error.
    if (kind == QLatin1String("dc")) {
        if (parts.size() != 2 || !parseDouble(parts[1], s.offset))
            return std::nullopt;
        s.shape = SourceSpec::Shape::Dc;
        s.amplitude = 0.0;
        return bench;
    }
    if (kind == QLatin1String("sine"))
        s.shape = SourceSpec::Shape::Sine;
    else if (kind == QLatin1String("square"))
        s.shape = SourceSpec::Shape::Square;
    else if (kind == QLatin1String("triangle"))
        s.shape = SourceSpec::Shape::Triangle;
    else
        return std::nullopt;
    // One-part texts have returned above, so parts[1] is there. Offset and frequency may be
    // missing from the right only: "sine:2:0.5" gives amplitude 2, offset 0.5 and 1000 Hz, but
    // "sine:2::50" fails because the empty offset is no number.
    if (parts.size() > 4 || !parseDouble(parts[1], s.amplitude))
        return std::nullopt;
    s.offset = 0.0;
    s.frequency = 1000.0;
    if (parts.size() > 2 && !parseDouble(parts[2], s.offset))
        return std::nullopt;
    if (parts.size() > 3 && (!parseDouble(parts[3], s.frequency) || s.frequency <= 0.0))
        return std::nullopt;
    return bench;
}

// Takes the text apart from the outside in: first the option after the comma, then the kind before
// @, then the #N count, last the moment's name and value. For "stall@cmd:16#3,resume=2" that
// yields resumeAfter 2, Stall, occurrence 3, code 16. Unlike parseBench() it is case-sensitive.
std::optional<FaultSpec> parseFault(const QString& text)
{
    FaultSpec f;
    QString spec = text.trimmed();
    const qsizetype comma = spec.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString option = spec.mid(comma + 1);
        spec.truncate(comma);
        // 7 is the length of "resume=". The negated comparison refuses zero, negative numbers and
        // NaN alike; 0 in resumeAfter is reserved for a stall without end and, further down, for
        // an option that was not given.
        if (!option.startsWith(QLatin1String("resume=")) || !parseDouble(option.mid(7), f.resumeAfter)
            || !(f.resumeAfter > 0))
            return std::nullopt;
    }
    const qsizetype at = spec.indexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString kind = spec.left(at);
    QString moment = spec.mid(at + 1);
    if (kind == QLatin1String("vanish"))
        f.kind = FaultSpec::Kind::Vanish;
    else if (kind == QLatin1String("stall"))
        f.kind = FaultSpec::Kind::Stall;
    else if (kind == QLatin1String("garbage"))
        f.kind = FaultSpec::Kind::Garbage;
    else if (kind == QLatin1String("short"))
        f.kind = FaultSpec::Kind::ShortBlock;
    else if (kind == QLatin1String("wrong-reply"))
        f.kind = FaultSpec::Kind::WrongReply;
    else if (kind == QLatin1String("extra-bytes"))
        f.kind = FaultSpec::Kind::ExtraBytes;
    else
        return std::nullopt;
    // Only a stall can end, so resume with another kind is an error rather than silently ignored.
    if (f.resumeAfter > 0 && f.kind != FaultSpec::Kind::Stall)
        return std::nullopt;

    // Both limits are included; a number too large for long long makes toLongLong() fail and so
    // counts as unreadable.
    const auto number = [](const QString& t, long long low, long long high) -> std::optional<long long> {
        bool ok = false;
        const long long v = t.toLongLong(&ok);
        return ok && v >= low && v <= high ? std::optional<long long>(v) : std::nullopt;
    };
    // "#N": the occurrence.
    const qsizetype hash = moment.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        // The upper limit keeps the count within int for the cast. The suffix has to be cut off
        // before name and value are split, or "cmd:16#3" would leave "16#3" as the code.
        const auto n = number(moment.mid(hash + 1), 1, 1000000);
        if (!n)
            return std::nullopt;
        f.occurrence = static_cast<int>(*n);
        moment.truncate(hash);
    }
    const QString name = moment.section(QLatin1Char(':'), 0, 0);
    const QString value = moment.section(QLatin1Char(':'), 1);
    // packets and bytes carry their number after the colon and the image moments take no
    // occurrence, so "packets:5#2" is refused. The test is on the presence of #, so even #1 is
    // refused there.
    const bool counted = hash < 0 || name == QLatin1String("cmd") || name == QLatin1String("block")
                         || name == QLatin1String("reading");
    if (!counted)
        return std::nullopt;
    if (name == QLatin1String("cmd")) {
        const auto code = number(value, 0, 255);
        if (!code)
            return std::nullopt;
        f.code = static_cast<int>(*code);
    } else if (name == QLatin1String("block")) {
        const auto k = number(value, 1, 4);
        if (!k)
            return std::nullopt;
        // Each block of a record is the reply to its own command, so the moment becomes a plain
        // command code: block:2 gives 34. K counts from 1, hence the minus 1.
        constexpr int kBlockCodes[4] = {23, 34, 35, 36};
        f.code = kBlockCodes[*k - 1];
    } else if (name == QLatin1String("image-read") && value.isEmpty()) {
        f.code = 10;
    } else if (name == QLatin1String("image-save")) {
        const auto a = number(value, 0, 255);
        if (!a)
            return std::nullopt;
        f.code = 67;
        // Address 0 is a real address, which is why the unset value is -1.
        f.address = static_cast<int>(*a);
    } else if (name == QLatin1String("reading") && value.isEmpty()) {
        f.code = 7;
    } else if (name == QLatin1String("packets") || name == QLatin1String("bytes")) {
        // These two count packets or bytes instead of replies, so they set moment and count and
        // leave code and occurrence alone.
        const auto n = number(value, 1, std::numeric_limits<long long>::max());
        if (!n)
            return std::nullopt;
        f.moment = name == QLatin1String("packets") ? FaultSpec::Moment::RollPacket : FaultSpec::Moment::OutputByte;
        f.count = *n;
    } else {
        return std::nullopt;
    }
    return f;
}

// Checks run in a fixed order, whatever the order of the arguments, and the first failure is the
// one reported. Syntax errors and stray arguments come before --help, so an unknown option next to
// --help gives an error; --help in turn wins over --version, and both return before values are
// looked at. On an error, options may be partly filled, so look at error first.
SimCommandLine parseSimCommandLine(const QStringList& arguments)
{
    SimCommandLine result;
    QCommandLineParser parser;
    // Lets -ch1 be read like --ch1; in the default mode a single dash starts a row of one-letter
    // options c, h and 1.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "help");
    const QCommandLineOption version({"v", "version"}, "version");
    const QCommandLineOption firmware("firmware", "", "N");
    const QCommandLineOption image("image", "", "FILE");
    const QCommandLineOption factory("factory", "", "STATE");
    const QCommandLineOption serial("serial", "", "N");
    const QCommandLineOption ch1("ch1", "", "WHAT");
    const QCommandLineOption ch2("ch2", "", "WHAT");
    const QCommandLineOption probe1("probe1", "", "N");
    const QCommandLineOption probe2("probe2", "", "N");
    const QCommandLineOption gain1("gain1", "", "G");
    const QCommandLineOption gain2("gain2", "", "G");
    const QCommandLineOption eadc1("eadc1", "", "E");
    const QCommandLineOption eadc2("eadc2", "", "E");
    const QCommandLineOption edac1("edac1", "", "E");
    const QCommandLineOption edac2("edac2", "", "E");
    const QCommandLineOption clockError("clock-error", "", "E");
    const QCommandLineOption noise("noise", "", "SIGMA");
    const QCommandLineOption seed("seed", "", "N");
    const QCommandLineOption unpaced("unpaced", "");
    const QCommandLineOption baud("baud", "", "N");
    const QCommandLineOption rollSpeedup("roll-speedup", "", "F");
    const QCommandLineOption fault("fault", "", "SPEC");
    // An option missing from this list is unknown to the parser, and using it is a parse error.
    parser.addOptions({help, version, firmware, image, factory, serial, ch1, ch2, probe1, probe2, gain1, gain2,
                       eadc1, eadc2, edac1, edac2, clockError, noise, seed, unpaced, baud, rollSpeedup,
                       fault});
    // parse() reports problems and returns, whereas process() would print them and end the
    // program.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return result;
    }
    if (parser.isSet(help)) {
        result.help = true;
        return result;
    }
    if (parser.isSet(version)) {
        result.version = true;
        return result;
    }

    SimOptions& o = result.options;
    auto fail = [&](const QString& what) {
        result.error = what;
        return result;
    };
    // Leaves out alone when the text is no int; otherwise the value is stored before the caller
    // checks its range.
    auto intValue = [&](const QCommandLineOption& option, int& out) {
        bool ok = false;
        const int v = parser.value(option).toInt(&ok);
        if (ok)
            out = v;
        return ok;
    };

    if (parser.isSet(firmware)) {
        if (!intValue(firmware, o.firmware) || (o.firmware != 106 && o.firmware != 107))
            return fail(QStringLiteral("--firmware must be 106 or 107"));
    }
    if (parser.isSet(image))
        o.imageFile = parser.value(image);
    if (parser.isSet(factory)) {
        const QString v = parser.value(factory).toLower();
        if (v == QLatin1String("calibrated"))
            o.factory = SimOptions::Factory::Calibrated;
        else if (v == QLatin1String("uncalibrated") || v == QLatin1String("never"))
            o.factory = SimOptions::Factory::NeverCalibrated;
        else
            return fail(QStringLiteral("--factory must be calibrated or uncalibrated"));
    }
    if (parser.isSet(serial) && (!intValue(serial, o.serialNumber) || o.serialNumber < 0 || o.serialNumber > 65535))
        return fail(QStringLiteral("--serial must be a number 0..65535"));

    // Probes are read ahead of the benches because parseBench() needs the value and its result
    // replaces the whole bench entry.
    std::array<int, 2> probes{1, 1};
    const std::array<const QCommandLineOption*, 2> probeOptions{&probe1, &probe2};
    for (int i = 0; i < 2; ++i) {
        if (!parser.isSet(*probeOptions[static_cast<std::size_t>(i)]))
            continue;
        int p = 0;
        if (!intValue(*probeOptions[static_cast<std::size_t>(i)], p) || (p != 1 && p != 10))
            return fail(QStringLiteral("--probe%1 must be 1 or 10").arg(i + 1));
        probes[static_cast<std::size_t>(i)] = p;
    }
    const std::array<const QCommandLineOption*, 2> benchOptions{&ch1, &ch2};
    for (int i = 0; i < 2; ++i) {
        auto& bench = o.bench[static_cast<std::size_t>(i)];
        // Set even without --chN, so that --probe2 10 alone keeps channel 2's default sine and
        // changes just the attenuation.
        bench.probe = probes[static_cast<std::size_t>(i)];
        if (!parser.isSet(*benchOptions[static_cast<std::size_t>(i)]))
            continue;
        const auto parsed = parseBench(parser.value(*benchOptions[static_cast<std::size_t>(i)]),
                                       probes[static_cast<std::size_t>(i)]);
        if (!parsed)
            return fail(QStringLiteral("--ch%1: cannot read \"%2\"").arg(i + 1).arg(parser.value(*benchOptions[static_cast<std::size_t>(i)])));
        bench = *parsed;
    }

    const std::array<const QCommandLineOption*, 2> gains{&gain1, &gain2};
    const std::array<const QCommandLineOption*, 2> eadcs{&eadc1, &eadc2};
    const std::array<const QCommandLineOption*, 2> edacs{&edac1, &edac2};
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (parser.isSet(*gains[k])
            && (!parseDouble(parser.value(*gains[k]), o.errors.gain[k]) || o.errors.gain[k] <= 0.0))
            return fail(QStringLiteral("--gain%1 must be a positive number").arg(i + 1));
        if (parser.isSet(*eadcs[k]) && !parseColumns(parser.value(*eadcs[k]), o.errors.eAdc[k]))
            return fail(QStringLiteral("--eadc%1 must be one number or three separated by commas").arg(i + 1));
        if (parser.isSet(*edacs[k]) && !parseColumns(parser.value(*edacs[k]), o.errors.eDac[k]))
            return fail(QStringLiteral("--edac%1 must be one number or three separated by commas").arg(i + 1));
    }
    if (parser.isSet(fault)) {
        const auto parsed = parseFault(parser.value(fault));
        if (!parsed)
            return fail(QStringLiteral("--fault: cannot read \"%1\" (see --help)").arg(parser.value(fault)));
        o.fault = *parsed;
    }
    // The limit is exclusive in both directions: 0.499 passes, 0.5 and -0.5 do not.
    if (parser.isSet(clockError)
        && (!parseDouble(parser.value(clockError), o.errors.clockError) || std::abs(o.errors.clockError) >= 0.5))
        return fail(QStringLiteral("--clock-error must be a small fraction such as 0.002"));
    if (parser.isSet(noise) && (!parseDouble(parser.value(noise), o.noise) || o.noise < 0.0))
        return fail(QStringLiteral("--noise must be 0 or more"));
    if (parser.isSet(seed)) {
        bool ok = false;
        // Read directly rather than through intValue(), since the seed is 64 bits wide and
        // unsigned.
        o.seed = parser.value(seed).toULongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("--seed must be a whole number"));
    }
    if (parser.isSet(unpaced))
        o.paced = false;
    if (parser.isSet(baud) && (!intValue(baud, o.baudRate) || o.baudRate <= 0))
        return fail(QStringLiteral("--baud must be a positive number"));
    if (parser.isSet(rollSpeedup)
        && (!parseDouble(parser.value(rollSpeedup), o.rollSpeedup) || !(o.rollSpeedup > 0.0)
            || !std::isfinite(o.rollSpeedup)))
        return fail(QStringLiteral("--roll-speedup must be a positive number"));
    return result;
}

} // namespace tavilon::sim
