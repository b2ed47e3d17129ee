#pragma once

#include <QByteArray>

#include <optional>

namespace tavilon::cmd {

// How many parameter bytes follow a code on the wire: 0 for 0..20, 1 for
// 21..50, 2 for 51..100, 3 for 101..150, 4 for 151..255. std::nullopt for a
// value that is not a code byte.
std::optional<int> parameterCount(int code);

// The bytes of one command frame. std::nullopt when the code or a parameter
// that goes on the wire is outside 0..255: such a frame cannot be built, and
// nothing is ever truncated to fit. Unused parameters are ignored.
std::optional<QByteArray> encodeFrame(int code, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0);

} // namespace tavilon::cmd
