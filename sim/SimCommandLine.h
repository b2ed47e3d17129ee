#pragma once

#include "sim/SimOptions.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavilon::sim {

struct SimCommandLine {
    SimOptions options;
    bool help = false;
    bool version = false;
    QString error; // set when the arguments could not be used
};

// Reads tavilon-sim's arguments (the first entry is the program name).
SimCommandLine parseSimCommandLine(const QStringList& arguments);
// The --help text.
QString simHelpText();
// One bench description: ground, open, generator, dc:V, sine:A:OFFSET:FREQ,
// square:A:OFFSET:FREQ, triangle:A:OFFSET:FREQ (volts, volts, hertz; the
// offset and frequency may be left out).
std::optional<ChannelBench> parseBench(const QString& text, int probe);

// A fault as --fault writes it: KIND@MOMENT[,resume=SECONDS] with KIND
// vanish, stall, garbage, short, wrong-reply or extra-bytes and MOMENT
// cmd:CODE[#N], block:K[#N] (block K of the N-th record), image-read,
// image-save:ADDRESS, reading[#N] (the N-th converter reading),
// packets:N (the N-th roll packet) or bytes:N (the N-th output byte).
std::optional<FaultSpec> parseFault(const QString& text);

} // namespace tavilon::sim
