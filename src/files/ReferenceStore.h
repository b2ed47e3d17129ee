#pragma once

#include "model/DisplayRecord.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace tavilon {

// REF1 and REF2 kept between runs of the program: per reference whether it
// holds data and, when it does, its x column of the display record and its
// volts (all rows), in a small text file of this program's own:
//
//   "tavilon references",2
//   "REF1",1
//   <x>,<volts>        one line per row of the display record; no volts
//                      for a point without data
//   "REF2",0
//
// Numbers carry all the digits a double needs, so a restored reference has
// the saved volts exactly. Files of the first version hold the y column
// (percent of the plot height) instead of volts; they are still read.
struct StoredReferences {
    std::array<bool, 2> holds{false, false};
    // The reference columns of the display record as saved: y in volts (NaN
    // for no data), or with `percent` as levels of the first version.
    DisplayRecord columns{0.0};
    bool percent = false;
};

// The file name inside the user's data folder.
inline constexpr const char* kReferencesFileName = "references.csv";

// The references of `data` in volts through their scales (REF1, REF2).
QByteArray encodeReferences(const DisplayRecord& data, const std::array<bool, 2>& holds,
                            const std::array<TraceScale, 2>& scales);
// nullopt when the text is not such a file, is cut short or holds a value
// that is not a finite number.
std::optional<StoredReferences> decodeReferences(const QByteArray& bytes);

} // namespace tavilon
