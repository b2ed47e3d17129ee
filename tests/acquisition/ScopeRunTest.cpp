// The scope loop end to end: the whole program against the virtual
// instrument on a pseudo-terminal (unpaced, so runs are quick), and against
// an in-memory port where the instrument must stall or vanish. Waits end as
// soon as what they wait for has happened; their limits only catch a hang.
#include "acquisition/ScopeAcquisition.h"
#include "panel/MainPanel.h"
#include "app/Program.h"
#include "display/PlotController.h"
#include "device/CommandCodes.h"
#include "link/Framing.h"
#include "platform/FindControl.h"
#include "platform/MemoryTransport.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"
#include "sim/PtyServer.h"

#include "common/PortAlias.h"
#include "common/ProgramOnSim.h"
#include "common/ProgramRun.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "common/WireFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavilon {
namespace {

using namespace std::chrono_literals;
using test::ProgramRun;
using test::WireFrame;
using test::frames;
using test::codes;

// Position of the first occurrence of `code` at or after `from`, or -1.
int indexOf(const std::vector<int>& cs, int code, int from = 0)
{
    const auto it = std::find(cs.begin() + std::min<std::size_t>(from, cs.size()), cs.end(), code);
    return it == cs.end() ? -1 : static_cast<int>(it - cs.begin());
}


TEST(ScopeRun, FirstPassSendsEverySettingInOrderAndASteadyPassOnlyArmsPollsAndFetches)
{
    ProgramRun r;
    ASSERT_TRUE(r.started);
    r.run();
    ASSERT_TRUE(r.waitForRecords(3));
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());
    const auto fs = frames(r.receivedThroughStop());
    const auto cs = codes(fs);
    ASSERT_FALSE(cs.empty());

    // Oscillator trim, then the sampling update under one stop.
    EXPECT_EQ(cs[0], cmd::kOscTrim);
    const std::vector<int> sampling{6, 29, 62, 30, 61};
    ASSERT_GE(cs.size(), 6u);
    EXPECT_EQ(std::vector<int>(cs.begin() + 1, cs.begin() + 6), sampling);
    // Then, in this order: time base, polarity, per-channel gain/coupling/offset,
    // trigger source and level, noise rejection, delay, generator, arm.
    const int tb = indexOf(cs, cmd::kTimeBase);
    const int pol = indexOf(cs, cmd::kTriggerSlope, tb);
    const int gain1 = indexOf(cs, cmd::kGain, pol);
    const int coupling1 = indexOf(cs, cmd::kCoupling, gain1);
    const int offset1 = indexOf(cs, cmd::kOffsetDac, coupling1);
    const int gain2 = indexOf(cs, cmd::kGain, offset1);
    const int coupling2 = indexOf(cs, cmd::kCoupling, gain2);
    const int offset2 = indexOf(cs, cmd::kOffsetDac, coupling2);
    const int source = indexOf(cs, cmd::kTriggerSource, offset2);
    const int level = indexOf(cs, cmd::kTriggerLevel, source);
    const int noise = indexOf(cs, cmd::kNoiseReject, level);
    const int coarse = indexOf(cs, cmd::kCoarseDelay, noise);
    const int fine = indexOf(cs, cmd::kFineDelay, coarse);
    const int gen = indexOf(cs, cmd::kGenPrescaler, fine);
    const int arm = indexOf(cs, cmd::kArmRecord, gen);
    for (int pos : {tb, pol, gain1, coupling1, offset1, gain2, coupling2, offset2, source, level,
                    noise, coarse, fine, gen, arm})
        EXPECT_GE(pos, 0);
    EXPECT_EQ(fs[gain1].params[0], 1);
    EXPECT_EQ(fs[gain2].params[0], 2);
    EXPECT_EQ(fs[offset1].params[0] & 0xF0, 0x10);
    EXPECT_EQ(fs[offset2].params[0] & 0xF0, 0x90);
    EXPECT_EQ(cs[gen + 1], cmd::kGenPeriod);
    EXPECT_EQ(cs[gen + 2], cmd::kGenOnTime);

    // From the end of the first record on, only 9, 23 and 34..36 (and Stop).
    const int firstRecordEnd = indexOf(cs, cmd::kFetchBlock4, arm);
    ASSERT_GT(firstRecordEnd, 0);
    for (std::size_t i = firstRecordEnd + 1; i + 1 < cs.size(); ++i) {
        const int c = cs[i];
        EXPECT_TRUE(c == cmd::kArmRecord || c == cmd::kPollRecord || c == cmd::kFetchBlock2
                    || c == cmd::kFetchBlock3 || c == cmd::kFetchBlock4)
            << "unexpected command " << c << " at " << i;
    }
    EXPECT_EQ(cs.back(), cmd::kStop);
    for (const auto& f : fs) {
        if (f.code == cmd::kPollRecord || (f.code >= cmd::kFetchBlock2 && f.code <= cmd::kFetchBlock4)) {
            EXPECT_EQ(f.params[0], 205);
        }
    }
}

TEST(ScopeRun, SingleShotAveragesToTheTargetStopsAndDrawsOnceMore)
{
    ProgramRun r;
    ASSERT_TRUE(r.started);
    r.control<QRadioButton>("RunSingle")->setChecked(true);
    r.control<QComboBox>("AcqAvg")->setCurrentIndex(2); // "Avg 5"
    QStringList counts;
    QObject::connect(&r.program->plot(), &PlotController::plotUpdated, &r.panel(),
                     [&] { counts << r.acqCount(); });
    r.run();
    ASSERT_TRUE(r.waitUntilIdle());
    EXPECT_EQ(r.acqCount(), "5");
    EXPECT_EQ(r.panel().FrameCount, 5u);
    EXPECT_FALSE(r.state().flags.ScanRunning);
    EXPECT_TRUE(r.control<QPushButton>("RunScan")->isEnabled());
    EXPECT_FALSE(r.control<QPushButton>("StopScan")->isEnabled());
    // Each record is drawn while the next one is fetched (the count then shows
    // the records before it); the last one is drawn after the loop.
    EXPECT_TRUE(counts.contains("4"));
    EXPECT_EQ(counts.last(), "5");
    const auto cs = codes(frames(r.server.takeReceived()));
    EXPECT_EQ(std::count(cs.begin(), cs.end(), cmd::kFetchBlock4), 5);
}

TEST(ScopeRun, ContinuousAveragingHoldsTheCountAtItsTarget)
{
    ProgramRun r;
    ASSERT_TRUE(r.started);
    r.control<QComboBox>("AcqAvg")->setCurrentIndex(3); // "Avg 10"
    r.run();
    ASSERT_TRUE(r.waitForRecords(13));
    EXPECT_EQ(r.acqCount(), "10");
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());
}

TEST(ScopeRun, AGainChangeClearsResendsThatChannelsOffsetAndRearms)
{
    ProgramRun r;
    ASSERT_TRUE(r.started);
    r.control<QComboBox>("AcqAvg")->setCurrentIndex(3);
    r.run();
    ASSERT_TRUE(r.waitForRecords(4));
    r.server.takeReceived();
    r.control<QComboBox>("AmpGain(2)")->setCurrentIndex(3);
    const std::uint32_t before = r.panel().FrameCount;
    ASSERT_TRUE(r.waitForRecords(before + 2));
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());
    const auto fs = frames(r.server.takeReceived());
    const auto cs = codes(fs);
    const int gain = indexOf(cs, cmd::kGain);
    ASSERT_GE(gain, 1);
    EXPECT_EQ(cs[gain - 1], cmd::kStop);
    EXPECT_EQ(fs[gain].params, (std::vector<int>{2, 3}));
    const int offset = indexOf(cs, cmd::kOffsetDac, gain);
    ASSERT_GT(offset, gain);
    EXPECT_EQ(fs[offset].params[0] & 0xF0, 0x90) << "channel 2's offset";
    EXPECT_EQ(std::count(cs.begin() + gain, cs.begin() + offset, cmd::kOffsetDac), 0);
    EXPECT_GT(indexOf(cs, cmd::kArmRecord, offset), offset);
    // The average restarted: ten records have not come in since the change.
    EXPECT_LT(r.acqCount().toInt(), 10);
}

TEST(ScopeRun, ATimeBaseChangeSendsTheTimerThenTheBaseAndPolarityThenTheDelay)
{
    ProgramRun r;
    ASSERT_TRUE(r.started);
    r.run();
    ASSERT_TRUE(r.waitForRecords(2));
    r.server.takeReceived();
    r.control<QComboBox>("TimeBase")->setCurrentIndex(12); // 2 ms/div: prescaler 0, period 10000
    // The record under way when the list changed may still be counted; the
    // one after it was armed after the new settings went out.
    const std::uint32_t before = r.panel().FrameCount;
    ASSERT_TRUE(r.waitForRecords(before + 2));
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());
    const auto fs = frames(r.server.takeReceived());
    const auto cs = codes(fs);
    const int period = indexOf(cs, cmd::kSamplePeriod);
    const int tb = indexOf(cs, cmd::kTimeBase);
    ASSERT_GE(tb, 0);
    const int slope = indexOf(cs, cmd::kTriggerSlope, tb);
    const int coarse = indexOf(cs, cmd::kCoarseDelay, slope);
    ASSERT_GE(period, 0);
    EXPECT_EQ(fs[period].params, (std::vector<int>{10000 / 256, 10000 % 256}));
    EXPECT_LT(period, tb);
    EXPECT_EQ(fs[tb].params[0], 12);
    EXPECT_GT(slope, tb);
    ASSERT_GT(coarse, slope);
    EXPECT_EQ(cs[coarse - 1], cmd::kStop);
    EXPECT_EQ(cs[coarse + 1], cmd::kFineDelay);
    EXPECT_GT(indexOf(cs, cmd::kArmRecord, coarse), coarse);
}

// The spectrum view against the virtual instrument: CH1 on the generator
// (2 kHz), CH2 a 1 kHz sine. A single shot with both channels shown takes
// one single-channel record of each, CH1 first, and each spectrum peaks in
// the bin of its frequency: f x 1024 x SampleInterval.
TEST(ScopeRun, TheSpectrumOfEachChannelPeaksInThePredictedBin)
{
    ProgramRun r;
    ASSERT_TRUE(r.started);
    r.control<QCheckBox>("DoFFT")->setChecked(true);
    r.control<QRadioButton>("RunSingle")->setChecked(true);
    r.run();
    ASSERT_TRUE(r.waitUntilIdle());

    std::vector<int> armed;
    for (const WireFrame& f : frames(r.server.takeReceived()))
        if (f.code == cmd::kArmSingleChannel)
            armed.push_back(f.params.at(0));
    EXPECT_EQ(armed, (std::vector<int>{1, 2}));

    const DisplayRecord& d = r.state().DisplayData;
    const auto peak = [&d](int column) {
        int best = 2;
        for (int i = 2; i <= 512; ++i)
            if (d(i, column) > d(best, column))
                best = i;
        return best;
    };
    const double dt = r.state().timing.SampleInterval;
    EXPECT_EQ(peak(DisplayRecord::kCh2Y), std::lround(1000 * 1024 * dt));
    EXPECT_EQ(peak(DisplayRecord::kCh1Y), std::lround(2000 * 1024 * dt));
    EXPECT_DOUBLE_EQ(d(peak(DisplayRecord::kCh2Y), DisplayRecord::kCh2Y), 100.0);
}

TEST(ScopeRun, StopWhilePollingSendsStopAndEndsWithoutAFinalRedraw)
{
    // A channel trigger on a grounded input never fires: the loop polls.
    sim::SimOptions sim;
    sim.bench[0].tip = sim::ChannelBench::Tip::Ground;
    ProgramRun r(sim);
    ASSERT_TRUE(r.started);
    r.control<QRadioButton>("TriggerCH1")->setChecked(true);
    r.control<QRadioButton>("RunSingle")->setChecked(true);
    r.run();
    ASSERT_TRUE(test::runUntil([&] {
        const auto cs = codes(frames(r.server.takeReceived()));
        return std::count(cs.begin(), cs.end(), cmd::kPollRecord) > 0;
    }));
    test::runUntil([] { return false; }, 50ms);
    const int redrawsBefore = r.redraws;
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());
    test::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(r.redraws, redrawsBefore);
    EXPECT_EQ(r.panel().FrameCount, 0u);
    const auto cs = codes(frames(r.receivedThroughStop()));
    ASSERT_FALSE(cs.empty());
    EXPECT_EQ(cs.back(), cmd::kStop);
    EXPECT_TRUE(r.control<QPushButton>("RunScan")->isEnabled());
    EXPECT_TRUE(r.prompts.messages.isEmpty());
}

// A unit whose channels differ. The offset DAC corrects the offset errors
// only to its nearest code, so that the stored zero levels of the sensitive
// rows lie some codes apart: CH1 and CH2 err in opposite directions on the
// 1:10 column, and CH2's 1:1 and 1:10 columns err in opposite directions.
sim::UnitErrors unevenChannels()
{
    sim::UnitErrors e;
    e.eDac[0] = {3.8, 2.0, 1.5};   // CH1: 1:1, 1:10, open/AC
    e.eDac[1] = {-1.2, -3.2, -2.5}; // CH2
    return e;
}

// CH1 on a 1:1 probe at 20 mV/div, CH2 on a 1:10 probe at 0.1 V/div (10 mV/div
// at the input): different gain rows, different compensation columns, and
// zero levels that differ between the channels (unevenChannels). Each channel
// has to land on its own zero level with its own swing.
TEST(ScopeRun, EachChannelLandsInTheDisplayRecordAtItsOwnHeightOnBothFirmwareVersions)
{
    for (int firmware : {106, 107}) {
        SCOPED_TRACE(firmware);
        sim::SimOptions sim;
        sim.firmware = firmware;
        sim.noise = 0.5;
        sim.errors = unevenChannels();
        sim.bench[0] = {sim::ChannelBench::Tip::Source, 1,
                        {sim::SourceSpec::Shape::Sine, 0.04, 0.0, 1000.0}}; // 80 mV p-p
        sim.bench[1] = {sim::ChannelBench::Tip::Source, 10,
                        {sim::SourceSpec::Shape::Sine, 0.2, 0.0, 2000.0}}; // 0.4 V p-p at the tip
        ProgramRun r(sim);
        ASSERT_TRUE(r.started);
        r.control<QComboBox>("AmpGain(1)")->setCurrentIndex(5);
        r.control<QComboBox>("Attenuation(2)")->setCurrentText("1:10");
        r.control<QComboBox>("AmpGain(2)")->setCurrentIndex(6);
        ASSERT_EQ(r.control<QComboBox>("AmpGain(2)")->currentText(), "0.1 V/div");
        // Triggered on CH1, so that the averaged records line up (CH2 runs at
        // twice its frequency).
        r.control<QRadioButton>("TriggerCH1")->setChecked(true);
        r.control<QComboBox>("AcqAvg")->setCurrentIndex(2);
        r.control<QRadioButton>("RunSingle")->setChecked(true);
        r.run();
        ASSERT_TRUE(r.waitUntilIdle());
        const auto& d = r.state().DisplayData;
        const int valid = r.state().instrument.ValidRecordLength;
        for (int column : {2, 4}) {
            SCOPED_TRACE(column == 2 ? "CH1" : "CH2");
            double lo = 1e9, hi = -1e9, sum = 0;
            int n = 0;
            // 0.1 ms/div, 10 us a point: 800 points hold whole periods of both.
            for (int k = 1; k <= 800; ++k) {
                lo = std::min(lo, d(k, column));
                hi = std::max(hi, d(k, column));
                sum += d(k, column);
                ++n;
            }
            // Four divisions peak to peak, 5 % of the plot each.
            EXPECT_NEAR(hi - lo, 20.0, 1.0);
            // Centred on the channel's ground level: the middle of the plot.
            EXPECT_NEAR(sum / n, 50.0, 0.5);
            EXPECT_EQ(d(valid + 1, column), DisplayRecord::kNoData);
        }
    }
}

// The program with no instrument found, then given an in-memory port: the
// instrument's behaviour is scripted.
struct ScriptedRun : ::testing::Test {
    test::ScriptedPrompts prompts;
    std::unique_ptr<Program> program;
    MemoryTransport* port = nullptr;

    void SetUp() override
    {
        Startup::Options options;
        options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
        program = std::make_unique<Program>(options, Program::Environment{&prompts, nullptr, nullptr});
        test::runTask(program->start());
        program->panel().unloadHooks.endProgram = [] {};
        prompts.messages.clear();
        auto t = std::make_unique<MemoryTransport>();
        port = t.get();
        AppState& state = program->state();
        program->device().link().attach(std::move(t));
        program->device().link().setTimeouts(100ms, 100ms);
        state.instrument.ScopeCommPort = 1;
        findControl<QPushButton>(program->panel(), "RunScan")->setEnabled(true);
    }
    void run() { findControl<QPushButton>(program->panel(), "RunScan")->click(); }
    bool waitUntilIdle() { return test::runUntil([&] { return !program->acquisition().running(); }); }
};

TEST_F(ScriptedRun, AStalledInstrumentEndsTheRunWithAMessageAndLeavesThePanelUsable)
{
    // Everything is acknowledged except the poll, which never gets an answer.
    port->setResponder([](const QByteArray& w) {
        return static_cast<unsigned char>(w[0]) == cmd::kPollRecord ? QByteArray() : QByteArray(1, '\x01');
    });
    run();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text, ScopeAcquisition::kNoAnswerText);
    EXPECT_FALSE(program->state().flags.ScanRunning);
    EXPECT_TRUE(findControl<QPushButton>(program->panel(), "RunScan")->isEnabled());
    EXPECT_FALSE(findControl<QPushButton>(program->panel(), "StopScan")->isEnabled());
}

TEST_F(ScriptedRun, AVanishedPortEndsTheRunOnceAndDisablesRun)
{
    // The instrument acknowledges but never has a record ready; then the plug is pulled.
    port->setResponder([](const QByteArray& w) {
        return static_cast<unsigned char>(w[0]) == cmd::kPollRecord ? QByteArray(1, '\0') : QByteArray(1, '\x01');
    });
    run();
    ASSERT_TRUE(test::runUntil([&] { return program->state().flags.ScanRunning; }));
    test::runUntil([] { return false; }, 30ms);
    port->fail();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text, ScopeAcquisition::kPortLostText);
    EXPECT_FALSE(program->state().flags.ScanRunning);
    EXPECT_FALSE(findControl<QPushButton>(program->panel(), "RunScan")->isEnabled());
}

} // namespace
} // namespace tavilon

namespace tavilon {
namespace {

TEST_F(ScriptedRun, AveragingSelectorUpDownAndClear)
{
    MainPanel& panel = program->panel();
    auto* avg = findControl<QComboBox>(panel, "AcqAvg");
    auto* upDown = findControl<UpDown>(panel, "UpDownAcqAvg");
    auto* count = findControl<QLabel>(panel, "AcqCount");
    auto* label = findControl<QLabel>(panel, "Label2");

    avg->setCurrentIndex(3);
    EXPECT_EQ(upDown->value(), 3);
    EXPECT_TRUE(count->isVisible());
    EXPECT_TRUE(label->isVisible());
    upDown->stepUp(); // value 4 is list index 2
    EXPECT_EQ(avg->currentText(), "Avg 5");
    upDown->setValue(6);
    EXPECT_EQ(avg->currentText(), "No Avg");
    EXPECT_FALSE(count->isVisible());
    EXPECT_FALSE(label->isVisible());

    AppState& state = program->state();
    state.DisplayData(10, 2) = 42;
    state.DisplayData(10, 6) = 42; // a reference waveform is not the clear's business
    count->setText("7");
    findControl<QPushButton>(panel, "ClearData")->click();
    EXPECT_EQ(state.DisplayData(10, 2), DisplayRecord::kNoData);
    EXPECT_EQ(state.DisplayData(10, 6), 42);
    EXPECT_EQ(count->text(), "0");
}

} // namespace
} // namespace tavilon
