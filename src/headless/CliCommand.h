#pragma once

#include "headless/CliOptions.h"
#include "headless/HeadlessScope.h"
#include "measure/MeasurementStatistics.h"
#include "measure/WaveformMeasurements.h"
#include "model/MathTrace.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavilon::cli {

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

// The command run against the scope (the preferred port first when the
// command names none); the exit code.
QCoro::Task<int> run(HeadlessScope& scope, const Command& cmd, const QString& preferredPort);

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
