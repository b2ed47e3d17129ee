// tavilon-cli capture: records as CSV, JSON lines or sigrok sessions, with
// the math trace's column on request.
#include "files/SigrokSession.h"
#include "files/WaveformFile.h"
#include "headless/CliCommand.h"
#include "headless/CliOutput.h"
#include "headless/CliSubcommands.h"

#include <QFileInfo>

namespace tavilon::cli {

namespace {

QList<Opt> options()
{
    return scopeOptions() << outputOptions()
                          << mathOption(QStringLiteral("Add the math trace's column (Math(V), or Math(V^2) for the "
                                                       "product) after the channels: "));
}

// An Error thrown here is caught in parseCommandLine and becomes the error text of the parse
// result.
void readOptions(const Reader& r, Command& cmd)
{
    readScope(r, cmd);
    readOutput(r, cmd);
    readMath(r, cmd);
    // Format and math come from different readers, so this check has to follow both.
    if (cmd.math && cmd.format == Format::Sigrok)
        throw Error{QStringLiteral("--math cannot be used with --format sr: a session holds the channels only")};
}

// The export's rows with the math trace's column after the channels: the
// same volts as the channel columns, combined point by point; a point where
// a channel holds no data has no math value (nan).
QByteArray withMathColumn(const QByteArray& rows, bool header, const ExportInputs& in, MathOp op)
{
    // Works on the finished text rows and pairs them with the record by counting. The rows must
    // therefore be in point order, starting at point 1, with one row per point.
    const DisplayRecord& d = *in.data;
    QByteArray out;
    int point = 0;
    bool first = true;
    for (const QByteArray& line : rows.split('\n')) {
        QByteArray text = line;
        // Splitting at the line feed leaves the carriage return on the row, where it would end up
        // in front of the added column. It is put back with the new line end below.
        if (text.endsWith('\r'))
            text.chop(1);
        // The piece after the last line end is empty; counting it would produce an extra point.
        if (text.isEmpty())
            continue;
        // The header row gets a column title and does not advance point, so the first data row is
        // still point 1.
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
                // Volts are the distance from the ground level times the scale. With 0.1 V per
                // unit and ground at 50, a channel 1 value of 70 is 2 V and a channel 2 value of
                // 60 is 1 V, so a product gives 2.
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

QCoro::Task<int> execute(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    // The output first: a file that cannot be written is known before the
    // instrument is touched.
    Output out;
    if (cmd.format == Format::Sigrok) {
        // Each session is written whole when its record is in; its folder
        // must take files.
        const QFileInfo folder(QFileInfo(cmd.output).absolutePath());
        // A relative output name is checked against the current directory, since absolutePath
        // resolves it.
        if (!folder.isDir() || !folder.isWritable()) {
            // Existence is tested first because isDir is also false for a missing path.
            const QString why = !folder.exists()   ? QStringLiteral("the folder %1 does not exist")
                                : !folder.isDir() ? QStringLiteral("%1 is no folder")
                                                  : QStringLiteral("the folder %1 does not take files");
            // Both texts go into a single arg call, so a percent sign with a digit in a path is
            // not taken for a placeholder.
            say(QStringLiteral("cannot write %1: %2").arg(cmd.output, why.arg(folder.filePath())));
            co_return kFailed;
        }
    } else if (!openOutput(out, cmd)) {
        co_return kFailed;
    }

    if (const int failed = co_await openInstrument(scope, cmd, preferredPort); failed != kOk)
        co_return failed;
    for (int record = 1; record <= cmd.count; ++record) {
        const auto outcome = co_await scope.acquireRecord(cmd.setup);
        // finish turns the outcome into the exit status; records already written stay as they are.
        if (outcome != HeadlessScope::Outcome::Ok)
            co_return co_await finish(scope, outcome);
        if (cmd.format == Format::Sigrok) {
            const QString why = writeCaptureSession(scope, cmd, record);
            if (!why.isEmpty()) {
                // The instrument is stopped before the message and the early return, as on the
                // normal way out.
                co_await scope.stopInstrument();
                say(QStringLiteral("cannot write %1: %2").arg(sessionFileName(cmd.output, record, cmd.count), why));
                co_return kFailed;
            }
            // Sessions never use out, which was not opened for this format.
            continue;
        }
        if (!co_await writeRecord(scope, out, captureRecord(scope, cmd, record)))
            co_return kFailed;
    }
    co_await scope.stopInstrument();
    co_return kOk;
}

} // namespace

const SubcommandDefinition kCaptureCommand{
    Subcommand::Capture, "capture",
    "acquire records and write them as CSV or JSON lines",
    options, readOptions, execute};

QByteArray captureRecord(const HeadlessScope& scope, const Command& command, int record)
{
    ExportInputs in = exportInputs(scope, command);
    // Math and JSON keys below rely on time rows, so the view is fixed here whatever exportInputs
    // chose.
    in.view = ExportView::Time;
    // Only the first CSV record carries the header, so several records in one output form a single
    // table. JSON rows have none, and each row is then data.
    const bool header = command.format == Format::Csv && record == 1;
    QByteArray rows = exportRecordRows(in, record, header);
    if (command.math)
        rows = withMathColumn(rows, header, in, *command.math);
    if (command.format == Format::Csv)
        return rows;
    // The keys are matched to the columns, so their order must follow the rows: time, both
    // channels, then math.
    QList<QByteArray> keys{"time_s", "ch1_v", "ch2_v"};
    if (command.math)
        keys << (mathIsProduct(*command.math) ? "math_v2" : "math_v");
    return jsonFromRows(rows, record, keys);
}

QString sessionFileName(const QString& output, int record, int count)
{
    if (count <= 1)
        return output;
    // The number is padded to the digits of count, so names sort in record order: record 3 of 12
    // gets "-03", record 3 of 100 gets "-003".
    const int width = static_cast<int>(QString::number(count).size());
    const QString number = QStringLiteral("-%1").arg(record, width, 10, QLatin1Char('0'));
    const QString suffix = QString::fromLatin1(sigrok::kExtension);
    // The number goes in front of the extension, which keeps the letter case the user typed. A
    // name without the extension gets the number at its end.
    if (output.endsWith(suffix, Qt::CaseInsensitive))
        return output.left(output.size() - suffix.size()) + number + output.right(suffix.size());
    return output + number;
}

QString writeCaptureSession(const HeadlessScope& scope, const Command& command, int record)
{
    const ExportInputs in = exportInputs(scope, command);
    const double interval = scope.timing().SampleInterval;
    // The sample rate is the inverse of the interval, so 0.001 s gives 1000 per second. An
    // interval of zero or less gives 0 instead of a division by zero.
    const Waveforms w = recordWaveforms(in, interval > 0 ? 1.0 / interval : 0.0, WaveformColumns{});
    if (w.channels.empty() || w.channels.front().volts.empty())
        return QStringLiteral("the record holds no points");
    QString why;
    const QByteArray bytes = sigrok::write(w, &why);
    // A filled why means the session could not be built, so no file is written. An empty return
    // value tells execute that all went well.
    if (!why.isEmpty())
        return why;
    return writeFileWhole(sessionFileName(command.output, record, command.count), bytes);
}

} // namespace tavilon::cli
