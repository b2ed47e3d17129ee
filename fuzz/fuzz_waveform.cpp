// The waveform-file reader (a sigrok session or this program's CSV) on
// arbitrary bytes, the session writer on what it accepted, and the
// conversion of a channel into a reference.
//
// Properties:
// - a result is either waveforms or a reason, never both or neither;
// - accepted waveforms have a positive finite rate, at least one channel,
//   every channel the same number of samples (at least one), and values
//   that are finite or NaN (no data), never infinite;
// - a session that was accepted and whose rate is 1 Hz or more writes
//   again, and the written session reads back with the same names, the rate
//   rounded to whole hertz and the same values (they were floats already),
//   NaN where it was NaN;
// - read through a device with a limit on the samples wanted, accepted
//   waveforms are accepted again: a CSV gives its first samples (the limit,
//   at least two), a session all of them, the same values;
// - a channel turned into a reference gives exactly the rows asked for, each
//   finite or the no-data mark.
#include "files/SigrokSession.h"
#include "files/WaveformFile.h"
#include "model/DisplayRecord.h"

#include "FuzzSupport.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>

using namespace tavilon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const WaveformsRead read = readWaveformFile(bytes);
    FUZZ_CHECK(read.waveforms.has_value() != !read.error.isEmpty());
    if (!read.waveforms)
        return 0;
    const Waveforms& w = *read.waveforms;
    FUZZ_CHECK(std::isfinite(w.sampleRate) && w.sampleRate > 0);
    FUZZ_CHECK(!w.channels.empty());
    const std::size_t count = w.channels.front().volts.size();
    FUZZ_CHECK(count > 0);
    for (const Waveforms::Channel& c : w.channels) {
        FUZZ_CHECK(c.volts.size() == count);
        for (double v : c.volts)
            FUZZ_CHECK(!std::isinf(v));
    }

    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    const qint64 limit = 2 + static_cast<qint64>(size % 5);
    const WaveformsRead head = readWaveformFile(device, [limit](double) { return limit; });
    FUZZ_CHECK(head.waveforms.has_value());
    const std::size_t taken =
        sigrok::looksLikeSession(bytes) ? count : std::min(count, static_cast<std::size_t>(limit));
    FUZZ_CHECK(head.waveforms->channels.size() == w.channels.size());
    for (std::size_t c = 0; c < w.channels.size(); ++c) {
        const std::vector<double>& part = head.waveforms->channels[c].volts;
        FUZZ_CHECK(part.size() == taken);
        for (std::size_t i = 0; i < part.size(); ++i)
            FUZZ_CHECK(part[i] == w.channels[c].volts[i] || (std::isnan(part[i]) && std::isnan(w.channels[c].volts[i])));
    }

    // A reference on a record of 1 ms points, 0.2 V a percent, 0 V at 50 %.
    const ReferenceTrace trace = referenceFromVolts(w.channels.front().volts, w.sampleRate, 1e-3, 100, 0.2, 50);
    FUZZ_CHECK(trace.percent.size() == 100u);
    for (double p : trace.percent)
        FUZZ_CHECK(p == DisplayRecord::kNoData || std::isfinite(p));

    if (!sigrok::looksLikeSession(bytes) || w.sampleRate < 1)
        return 0;
    QString why;
    const QByteArray written = sigrok::write(w, &why);
    FUZZ_CHECK(why.isEmpty() && !written.isEmpty());
    const WaveformsRead again = sigrok::read(written);
    FUZZ_CHECK(again.waveforms.has_value());
    FUZZ_CHECK(again.waveforms->sampleRate == static_cast<double>(std::llround(w.sampleRate)));
    FUZZ_CHECK(again.waveforms->channels.size() == w.channels.size());
    for (std::size_t c = 0; c < w.channels.size(); ++c) {
        FUZZ_CHECK(again.waveforms->channels[c].name == w.channels[c].name.trimmed());
        const std::vector<double>& a = again.waveforms->channels[c].volts;
        const std::vector<double>& b = w.channels[c].volts;
        FUZZ_CHECK(a.size() == b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            FUZZ_CHECK(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])));
    }
    return 0;
}
