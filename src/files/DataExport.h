#pragma once

#include "model/DisplayRecord.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace tavilon {

// What the export writes: the display record's channels and references as
// comma-separated text, CR LF line ends, quoted header, numbers with a period
// whatever the locale and ten significant digits. A point without data
// (DisplayRecord::kNoData) is an empty field: its row stays, so that every
// column keeps the record's rows.
enum class ExportView { Time, XY, Spectrum };

struct ExportInputs {
    const DisplayRecord* data = nullptr;
    ExportView view = ExportView::Time;
    int points = 880;          // record points (time and X/Y views)
    double sampleInterval = 0; // seconds between points, corrected as the read-outs are
    // Per channel (index 1, 2): volts per percent of the plot height and the
    // 0 V level in percent from the bottom, those the record was taken with.
    std::array<double, 3> voltsPerUnit{};
    std::array<double, 3> groundLevel{};
    // The same for REF1 and REF2 (index 1, 2) in the time view: those each
    // was saved with. A volts per percent of 0 is a reference that holds
    // nothing: its column is left empty.
    std::array<double, 3> refVoltsPerUnit{};
    std::array<double, 3> refGroundLevel{};
    double hertzPerDiv = 0;    // spectrum view, corrected as the read-outs are
    bool logarithmic = false;  // spectrum view in dB
};

// The whole file's content.
QByteArray exportData(const ExportInputs& in);

// One acquisition of a file that holds many: the same columns and numbers
// without the references, each line led by the record number; with
// `header`, the header line ("record" first) comes before it.
QByteArray exportRecordRows(const ExportInputs& in, int record, bool header);

// Writes `bytes` to `path` through a temporary file beside it that replaces
// the old file only once complete. Returns an empty string, or why it failed.
QString writeFileWhole(const QString& path, const QByteArray& bytes);

} // namespace tavilon
