#pragma once

#include "headless/HeadlessScope.h"
#include "measure/WaveformMeasurements.h"
#include "model/MathTrace.h"
#include "remote/ScpiServer.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What every subcommand of tavilon-cli builds on: the exit codes, the
// checked command, and the options and value checks several subcommands
// share (instrument and port, the front end of capture, spectrum and
// measure, the output, the math trace).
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

// A command line that cannot be run: the message names the argument and its
// allowed values.
struct Error {
    QString text;
};

// A number with an optional SI prefix and unit: "0.5", "500mV", "0.1 ms/div",
// "2k". `unit` is the unit's symbol ("V", "s", "Hz"); a trailing "/div" is
// allowed where `perDivision` is set.
std::optional<double> quantity(QString text, const QString& unit, bool perDivision = false);
// Equal within a millionth: a value given on the command line against a
// listed one.
bool near(double a, double b);
// A number as the messages and lists write it: ten significant digits.
QString numberText(double v);

// The parsed options read and checked; a value out of its range throws an
// Error naming the option and what it allows.
class Reader {
public:
    explicit Reader(QCommandLineParser& p) : m_p(p) {}

    bool has(const QString& name) const { return m_p.isSet(name); }
    QString value(const QString& name) const { return m_p.value(name); }

    // One of the listed words (case-insensitive); its index.
    int choice(const QString& name, const QStringList& allowed, int fallback) const;
    double number(const QString& name, double low, double high, double fallback, const QString& unit = {}) const;
    int integer(const QString& name, int low, int high, int fallback) const;
    [[noreturn]] void fail(const QString& name, const QString& allowed) const;

private:
    QCommandLineParser& m_p;
};

using Opt = QCommandLineOption;

// --port and --simulate: every subcommand.
QList<Opt> commonOptions();
// Gain, coupling, probe and position of each channel.
QList<Opt> channelOptions();
// The channels, time base, trigger, averaging and record timeout.
QList<Opt> scopeOptions();
// --count, --format and --output of capture and spectrum.
QList<Opt> outputOptions();
// --math with `what` it does, followed by the operations.
Opt mathOption(const QString& what);

void readChannels(const Reader& r, ScopeSetup& setup);
void readScope(const Reader& r, Command& cmd);
void readOutput(const Reader& r, Command& cmd);
void readMath(const Reader& r, Command& cmd);
// --output; "-" and nothing both mean standard output.
QString outputPath(const Reader& r);

} // namespace tavilon::cli
