#pragma once

#include "link/Framing.h"

#include <QByteArray>

#include <vector>

namespace tavilon::test {

// One command as it crossed the wire: its code and parameter bytes.
struct WireFrame {
    int code;
    std::vector<int> params;
    bool operator==(const WireFrame&) const = default;
};

// Splits what the program wrote into command frames by code range.
inline std::vector<WireFrame> frames(const QByteArray& bytes)
{
    std::vector<WireFrame> out;
    int i = 0;
    while (i < bytes.size()) {
        WireFrame f{static_cast<unsigned char>(bytes[i++]), {}};
        const int n = cmd::parameterCount(f.code).value_or(0);
        for (int k = 0; k < n && i < bytes.size(); ++k)
            f.params.push_back(static_cast<unsigned char>(bytes[i++]));
        out.push_back(f);
    }
    return out;
}

inline std::vector<int> codes(const std::vector<WireFrame>& fs)
{
    std::vector<int> out;
    for (const auto& f : fs)
        out.push_back(f.code);
    return out;
}

} // namespace tavilon::test
