// tavilon-cli measure: the waveform measurements of each record, as a table,
// JSON or single values, or their statistics over the records.
#include "headless/CliCommand.h"
#include "headless/CliOutput.h"
#include "headless/CliSubcommands.h"

#include <QLocale>

#include <cmath>

namespace tavilon::cli {

namespace {

// The texts of one measurement: the caption heads its table row, the key names it in JSON and
// valueName is the word --value accepts.
struct Names {
    WaveMeasure measure;
    const char* caption;
    const char* key;
    const char* valueName;
};
// The rows must stand in the order of WaveMeasure, because measurementKey and measurementCaption
// use the enum value as the index. A new measurement needs its row at the same place; a missing
// last row would compile and leave null pointers.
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

QList<Opt> options()
{
    return scopeOptions() << QList<Opt>{
               Opt(QStringLiteral("channels"), QStringLiteral("Channels to measure: 1, 2 or 1,2. Default: 1,2."),
                   QStringLiteral("list")),
               Opt(QStringLiteral("thresholds"),
                   QStringLiteral("Rise and fall time thresholds: 10-90 or 20-80. Default: 10-90."),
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
                                  "low, high, mid, dc-mean, amplitude, ac-rms, rise-time, fall-time, period, "
                                  "frequency, duty-cycle, pos-width, neg-width."),
                   QStringLiteral("name")),
           };
}

void readOptions(const Reader& r, Command& cmd)
{
    readScope(r, cmd);
    // The index into the list is 0 for "1", 1 for "2" and 2 for "1,2", the default.
    const int chosen =
        r.choice(QStringLiteral("channels"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1,2")}, 2);
    // CH1 is off just for index 1 and CH2 just for index 0, so index 2 leaves both on and at least
    // one channel is measured in every case.
    cmd.channel[1] = chosen != 1;
    cmd.channel[2] = chosen != 0;
    // The index is stored as it is: 0 for 10-90, 1 for 20-80.
    cmd.thresholdIndex = r.choice(QStringLiteral("thresholds"), {QStringLiteral("10-90"), QStringLiteral("20-80")}, 0);
    cmd.json = r.has(QStringLiteral("json"));
    cmd.output = outputPath(r);
    cmd.count = r.integer(QStringLiteral("count"), 1, 1000000, 1);
    cmd.stats = r.has(QStringLiteral("stats"));
    readMath(r, cmd);
    // Statistics are summed over whole results and their output has no single-value form, so the
    // pair is refused before the instrument is opened.
    if (cmd.stats && r.has(QStringLiteral("value")))
        throw Error{QStringLiteral("--stats cannot be used with --value")};
    if (r.has(QStringLiteral("value"))) {
        QStringList names;
        for (const auto& n : kMeasureNames)
            names << QString::fromLatin1(n.valueName);
        // The names were collected from kMeasureNames in row order, so the chosen index is also
        // the row. The fallback 0 is not used, as the option is known to be present.
        cmd.only = kMeasureNames[static_cast<std::size_t>(r.choice(QStringLiteral("value"), names, 0))].measure;
    }
}

QCoro::Task<int> execute(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    // The output first: a file that cannot be written is known before the
    // instrument is touched.
    Output out;
    if (!openOutput(out, cmd))
        co_return kFailed;
    if (const int failed = co_await openInstrument(scope, cmd, preferredPort); failed != kOk)
        co_return failed;
    // Each record is measured as it comes; with --stats the numbers are
    // summed up once all are in, otherwise each record's are printed.
    WaveformStatistics stats;
    for (int record = 1; record <= cmd.count; ++record) {
        const auto outcome = co_await scope.acquireRecord(cmd.setup);
        // Any other outcome ends the command here. Records already printed stay printed, but with
        // --stats the numbers gathered so far are dropped without output.
        if (outcome != HeadlessScope::Outcome::Ok)
            co_return co_await finish(scope, outcome);
        const WaveformResult result = measure(scope, cmd);
        if (cmd.stats) {
            stats.add(result);
            continue;
        }
        // The record is written before the next one is acquired, so a failed write ends the run at
        // that record.
        if (!co_await writeRecord(scope, out, measurementOutput(result, cmd)))
            co_return kFailed;
    }
    co_await scope.stopInstrument();
    // The loop has completed when this line is reached, so cmd.count is the number of records that
    // were summed up.
    if (cmd.stats && !out.write(statisticsOutput(stats, cmd.count, cmd))) {
        say(QStringLiteral("cannot write the output: %1").arg(out.errorString()));
        co_return kFailed;
    }
    co_return kOk;
}


// The traces a command measures: its channels, then the math trace.
std::vector<int> measuredTraces(const Command& command)
{
    // The order built here is the order of the table's columns, the JSON objects and the --value
    // lines. Traces count from 1, so users of WaveformResult subtract 1 to get the array index.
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
    // Gives "ch1", "ch2" or "math", the object names in both JSON outputs.
    return trace == kMathTrace ? QByteArray("math") : "ch" + QByteArray::number(trace);
}

QByteArray jsonNumber(double v)
{
    // JSON has no notation for nan or infinity, so such a value becomes null and the output stays
    // parseable. QByteArray::number writes a period whatever the user's locale.
    return std::isfinite(v) ? QByteArray::number(v, 'g', 10) : QByteArray("null");
}


} // namespace

const SubcommandDefinition kMeasureCommand{
    Subcommand::Measure, "measure",
    "the waveform measurements of one record",
    options, readOptions, execute};

MathScale commandMathScale(const Command& command)
{
    MathScale m;
    // Without --math the scale is that of a sum, so the function gives a result for any command.
    m.op = command.math.value_or(MathOp::Sum);
    // voltsPerUnit covers a hundredth of the plot's height; times 100 it is the whole height,
    // which is then shared out over the divisions.
    const auto perDiv = [&](int ch) { return command.setup.voltsPerUnit(ch) * 100.0 / kPlotDivisions; };
    m.perDiv = mathAutoPerDiv(m.op, perDiv(1), perDiv(2));
    // Positions run from 0 to 100 over the plot's height, so 50 is the middle.
    m.gndPos = 50;
    return m;
}

WaveformResult measure(const HeadlessScope& scope, const Command& command)
{
    WaveformInputs in;
    // The math trace is computed into a copy of the record, as the window
    // computes it for each picture.
    DisplayRecord record = scope.display();
    // The pointer is set before the math trace exists. That works because computeMathTrace fills
    // this same record in place, and the measurements read it last. The record is local, so it
    // must not be used through this pointer after the return.
    in.data = &record;
    in.N = 800;
    in.thresholdIndex = command.thresholdIndex;
    in.sampleInterval = scope.timing().SampleInterval;
    for (int ch : {1, 2}) {
        // Channel 1 goes to slot 0 and channel 2 to slot 1. A channel that was not selected still
        // gets its scale but is marked inactive.
        WaveChannelInputs& c = in.channel[static_cast<std::size_t>(ch - 1)];
        c.active = command.channel[ch];
        c.voltsPerUnit = command.setup.voltsPerUnit(ch);
        c.gndPos = command.setup.groundPosition(ch);
    }
    if (command.math) {
        const MathScale m = commandMathScale(command);
        // Both channels' scales are passed whatever --channels selects: with "--channels 1 --math"
        // CH2 is not measured itself but still takes part in the math trace.
        std::array<MathChannelScale, 2> channels;
        for (int ch : {1, 2})
            channels[static_cast<std::size_t>(ch - 1)] = {command.setup.voltsPerUnit(ch),
                                                          command.setup.groundPosition(ch)};
        computeMathTrace(record, DisplayRecord::kRows, m, channels);
        WaveChannelInputs& c = in.channel[kMathTrace - 1];
        c.active = true;
        // Scale and zero must come from the same m that computeMathTrace was given; with another
        // one the trace's positions would be turned back into wrong levels.
        c.voltsPerUnit = m.unitsPerPercent();
        c.gndPos = m.gndPos;
        c.squareVolts = mathIsProduct(m.op);
    }
    // The C locale keeps the texts in the result, which the table prints, independent of the
    // user's language settings.
    return computeWaveformMeasurements(in, QLocale::c());
}

QString measurementKey(WaveMeasure m, bool squareVolts)
{
    // For a product "low_v" becomes "low_v2", while "frequency_hz" stays as it is because a
    // frequency is no level.
    const QString key = QString::fromLatin1(kMeasureNames[static_cast<std::size_t>(m)].key);
    // The product's levels are square volts, named as capture names its
    // column (math_v2).
    return squareVolts && isLevel(m) ? key + QLatin1Char('2') : key;
}

QString measurementCaption(WaveMeasure m)
{
    return QString::fromLatin1(kMeasureNames[static_cast<std::size_t>(m)].caption);
}

QByteArray measurementOutput(const WaveformResult& result, const Command& command)
{
    const std::vector<int> traces = measuredTraces(command);
    QByteArray out;
    // This is tested before json, so --value together with --json prints the bare numbers.
    if (command.only) {
        for (int trace : traces) {
            const double v = result[static_cast<std::size_t>(trace - 1)][*command.only];
            // A value not found still gets its line, so the number of lines equals the number of
            // traces and a script can tell them apart by position.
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
            // The trace is compared first: kMathTrace is in the list just when command.math is
            // set, so the dereference has a value behind it.
            const bool squareVolts = trace == kMathTrace && mathIsProduct(*command.math);
            for (int k = 0; k < kWaveMeasureCount; ++k) {
                const auto m = static_cast<WaveMeasure>(k);
                const double v = result[static_cast<std::size_t>(trace - 1)][m];
                out += (k ? ",\"" : "\"") + measurementKey(m, squareVolts).toLatin1() + "\":";
                // Null is written both for a measurement that was not found and, through
                // jsonNumber, for one that is not finite. The key is kept either way, so each
                // trace's object has the same keys.
                out += waveValueFound(m, v) ? jsonNumber(v) : QByteArray("null");
            }
            out += '}';
        }
        out += "}\n";
        return out;
    }
    // Cells are padded to 14 characters and never cut, so a longer text would push the rest of its
    // line to the right. Trimming removes the padding after the last column.
    QString table = QStringLiteral("Measurement").leftJustified(14);
    for (int trace : traces)
        table += traceName(trace).leftJustified(14);
    table = table.trimmed() + QLatin1Char('\n');
    for (int k = 0; k < kWaveMeasureCount; ++k) {
        const auto m = static_cast<WaveMeasure>(k);
        QString line = measurementCaption(m).leftJustified(14);
        // textOf returns the text made in measure, so the table shows formatted values where JSON
        // prints ten digits.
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
        // The record count stands first, so every trace object can begin with a comma and no
        // first-trace flag is needed as in measurementOutput.
        out += "{\"records\":" + QByteArray::number(records);
        for (int trace : traces) {
            out += ",\"" + traceKey(trace) + "\":{";
            for (int k = 0; k < kWaveMeasureCount; ++k) {
                const auto m = static_cast<WaveMeasure>(k);
                // Unlike WaveformResult, at() takes the trace number itself, without subtracting
                // 1.
                const RunningStatistics& r = stats.at(trace, m);
                // count and not_found are kept apart so a reader can see how many records the mean
                // rests on. A figure that is not finite is written as null.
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
    // The longest heading, "Measurement", has 11 characters, which leaves two spaces before the
    // next column.
    constexpr int kWidth = 13;
    QString table = QStringLiteral("Statistics over %1 records\n").arg(records);
    QString head;
    for (const char* h : {"Measurement", "Trace", "Mean", "Min", "Max", "Std Dev", "Count", "Not found"})
        head += QString::fromLatin1(h).leftJustified(kWidth);
    table += head.trimmed() + QLatin1Char('\n');
    // The rows are grouped by measurement, so the traces' figures for one measurement stand below
    // each other; the JSON above groups by trace instead.
    for (int k = 0; k < kWaveMeasureCount; ++k) {
        const auto m = static_cast<WaveMeasure>(k);
        for (int trace : traces) {
            // The square-volts flag is set for the math trace alone, so CH1 and CH2 rows keep
            // volts next to a product.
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
