// Roll mode (data logger) end to end: the real main window (offscreen, the
// plot redrawing) against the virtual instrument on a pseudo-terminal paced
// at 1,000,000 baud, with the log file on. The roll time base is the fastest
// one, 1000 samples/s, and the instrument sends its points F times faster
// than that (SimOptions::rollSpeedup); the program still takes them for
// 1000 samples/s, so the log's time column counts 1 ms a point.
//
//  soak      3,600,000 points (an hour of data at 1000 samples/s) at a
//            speed-up the program sustains. Reports the overrun messages,
//            the points the instrument put out (count and FNV-1a hash of
//            their bytes) and the lines of the log, and checks the log:
//            - the header line and CR LF line ends, three numbers a line;
//            - time starting at 0 and increasing;
//            - exactly one line per point put out;
//            - line i holds point i: with the settings fixed, each channel's
//              volts are an affine function of its code (integer byte +
//              fraction byte / 256), so every line must lie on the line
//              through the two lines of that channel's lowest and highest
//              code, within the log's ten significant digits. Nothing is
//              fitted; the two reference lines fix the map.
//  headroom  the highest speed-up of 5, 10, 15, 20, 25 that the program runs
//            for 60 s with no overrun message, no byte lost on the terminal
//            and no more than a second of points waiting at the end,
//            reported in points/s (measured at the instrument) and as a
//            fraction of the 25,000 points/s the link carries (goal >= 0.40).
//
// Usage: bench_roll [SOAK_POINTS [HEADROOM_SECONDS [SOAK_SPEEDUP]]]
//        defaults 3600000, 60 and 10 (10,000 points/s: the hour in six
//        minutes); 0 skips that part.
#include "app/Program.h"
#include "panel/MainPanel.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "sim/PtyServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

using tavilon::Prompts;
using tavilon::sim::RollPacket;
using tavilon::sim::StreamTally;

constexpr double kLinkPointsPerSecond = 25000.0; // 1,000,000 baud, 10 bits a byte, 4 bytes a point
constexpr double kProgramRate = 1000.0;          // the roll time base the program is set to
const QString kLogPath = QStringLiteral("/tmp/bench_roll_log.csv");
const QString kOverrunTitle = QStringLiteral("Acquisition Problem");

// Runs the event loop as the program does (exec), for a while.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// File dialogs answer the fixed log path, questions are answered Yes (to
// overwrite the log), and every message is kept.
class BenchPrompts final : public Prompts {
public:
    struct Message {
        QString text;
        QString title;
    };
    QList<Message> messages;
    int saveDialogs = 0;

    Answer message(const QString& text, const QString& title, Buttons buttons, Icon) override
    {
        messages.push_back({text, title});
        return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    }
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&) override
    {
        ++saveDialogs;
        return kLogPath;
    }
    void setBusy(bool) override {}

    int overruns() const
    {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [](const Message& m) { return m.title == kOverrunTitle; }));
    }
};

// Every packet the instrument puts out, across streams: the observer runs on
// the server's thread with the instrument held, so the codes and the hash
// are read only after the server has stopped.
struct StreamRecord {
    bool keepCodes = false;
    std::atomic<long long> packets{0};
    std::atomic<int> streams{0};
    std::uint64_t hash = StreamTally::kHashStart;
    std::vector<std::array<std::uint8_t, 4>> codes;

    void add(const RollPacket& p)
    {
        if (p.index == 1)
            ++streams;
        hash = StreamTally::hashBytes(hash, QByteArrayView(reinterpret_cast<const char*>(p.bytes.data()), 4));
        if (keepCodes)
            codes.push_back(p.bytes);
        ++packets;
    }
};

// One program on one virtual instrument. The program goes first when the
// session ends: it holds the port.
struct Session {
    BenchPrompts prompts;
    StreamRecord record;
    std::unique_ptr<tavilon::sim::PtyServer> server;
    std::unique_ptr<tavilon::Program> program;
};

// Starts the instrument and the program and puts the program in roll mode at
// 1000 samples/s with the log on. Returns what is missing, or nothing.
std::optional<QString> startRolling(Session& s, double speedup, long long packetLimit)
{
    tavilon::sim::SimOptions sim;
    sim.firmware = 107;
    sim.paced = true;
    sim.rollSpeedup = speedup;
    sim.rollPacketLimit = packetLimit;
    s.server = std::make_unique<tavilon::sim::PtyServer>(sim);
    s.server->withInstrument([&](tavilon::sim::VirtualInstrument& i) {
        i.setStreamObserver([&record = s.record](const RollPacket& p) { record.add(p); });
    });
    if (!s.server->start())
        return QStringLiteral("could not start the virtual instrument");

    tavilon::Startup::Options options;
    options.onlyPort = s.server->portPath();
    s.program = std::make_unique<tavilon::Program>(options,
                                                   tavilon::Program::Environment{&s.prompts, nullptr, nullptr});
    bool started = false;
    tavilon::launch(
        [](tavilon::Program& p, bool& done) -> QCoro::Task<> {
            co_await p.start();
            done = true;
        }(*s.program, started),
        [](const std::string& what) { std::printf("start-up failed: %s\n", what.c_str()); });
    QElapsedTimer waiting;
    waiting.start();
    while (!started && waiting.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    if (!started || !s.program->state().instrument.present())
        return QStringLiteral("no instrument found on %1").arg(s.server->portPath());

    auto& panel = s.program->panel();
    const auto& c = s.program->controls();
    if (!c.RollMode || !c.RollMode->isVisibleTo(&panel) || !c.RollMode->isEnabled())
        return QStringLiteral("roll mode not available (the \"Datalogger (Roll) Mode\" switch is hidden or disabled)");
    c.RollMode->click();
    runFor(200);
    if (!c.RollMode->isChecked())
        return QStringLiteral("roll mode not available (the \"Datalogger (Roll) Mode\" switch does not stay on)");
    c.TimeBase->setCurrentIndex(0);
    runFor(200);

    QFile::remove(kLogPath);
    if (!c.LogToFile->isVisibleTo(&panel) || !c.LogToFile->isEnabled())
        return QStringLiteral("roll mode not available (\"Log to file\" is hidden or disabled)");
    c.LogToFile->click();
    runFor(200);
    if (!c.LogToFile->isChecked() || s.prompts.saveDialogs == 0 || !QFileInfo::exists(kLogPath))
        return QStringLiteral("roll mode not available (\"Log to file\" opens no log file)");
    std::printf("  time base \"%s\" (%s), log %s\n", qPrintable(c.TimeBase->currentText()),
                qPrintable(c.SampleRate ? c.SampleRate->text() : QString()), qPrintable(kLogPath));
    c.RunScan->click();
    return std::nullopt;
}

// Stops the run, closes the log and the instrument. The stream record is
// complete afterwards.
void stopRolling(Session& s)
{
    const auto& c = s.program->controls();
    c.StopScan->click();
    runFor(500);
    if (c.LogToFile->isChecked())
        c.LogToFile->setChecked(false); // closes the log
    runFor(200);
    s.server->stop();
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

// What the log holds, checked against the points put out (codes empty: the
// counts and the time column only).
struct LogCheck {
    QString problem;    // the first thing found wrong, empty when all holds
    long long lines = 0; // data lines
    double lastTime = 0;
    double timeStep = 0;
    bool valuesChecked = false;
    std::array<double, 2> voltsPerCode{};
    std::array<double, 2> voltsAtZero{};
};

LogCheck checkLog(const QString& path, const std::vector<std::array<std::uint8_t, 4>>& codes)
{
    LogCheck r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.problem = QStringLiteral("cannot read the log");
        return r;
    }
    const QByteArray header = file.readLine();
    if (header != QByteArray("\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r\n")) {
        r.problem = QStringLiteral("header line is \"%1\"").arg(QString::fromLatin1(header.trimmed()));
        return r;
    }
    const bool withValues = !codes.empty();
    std::array<std::vector<double>, 2> volts;
    double previous = -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const auto where = [&] { return QStringLiteral("line %1: ").arg(r.lines + 2); };
        if (!line.endsWith("\r\n")) {
            r.problem = where() + QStringLiteral("no CR LF line end");
            return r;
        }
        const QList<QByteArray> fields = line.chopped(2).split(',');
        std::array<double, 3> v{};
        bool ok = fields.size() == 3;
        for (int k = 0; ok && k < 3; ++k)
            v[static_cast<std::size_t>(k)] = fields[k].toDouble(&ok);
        if (!ok) {
            r.problem = where() + QStringLiteral("not three numbers: \"%1\"").arg(QString::fromLatin1(line.trimmed()));
            return r;
        }
        if (r.lines == 0 && v[0] != 0.0) {
            r.problem = where() + QStringLiteral("time starts at %1, not 0").arg(v[0]);
            return r;
        }
        if (r.lines > 0 && !(v[0] > previous)) {
            r.problem = where() + QStringLiteral("time %1 after %2").arg(v[0]).arg(previous);
            return r;
        }
        if (r.lines == 1)
            r.timeStep = v[0];
        previous = v[0];
        if (withValues) {
            volts[0].push_back(v[1]);
            volts[1].push_back(v[2]);
        }
        ++r.lines;
    }
    r.lastTime = previous;
    if (!withValues)
        return r;
    if (r.lines != static_cast<long long>(codes.size())) {
        r.problem = QStringLiteral("%1 lines for %2 points").arg(r.lines).arg(codes.size());
        return r;
    }
    // Each channel's volts against its code, on the map the lines of the
    // lowest and the highest code fix.
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto code = [&](std::size_t i) { return codes[i][2 * ch] + codes[i][2 * ch + 1] / 256.0; };
        std::size_t lo = 0;
        std::size_t hi = 0;
        for (std::size_t i = 1; i < codes.size(); ++i) {
            if (code(i) < code(lo))
                lo = i;
            if (code(i) > code(hi))
                hi = i;
        }
        const auto& v = volts[ch];
        const double slope = code(hi) > code(lo) ? (v[hi] - v[lo]) / (code(hi) - code(lo)) : 0.0;
        const double scale = std::max({std::abs(v[lo]), std::abs(v[hi]), 1e-6});
        const double tolerance = 1e-8 * scale; // ten significant digits, with room
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const double expected = v[lo] + slope * (code(i) - code(lo));
            if (std::abs(v[i] - expected) > tolerance) {
                r.problem = QStringLiteral("line %1: CH%2 %3 V for code %4, expected %5 V")
                                .arg(i + 2)
                                .arg(ch + 1)
                                .arg(v[i], 0, 'g', 10)
                                .arg(code(i), 0, 'f', 4)
                                .arg(expected, 0, 'g', 10);
                return r;
            }
        }
        r.voltsPerCode[ch] = slope;
        r.voltsAtZero[ch] = v[lo] - slope * code(lo);
    }
    r.valuesChecked = true;
    return r;
}

void printMessages(const BenchPrompts& prompts)
{
    for (const auto& m : prompts.messages)
        std::printf("  message \"%s\": %s\n", qPrintable(m.title), qPrintable(QString(m.text).replace('\n', ' ')));
}

// ---------------------------------------------------------------- soak

bool soak(long long points, double speedup)
{
    std::printf("soak: %lld points at 1000 samples/s sped up %gx (%g points/s), log on, display visible\n", points,
                speedup, std::min(speedup * kProgramRate, kLinkPointsPerSecond));
    std::fflush(stdout);
    Session s;
    s.record.keepCodes = true;
    s.record.codes.reserve(static_cast<std::size_t>(points));
    if (const auto missing = startRolling(s, speedup, points)) {
        std::printf("  %s\n", qPrintable(*missing));
        return false;
    }

    const double nominal = points / std::min(speedup * kProgramRate, kLinkPointsPerSecond);
    const qint64 limitMs = static_cast<qint64>((2 * nominal + 60) * 1000);
    QElapsedTimer clock;
    clock.start();
    qint64 lastSize = -1;
    qint64 stableSince = 0;
    qint64 nextReport = 30000;
    bool noPoints = false;
    while (clock.elapsed() < limitMs && s.prompts.overruns() == 0) {
        runFor(100);
        const long long sent = s.record.packets.load();
        if (sent == 0 && clock.elapsed() > 10000) {
            noPoints = true;
            break;
        }
        // Done once every point has been sent and the log has not grown for
        // two seconds (the program writes the log after every pass).
        const qint64 size = fileSize(kLogPath);
        if (size != lastSize) {
            lastSize = size;
            stableSince = clock.elapsed();
        }
        if (sent >= points && clock.elapsed() - stableSince > 2000)
            break;
        if (clock.elapsed() >= nextReport) {
            std::printf("  %.0f s: %lld points sent, log %.1f MB\n", clock.elapsed() / 1000.0, sent, size / 1e6);
            std::fflush(stdout);
            nextReport += 30000;
        }
    }
    const double elapsed = clock.nsecsElapsed() / 1e9;
    stopRolling(s);
    const long long sent = s.record.packets.load();
    const long long dropped = s.server->droppedBytes();
    const StreamTally tally = s.server->streamTally();
    if (noPoints) {
        std::printf("  roll mode not available: no points arrived in 10 s\n");
        printMessages(s.prompts);
        return false;
    }

    std::printf("  %.1f s; overrun messages: %d; streams started: %d\n", elapsed, s.prompts.overruns(),
                s.record.streams.load());
    std::printf("  points put out by the instrument: %lld, FNV-1a hash of their bytes %016llx (the instrument's "
                "tally: %lld points, hash %s, %lld lost); bytes lost on the terminal: %lld\n",
                sent, static_cast<unsigned long long>(s.record.hash), tally.packets,
                tally.hash == s.record.hash ? "the same" : "different", tally.lost, dropped);
    printMessages(s.prompts);
    const LogCheck log = checkLog(kLogPath, s.record.codes);
    std::printf("  log: %lld lines, time 0 .. %.3f s in steps of %g s\n", log.lines, log.lastTime, log.timeStep);
    const bool ok = log.problem.isEmpty() && sent == points && tally.packets == sent && tally.hash == s.record.hash
                    && tally.lost == 0 && dropped == 0 && s.prompts.overruns() == 0 && s.record.streams.load() == 1;
    if (log.lines == 0)
        std::printf("  roll mode not available: nothing was logged\n");
    else if (!log.problem.isEmpty())
        std::printf("  log check failed: %s\n", qPrintable(log.problem));
    if (log.valuesChecked)
        std::printf("  values: every line holds its point (CH1 V = %.6g x code %+.6g, CH2 V = %.6g x code %+.6g)\n",
                    log.voltsPerCode[0], log.voltsAtZero[0], log.voltsPerCode[1], log.voltsAtZero[1]);
    std::printf("  soak %s: %lld points sent, %lld lines logged%s\n", ok ? "passed" : "FAILED", sent, log.lines,
                sent == log.lines ? " (equal)" : " (NOT equal)");
    QFile::remove(kLogPath);
    return ok;
}

// ---------------------------------------------------------------- headroom

struct HeadroomRun {
    bool available = true;
    bool sustained = false;
    double pointsPerSecond = 0;
};

HeadroomRun headroomRun(double speedup, double seconds)
{
    HeadroomRun result;
    Session s;
    if (const auto missing = startRolling(s, speedup, 0)) {
        std::printf("  %gx: %s\n", speedup, qPrintable(*missing));
        result.available = false;
        return result;
    }
    QElapsedTimer clock;
    clock.start();
    long long firstCount = -1;
    qint64 firstAt = 0;
    while (clock.elapsed() < static_cast<qint64>(seconds * 1000) && s.prompts.overruns() == 0
           && s.server->droppedBytes() == 0) {
        runFor(100);
        if (firstCount < 0 && s.record.packets.load() > 0) {
            firstCount = s.record.packets.load();
            firstAt = clock.nsecsElapsed();
        }
        if (firstCount < 0 && clock.elapsed() > 10000)
            break;
    }
    const long long lastCount = s.record.packets.load();
    const qint64 lastAt = clock.nsecsElapsed();
    const double elapsed = lastAt / 1e9;
    stopRolling(s);
    if (firstCount < 0) {
        std::printf("  %gx: roll mode not available: no points arrived in 10 s\n", speedup);
        printMessages(s.prompts);
        result.available = false;
        return result;
    }
    const long long sent = s.record.packets.load();
    const LogCheck log = checkLog(kLogPath, {});
    QFile::remove(kLogPath);
    if (log.lines == 0) {
        std::printf("  %gx: roll mode not available: nothing was logged\n", speedup);
        result.available = false;
        return result;
    }
    result.pointsPerSecond = lastAt > firstAt ? (lastCount - firstCount) / ((lastAt - firstAt) / 1e9) : 0.0;
    const long long waiting = sent - log.lines; // points sent that the program had not logged at the stop
    const long long dropped = s.server->droppedBytes();
    result.sustained = s.prompts.overruns() == 0 && dropped == 0 && log.problem.isEmpty()
                       && waiting <= static_cast<long long>(speedup * kProgramRate) && elapsed >= seconds;
    std::printf("  %4gx: %8.0f points/s measured (%.3f of the link) over %.1f s: %s; overrun messages %d, "
                "bytes lost %lld, points sent %lld, logged %lld, not yet logged at the stop %lld%s\n",
                speedup, result.pointsPerSecond, result.pointsPerSecond / kLinkPointsPerSecond, elapsed,
                result.sustained ? "sustained" : "NOT sustained", s.prompts.overruns(), dropped, sent, log.lines,
                waiting, log.problem.isEmpty() ? "" : qPrintable(QStringLiteral("; log: ") + log.problem));
    printMessages(s.prompts);
    std::fflush(stdout);
    return result;
}

bool headroom(double seconds)
{
    std::printf("headroom: roll mode at 1000 samples/s sped up, log on, display visible, %g s a step\n", seconds);
    std::fflush(stdout);
    double best = 0;
    double bestSpeedup = 0;
    for (double speedup : {5.0, 10.0, 15.0, 20.0, 25.0}) {
        const HeadroomRun run = headroomRun(speedup, seconds);
        if (!run.available)
            return false;
        if (!run.sustained)
            break;
        best = run.pointsPerSecond;
        bestSpeedup = speedup;
    }
    if (bestSpeedup == 0)
        std::printf("headroom: not even 5x sustained\n");
    else
        std::printf("headroom: %gx sustained, %.0f points/s, %.3f of the link's %.0f points/s (goal >= 0.40)\n",
                    bestSpeedup, best, best / kLinkPointsPerSecond, kLinkPointsPerSecond);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long long points = argc > 1 ? std::max(0LL, std::atoll(argv[1])) : 3600000;
    const double seconds = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 60.0;
    const double soakSpeedup = argc > 3 ? std::atof(argv[3]) : 10.0;
    if (!(soakSpeedup > 0.0)) {
        std::printf("usage: bench_roll [SOAK_POINTS [HEADROOM_SECONDS [SOAK_SPEEDUP]]]\n");
        return 2;
    }
    bool ok = true;
    if (points > 0)
        ok = soak(points, soakSpeedup) && ok;
    if (seconds > 0)
        ok = headroom(seconds) && ok;
    return ok ? 0 : 1;
}
