#pragma once

#include "files/DataExport.h"
#include "files/SigrokSession.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace tavilon {

// Reading a waveform file of either kind this program knows: a sigrok
// session, or a CSV written by Export Data (time view) or by
// `tavilon-cli capture` (its first record). Anything else is refused with
// one sentence saying why.
WaveformsRead readWaveformFile(const QByteArray& bytes);

// The CSV of the time view: a quoted header with "time(s)" (after "record"
// in the command line's files) and the channels' "<name>(V)" columns; the
// rate from the spacing of the first two time values. An empty field of a
// channel is a point without data (NaN).
WaveformsRead readWaveformCsv(const QByteArray& bytes);

// Which columns of the display record go into a session.
struct WaveformColumns {
    // CH1, CH2, REF1, REF2 in the file's order.
    std::array<bool, 4> include{true, true, false, false};
};

// The time view's record as waveforms in volts (the export's conversion:
// each trace through its own scale and 0 V level), at
// `sampleRate`. Channels are taken in the order CH1, CH2, REF1, REF2 when
// included and holding data at their first point; the points from the first
// one without data on are left out, the same number for every channel.
// Returns no channel when none holds data.
Waveforms recordWaveforms(const ExportInputs& in, double sampleRate, const WaveformColumns& columns);

// A channel of a file as a reference of the display record: `rows` points
// in percent of the plot height for the record's time points (point r at
// (r - 1) x recordInterval), through the reference's channel's volts per
// percent and 0 V level. When the file's rate differs the nearest sample of
// the file is taken for each point; points past the file's end, or where the
// file has no value (NaN), hold no data.
struct ReferenceTrace {
    std::vector<double> percent; // point 1 at index 0
    bool resampled = false;
};
ReferenceTrace referenceFromVolts(const std::vector<double>& volts, double fileRate, double recordInterval,
                                  int rows, double voltsPerUnit, double groundLevel);

} // namespace tavilon
