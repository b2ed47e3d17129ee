#pragma once

#include <QByteArray>

#include <initializer_list>

namespace tavilon::test {

// A byte string written as numbers: bytes({23, 220}).
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

} // namespace tavilon::test
