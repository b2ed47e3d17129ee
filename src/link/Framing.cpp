/*
 * Builds command frames: the code's range alone fixes how many parameter bytes follow it, and
 * encodeFrame takes that count from parameterCount.
 */
#include "link/Framing.h"

namespace tavilon::cmd {

std::optional<int> parameterCount(int code)
{
    if (code < 0 || code > 255)
        return std::nullopt;
    if (code <= 20)
        return 0;
    if (code <= 50)
        return 1;
    if (code <= 100)
        return 2;
    if (code <= 150)
        return 3;
    return 4;
}

std::optional<QByteArray> encodeFrame(int code, int p1, int p2, int p3, int p4)
{
    const auto count = parameterCount(code);
    if (!count)
        return std::nullopt;
    const int params[4] = {p1, p2, p3, p4};
    QByteArray frame;
    frame.reserve(1 + *count);
    frame.append(static_cast<char>(code));
    // Code 60 gives a count of 2, so a p3 of 999 is never looked at, while a p2 of 256 yields no
    // frame.
    for (int i = 0; i < *count; ++i) {
        if (params[i] < 0 || params[i] > 255)
            return std::nullopt;
        frame.append(static_cast<char>(params[i]));
    }
    return frame;
}

} // namespace tavilon::cmd
