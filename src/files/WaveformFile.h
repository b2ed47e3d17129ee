#pragma once

#include "files/DataExport.h"
#include "files/SigrokSession.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace tavilon {

// How many samples of a file at a rate the reader needs at most: a CSV is
// read only that far. Not given: all of them.
using SamplesWanted = std::function<qint64(double sampleRate)>;

// Reading a waveform file of either kind this program knows: a sigrok
// session (read whole), or a CSV written by Export Data (time view) or by
// `tavilon-cli capture` (its first record), read line by line up to the
// samples wanted. Anything else is refused with one sentence saying why.
WaveformsRead readWaveformFile(QIODevice& in, const SamplesWanted& wanted);
WaveformsRead readWaveformFile(const QByteArray& bytes);

// The CSV of the time view: a header (its names quoted or not, after a
// UTF-8 byte-order mark or not) with "time(s)" (after "record" in the
// command line's files) and the channels' "<name>(V)" columns; columns in
// other units are passed over. The rate comes from the spacing of the first
// two time values; an empty field of a channel is no data (NaN).
WaveformsRead readWaveformCsv(QIODevice& in, const SamplesWanted& wanted);

// The samples of a file at `fileRate` that referenceFromVolts takes for
// `rows` points `recordInterval` apart: it reads none past these.
qint64 samplesUsed(double fileRate, double recordInterval, int rows);

// Which columns of the display record go into a session.
struct WaveformColumns {
    // CH1, CH2, REF1, REF2 in the file's order.
    std::array<bool, 4> include{true, true, false, false};
};

// The time view's record as waveforms in volts (the export's conversion:
// each trace through its own scale and 0 V level), at
// `sampleRate`. Channels are taken in the order CH1, CH2, REF1, REF2 when
// included and holding data. Every channel gets the record's length (up to
// the channels' last point with data, or the references' when no channel
// holds data); a point without data is NaN, so a shorter reference ends in
// NaN rather than cutting the others. Returns no channel when none holds
// data.
Waveforms recordWaveforms(const ExportInputs& in, double sampleRate, const WaveformColumns& columns);

// A channel of a file as a reference of the display record: `rows` points
// in percent of the plot height for the record's time points (point r at
// (r - 1) x recordInterval), through the reference's channel's volts per
// percent and 0 V level. When the file's rate differs the nearest sample of
// the file is taken for each point; points past the file's end, and samples
// of the file that are NaN, hold no data.
struct ReferenceTrace {
    std::vector<double> percent; // point 1 at index 0
    bool resampled = false;
};
ReferenceTrace referenceFromVolts(const std::vector<double>& volts, double fileRate, double recordInterval,
                                  int rows, double voltsPerUnit, double groundLevel);

} // namespace tavilon
