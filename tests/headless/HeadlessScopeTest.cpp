#include "headless/CliCommand.h"
#include "headless/HeadlessScope.h"
#include "headless/RemoteScope.h"

#include "acquisition/DataLog.h"
#include "device/CommandCodes.h"
#include "frontend/FrontEndTables.h"
#include "platform/Clock.h"
#include "platform/MemoryTransport.h"
#include "platform/SerialTransport.h"
#include "sim/SimTransport.h"
#include "sim/VirtualInstrument.h"

#include "common/PortAlias.h"
#include "common/ProgramRun.h"
#include "common/RunTask.h"
#include "common/WireFrames.h"
#include "platform/VbScrollBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavilon;
using tavilon::test::runTask;
using tavilon::test::runUntil;
using WireFrame = tavilon::test::WireFrame;

namespace {

class NoDevices final : public DeviceEnumerator {
public:
    std::vector<DeviceCandidate> candidates() override { return {}; }
    bool setLatency(const DeviceCandidate&, int) override { return false; }
};

// tavilon-cli's instrument over a virtual instrument on a pseudo-terminal,
// unpaced like the window program's in ProgramRun.
struct Headless {
    explicit Headless(sim::SimOptions options) : server(test::ProgramRun::withoutPace(options))
    {
        if (!server.start())
            return;
        alias = std::make_unique<test::PortAlias>(server.portPath());
        auto port = std::make_unique<SerialTransport>();
        if (!port->open(alias->path()))
            return;
        scope.link().setTimeouts(test::kHangLimit, test::kHangLimit);
        started = runTask(scope.start(std::move(port), alias->path())) == HeadlessScope::Outcome::Ok;
        server.takeReceived();
    }

    sim::PtyServer server;
    std::unique_ptr<test::PortAlias> alias;
    SystemClock clock;
    NoDevices devices;
    HeadlessScope scope{clock, devices};
    bool started = false;
};

// The frames of a run with the repeated polls of one wait counted once: how
// often the instrument answers "not ready" depends on the machine.
// Written as "code(param,...)" a frame a line, so that a difference reads.
std::string withoutRepeatedPolls(const QByteArray& bytes)
{
    std::string out;
    int last = -1;
    for (const WireFrame& f : test::frames(bytes)) {
        if (f.code == cmd::kPollRecord && last == cmd::kPollRecord)
            continue;
        last = f.code;
        out += std::to_string(f.code) + '(';
        for (std::size_t i = 0; i < f.params.size(); ++i)
            out += (i ? "," : "") + std::to_string(f.params[i]);
        out += ")\n";
    }
    return out;
}

// tavilon-cli's instrument on the virtual instrument in-process, whose time
// moves only when the test moves it: a roll stream brings exactly the points
// the test lets happen, all at once.
struct StillHeadless {
    explicit StillHeadless(sim::SimOptions options)
    {
        auto transport = std::make_unique<sim::SimTransport>(std::move(options));
        sim = transport.get();
        sim->useManualClock();
        started = runTask(scope.start(std::move(transport), QStringLiteral("sim"))) == HeadlessScope::Outcome::Ok;
    }

    // Once the stream runs, lets `points` more of its points happen.
    bool streamPoints(qint64 points)
    {
        const sim::VirtualInstrument& instrument = sim->instrument();
        if (!runUntil([&instrument] { return instrument.streaming(); }))
            return false;
        if (let == 0)
            streamStart = instrument.now();
        let += points;
        // Half an interval past the last point let through.
        const double until = streamStart + (static_cast<double>(let) + 0.5) * instrument.streamPacketInterval();
        sim->advance(until - instrument.now());
        return true;
    }

    InstantClock clock;
    NoDevices devices;
    HeadlessScope scope{clock, devices};
    sim::SimTransport* sim = nullptr;
    bool started = false;
    double streamStart = 0;
    qint64 let = 0; // points let happen since the stream started
};

// The data lines of a log file, each split into its cells.
std::vector<QList<QByteArray>> logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    std::vector<QList<QByteArray>> out;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            out.push_back(lines[i].trimmed().split(','));
    return out;
}

struct Case {
    const char* name;
    std::vector<const char*> args; // tavilon-cli capture options
};

// Puts the window program's panel where the command line puts the headless
// setup (the selectors as a user would pick them).
void setPanel(test::ProgramRun& r, const ScopeSetup& s)
{
    r.control<QRadioButton>("RunSingle")->setChecked(true);
    if (s.preTrigger) {
        r.control<QCheckBox>("PreTriggerMode")->setChecked(true);
    }
    r.control<QComboBox>("TimeBase")->setCurrentIndex(s.timeBase);
    for (int ch : {1, 2}) {
        const ChannelSetup& c = s.channel[static_cast<std::size_t>(ch)];
        r.control<QComboBox>(controlName("Attenuation", ch))->setCurrentIndex(c.probe == 10 ? 1 : 0);
        r.control<QComboBox>(controlName("AmpGain", ch))->setCurrentIndex(c.gainIndex);
        r.control<VbScrollBar>(controlName("Offset", ch))->setVbValue(c.offset);
        r.control<QComboBox>(controlName("Coupling", ch))->setCurrentIndex(c.ac ? 1 : 0);
    }
    r.control<QRadioButton>(s.triggerSource == 1   ? "TriggerCH1"
                            : s.triggerSource == 2 ? "TriggerCH2"
                                                   : "TriggerAuto")
        ->setChecked(true);
    r.control<QRadioButton>(s.slope == ScopeSetup::Slope::Falling ? "TriggerFalling"
                            : s.slope == ScopeSetup::Slope::Both  ? "TriggerBoth"
                                                                  : "TriggerRising")
        ->setChecked(true);
    r.control<QCheckBox>("NoiseReject")->setChecked(s.noiseReject);
    r.control<VbScrollBar>("TriggerLevel")->setVbValue(s.triggerLevel);
    r.control<VbScrollBar>("Delay")->setVbValue(s.delay);
    const int averages[] = {1, 2, 5, 10, 20, 50, 100};
    for (int i = 0; i < 7; ++i)
        if (averages[i] == s.averages)
            r.control<QComboBox>("AcqAvg")->setCurrentIndex(i);
}

cli::Command command(std::vector<const char*> args, const char* subcommand = "capture")
{
    QStringList line{QStringLiteral("tavilon-cli"), QString::fromLatin1(subcommand)};
    for (const char* a : args)
        line << QString::fromUtf8(a);
    const cli::Parsed parsed = cli::parseCommandLine(line);
    EXPECT_TRUE(parsed.command) << parsed.error.toStdString();
    return parsed.command.value_or(cli::Command{});
}

sim::SimOptions generatorBench()
{
    sim::SimOptions o;
    o.bench[0] = {sim::ChannelBench::Tip::Source, 10, {sim::SourceSpec::Shape::Sine, 4.0, 0.5, 1000.0}};
    o.bench[1] = {sim::ChannelBench::Tip::Generator, 1, {}};
    return o;
}

TEST(HeadlessScope, ACaptureSendsWhatTheWindowProgramsRunSends)
{
    const std::vector<Case> cases = {
        {"the panel's defaults", {}},
        {"channel trigger, gains, probe, position, delay, averaging",
         {"--trigger", "ch2", "--level", "1.6", "--gain2", "0.5", "--gain1", "2", "--probe1", "10", "--position1",
          "-2", "--timebase", "20us", "--delay", "150", "--average", "2"}},
        {"pre-trigger, falling slope with noise rejection, AC coupling",
         {"--pretrigger", "300", "--trigger", "ch1", "--slope", "falling", "--noise-reject", "--level", "0.5",
          "--coupling1", "ac", "--probe1", "10", "--gain1", "1", "--timebase", "0.5 ms/div"}},
        {"equivalent time", {"--timebase", "1 us/div", "--trigger", "ch2", "--level", "1.6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cli::Command cmd = command(c.args);

        test::ProgramRun window(generatorBench());
        ASSERT_TRUE(window.started);
        setPanel(window, cmd.setup);
        // Gains picked while stopped go out at once: wait until the
        // instrument has heard nothing new for a while (a loaded machine may
        // take longer than any fixed wait).
        for (int quiet = 0, turns = 0; quiet < 4 && turns < 200; ++turns) {
            runUntil([] { return false; }, std::chrono::milliseconds(50));
            quiet = window.server.takeReceived().isEmpty() ? quiet + 1 : 0;
        }
        window.run();
        ASSERT_TRUE(window.waitUntilIdle());
        const QByteArray windowBytes = window.server.takeReceived();

        Headless headless(generatorBench());
        ASSERT_TRUE(headless.started);
        ASSERT_EQ(runTask(headless.scope.acquireRecord(cmd.setup)), HeadlessScope::Outcome::Ok);
        const QByteArray cliBytes = headless.server.takeReceived();

        EXPECT_EQ(withoutRepeatedPolls(cliBytes), withoutRepeatedPolls(windowBytes));
        EXPECT_EQ(headless.scope.compensation().CompensationImage,
                  window.state().comp.CompensationImage);
    }
}

// A clock whose pauses take no time, and by which a held-back reply arrives
// once the pauses have added up to its moment: an instrument that answers
// later than the program's fixed wait, as on a busy machine.
class LateReplyClock final : public Clock {
public:
    QCoro::Task<> pause(std::chrono::milliseconds duration) override
    {
        total += duration;
        if (port && !held.isEmpty() && total >= arrival)
            port->feedNow(std::exchange(held, {}));
        co_return;
    }
    void sleep(std::chrono::milliseconds duration) override { total += duration; }

    MemoryTransport* port = nullptr;
    QByteArray held;
    std::chrono::milliseconds arrival{0};
    std::chrono::milliseconds total{0};
};

TEST(HeadlessScope, AFirmwareVersionThatArrivesLateStillSetsTheRecordSizes)
{
    // The version arriving after the fixed 30 ms was read as no answer:
    // the old firmware's block length, and every record then waited for
    // bytes the instrument never sends.
    struct Late {
        int firmware;
        std::chrono::milliseconds arrival;
        int block;
    };
    const Late cases[] = {
        {107, std::chrono::milliseconds(20), 205},
        {107, std::chrono::milliseconds(120), 205},
        {106, std::chrono::milliseconds(900), 220},
    };
    for (const Late& c : cases) {
        SCOPED_TRACE(c.arrival.count());
        sim::SimOptions options;
        options.firmware = c.firmware;
        sim::VirtualInstrument instrument(options);
        LateReplyClock clock;
        clock.arrival = c.arrival;
        auto transport = std::make_unique<MemoryTransport>();
        clock.port = transport.get();
        transport->setResponder([&instrument, &clock](const QByteArray& written) {
            instrument.receive(written);
            QByteArray reply = instrument.takeOutput();
            if (written == QByteArray(1, static_cast<char>(cmd::kFirmwareVersion)))
                clock.held = std::exchange(reply, {});
            return reply;
        });
        NoDevices devices;
        HeadlessScope scope{clock, devices};
        ASSERT_EQ(runTask(scope.start(std::move(transport), QStringLiteral("late"))), HeadlessScope::Outcome::Ok);
        EXPECT_EQ(scope.instrument().FirmwareVersion, c.firmware);
        EXPECT_EQ(scope.instrument().BlockLength, c.block);
        // The wait ended once the answer was there.
        EXPECT_LT(clock.total, c.arrival + std::chrono::milliseconds(50));
    }
}

TEST(HeadlessScope, CapturedVoltsEqualTheWindowProgramsExport)
{
    // Constant inputs without noise: both programs see the same record, so
    // every exported number must be the same.
    sim::SimOptions bench;
    bench.noise = 0;
    bench.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Dc, 0, 0.73, 0}};
    bench.bench[1] = {sim::ChannelBench::Tip::Source, 10, {sim::SourceSpec::Shape::Dc, 0, -6.2, 0}};
    const cli::Command cmd =
        command({"--gain1", "0.2", "--position1", "3", "--probe2", "10", "--gain2", "2", "--timebase", "1ms"});

    test::ProgramRun window(bench);
    ASSERT_TRUE(window.started);
    setPanel(window, cmd.setup);
    window.run();
    ASSERT_TRUE(window.waitUntilIdle());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    window.prompts.files << path;
    window.control<QAction>("menuExportData")->trigger();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> exported = file.readAll().trimmed().split('\n');

    Headless headless(bench);
    ASSERT_TRUE(headless.started);
    ASSERT_EQ(runTask(headless.scope.acquireRecord(cmd.setup)), HeadlessScope::Outcome::Ok);
    const QList<QByteArray> captured = cli::captureRecord(headless.scope, cmd, 1).trimmed().split('\n');

    // The capture leaves out the points the leading skip emptied at the end
    // (the export writes them as levels of "no data").
    const int skipped = std::max(headless.scope.timing().LeadingSkip[1], headless.scope.timing().LeadingSkip[2]);
    ASSERT_EQ(captured.size() + skipped, exported.size());
    EXPECT_EQ(captured[0].trimmed(), QByteArray("\"record\",\"time(s)\",\"CH1(V)\",\"CH2(V)\""));
    for (int i = 1; i < captured.size(); ++i) {
        const QList<QByteArray> a = captured[i].trimmed().split(',');
        const QList<QByteArray> b = exported[i].trimmed().split(',');
        ASSERT_EQ(a.size(), 4) << i;
        ASSERT_EQ(b.size(), 5) << i;
        EXPECT_EQ(a[0], "1");
        EXPECT_EQ(a[1], b[0]) << i; // time
        EXPECT_EQ(a[2], b[1]) << i; // CH1
        EXPECT_EQ(a[3], b[3]) << i; // CH2
    }
    // And the values are the inputs.
    EXPECT_NEAR(captured[5].split(',')[2].toDouble(), 0.73, 0.02);
    EXPECT_NEAR(captured[5].split(',')[3].toDouble(), -6.2, 0.2);
}

TEST(HeadlessScope, ALogStoppedMidStreamStopsTheInstrumentAndKeepsEveryPoint)
{
    Headless headless(generatorBench());
    ASSERT_TRUE(headless.started);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    DataLog log;
    ASSERT_TRUE(log.open(path));
    ScopeSetup setup;
    setup.timeBase = 0; // 1000 points a second
    auto task = headless.scope.logRoll(setup, 0, log);
    ASSERT_TRUE(runUntil([&] { return headless.scope.pointsLogged() >= 150; }));
    headless.scope.stop();
    EXPECT_EQ(runTask(std::move(task)), HeadlessScope::Outcome::Ok);
    log.close();

    const auto sent = test::frames(headless.server.takeReceived());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().code, cmd::kOscTrim);
    EXPECT_EQ(sent.back().code, cmd::kStop);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Header, one line per point, nothing after the last line end.
    ASSERT_EQ(lines.size(), headless.scope.pointsLogged() + 2);
    EXPECT_TRUE(lines.back().isEmpty());
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].trimmed().split(',');
        ASSERT_EQ(cells.size(), 3) << i;
        EXPECT_DOUBLE_EQ(cells[0].toDouble(), (i - 1) * 0.001);
    }
}

TEST(HeadlessScope, ALogOfADurationHoldsEveryPointUpToItsEndAndNoMore)
{
    struct DurationCase {
        const char* rate;
        const char* duration;
        qint64 points;
    };
    const std::vector<DurationCase> cases = {
        {"1", "2.4", 3},      // 0, 1 and 2 s
        {"1", "2", 3},        // the point at exactly the end belongs to it
        {"1", "0.3", 1},      // under half an interval: the point at 0
        {"10", "0.7", 8},     // 0.7 / 0.1 comes out just below 7
        {"1000", "0.05", 51},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " S/s for " + c.duration + " s");
        const cli::Command cmd = command({"--rate", c.rate, "--duration", c.duration}, "log");
        StillHeadless headless(generatorBench());
        ASSERT_TRUE(headless.started);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.csv"));
        DataLog log;
        ASSERT_TRUE(log.open(path));
        auto task = headless.scope.logRoll(cmd.setup, cmd.duration, log);
        // More points come than the duration takes.
        ASSERT_TRUE(headless.streamPoints(c.points + 5));
        EXPECT_EQ(runTask(std::move(task)), HeadlessScope::Outcome::Ok);
        log.close();

        EXPECT_EQ(headless.scope.pointsLogged(), c.points);
        const auto lines = logLines(path);
        ASSERT_EQ(static_cast<qint64>(lines.size()), c.points);
        EXPECT_EQ(lines.front()[0], "0");
        EXPECT_LE(lines.back()[0].toDouble(), cmd.duration * (1 + 1e-9));
        EXPECT_GT(lines.back()[0].toDouble() + headless.scope.timing().SampleInterval, cmd.duration);
        EXPECT_FALSE(headless.sim->instrument().streaming());
    }
}

TEST(HeadlessScope, ALogThatFallsBehindTheStreamStopsWithOverrunAndKeepsWhatItLogged)
{
    StillHeadless headless(generatorBench());
    ASSERT_TRUE(headless.started);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    DataLog log;
    ASSERT_TRUE(log.open(path));
    const cli::Command cmd = command({"--rate", "1000"}, "log");
    auto task = headless.scope.logRoll(cmd.setup, 0, log);
    ASSERT_TRUE(headless.streamPoints(100));
    ASSERT_TRUE(runUntil([&] { return headless.scope.pointsLogged() == 100; }));
    // 31900 bytes at once, the most the rule lets wait: all of them are taken.
    constexpr qint64 kMostPoints = (InstrumentLink::kInputBufferSize - 100) / 4;
    ASSERT_TRUE(headless.streamPoints(kMostPoints));
    ASSERT_TRUE(runUntil([&] { return headless.scope.pointsLogged() == 100 + kMostPoints; }));
    // One point more than that: the stream is stopped and the queue dropped.
    ASSERT_TRUE(headless.streamPoints(kMostPoints + 1));
    EXPECT_EQ(runTask(std::move(task)), HeadlessScope::Outcome::Overrun);
    log.close();

    EXPECT_EQ(headless.scope.pointsLogged(), 100 + kMostPoints);
    EXPECT_FALSE(headless.scope.logFailed());
    EXPECT_TRUE(headless.scope.failureText().startsWith("could not sustain desired sample rate"))
        << headless.scope.failureText().toStdString();
    EXPECT_FALSE(headless.sim->instrument().streaming());
    EXPECT_EQ(headless.sim->bytesAvailable(), 0);
    EXPECT_EQ(static_cast<qint64>(logLines(path).size()), 100 + kMostPoints);
}

// A steady input carries the converter's noise (half a code standard
// deviation, up to about four codes peak to peak in a record). Thresholds
// drawn between such a trace's own extremes used to find edges in it: a DC
// input read 267 Hz, 675 Hz, 3.2 kHz ... in one record after another. No
// record of a steady input at any gain has a time; a sine of four codes
// peak to peak, just above the noise, is still measured.
TEST(HeadlessScope, NoiseOnASteadyInputHasNoEdgesButASmallSineHas)
{
    const WaveMeasure kTimes[] = {WaveMeasure::RiseTime, WaveMeasure::FallTime, WaveMeasure::Period,
                                  WaveMeasure::Frequency, WaveMeasure::DutyCycle, WaveMeasure::PosWidth,
                                  WaveMeasure::NegWidth};
    sim::SimOptions steady; // the default noise
    steady.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Dc, 0, 0.004, 0}};
    steady.bench[1] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Dc, 0, -0.017, 0}};
    Headless headless(steady);
    ASSERT_TRUE(headless.started);
    for (const char* gain : {"1", "0.5", "0.2", "0.1", "0.05", "0.02", "0.01"}) {
        const cli::Command cmd = command({"--gain1", gain, "--gain2", gain, "--timebase", "0.1ms"}, "measure");
        for (int record = 1; record <= 50; ++record) {
            ASSERT_EQ(runTask(headless.scope.acquireRecord(cmd.setup)), HeadlessScope::Outcome::Ok);
            const WaveformResult r = cli::measure(headless.scope, cmd);
            for (int ch : {1, 2}) {
                const WaveChannelResult& c = r[static_cast<std::size_t>(ch - 1)];
                for (WaveMeasure m : kTimes)
                    EXPECT_FALSE(waveValueFound(m, c[m]))
                        << gain << " V/div, record " << record << ", CH" << ch << ": " << c.textOf(m).toStdString()
                        << " (amplitude " << c.textOf(WaveMeasure::Amplitude).toStdString() << ")";
            }
        }
    }

    // Four codes peak to peak at 1 V/div (20 divisions of 231.8 codes). A
    // single record's noise is as large as the signal: it is above the
    // floor, but its edges are the noise's. Averaged over a hundred records
    // (triggered on the sine) it has its true times.
    sim::SimOptions small;
    const double code = 20.0 / 231.8181;
    small.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Sine, 2 * code, 0.0, 1000.0}};
    Headless sine(small);
    ASSERT_TRUE(sine.started);
    for (const char* average : {"1", "100"}) {
        const cli::Command cmd = command({"--gain1", "1", "--timebase", "0.2ms", "--channels", "1", "--trigger", "ch1",
                                          "--level", "0", "--average", average},
                                         "measure");
        for (int record = 1; record <= (average == std::string("1") ? 10 : 3); ++record) {
            SCOPED_TRACE(testing::Message() << "averaged over " << average << ", record " << record);
            ASSERT_EQ(runTask(sine.scope.acquireRecord(cmd.setup)), HeadlessScope::Outcome::Ok);
            const WaveChannelResult c = cli::measure(sine.scope, cmd)[0];
            EXPECT_GT(c[WaveMeasure::ACRMS], code) << c.textOf(WaveMeasure::ACRMS).toStdString();
            if (average == std::string("100")) {
                for (WaveMeasure m : kTimes)
                    EXPECT_TRUE(waveValueFound(m, c[m])) << static_cast<int>(m);
                EXPECT_NEAR(c[WaveMeasure::Frequency], 1000, 50);
                EXPECT_NEAR(c[WaveMeasure::DutyCycle], 50, 5);
            }
        }
    }
}

} // namespace

// The remote server's scope: settings changed between two records of a run
// are taken as the panel takes them, :STOP ends a run but not the serving,
// and the panel's rules hold.
TEST(RemoteScope, ATimeBaseChangedBetweenRecordsTakesEffectFromTheNextRecord)
{
    Headless headless(sim::SimOptions{});
    ASSERT_TRUE(headless.started);
    RemoteScope remote(headless.scope);
    ASSERT_FALSE(remote.setTimeBaseIndex(8));
    ASSERT_FALSE(runTask(remote.run(true)));
    runTask(remote.singleDone());
    ASSERT_TRUE(remote.recordAvailable()) << remote.lastFailure().toStdString();
    EXPECT_EQ(headless.scope.timing().TimeBaseIndex, 8);

    ASSERT_FALSE(remote.setTimeBaseIndex(11));
    headless.server.takeReceived();
    ASSERT_FALSE(runTask(remote.run(true)));
    runTask(remote.singleDone());
    EXPECT_TRUE(remote.lastFailure().isEmpty()) << remote.lastFailure().toStdString();
    // The record was taken at the new time base, and its interval is the one
    // the server reports.
    EXPECT_EQ(headless.scope.timing().TimeBaseIndex, 11);
    EXPECT_DOUBLE_EQ(headless.scope.timing().SampleInterval, remote.sampleInterval());
    EXPECT_NEAR(remote.sampleInterval(), 1e-4, 1e-6);
}

TEST(RemoteScope, StopEndsTheRunAndTheNextRunStillAcquires)
{
    Headless headless(sim::SimOptions{});
    ASSERT_TRUE(headless.started);
    RemoteScope remote(headless.scope);
    int records = 0;
    remote.recordArrived = [&records] { ++records; };
    ASSERT_FALSE(runTask(remote.run(false)));
    ASSERT_TRUE(test::runUntil([&] { return records >= 2; }));
    ASSERT_FALSE(runTask(remote.stop()));
    EXPECT_FALSE(remote.running());
    EXPECT_FALSE(headless.scope.stopRequested()); // the serving goes on
    const int before = records;
    ASSERT_FALSE(runTask(remote.run(true)));
    runTask(remote.singleDone());
    EXPECT_EQ(records, before + 1);
    EXPECT_TRUE(remote.lastFailure().isEmpty()) << remote.lastFailure().toStdString();
}

TEST(RemoteScope, ThePanelsRulesHold)
{
    SystemClock clock;
    NoDevices devices;
    HeadlessScope scope(clock, devices); // never opened
    RemoteScope remote(scope);
    EXPECT_FALSE(remote.instrumentPresent());
    EXPECT_EQ(runTask(remote.run(true))->code, -241);
    ASSERT_FALSE(remote.setSlope(TriggerSlope::Both));
    EXPECT_EQ(remote.setNoiseReject(true)->code, -221);
    ASSERT_FALSE(remote.setPreTrigger(true));
    EXPECT_EQ(remote.slope(), TriggerSlope::Rising); // pre-trigger mode gave "both" up
    EXPECT_EQ(remote.delayBar(), 100);
    EXPECT_EQ(remote.setTimeBaseIndex(kFirstPreTriggerIndex - 1)->code, -221);
    EXPECT_EQ(remote.setSlope(TriggerSlope::Both)->code, -221);
    ASSERT_FALSE(remote.setOffsetBar(1, 20000));
    ASSERT_FALSE(remote.setAcCoupled(1, true));
    EXPECT_EQ(remote.offsetBar(1), 16000);
    EXPECT_EQ(remote.setOffsetBar(1, 1000)->code, -221);
    ASSERT_FALSE(remote.setAcCoupled(1, false));
    EXPECT_EQ(remote.offsetBar(1), 20000); // the DC position comes back
    EXPECT_EQ(remote.setRollMode(true)->code, -221);
}
