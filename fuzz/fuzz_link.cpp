// The link's handling of what comes back from the instrument: an in-memory
// port whose instrument answers every write with bytes from the input, cut
// into pieces that arrive at once or later from the event loop, while the
// device layer runs the program's operations to their end: commands with
// any code and parameters, the firmware query, reading and saving the
// compensation image, a whole record (poll, trigger word, four blocks,
// scaling), the converters, the roll stream, and a block read with a stop
// queued behind it. Replies may also stop the acquisition or unplug the port.
//
// Input: a mode byte (bit 0 real waiting: time limits of 2 ms instead of
// 1 ms, which never wait for a reply that is not there yet; bit 1 pauses that
// turn the event loop instead of returning at once; bit 2 firmware 1.07
// sizes), then up to 24 operations, each an operation byte and its parameters. Every
// write takes the next reply from the input: a control byte (bits 0-1 number
// of pieces, bit 2 the first piece arrives at once, bit 3 the acquisition is
// stopped after the reply, bit 4 the port is lost after it, bit 5 the
// acquisition runs again), then each piece as a length (one byte below 0x80,
// else two) and its bytes. When the input runs out the port is lost, so
// every run ends quickly.
//
// Properties:
// - every operation ends (a hang aborts), and nothing is left waiting when
//   it has (no coroutine frame leaks);
// - results keep their promises: a failure carries a failure status, a
//   command gives a byte (or -1, or 0 when closed), a block has its length
//   (zeros when stopped), words are 0..65535, the firmware bytes are bytes;
//   a parameter that does not fit a byte is refused when the port is open;
// - a save reports a consistent outcome;
// - a record that arrived scales to finite values (or is refused);
// - whatever the replies, the instrument only ever receives whole frames.
#include "acquisition/RecordProcessing.h"
#include "acquisition/RecordTransfer.h"
#include "calibration/CompensationImage.h"
#include "calibration/ImageTransfer.h"
#include "device/Instrument.h"
#include "link/Framing.h"
#include "link/InstrumentLink.h"
#include "model/InstrumentInfo.h"
#include "platform/Clock.h"
#include "platform/MemoryTransport.h"

#include "FuzzSupport.h"

#include <QCoroTimer>
#include <QTimer>

#include <cmath>

using namespace tavilon;
using namespace std::chrono_literals;

namespace {

// Pauses that give the event loop one turn, so that replies already on their
// way arrive during a pause (the firmware query reads what came meanwhile).
class LoopClock final : public Clock {
public:
    QCoro::Task<> pause(std::chrono::milliseconds) override
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
    void sleep(std::chrono::milliseconds) override {}
};

// The clock of one run: returns at once, or turns the event loop.
class RunClock final : public Clock {
public:
    QCoro::Task<> pause(std::chrono::milliseconds d) override { return target->pause(d); }
    void sleep(std::chrono::milliseconds d) override { target->sleep(d); }
    Clock* target = nullptr;
};

bool isFailureStatus(LinkStatus s)
{
    return s == LinkStatus::TimedOut || s == LinkStatus::PortLost || s == LinkStatus::Refused
           || s == LinkStatus::Closed;
}

template <typename T>
void checkShape(const LinkResult<T>& r)
{
    if (r.failed())
        FUZZ_CHECK(isFailureStatus(r.status()));
    else
        FUZZ_CHECK(r.status() == LinkStatus::Ok || r.status() == LinkStatus::Closed
                   || r.status() == LinkStatus::Stopped);
}

void checkCommand(const LinkResult<int>& r)
{
    checkShape(r);
    if (r.failed())
        return;
    if (r.status() == LinkStatus::Closed)
        FUZZ_CHECK(r.value() == 0);
    else
        FUZZ_CHECK(r.status() == LinkStatus::Ok && r.value() >= -1 && r.value() <= 255);
}

void checkBlock(const LinkResult<QByteArray>& r, int length)
{
    checkShape(r);
    if (r.failed())
        return;
    FUZZ_CHECK(r.value().size() == length);
    if (r.status() == LinkStatus::Stopped)
        FUZZ_CHECK(r.value() == QByteArray(length, '\0'));
}

struct Session {
    explicit Session(fuzz::Reader& input) : in(input)
    {
        clock.target = &instant;
        auto transport = std::make_unique<MemoryTransport>();
        port = transport.get();
        link.attach(std::move(transport));
        link.setScanRunningSource([this] { return scanRunning; });
        port->setResponder([this](const QByteArray&) { return reply(); });
    }

    // The instrument's answer to one write, delivered by hand.
    QByteArray reply()
    {
        if (in.empty()) {
            port->fail(QStringLiteral("input used up"));
            return {};
        }
        const std::uint8_t control = in.u8();
        for (int piece = 0; piece < (control & 3); ++piece) {
            int length = in.u8();
            if (length >= 0x80)
                length = ((length & 0x7F) << 8) | in.u8();
            const QByteArray bytes = in.take(static_cast<std::size_t>(length));
            if (piece == 0 && (control & 4))
                port->feedNow(bytes);
            else
                port->feed(bytes);
        }
        MemoryTransport* p = port;
        if (control & 8)
            QTimer::singleShot(0, p, [this] { scanRunning = false; });
        if (control & 32)
            QTimer::singleShot(0, p, [this] { scanRunning = true; });
        if (control & 16)
            QTimer::singleShot(0, p, [p] { p->fail(QStringLiteral("unplugged")); });
        return {};
    }

    fuzz::Reader& in;
    InstantClock instant;
    LoopClock loop;
    RunClock clock;
    InstrumentLink link{clock};
    MemoryTransport* port = nullptr;
    Instrument device{link};
    bool scanRunning = true;
    InstrumentInfo info;
    CompensationTables tables = nominalCompensationTables();
    CompensationTables::Image image = tables.CompensationImage;
    // One set for the whole process: a quarter of a megabyte that every run
    // would otherwise allocate and fill. A record transfer fills what it
    // decodes; what an earlier run left only changes values, never shapes.
    static RecordBuffers& buffersOfTheProcess()
    {
        static RecordBuffers buffers;
        return buffers;
    }
    RecordBuffers& buffers = buffersOfTheProcess();
};

QCoro::Task<bool> command(Session& s)
{
    const int code = s.in.u8();
    const int p1 = s.in.s16() % 300;
    const int p2 = s.in.s16() % 300;
    const bool getResponse = s.in.u8() % 8 != 0;
    const bool wasOpen = s.link.IsOpen();
    const auto r = co_await s.link.SendCommand(code, p1, p2, 0, 0, getResponse);
    checkCommand(r);
    const int count = *cmd::parameterCount(code);
    const bool fits = (count < 1 || (p1 >= 0 && p1 <= 255)) && (count < 2 || (p2 >= 0 && p2 <= 255));
    if (!wasOpen)
        FUZZ_CHECK(r.status() == LinkStatus::Closed);
    else if (!fits)
        FUZZ_CHECK(r.status() == LinkStatus::Refused || r.status() == LinkStatus::Closed);
    co_return true;
}

QCoro::Task<bool> firmware(Session& s)
{
    const auto [major, minor] = co_await s.device.queryFirmware(s.clock);
    FUZZ_CHECK(major >= 0 && major <= 255 && minor >= 0 && minor <= 255);
    co_return true;
}

QCoro::Task<bool> readImage(Session& s)
{
    const auto r = co_await ReadCompensationImage(s.device);
    checkShape(r);
    if (!r.ok())
        co_return true;
    for (int w : r.value())
        FUZZ_CHECK(w >= 0 && w <= 65535);
    s.image = r.value();
    const StoredCompensation stored = compensationFromImage(s.image);
    s.tables = stored.tables;
    FUZZ_CHECK(std::isfinite(s.tables.GainCorrection) && s.tables.TimebaseFactor > 0);
    co_return true;
}

QCoro::Task<bool> saveImage(Session& s)
{
    const SaveOutcome out = co_await SaveCompensationImage(s.device, s.tables.CompensationImage);
    using R = SaveOutcome::Result;
    switch (out.result) {
    case R::Saved:
        FUZZ_CHECK(out.differing == 0 && out.status == LinkStatus::Ok);
        break;
    case R::WriteFailed:
        FUZZ_CHECK(out.address >= 0 && out.address < 256 && out.status != LinkStatus::Ok);
        break;
    case R::ReadBackFailed:
        FUZZ_CHECK(out.status != LinkStatus::Ok);
        break;
    case R::Mismatch:
        FUZZ_CHECK(out.address >= 0 && out.address < 256 && out.differing >= 1 && out.differing <= 256);
        break;
    }
    co_return true;
}

QCoro::Task<bool> record(Session& s)
{
    const bool spectrum = s.in.u8() & 1;
    const int blockLength = s.info.BlockLength;
    const auto poll = co_await s.device.pollRecord(blockLength);
    checkCommand(poll);
    if (!poll.ok() || poll.value() < 1)
        co_return true;
    const auto word = co_await s.device.readTriggerWord();
    checkShape(word);
    if (!word.ok())
        co_return true;
    FUZZ_CHECK(word.value() >= 0 && word.value() <= 65535);
    const LinkStatus transfer = co_await ReadRecord(s.device, blockLength, spectrum, s.buffers);
    FUZZ_CHECK(transfer == LinkStatus::Ok || transfer == LinkStatus::Stopped || isFailureStatus(transfer));
    if (transfer != LinkStatus::Ok || spectrum)
        co_return true;
    ScaleInputs in;
    in.preTrigger = true;
    in.triggerSource = 1;
    in.triggerIndex = triggerIndexFromWord(word.value());
    in.postTriggerCount = s.info.RecordLength - 3;
    in.recordLength = s.info.RecordLength;
    in.validRecordLength = s.info.ValidRecordLength;
    if (ScaleRecord(s.buffers.RawRecord, s.tables, in, s.buffers.ScaledRecord))
        for (int k = 1; k <= in.recordLength; ++k)
            FUZZ_CHECK(std::isfinite(s.buffers.ScaledRecord(k, 2)) && std::isfinite(s.buffers.ScaledRecord(k, 4)));
    co_return true;
}

QCoro::Task<bool> converters(Session& s)
{
    const auto r = co_await s.device.readConverters();
    checkShape(r);
    if (r.ok()) {
        const auto [ch1, ch2] = r.value();
        FUZZ_CHECK(ch1 >= 0 && ch1 <= 65535 && ch2 >= 0 && ch2 <= 65535);
    }
    co_return true;
}

QCoro::Task<bool> roll(Session& s)
{
    const int points = s.in.u16();
    const auto wait = std::chrono::milliseconds(1 + s.in.u8() % 3);
    const auto start = co_await s.device.startRollStream(points);
    checkCommand(start);
    if (!start.ok())
        co_return true;
    for (int pass = 0; pass < 4; ++pass) {
        if (s.link.BytesAvailable() < 4) {
            const auto waited = co_await s.link.WaitForBytes(4, wait);
            checkShape(waited);
            if (waited.ok())
                FUZZ_CHECK(waited.value() >= 4);
        }
        for (int packets = 0; packets < 20 && s.link.BytesAvailable() >= 4; ++packets)
            FUZZ_CHECK(s.link.ReadBytes(4).size() == 4);
    }
    checkCommand(co_await s.device.stop());
    co_return true;
}

QCoro::Task<bool> blockWithStopBehind(Session& s)
{
    const int blockLength = s.info.BlockLength;
    auto block = s.device.readBlock(blockLength);
    auto stop = s.device.stop();
    checkBlock(co_await std::move(block), 2 * blockLength);
    checkCommand(co_await std::move(stop));
    co_return true;
}

QCoro::Task<bool> block(Session& s)
{
    checkBlock(co_await s.device.readBlock(s.info.BlockLength), 2 * s.info.BlockLength);
    co_return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    {
        Session s(in);
        const std::uint8_t mode = in.u8();
        if (mode & 1)
            s.link.setTimeouts(2ms, 2ms);
        else
            s.link.setTimeouts(1ms, 1ms);
        if (mode & 2)
            s.clock.target = &s.loop;
        s.info.setFirmware(1, (mode & 4) ? 7 : 6);

        for (int step = 0; step < 24 && !in.empty(); ++step) {
            switch (in.u8() % 10) {
            case 0: fuzz::runToEnd(command(s)); break;
            case 1: fuzz::runToEnd(firmware(s)); break;
            case 2: fuzz::runToEnd(readImage(s)); break;
            case 3: fuzz::runToEnd(saveImage(s)); break;
            case 4: fuzz::runToEnd(record(s)); break;
            case 5: fuzz::runToEnd(converters(s)); break;
            case 6: fuzz::runToEnd(roll(s)); break;
            case 7: fuzz::runToEnd(blockWithStopBehind(s)); break;
            case 8: fuzz::runToEnd(block(s)); break;
            default:
                if (in.u8() == 0xC5)
                    s.device.close();
                break;
            }
        }
        fuzz::drainEvents();
        // Whatever came back, the instrument received whole frames only.
        for (const QByteArray& w : s.port->writes) {
            FUZZ_CHECK(!w.isEmpty());
            FUZZ_CHECK(w.size() == 1 + *cmd::parameterCount(static_cast<unsigned char>(w[0])));
        }
    }
    fuzz::drainEvents();
    return 0;
}
