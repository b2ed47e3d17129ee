#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace tavilon::sim {

// A signal source on the bench. Amplitude is the peak value around the offset
// (a sine of amplitude 1 V swings from offset - 1 V to offset + 1 V); a DC
// source is its offset alone.
struct SourceSpec {
    enum class Shape { Sine, Square, Triangle, Dc };
    Shape shape = Shape::Sine;
    double amplitude = 1.0; // volts, peak
    double offset = 0.0;    // volts
    double frequency = 1000.0; // hertz
};

// What one channel's probe tip touches, and the probe's real attenuation.
struct ChannelBench {
    enum class Tip { Ground, Open, Source, Generator };
    Tip tip = Tip::Ground;
    int probe = 1; // 1 or 10
    SourceSpec source;
};

// The unit's own errors: what calibration has to find and correct.
// Columns 0, 1, 2 are the physical input conditions: 1:1 probe on anything,
// 1:10 probe on anything, nothing connected. The converter offset of column 2
// also applies to an AC-coupled channel (its amplifier idles as an open
// input's does); the offset DAC plays no part there.
struct UnitErrors {
    std::array<std::array<double, 3>, 2> eAdc{}; // converter offset in 10-bit counts, [channel-1][column]
    std::array<std::array<double, 3>, 2> eDac{}; // offset-DAC zero error in DAC codes, [channel-1][column]
    std::array<double, 2> gain{1.0, 1.0};        // amplifier gain, 1 nominal, [channel-1]
    double clockError = 0.0; // relative error of the sample clock (+0.001: samples 0.1 % further apart)
};

// A fault the instrument commits once, at a moment of the conversation, for
// testing how the program copes with a unit that fails.
//
// Kinds: Vanish (the reply is cut in the middle and the instrument is gone:
// the transport closes its end), Stall (from the moment on nothing is
// answered and the input is ignored; it answers again after resumeAfter
// seconds of model time when that is above 0), Garbage (the reply's bytes
// are random), ShortBlock (only the first half of the reply), WrongReply
// (the reply's first byte is wrong), ExtraBytes (three bytes more after the
// reply).
//
// Moments: the occurrence-th reply to command `code` (for the image byte
// write 67, only the write of byte `address` when that is 0 or more); the
// count-th roll packet since start; the output byte number `count` (counted
// from 1 over the whole session).
struct FaultSpec {
    enum class Kind { None, Vanish, Stall, Garbage, ShortBlock, WrongReply, ExtraBytes };
    enum class Moment { Command, RollPacket, OutputByte };
    Kind kind = Kind::None;
    Moment moment = Moment::Command;
    int code = 0;
    int occurrence = 1;
    int address = -1;
    long long count = 1;
    double resumeAfter = 0;
};

struct SimOptions {
    enum class Factory { NeverCalibrated, Calibrated };

    int firmware = 107; // 106 or 107 (100 * major + minor)
    // Default bench: channel 1 on the instrument's own generator output,
    // channel 2 on a 1 kHz sine of 1 V peak, both with 1:1 probes.
    std::array<ChannelBench, 2> bench{
        ChannelBench{ChannelBench::Tip::Generator, 1, {}},
        ChannelBench{ChannelBench::Tip::Source, 1, {SourceSpec::Shape::Sine, 1.0, 0.0, 1000.0}}};
    UnitErrors errors;
    double noise = 2.0; // standard deviation of the converter noise, 10-bit counts
    QString imageFile;  // keeps the stored image across restarts when set
    Factory factory = Factory::Calibrated;
    int serialNumber = 10417;
    bool paced = true;  // pseudo-terminal only: bytes leave at the link's pace
    int baudRate = 1000000; // with 10 bits a byte
    std::uint64_t seed = 1; // noise generator seed
    // Roll stream: packets follow one another this many times faster than
    // the timer and the points parameter say (for measuring the program's
    // headroom); each packet still holds the mean of the readings over its
    // own, shorter interval. The firmware's limit of one packet per 40 us
    // (25,000 packets/s) stays in force.
    double rollSpeedup = 1.0;
    // Roll stream: when above 0, the stream goes quiet after this many
    // packets (until the next 63), so that a benchmark gets a run of an exact
    // length; the instrument still answers 6 as usual.
    long long rollPacketLimit = 0;
    // The fault to commit (none by default).
    FaultSpec fault;
};

} // namespace tavilon::sim
