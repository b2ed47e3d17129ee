// The virtual instrument's command parser and its replies: arbitrary byte
// streams, cut anywhere, with arbitrary time steps in between.
//
// Input: an options byte (bit 0 firmware 1.06, bit 1 a unit never
// calibrated, bit 2 no converter noise, bit 3 the reader takes the output
// only before it sends and at read steps, not after every time step), then
// steps. A step is a byte: 0 bytes received (length byte, bytes), 1 time
// passes (two bytes of mantissa, one of exponent: up to ~0.65 s, shortened
// while a roll stream runs to keep the input cheap; some values give a zero,
// negative or non-finite step, which must change nothing), 2 the output is
// read.
//
// Properties:
// - the parser keeps step with an independent frame splitter: a frame is a
//   code byte and the parameter bytes its range fixes, and a frame still
//   incomplete when more than the frame time-out passes between two
//   arrivals is dropped; the replies of each arrival are exactly those of
//   its complete frames (acknowledge = the code byte, identity, version,
//   converters, image, record status and blocks), in order;
// - a written image byte reads back; a stop ends both the record and the
//   stream;
// - time only moves forward; a poll's trigger word lies within the record;
// - roll packets come out only while time passes, four bytes each, numbered
//   from 1 after each start, in time order, never in the future, and the
//   stream tally's hash is the hash of the packets a reader received.
#include "sim/VirtualInstrument.h"

#include "device/CommandCodes.h"
#include "link/Framing.h"

#include "FuzzSupport.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace tavilon;
using namespace tavilon::sim;

namespace {

// Roll-stream readings one input may cost (a stream averages up to 65535
// readings a packet, and a fast timer makes simulated seconds expensive):
// time steps are shortened to stay within it. Readings without noise cost a
// tenth. At the program's fastest roll rate (1000 samples per second) the
// budget is still two simulated seconds of streaming.
constexpr double kReadingBudget = 4e3;
constexpr double kNoiselessReadingBudget = 4e4;

struct Frame {
    int code = 0;
    std::array<int, 4> p{};
};

// Splits arrivals into frames as the firmware does.
class FrameSplitter {
public:
    std::vector<Frame> arrive(const QByteArray& bytes, double now)
    {
        if (!m_pending.isEmpty() && now - m_last > VirtualInstrument::kFrameTimeout)
            m_pending.clear();
        m_pending += bytes;
        m_last = now;
        std::vector<Frame> frames;
        qsizetype pos = 0;
        while (pos < m_pending.size()) {
            Frame f;
            f.code = static_cast<unsigned char>(m_pending[pos]);
            const int count = *cmd::parameterCount(f.code);
            if (m_pending.size() - pos < 1 + count)
                break;
            for (int i = 0; i < count; ++i)
                f.p[static_cast<std::size_t>(i)] = static_cast<unsigned char>(m_pending[pos + 1 + i]);
            pos += 1 + count;
            frames.push_back(f);
        }
        m_pending.remove(0, pos);
        return frames;
    }

private:
    QByteArray m_pending;
    double m_last = 0;
};

bool isAcknowledged(int code)
{
    switch (code) {
    case cmd::kInit: case cmd::kStop: case cmd::kArmRecord: case cmd::kTriggerSource:
    case cmd::kTriggerSlope: case cmd::kTimeBase: case cmd::kNoiseReject: case cmd::kFineDelay:
    case cmd::kPreTrigger: case cmd::kPrescaler: case cmd::kArmSingleChannel: case cmd::kGenPrescaler:
    case cmd::kTriggerMode: case cmd::kOscTrim: case cmd::kTriggerLevel: case cmd::kGain:
    case cmd::kOffsetDac: case cmd::kCoarseDelay: case cmd::kSamplePeriod: case cmd::kPostTriggerCount:
    case cmd::kRollStart: case cmd::kGenPeriod: case cmd::kGenOnTime: case cmd::kCoupling:
    case cmd::kWriteImageByte:
        return true;
    default:
        return false;
    }
}

// Checks the replies of one arrival against its frames, executing them in
// the splitter's order; `wasReady` is the record state before the arrival.
void checkReplies(const VirtualInstrument& vi, const std::vector<Frame>& frames, const QByteArray& reply,
                  bool wasReady)
{
    const qsizetype block = 2 * vi.blockLength();
    bool ready = wasReady;
    qsizetype pos = 0;
    const auto expect = [&](qsizetype n) {
        FUZZ_CHECK(reply.size() - pos >= n);
        const qsizetype at = pos;
        pos += n;
        return at;
    };
    const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(reply[i]); };
    for (const Frame& f : frames) {
        switch (f.code) {
        case cmd::kIdentify:
            FUZZ_CHECK(reply.mid(expect(7), 7) == "TAVILON");
            continue;
        case cmd::kFirmwareVersion: {
            const qsizetype at = expect(2);
            FUZZ_CHECK(byteAt(at) * 100 + byteAt(at + 1) == vi.firmware());
            continue;
        }
        case cmd::kReadConverters:
            FUZZ_CHECK(byteAt(expect(5)) == cmd::kReadConverters);
            continue;
        case cmd::kReadImage: {
            const qsizetype at = expect(257);
            FUZZ_CHECK(byteAt(at) == cmd::kReadImage);
            continue;
        }
        case cmd::kPollRecord: {
            const qsizetype at = expect(1);
            FUZZ_CHECK(byteAt(at) == (ready ? 1 : 0));
            if (ready) {
                const qsizetype w = expect(2 + block);
                const int word = byteAt(w) * 256 + byteAt(w + 1);
                FUZZ_CHECK(word >= 0 && word <= 2 * 8 * vi.blockLength());
            }
            continue;
        }
        case cmd::kFetchBlock2: case cmd::kFetchBlock3: case cmd::kFetchBlock4:
            FUZZ_CHECK(byteAt(expect(1 + block)) == f.code);
            continue;
        default:
            break;
        }
        if (isAcknowledged(f.code))
            FUZZ_CHECK(byteAt(expect(1)) == f.code);
        // What the record state becomes.
        if (f.code == cmd::kStop || f.code == cmd::kArmRecord || f.code == cmd::kRollStart
            || (f.code == cmd::kArmSingleChannel && (f.p[0] == 1 || f.p[0] == 2)))
            ready = false;
    }
    FUZZ_CHECK(pos == reply.size());
}

double timeStep(fuzz::Reader& in)
{
    const int mantissa = in.u16();
    const int exponent = in.u8();
    switch (exponent % 16) {
    case 13: return -mantissa * 1e-6;
    case 14: return mantissa % 2 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    case 15: return 0.0;
    default: return mantissa * std::pow(10.0, -static_cast<double>(exponent % 16) - 5);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    const std::uint8_t options = in.u8();
    SimOptions opt;
    opt.firmware = (options & 1) ? 106 : 107;
    opt.factory = (options & 2) ? SimOptions::Factory::NeverCalibrated : SimOptions::Factory::Calibrated;
    if (options & 4)
        opt.noise = 0.0;
    // A reader that sleeps leaves the packets in the instrument until it
    // reads (or sends: the program reads before every command).
    const bool readerSleeps = options & 8;
    VirtualInstrument vi(opt);

    std::vector<RollPacket> observed; // the current stream's packets
    vi.setStreamObserver([&observed](const RollPacket& p) { observed.push_back(p); });

    FrameSplitter splitter;
    QByteArray streamed; // the current stream's packets as a reader took them
    double budget = opt.noise > 0 ? kReadingBudget : kNoiselessReadingBudget;
    int perPoint = 1; // readings a roll packet averages, from the last command 63
    const auto read = [&] { streamed += vi.takeOutput(); };

    while (!in.empty()) {
        switch (in.u8() % 3) {
        case 0: {
            read(); // only packets are ever left over: replies are taken at once
            const QByteArray bytes = in.take(in.u8());
            const std::vector<Frame> frames = splitter.arrive(bytes, vi.now());
            const bool wasReady = vi.recordReady();
            const auto image = vi.image();
            vi.receive(bytes);
            checkReplies(vi, frames, vi.takeOutput(), wasReady);
            auto expectedImage = image;
            for (const Frame& f : frames) {
                if (f.code == cmd::kWriteImageByte)
                    expectedImage[static_cast<std::size_t>(f.p[0])] = static_cast<std::uint8_t>(f.p[1]);
                if (f.code == cmd::kRollStart) {
                    streamed.clear();
                    observed.clear();
                    perPoint = std::max(1, f.p[0] * 256 + f.p[1]);
                }
            }
            FUZZ_CHECK(vi.image() == expectedImage);
            if (!frames.empty() && frames.back().code == cmd::kStop)
                FUZZ_CHECK(!vi.streaming() && !vi.armed());
            break;
        }
        case 1: {
            double dt = timeStep(in);
            const bool moves = dt > 0 && std::isfinite(dt);
            if (vi.streaming() && moves) {
                // Two channels, `perPoint` readings each per packet.
                const double perSecond = 2.0 * perPoint / vi.streamPacketInterval();
                dt = std::min(dt, budget / perSecond);
                budget -= dt * perSecond;
            }
            const double before = vi.now();
            const qsizetype pending = vi.pendingOutput();
            const std::size_t seen = observed.size();
            vi.advance(dt);
            FUZZ_CHECK(moves ? vi.now() >= before : vi.now() == before);
            const qsizetype added = vi.pendingOutput() - pending;
            FUZZ_CHECK(added >= 0 && added % 4 == 0);
            FUZZ_CHECK(static_cast<std::size_t>(added / 4) == observed.size() - seen);
            FUZZ_CHECK(vi.pendingOutput() <= VirtualInstrument::kOutputLimit);
            for (std::size_t i = seen; i < observed.size(); ++i) {
                const RollPacket& p = observed[i];
                const long long previous = i > 0 ? observed[i - 1].index : 0;
                FUZZ_CHECK(vi.streamTally().lost > 0 ? p.index > previous : p.index == previous + 1);
                FUZZ_CHECK(p.time <= vi.now());
                FUZZ_CHECK(i == 0 || p.time >= observed[i - 1].time);
            }
            if (!readerSleeps)
                read();
            if (budget <= 0)
                return 0;
            break;
        }
        default:
            read();
            break;
        }
        const StreamTally& tally = vi.streamTally();
        FUZZ_CHECK(tally.packets == static_cast<long long>(observed.size()));
        if (tally.lost == 0 && vi.pendingOutput() == 0)
            FUZZ_CHECK(StreamTally::hashBytes(StreamTally::kHashStart, streamed) == tally.hash);
        FUZZ_CHECK(vi.sampleInterval() > 0 && std::isfinite(vi.sampleInterval()));
        FUZZ_CHECK(vi.timerInterval() > 0 && std::isfinite(vi.timerInterval()));
    }
    return 0;
}
