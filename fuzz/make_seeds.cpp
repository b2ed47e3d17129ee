// Writes the seed corpora of the fuzz targets from the program's own writers
// and the virtual instrument, so that every seed is an input the program
// really meets: a setup file as saved, a factory image, records and roll
// packets as the instrument sends them, and the command streams and replies
// of a start-up, a capture and a roll run.
//
//   tavilon-fuzz-seeds <folder>     (writes <folder>/<target>/<name>)
#include "calibration/CompensationImage.h"
#include "device/CommandCodes.h"
#include "files/DataExport.h"
#include "files/SetupCodec.h"
#include "files/SigrokSession.h"
#include "link/Framing.h"
#include "sim/VirtualInstrument.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tavilon;
using tavilon::sim::SimOptions;
using tavilon::sim::VirtualInstrument;

namespace {

QString g_root;

void put(const char* target, const char* name, const QByteArray& bytes)
{
    const QString dir = g_root + QLatin1Char('/') + QLatin1StringView(target);
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + QLatin1StringView(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", target, name);
        std::exit(1);
    }
}

void u8(QByteArray& out, int v) { out.append(static_cast<char>(v & 0xFF)); }
void u16(QByteArray& out, int v)
{
    u8(out, (v >> 8) & 0xFF);
    u8(out, v & 0xFF);
}
void s32(QByteArray& out, int v)
{
    const auto u = static_cast<std::uint32_t>(v);
    u16(out, static_cast<int>(u >> 16));
    u16(out, static_cast<int>(u & 0xFFFF));
}

QByteArray frame(int code, int p1 = 0, int p2 = 0)
{
    return *cmd::encodeFrame(code, p1, p2);
}

QByteArray imageBytes(const VirtualInstrument& vi)
{
    return QByteArray(reinterpret_cast<const char*>(vi.image().data()), 256);
}

// ------------------------------------------------------------------ setup

void setupSeeds()
{
    // The panel as it starts: continuous run, CH1 and CH2 shown, 1 V/div,
    // 1 ms/div, trigger on CH1 rising, offsets and level centred.
    std::vector<SetupValue> values;
    for (const SetupLine& line : setupLines()) {
        const QByteArray key(line.key);
        const QByteArray meaning(line.meaning);
        switch (line.item) {
        case SetupItem::Key:
            continue;
        case SetupItem::Boolean:
            values.push_back(SetupValue::boolean(meaning == "enabled" || key == "RunCont" || key == "TriggerCH1"
                                                 || key == "TriggerRising" || key == "ScopeMode"));
            break;
        case SetupItem::Integer: {
            int v = 0;
            if (key.startsWith("Show") && !key.startsWith("ShowRef"))
                v = 1;
            else if (key.startsWith("AmpGain"))
                v = 3;
            else if (key == "TimeBase.ListIndex")
                v = 11;
            else if (key == "DisplayVectors")
                v = 1;
            else if (key.startsWith("Offset") || key == "TriggerLevel")
                v = meaning == "max" ? (key == "TriggerLevel" ? 1023 : 32000)
                    : meaning == "smallChange" ? 10
                    : meaning == "largeChange" ? 1000
                    : (key == "TriggerLevel" ? 511 : 16000);
            else if (key.startsWith("VertCursor") || key.startsWith("HorCursor"))
                v = 250 + 500 * key.endsWith('2');
            values.push_back(SetupValue::integer(v));
            break;
        }
        case SetupItem::Long:
            values.push_back(SetupValue::longValue(key == "FFTScaleVal" ? 1 : 0));
            break;
        }
    }
    const QByteArray file = writeSetup(values);
    put("setup", "panel-at-start.vrx", file);
    // Hand-edited forms the reader accepts: LF only, blanks, signs, zeros.
    QByteArray edited = file;
    edited.replace("\r\n", "\n");
    edited.replace("#TRUE#", " 1 ");
    edited.replace("32000", "+032000");
    put("setup", "edited-by-hand.vrx", edited);
    put("setup", "cut-short.vrx", file.left(file.size() / 2));
}

// --------------------------------------------------------------- waveform

void waveformSeeds()
{
    // A session as Save Waveforms writes it: CH1 a sine, CH2 a square,
    // REF1 a copy of CH1, at 100 kHz.
    Waveforms w;
    w.sampleRate = 1e5;
    w.channels = {{QStringLiteral("CH1"), {}}, {QStringLiteral("CH2"), {}}, {QStringLiteral("REF1"), {}}};
    for (int i = 0; i < 64; ++i) {
        w.channels[0].volts.push_back(std::sin(i * 0.2));
        w.channels[1].volts.push_back(i % 20 < 10 ? 0.0 : 3.3);
        w.channels[2].volts.push_back(std::sin(i * 0.2));
    }
    const QByteArray session = sigrok::write(w, nullptr);
    put("waveform", "saved.sr", session);
    put("waveform", "cut-short.sr", session.left(session.size() / 2));
    // The export's CSV of the time view and tavilon-cli's, two records.
    DisplayRecord d(DisplayRecord::kNoData);
    for (int r = 1; r <= 16; ++r) {
        d(r, DisplayRecord::kCh1Y) = 50 + r;
        d(r, DisplayRecord::kCh2Y) = 50 - r;
        d(r, DisplayRecord::kRef1Y) = 40;
        d(r, DisplayRecord::kRef2Y) = 60;
    }
    ExportInputs in;
    in.data = &d;
    in.points = 16;
    in.sampleInterval = 1e-5;
    in.voltsPerUnit = {0, 0.2, 0.1};
    in.groundLevel = {0, 50, 40};
    in.refVoltsPerUnit = {0, 0.2, 0.1};
    in.refGroundLevel = {0, 50, 40};
    put("waveform", "export.csv", exportData(in));
    put("waveform", "capture.csv", exportRecordRows(in, 1, true) + exportRecordRows(in, 2, false));
}

// ------------------------------------------------------------------ image

CompensationTables::Image wordsOf(const QByteArray& bytes)
{
    CompensationTables::Image image{};
    for (int i = 0; i < CompensationTables::kImageWords; ++i)
        image[i] = static_cast<unsigned char>(bytes[2 * i]) * 256 + static_cast<unsigned char>(bytes[2 * i + 1]);
    return image;
}

void imageSeeds()
{
    const VirtualInstrument factory{SimOptions{}};
    const QByteArray calibrated = imageBytes(factory);
    put("image", "factory-image", calibrated);

    // The same image with the window edited after a level compensation: the
    // cells as shown, two typed by hand, measured gain and clock factors.
    QByteArray edited = calibrated;
    u8(edited, 1);      // an instrument is present
    u16(edited, 32000); // the Offset bars' maximum
    u16(edited, 17500); // and an Offset bar's value
    for (int v : {2, 20, 2026, 1, 15, 9, 30})
        u16(edited, v);
    CompensationCells cells = compensationFromImage(wordsOf(calibrated)).cells;
    cells.cell(1, 0) = QStringLiteral("514");
    cells.cell(8, 3) = QStringLiteral(" 509.5");
    cells.GainCorrCH1 = QStringLiteral("1.0003");
    cells.GainCorrCH2 = QStringLiteral("0.9998");
    cells.GainCorrAvg = QStringLiteral("1.00005");
    cells.TimebaseFactor = QStringLiteral("1.0004");
    for (const auto& group : cells.cells)
        for (const QString& cell : group)
            edited += cell.toUtf8() + '\n';
    for (const QString* text : {&cells.GainCorrCH1, &cells.GainCorrCH2, &cells.GainCorrAvg, &cells.TimebaseFactor,
                                &cells.SerialNumber, &cells.GainTolerance, &cells.DACTolerance, &cells.ADCTolerance})
        edited += text->toUtf8() + '\n';
    put("image", "factory-image-edited", edited);

    SimOptions never;
    never.factory = SimOptions::Factory::NeverCalibrated;
    put("image", "never-calibrated", imageBytes(VirtualInstrument(never)));
}

// ------------------------------------------------------------------ record

QByteArray answer(VirtualInstrument& vi, const QByteArray& bytes)
{
    vi.receive(bytes);
    return vi.takeOutput();
}

void waitForRecord(VirtualInstrument& vi)
{
    if (!std::isfinite(vi.recordReadyAt())) {
        std::fprintf(stderr, "the record never gets ready\n");
        std::exit(1);
    }
    while (!vi.recordReady())
        vi.advance(std::max(1e-6, vi.recordReadyAt() - vi.now() + 1e-7));
}

// A record as it arrives: the poll's status, trigger word and block 1, then
// the three fetched blocks (each after its acknowledge).
struct Record {
    int word = 0;
    std::array<QByteArray, 4> blocks;
    std::array<QByteArray, 4> replies; // the whole replies of 23, 34, 35, 36
};

Record captureRecord(VirtualInstrument& vi, bool preTrigger, int post)
{
    const int bl = vi.blockLength();
    answer(vi, frame(cmd::kPreTrigger, preTrigger ? 1 : 0));
    answer(vi, frame(cmd::kPostTriggerCount, post / 256, post % 256));
    answer(vi, frame(cmd::kTriggerSource, 2)); // CH2: the 1 kHz sine of the default bench
    answer(vi, frame(cmd::kTimeBase, 8));
    answer(vi, frame(cmd::kArmRecord));
    waitForRecord(vi);
    Record r;
    r.replies[0] = answer(vi, frame(cmd::kPollRecord, bl));
    r.word = static_cast<unsigned char>(r.replies[0][1]) * 256 + static_cast<unsigned char>(r.replies[0][2]);
    r.blocks[0] = r.replies[0].mid(3);
    for (int b = 1; b < 4; ++b) {
        r.replies[b] = answer(vi, frame(cmd::kFetchBlock2 + b - 1, bl));
        r.blocks[b] = r.replies[b].mid(1);
    }
    return r;
}

void recordSeeds()
{
    for (bool pre : {false, true}) {
        VirtualInstrument vi{SimOptions{}};
        const int n = vi.recordLength();
        const int post = pre ? n / 2 : n - 3;
        const Record r = captureRecord(vi, pre, post);
        QByteArray seed;
        u8(seed, 0x01 | (pre ? 0x02 : 0) | (2 << 2)); // firmware 1.07, CH2 trigger
        u16(seed, r.word);
        s32(seed, post);
        for (int ch = 0; ch < 2; ++ch) {
            u16(seed, 3); // 1 V/div
            u16(seed, 0); // DC, 1:1 probe
        }
        u16(seed, 2); // leading skip of firmware 1.07
        u16(seed, 2);
        u8(seed, 0);  // first record
        seed += imageBytes(vi);
        for (const QByteArray& block : r.blocks) {
            u8(seed, 0);
            seed += block;
        }
        put("record", pre ? "pre-trigger-record" : "record", seed);
    }
}

// ------------------------------------------------------------------ roll

QByteArray rollPackets(VirtualInstrument& vi, double seconds)
{
    answer(vi, frame(cmd::kPrescaler, 0));
    answer(vi, frame(cmd::kSamplePeriod, 50000 / 256, 50000 % 256));
    answer(vi, frame(cmd::kRollStart, 0, 1));
    vi.advance(seconds);
    return vi.takeOutput();
}

void rollSeeds()
{
    VirtualInstrument vi{SimOptions{}};
    QByteArray seed;
    u8(seed, 0x00);      // 1:1 probes, DC
    u8(seed, 3);         // 1 V/div
    u8(seed, 3);
    u16(seed, 16000);    // offsets centred
    u16(seed, 16000);
    u8(seed, 0);         // 10 ms/div, 1000 samples/s
    s32(seed, 0);        // the run's first point
    seed += imageBytes(vi);
    seed += rollPackets(vi, 0.2);
    put("roll", "thousand-per-second", seed);

    QByteArray late;
    u8(late, 0x05);      // CH1 1:10 probe, CH1 AC
    u8(late, 0);
    u8(late, 6);
    u16(late, 0);
    u16(late, 32000);
    u8(late, 16);        // 1 hr/div
    s32(late, 3600000);  // an hour into the run
    late += imageBytes(vi);
    late += rollPackets(vi, 0.05).left(4 * 40 + 2); // cut inside a packet
    put("roll", "an-hour-in-cut", late);
}

// ------------------------------------------------------------------ sim frames

struct SimScript {
    QByteArray bytes;
    void receive(const QByteArray& b)
    {
        u8(bytes, 0);
        u8(bytes, static_cast<int>(b.size()));
        bytes += b;
    }
    void advance(int mantissa, int exponent) // mantissa * 10^-(exponent + 5) s
    {
        u8(bytes, 1);
        u16(bytes, mantissa);
        u8(bytes, exponent);
    }
    void read() { u8(bytes, 2); }
};

void simSeeds()
{
    // Start-up, a capture and a roll run as the program sends them.
    SimScript s;
    u8(s.bytes, 0x00);
    s.receive(frame(cmd::kInit));
    s.receive(frame(cmd::kFirmwareVersion));
    s.receive(frame(cmd::kReadImage));
    s.receive(frame(cmd::kStop) + frame(cmd::kGain, 1, 3) + frame(cmd::kGain, 2, 3) + frame(cmd::kCoupling, 1, 1)
              + frame(cmd::kOffsetDac, 16 + 6, 100) + frame(cmd::kTriggerSource, 2) + frame(cmd::kTriggerLevel, 1, 255)
              + frame(cmd::kTimeBase, 8) + frame(cmd::kPostTriggerCount, 3, 49));
    s.receive(frame(cmd::kArmRecord));
    s.advance(2000, 0); // 20 ms: the record is ready
    s.receive(frame(cmd::kPollRecord, 205));
    s.receive(frame(cmd::kFetchBlock2, 205));
    s.receive(frame(cmd::kFetchBlock3, 205));
    s.receive(frame(cmd::kFetchBlock4, 205));
    s.read();
    s.receive(frame(cmd::kStop) + frame(cmd::kPrescaler, 0) + frame(cmd::kSamplePeriod, 50000 / 256, 50000 % 256));
    s.receive(frame(cmd::kRollStart, 0, 1));
    for (int i = 0; i < 5; ++i) {
        s.advance(2000, 0); // 20 ms
        s.read();
    }
    s.receive(frame(cmd::kStop));
    put("sim_frames", "startup-capture-roll", s.bytes);

    // Frames cut across writes, a pause longer than the frame time-out in the
    // middle of one, image writes, and a pre-trigger record on CH2.
    SimScript c;
    u8(c.bytes, 0x01);
    const QByteArray level = frame(cmd::kTriggerLevel, 2, 0);
    c.receive(level.left(2));
    c.receive(level.mid(2) + frame(cmd::kWriteImageByte, 7, 0x5A).left(1));
    c.advance(20000, 0); // 0.2 s: the cut frame is dropped
    c.receive(frame(cmd::kWriteImageByte, 7, 0x5A) + frame(cmd::kReadImage));
    c.receive(frame(cmd::kPreTrigger, 1) + frame(cmd::kTriggerSource, 2) + frame(cmd::kArmSingleChannel, 2));
    c.advance(5000, 0);
    c.receive(frame(cmd::kPollRecord, 220) + frame(cmd::kFetchBlock2, 220));
    c.receive(QByteArray("\xFF\x01\x02\x03\x04\x00\xC8", 7)); // unknown codes
    put("sim_frames", "cut-frames-and-image", c.bytes);
}

// ------------------------------------------------------------------ link

// The input of fuzz_link for a run against the virtual instrument: each
// write is answered with what the instrument answers.
struct LinkScript {
    QByteArray bytes;
    VirtualInstrument vi{SimOptions{}};

    void op(int code) { u8(bytes, code); }
    // One reply: the instrument's answer in one piece that is there at once,
    // or in two pieces of which the second comes from the event loop.
    void reply(const QByteArray& written, bool split = false)
    {
        const QByteArray r = answer(vi, written);
        const QByteArray first = split ? r.left(r.size() / 2) : r;
        const QByteArray second = split ? r.mid(r.size() / 2) : QByteArray();
        u8(bytes, (split ? 2 : 1) | 4);
        for (const QByteArray& piece : split ? std::vector<QByteArray>{first, second} : std::vector<QByteArray>{first}) {
            if (piece.size() < 0x80) {
                u8(bytes, static_cast<int>(piece.size()));
            } else {
                u8(bytes, 0x80 | static_cast<int>(piece.size() >> 8));
                u8(bytes, static_cast<int>(piece.size() & 0xFF));
            }
            bytes += piece;
        }
    }
    void command(int code, int p1 = 0, int p2 = 0)
    {
        op(0);
        u8(bytes, code);
        u16(bytes, p1);
        u16(bytes, p2);
        u8(bytes, 1);
        reply(frame(code, p1, p2));
    }
};

void linkSeeds()
{
    LinkScript s;
    u8(s.bytes, 0x07); // waiting, event-loop pauses, firmware 1.07
    s.command(cmd::kInit);
    s.op(1);
    s.reply(QByteArray(1, cmd::kFirmwareVersion));
    s.op(2);
    s.reply(frame(cmd::kReadImage), true);
    s.command(cmd::kTimeBase, 8);
    s.command(cmd::kTriggerSource, 2);
    s.command(cmd::kArmRecord);
    waitForRecord(s.vi);
    s.op(4);
    u8(s.bytes, 0); // time view
    s.reply(frame(cmd::kPollRecord, 205));
    for (int b = 2; b <= 4; ++b)
        s.reply(frame(cmd::kFetchBlock2 + b - 2, 205), b == 3);
    s.op(5);
    s.reply(frame(cmd::kReadConverters));
    s.op(6);
    u16(s.bytes, 1);
    u8(s.bytes, 1);
    s.reply(frame(cmd::kRollStart, 0, 1));
    s.op(7); // a block read with a stop queued behind it
    s.reply(frame(cmd::kStop));
    put("link", "startup-capture", s.bytes);

    LinkScript save;
    u8(save.bytes, 0x05);
    save.op(3);
    const CompensationTables::Image image = nominalCompensationTables().CompensationImage;
    for (int i = 0; i < CompensationTables::kImageWords; ++i) {
        save.reply(frame(cmd::kWriteImageByte, 2 * i, image[i] / 256));
        save.reply(frame(cmd::kWriteImageByte, 2 * i + 1, image[i] % 256));
    }
    save.reply(frame(cmd::kReadImage));
    put("link", "save-image", save.bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    setupSeeds();
    waveformSeeds();
    imageSeeds();
    recordSeeds();
    rollSeeds();
    simSeeds();
    linkSeeds();
    return 0;
}
