#pragma once

#include "headless/HeadlessScope.h"
#include "measure/MeasurementStatistics.h"
#include "measure/WaveformMeasurements.h"
#include "model/MathTrace.h"
#include "remote/ScpiServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavilon::cli {

// Exit status of tavilon-cli.
enum ExitCode : int {
    kOk = 0,
    kFailed = 1,        // the output could not be written
    kBadArguments = 2,
    kNoInstrument = 3,
    kTimeout = 4,       // the instrument did not answer in time, or no record came
    kPortLost = 5,
    kOverrun = 6,       // log: the points came faster than they could be taken
    kInterrupted = 130, // SIGINT or SIGTERM before a capture was complete
};

enum class Subcommand { Scan, Capture, Spectrum, Log, Measure, Generator, Serve };
enum class Format { Csv, JsonLines, Sigrok };

// A command line taken apart and checked: everything the run needs, in the
// panel's terms, and nothing sent yet.
struct Command {
    Subcommand subcommand = Subcommand::Scan;
    QString port;            // --port: the only port tried
    bool simulate = false;   // --simulate: a virtual instrument, tried first
    ScopeSetup setup;
    int count = 1;           // records
    Format format = Format::Csv;
    QString output;          // empty: standard output (capture, spectrum, measure, log)
    double recordTimeout = 10; // seconds a record may take
    // log
    double duration = 0;     // seconds of signal; 0: until interrupted
    // measure
    bool channel[3] = {false, true, true};
    bool json = false;
    std::optional<WaveMeasure> only; // --value: just this number
    int thresholdIndex = 0;  // 0: 10 %/90 %, 1: 20 %/80 %
    bool stats = false;      // --stats: statistics over the --count records
    // capture, measure: the math trace (--math), on the scale chosen from
    // the channels with its zero at the middle
    std::optional<MathOp> math;
    // generator
    int frequency = 2000;
    int duty = 50;
    // serve: where the remote-control server listens
    scpi::ListenAddress listen;
};

// What parsing produced: a command, a text to print and leave with 0 (help),
// or a message naming the argument and its allowed values (exit 2).
struct Parsed {
    std::optional<Command> command;
    QString help;
    QString error;
};

// args: the whole command line, program name first.
Parsed parseCommandLine(const QStringList& args);

QString generalHelp();

// Output of the subcommands. Numbers are written as the data export writes
// them: ten significant digits, a period as decimal separator.
QByteArray captureRecord(const HeadlessScope& scope, const Command& command, int record);
// --format sr: one record as a sigrok session (CH1 and CH2 in volts at the
// timing-corrected sample rate), written whole to its file: the --output
// name, or with --count above 1 that name numbered per record
// ("run.sr" -> "run-01.sr" .. "run-10.sr"). Returns an empty string, or why
// it failed.
QString sessionFileName(const QString& output, int record, int count);
QString writeCaptureSession(const HeadlessScope& scope, const Command& command, int record);
QByteArray spectrumRecord(const HeadlessScope& scope, const Command& command, int record);
QByteArray measurementOutput(const WaveformResult& result, const Command& command);
WaveformResult measure(const HeadlessScope& scope, const Command& command);
// --stats: the statistics of `records` records as a table or, with --json,
// one JSON object.
QByteArray statisticsOutput(const WaveformStatistics& stats, long long records, const Command& command);
// The math trace's scale for a command: the channels' scale, zero at the middle.
MathScale commandMathScale(const Command& command);
// The JSON key of a measurement ("frequency_hz"; "low_v2" for a level in
// square volts) and its row caption ("Frequency").
QString measurementKey(WaveMeasure m, bool squareVolts = false);
QString measurementCaption(WaveMeasure m);

} // namespace tavilon::cli
