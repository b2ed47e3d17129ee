#pragma once

#include "model/DisplayRecord.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace tavilon {

// REF1 and REF2 kept between runs of the program: per reference whether it
// holds data and, when it does, its x and y columns of the display record
// (all rows), in a small text file of this program's own:
//
//   "tavilon references",1
//   "REF1",1
//   <x>,<y>            one line per row of the display record
//   "REF2",0
//
// Numbers carry all the digits a double needs, so a restored reference is
// the saved one exactly.
struct StoredReferences {
    std::array<bool, 2> holds{false, false};
    // The reference columns of the display record as saved.
    DisplayRecord columns{0.0};
};

// The file name inside the user's data folder.
inline constexpr const char* kReferencesFileName = "references.csv";

QByteArray encodeReferences(const DisplayRecord& data, const std::array<bool, 2>& holds);
// nullopt when the text is not such a file, is cut short or holds a value
// that is not a finite number.
std::optional<StoredReferences> decodeReferences(const QByteArray& bytes);

} // namespace tavilon
