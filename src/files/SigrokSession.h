#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tavilon {

// Waveforms in volts on one time axis: what a session file holds and what
// Save Waveforms writes and Open Waveform reads.
struct Waveforms {
    struct Channel {
        QString name;
        std::vector<double> volts;
    };
    double sampleRate = 0; // samples a second
    std::vector<Channel> channels;
};

// The outcome of reading a waveform file: the waveforms, or why the file was
// refused (one sentence, for a message box).
struct WaveformsRead {
    std::optional<Waveforms> waveforms;
    QString error;
};

// The sigrok session format, version 2: a zip archive with the entries
// "version" ("2"), "metadata" (an INI text with a [global] and a
// [device 1] section) and one entry per analog channel and chunk,
// "analog-1-<channel index>-<chunk>", holding little-endian 32-bit floats.
namespace sigrok {

// The media type of a session file and its name ending.
inline constexpr const char* kMediaType = "application/vnd.sigrok.session";
inline constexpr const char* kExtension = ".sr";

// Limits for reading a file from elsewhere: the size of one zip entry once
// unpacked, and the number of entries.
inline constexpr qint64 kMaxEntryBytes = 64LL * 1024 * 1024;
inline constexpr int kMaxEntries = 1024;
// The highest sample rate taken or written (a rate is a whole number of
// hertz in the format; far beyond any instrument, well inside 64 bits).
inline constexpr double kMaxSampleRate = 1e15;

// Whether the bytes start like a zip archive.
bool looksLikeSession(const QByteArray& bytes);

// The session's bytes for the waveforms: every channel must hold the same
// number of samples, and the rate is written in whole hertz (a rate below
// 1 Hz cannot be written). Empty with *why set when it cannot be written.
QByteArray write(const Waveforms& waveforms, QString* why);

// Reads the analog channels of a session; logic channels are passed over.
// Refuses an archive that is not a session of version 2, an entry larger
// than kMaxEntryBytes, more than kMaxEntries entries, sample counts that do
// not match the metadata (a declared channel without samples, samples of an
// undeclared channel, an entry that is not whole floats, channels of
// different lengths), an infinite value, and a sample rate of 0. A NaN
// value is a sample without data (a gap).
WaveformsRead read(const QByteArray& bytes);

// "1 MHz", "100 kHz", "20 Hz", "100100": the rate in hertz, 0 when the text
// is not a rate or the rate is above kMaxSampleRate.
double parseSampleRate(const QString& text);

} // namespace sigrok
} // namespace tavilon
