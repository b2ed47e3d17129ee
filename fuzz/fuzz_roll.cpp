// The roll stream as the log receives it: 4-byte packets (CH1 code, CH1
// fraction, CH2 code, CH2 fraction) turned into volts with the channel's
// zero level, gain, probe and ground position, and written as log lines.
// The conversion is the one the roll loops apply (RollStream: a packet's
// codes, RollChannelScale's level in percent of the plot from the code and
// volts from the level); its scale is gathered from the same public pieces
// they use: the tables of compensationFromImage, scaleFactorY, VoltsPerUnit,
// takeRollTimeBase, then DataLog::formatLine writes the line.
//
// Input: a flag byte (bit 0/1: CH1/CH2 probe 1:10, bit 2/3: CH1/CH2 AC), the
// gain index of CH1 and CH2 (1 byte each, 0..6), the Offset bar of CH1 and
// CH2 (2 bytes each, 0..32000), the roll time-base index (1 byte, 0..16), the
// number of points logged before (4 bytes, below 10^8), 256 image bytes, then the stream.
//
// Properties:
// - every line is three numbers, with a period, separated by commas and
//   ended by CR LF, and reads back to the values written within ten
//   significant digits;
// - volts are finite and grow with the code on both channels: a trace is
//   never turned upside down or flattened;
// - the times of consecutive points read back strictly increasing, also
//   after a long run (up to 10^8 points logged before: more than a day at
//   1000 samples per second).
#include "acquisition/DataLog.h"
#include "acquisition/RollStream.h"
#include "calibration/CompensationImage.h"
#include "frontend/FrontEndTables.h"
#include "model/GlobalFunctions.h"
#include "model/TimingState.h"

#include "FuzzSupport.h"

#include <array>
#include <cmath>

using namespace tavilon;

namespace {

constexpr int kOffsetMaximum = 32000;

bool isNumberByte(char ch)
{
    return (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e';
}

// The line's three numbers; aborts when the line is not the log's format.
std::array<double, 3> parseLine(const QByteArray& line)
{
    FUZZ_CHECK(line.endsWith("\r\n"));
    const QList<QByteArray> fields = line.chopped(2).split(',');
    FUZZ_CHECK(fields.size() == 3);
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        FUZZ_CHECK(!fields[i].isEmpty());
        for (char ch : fields[i])
            FUZZ_CHECK(isNumberByte(ch));
        bool ok = false;
        out[static_cast<std::size_t>(i)] = fields[i].toDouble(&ok);
        FUZZ_CHECK(ok);
    }
    return out;
}

bool closeEnough(double read, double written)
{
    return std::abs(read - written) <= 1e-9 * std::abs(written) + 1e-300;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    const std::uint8_t flags = in.u8();
    const int gain[3] = {0, in.u8() % kGainSteps, in.u8() % kGainSteps};
    const int offset[3] = {0, in.u16() % (kOffsetMaximum + 1), in.u16() % (kOffsetMaximum + 1)};
    const int timeBase = in.u8() % kRollTimeBaseCount;
    const qint64 pointsBefore = static_cast<std::uint32_t>(in.s32()) % 100000000;
    const auto stored = compensationFromImage(fuzz::imageFromBytes<CompensationTables::Image>(in.take(kImageBytes)));
    const CompensationTables& tables = stored.tables;

    TimingState timing;
    FUZZ_CHECK(takeRollTimeBase(timing, timeBase, tables.TimebaseFactor) != nullptr);
    FUZZ_CHECK(std::isfinite(timing.SampleInterval) && timing.SampleInterval > 0);

    RollStreamScale scale;
    scale.sampleInterval = timing.SampleInterval;
    for (int ch : {1, 2}) {
        const bool probe10 = flags & (1 << (ch - 1));
        const bool ac = flags & (1 << (ch + 1));
        const int probeIndex = probe10 ? 1 : 0;
        const int coupling = ac ? 3 : probeIndex;
        RollChannelScale& c = scale.channel[static_cast<std::size_t>(ch)];
        c.zeroLevel = tables.zeroLevelADC(ch, gain[ch], coupling);
        c.scaleFactorY = scaleFactorY(tables.GainCorrection);
        c.voltsPerUnit = VoltsPerUnit(gain[ch], probe10 ? 10.0 : 1.0);
        c.groundPosition = RollChannelScale::groundPositionOf(offset[ch], kOffsetMaximum);
        FUZZ_CHECK(std::isfinite(c.zeroLevel) && std::isfinite(c.scaleFactorY) && c.scaleFactorY > 0
                   && c.voltsPerUnit > 0);
    }

    const QByteArray stream = in.rest();
    const int packets = static_cast<int>(stream.size() / RollStream::kPacketBytes);
    double previousTime = -1;
    for (int p = 0; p < packets; ++p) {
        const QByteArrayView packet =
            QByteArrayView(stream).sliced(p * RollStream::kPacketBytes, RollStream::kPacketBytes);
        const auto code = RollStream::codes(packet);
        const auto volts = scale.volts(packet);
        for (int ch : {1, 2}) {
            const auto i = static_cast<std::size_t>(ch);
            const RollChannelScale& c = scale.channel[i];
            FUZZ_CHECK(std::isfinite(volts[i]));
            FUZZ_CHECK(volts[i] == c.codeVolts(code[i]));
            // Monotonic: the lowest and highest code bracket every other.
            FUZZ_CHECK(c.codeVolts(0.0) <= volts[i] && volts[i] <= c.codeVolts(255 + 255 / 256.0));
            if (code[i] < 255)
                FUZZ_CHECK(c.codeVolts(code[i] + 1.0 / 256) > volts[i]);
        }
        const double t = static_cast<double>(pointsBefore + p) * scale.sampleInterval;
        const QByteArray line = DataLog::formatLine(t, volts[1], volts[2]);
        const auto read = parseLine(line);
        FUZZ_CHECK(closeEnough(read[0], t));
        FUZZ_CHECK(closeEnough(read[1], volts[1]));
        FUZZ_CHECK(closeEnough(read[2], volts[2]));
        FUZZ_CHECK(read[0] > previousTime);
        previousTime = read[0];
    }
    return 0;
}
