#pragma once

#include "model/DisplayRecord.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace tavilon {

// What the export writes: the display record's channels and references as
// comma-separated text, CR LF line ends, quoted header, numbers with a period
// whatever the locale and ten significant digits.
enum class ExportView { Time, XY, Spectrum };

struct ExportInputs {
    const DisplayRecord* data = nullptr;
    ExportView view = ExportView::Time;
    int points = 880;          // record points (time and X/Y views)
    double sampleInterval = 0; // nominal seconds between points, no timing correction
    // Per channel (index 1, 2): volts per percent of the plot height and the
    // 0 V level in percent from the bottom, as they are at export time.
    std::array<double, 3> voltsPerUnit{};
    std::array<double, 3> groundLevel{};
    double hertzPerDiv = 0;    // spectrum view, nominal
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
