#pragma once

#include "sim/VirtualInstrument.h"

#include <QByteArray>

#include <initializer_list>
#include <vector>
#include "common/Bytes.h"

namespace tavilon::sim::test {

using tavilon::test::bytes;

// Sends bytes and returns everything the instrument answers at once.
inline QByteArray send(VirtualInstrument& instrument, std::initializer_list<int> values)
{
    instrument.receive(bytes(values));
    return instrument.takeOutput();
}

inline int u8(const QByteArray& b, qsizetype i)
{
    return static_cast<unsigned char>(b.at(i));
}

// A bench with nothing but a grounded 1:1 probe, and no converter noise.
inline SimOptions quietOptions()
{
    SimOptions o;
    o.noise = 0.0;
    o.bench[0] = ChannelBench{ChannelBench::Tip::Ground, 1, {}};
    o.bench[1] = ChannelBench{ChannelBench::Tip::Ground, 1, {}};
    return o;
}

inline ChannelBench source(SourceSpec::Shape shape, double amplitude, double offset, double frequency, int probe = 1)
{
    return ChannelBench{ChannelBench::Tip::Source, probe, {shape, amplitude, offset, frequency}};
}

struct Record {
    int status = 0;
    int word = 0;
    std::vector<int> ch1;
    std::vector<int> ch2;
    std::vector<int> single; // single-channel record
    double readyAt = 0;      // model time when 23 first answered ready
};

// Polls 23 in steps of `step` seconds (at most `limit` seconds) and reads the
// four blocks as the program does.
inline Record readRecord(VirtualInstrument& instrument, double step = 1e-4, double limit = 5.0,
                         bool singleChannel = false)
{
    Record r;
    const int bl = instrument.blockLength();
    QByteArray reply;
    for (double waited = 0; waited <= limit; waited += step) {
        reply = send(instrument, {23, bl});
        if (!reply.isEmpty() && u8(reply, 0) != 0)
            break;
        instrument.advance(step);
    }
    if (reply.isEmpty() || u8(reply, 0) == 0)
        return r;
    r.readyAt = instrument.now();
    r.status = u8(reply, 0);
    r.word = u8(reply, 1) * 256 + u8(reply, 2);
    QByteArray data = reply.mid(3);
    for (int code : {34, 35, 36})
        data.append(send(instrument, {code, bl}).mid(1));
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (singleChannel)
            r.single.push_back(u8(data, i));
        else
            (i % 2 == 0 ? r.ch1 : r.ch2).push_back(u8(data, i));
    }
    return r;
}

} // namespace tavilon::sim::test
