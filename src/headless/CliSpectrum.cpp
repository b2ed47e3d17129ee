// tavilon-cli spectrum: spectra of both channels as CSV or JSON lines.
#include "headless/CliCommand.h"
#include "headless/CliOutput.h"
#include "headless/CliSubcommands.h"

namespace tavilon::cli {

namespace {

QList<Opt> options()
{
    return scopeOptions() << outputOptions()
                          << QList<Opt>{
                                 Opt(QStringLiteral("window"),
                                     QStringLiteral("none, hamming, hanning or blackman. Default: hamming."),
                                     QStringLiteral("window")),
                                 Opt(QStringLiteral("scale"),
                                     QStringLiteral("linear (percent of the strongest line) or db. Default: linear."),
                                     QStringLiteral("linear|db")),
                                 Opt(QStringLiteral("power"), QStringLiteral("Power instead of voltage magnitude.")),
                                 Opt(QStringLiteral("vector-average"),
                                     QStringLiteral("Average the complex spectra (with --average).")),
                             };
}

// The shared options are read first, then the spectrum's own go into cmd.setup, which every
// acquireSpectrum call of the run receives unchanged.
void readOptions(const Reader& r, Command& cmd)
{
    readScope(r, cmd);
    readOutput(r, cmd);
    SpectrumSettings& s = cmd.setup.spectrum;
    // The settings count from 1 while choice() gives an index from 0: none is 1, hamming 2,
    // hanning 3 and blackman 4. The fallback index 1 therefore selects hamming.
    s.FFTFilterVal = 1 + r.choice(QStringLiteral("window"),
                                  {QStringLiteral("none"), QStringLiteral("hamming"), QStringLiteral("hanning"),
                                   QStringLiteral("blackman")},
                                  1);
    // Linear is 1 and db is 2; exportInputs treats a value other than 1 as logarithmic.
    s.FFTScaleVal = 1 + r.choice(QStringLiteral("scale"), {QStringLiteral("linear"), QStringLiteral("db")}, 0);
    s.FFTDisplayVal = r.has(QStringLiteral("power")) ? 2 : 1;
    s.VectorAverage = r.has(QStringLiteral("vector-average"));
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
    // Records count from 1, and spectrumRecord relies on that to put the CSV header before the
    // first one only.
    for (int record = 1; record <= cmd.count; ++record) {
        const auto outcome = co_await scope.acquireSpectrum(cmd.setup);
        if (outcome != HeadlessScope::Outcome::Ok)
            co_return co_await finish(scope, outcome);
        // On failure writeRecord has stopped the instrument and given the reason, so only the exit
        // code is left to return.
        if (!co_await writeRecord(scope, out, spectrumRecord(scope, cmd, record)))
            co_return kFailed;
    }
    // A completed acquisition does not stop the instrument by itself, so the run does it once
    // after its last record.
    co_await scope.stopInstrument();
    co_return kOk;
}

} // namespace

const SubcommandDefinition kSpectrumCommand{
    Subcommand::Spectrum, "spectrum",
    "acquire spectra of both channels",
    options, readOptions, execute};

// Both formats start from the same exported rows, so CSV and JSON hold the same numbers.
QByteArray spectrumRecord(const HeadlessScope& scope, const Command& command, int record)
{
    ExportInputs in = exportInputs(scope, command);
    in.view = ExportView::Spectrum;
    if (command.format == Format::Csv)
        return exportRecordRows(in, record, record == 1);
    // The unit becomes part of the keys, so a db record has ch1_db and ch2_db, and a linear one
    // ch1_pct and ch2_pct.
    const QByteArray unit = in.logarithmic ? "db" : "pct";
    // No header is requested here, even for record 1, because jsonFromRows would take its words
    // for values.
    return jsonFromRows(exportRecordRows(in, record, false), record, {"freq_hz", "ch1_" + unit, "ch2_" + unit});
}

} // namespace tavilon::cli
