/*
 * Checks byte for byte what the front-end update routines send for the vertical, trigger and time
 * base settings. The routines are coroutines, run by runTask over a link that acknowledges what it
 * gets. The caller owns the "old" values: a routine compares the setting with them, sends on a
 * difference, then stores the new value and raises the changed flag. A start value of -1 matches
 * no setting and so forces the first send. The last tests cover an instrument that does not answer
 * and a closed port.
 */
#include "frontend/FrontEndUpdates.h"

#include "frontend/FrontEndTables.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "platform/MemoryTransport.h"

#include "common/RunTask.h"

#include <gtest/gtest.h>
#include "common/AckingLink.h"

using tavilon::test::bytes;

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runTask;

namespace {

// A link whose instrument acknowledges every frame; what it receives is
// recorded byte for byte.
struct WireFixture : ::testing::Test, tavilon::test::AckingLink {
    // Returns the bytes written since the last call, so a test can check one step and then see
    // that a repeat sends nothing.
    QByteArray take() { return takeWritten(); }
};

} // namespace

// ---------------------------------------------------------------- vertical

TEST_F(WireFixture, OffsetGoesOutAsTheLimitedDacCodeWithTheChannelTag)
{
    CompensationTables comp;
    comp.offsetScale(1, 0, 0) = 0.1;
    comp.zeroOffsetDAC(1, 0, 0) = 1435;
    comp.offsetScale(1, 4, 1) = 1.0;
    comp.zeroOffsetDAC(1, 4, 1) = 0;
    comp.offsetScale(2, 2, 0) = 0.1;
    comp.zeroOffsetDAC(2, 2, 0) = 1435;

    struct Case {
        int channel;
        OffsetSetting setting;
        QByteArray wire;
    };
    // The code takes the two bytes after 54, high byte first, with the channel tag in the top four
    // bits: 16 for channel 1 and 144 for channel 2. Code 1835 is 7 * 256 + 43, so channel 1 sends
    // 16 + 7 = 23 and then 43.
    const Case cases[] = {
        {1, {20000, 32000, 0, 0}, bytes({6, 54, 23, 43})},   // code 1835
        {2, {16000, 32000, 2, 0}, bytes({6, 54, 149, 155})}, // code 1435 on CH2
        {1, {15997, 32000, 4, 1}, bytes({6, 54, 16, 0})},    // -3 sent as 0
        {1, {21000, 32000, 4, 1}, bytes({6, 54, 31, 255})},  // 5000 sent as 4095
    };
    for (const Case& c : cases) {
        int old = -1;
        bool changed = false;
        runTask(UpdateOffset(device, comp, c.channel, c.setting, old, changed));
        EXPECT_EQ(take(), c.wire) << "value " << c.setting.value;
        EXPECT_TRUE(changed);
        EXPECT_EQ(old, c.setting.value);

        changed = false;
        runTask(UpdateOffset(device, comp, c.channel, c.setting, old, changed));
        EXPECT_TRUE(take().isEmpty()) << "an unchanged offset is not sent again";
        EXPECT_FALSE(changed);
    }
}

TEST_F(WireFixture, GainIsSentOnceAndSetsTheScaleFactor)
{
    int old = -1;
    double scale = 0;
    bool changed = false;
    runTask(UpdateGain(device, 2, 3, old, scale, changed, 1.25));
    EXPECT_EQ(take(), bytes({6, 52, 2, 3}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(old, 3);
    // The last argument divides the base scale: 100 / 231.8181 is about 0.4314, and over 1.25 that
    // is about 0.3451.
    EXPECT_DOUBLE_EQ(scale, 100.0 / 231.8181 / 1.25);

    // Both outputs are reset to show that a repeat writes neither, so the caller has to keep the
    // scale from the first call.
    changed = false;
    scale = 0;
    runTask(UpdateGain(device, 2, 3, old, scale, changed, 1.25));
    EXPECT_TRUE(take().isEmpty());
    EXPECT_FALSE(changed) << "SetupChanged is left untouched";
    EXPECT_EQ(scale, 0);
}

TEST_F(WireFixture, CouplingSendsOneForDcAndZeroForAc)
{
    struct Case {
        int channel, coupling;
        QByteArray wire;
    };
    // The last byte is the opposite of the coupling value: coupling 1 goes out as 0 and coupling 0
    // as 1.
    const Case cases[] = {{2, 1, bytes({6, 66, 2, 0})}, {1, 0, bytes({6, 66, 1, 1})}};
    for (const Case& c : cases) {
        int old = -1;
        bool changed = false;
        runTask(UpdateCoupling(device, c.channel, c.coupling, old, changed));
        EXPECT_EQ(take(), c.wire);
        EXPECT_TRUE(changed);
        EXPECT_EQ(old, c.coupling);
        runTask(UpdateCoupling(device, c.channel, c.coupling, old, changed));
        EXPECT_TRUE(take().isEmpty());
    }
}

// ---------------------------------------------------------------- trigger

TEST_F(WireFixture, TriggerLevelIsSentInvertedHighByteFirst)
{
    struct Case {
        int value;
        QByteArray wire;
    };
    // The level is subtracted from the maximum of 1023. A value of 512 gives 511, which is 1 * 256
    // + 255.
    const Case cases[] = {{0, bytes({6, 51, 3, 255})},
                          {512, bytes({6, 51, 1, 255})},
                          {1023, bytes({6, 51, 0, 0})}};
    for (const Case& c : cases) {
        int old = -1;
        bool changed = false;
        runTask(UpdateTriggerLevel(device, c.value, 1023, old, changed));
        EXPECT_EQ(take(), c.wire) << c.value;
        EXPECT_EQ(old, c.value);
        EXPECT_TRUE(changed);
    }
}

namespace {

// The panel state the trigger actions act on, as the radio group would.
struct FakeTriggerPanel {
    TriggerPolarityPanel state;
    bool bothEnabled = true;
    bool noiseRejectEnabled = true;
    bool noiseRejectChecked = true;

    // The callbacks capture this, so the panel must outlive any task that uses them. They are
    // matched by position, and the two that take a bool could be swapped without a compile error.
    TriggerPanelActions actions()
    {
        return {[this] {
                    state.rising = true;
                    state.both = false;
                    state.falling = false;
                },
                [this](bool on) { bothEnabled = on; },
                [this](bool on) { noiseRejectEnabled = on; },
                [this] { noiseRejectChecked = false; }};
    }
};

} // namespace

TEST_F(WireFixture, BothSlopesAtASlowTimeBaseTurnNoiseRejectionOff)
{
    FakeTriggerPanel panel;
    // Both slopes are selected at time base index 8 with pre-trigger mode off. bothEnabled starts
    // false so that the switch to true can be seen.
    panel.state = {false, false, true, false, 8};
    panel.bothEnabled = false;
    int pol = -1;
    bool changed = false;
    // What goes out is asserted with the trigger panel (TriggerControllerTest).
    runTask(UpdateTriggerPolarity(device, panel.state, pol, changed, panel.actions()));
    EXPECT_FALSE(panel.noiseRejectChecked);
    EXPECT_FALSE(panel.noiseRejectEnabled);
    EXPECT_TRUE(panel.bothEnabled);
    EXPECT_EQ(pol, 4);
}

TEST_F(WireFixture, PreTriggerModeKeepsBothDisabled)
{
    FakeTriggerPanel panel;
    // The fourth value turns pre-trigger mode on. Index 8 alone would allow both slopes, as the
    // test above shows, so it is the mode that keeps them disabled.
    panel.state = {true, false, false, true, 8};
    panel.bothEnabled = false;
    int pol = -1;
    bool changed = false;
    runTask(UpdateTriggerPolarity(device, panel.state, pol, changed, panel.actions()));
    EXPECT_EQ(take(), bytes({6, 22, 0, 41, 3}));
    EXPECT_FALSE(panel.bothEnabled);
    EXPECT_TRUE(panel.noiseRejectEnabled);
}

// ---------------------------------------------------------------- time base

TEST_F(WireFixture, DelayIsSplitByTheTimeBaseConstants)
{
    struct Case {
        int index;
        QByteArray wire;
    };
    // The delay goes out as a 16-bit count after 59 and a phase byte after 26. At index 1 the
    // constants are 25, 25 and 2: 60 / 25 = 2 is the count, and the remainder 10 * 2 = 20 is the
    // phase. At indexes 5 and 12 the count carries the whole delay and the phase is 0.
    const Case cases[] = {{0, bytes({6, 59, 0, 2, 26, 10})},
                          {1, bytes({6, 59, 0, 2, 26, 20})},
                          {5, bytes({6, 59, 0, 60, 26, 0})},
                          {12, bytes({6, 59, 0, 60, 26, 0})}};
    for (const Case& c : cases) {
        TimingState timing;
        applyDelayConstants(timing, c.index, 107);
        int old = -1;
        bool changed = false;
        runTask(UpdateDelay(device, 60, timing, old, changed));
        EXPECT_EQ(take(), c.wire) << "index " << c.index;
        EXPECT_TRUE(changed);

        changed = false;
        runTask(UpdateDelay(device, 60, timing, old, changed));
        EXPECT_TRUE(take().isEmpty());
        EXPECT_FALSE(changed);
    }
    TimingState timing;
    applyDelayConstants(timing, 8, 107);
    int old = 0;
    bool changed = false;
    runTask(UpdateDelay(device, 2000, timing, old, changed));
    EXPECT_EQ(take(), bytes({6, 59, 7, 208, 26, 0}));
}

TEST_F(WireFixture, SamplingSendsOneStopThenEverythingThatChanged)
{
    int pre = -1, level = 512, post = -1, prescaler = -1, period = -1;
    int delayPoints = -5, postCount = -5;
    bool changed = false;
    SamplingSetting s{false, 40, 820, 0, 500};
    runTask(UpdateSampling(device, s, pre, level, post, prescaler, period, delayPoints, postCount,
                           changed));
    // One 6 opens the whole batch: 29 with the mode, 62 with the post-trigger count, 30 with the
    // prescaler and 61 with the period. The count is the record length less 3, so 820 gives 817 =
    // 3 * 256 + 49. The period 500 is 1 * 256 + 244.
    EXPECT_EQ(take(), bytes({6, 29, 0, 62, 3, 49, 30, 0, 61, 1, 244}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(level, -1) << "a pre-trigger switch has the level sent again";
    EXPECT_EQ(delayPoints, 0);
    EXPECT_EQ(postCount, 817);

    changed = false;
    // Set again to show that a call without a mode switch leaves the level alone.
    level = 512;
    runTask(UpdateSampling(device, s, pre, level, post, prescaler, period, delayPoints, postCount,
                           changed));
    EXPECT_TRUE(take().isEmpty());
    EXPECT_FALSE(changed);
    EXPECT_EQ(level, 512);

    // A new time base changes only the timer.
    s.TimerPrescaler = 1;
    s.TimerPeriod = 12500;
    runTask(UpdateSampling(device, s, pre, level, post, prescaler, period, delayPoints, postCount,
                           changed));
    EXPECT_EQ(take(), bytes({6, 30, 1, 61, 48, 212}));

    // Pre-trigger on at Delay 800: the count and the timer go out again.
    s.preTriggerMode = true;
    s.delay = 800;
    runTask(UpdateSampling(device, s, pre, level, post, prescaler, period, delayPoints, postCount,
                           changed));
    // The timer values are the same as before; it is the mode switch that sends them again. The
    // count is 820 - 800 - 3 = 17.
    EXPECT_EQ(take(), bytes({6, 29, 1, 62, 0, 17, 30, 1, 61, 48, 212}));
    EXPECT_EQ(delayPoints, 800);
    EXPECT_EQ(postCount, 17);

    // Moving the trigger position changes only the count.
    s.delay = 100;
    // The mode stays the same, so the timer is not repeated. The count is 820 - 100 - 3 = 717,
    // sent as 2 * 256 + 205.
    runTask(UpdateSampling(device, s, pre, level, post, prescaler, period, delayPoints, postCount,
                           changed));
    EXPECT_EQ(take(), bytes({6, 62, 2, 205}));
    EXPECT_EQ(postCount, 717);
}

TEST_F(WireFixture, PostTriggerCountFollowsTheRecordLength)
{
    struct Case {
        bool pre;
        int delay, recordLength, count;
    };
    // The delay is taken off only in pre-trigger mode: 880 - 800 - 3 = 77 with it, but 820 - 3 =
    // 817 without it for the same delay of 800.
    const Case cases[] = {{true, 800, 820, 17}, {true, 800, 880, 77}, {false, 800, 820, 817},
                          {false, 0, 880, 877}};
    for (const Case& c : cases) {
        int pre = -1, level = -1, post = -1, prescaler = -1, period = -1, points = 0, count = 0;
        bool changed = false;
        runTask(UpdateSampling(device, {c.pre, c.delay, c.recordLength, 0, 500}, pre, level, post,
                               prescaler, period, points, count, changed));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(post, c.count);
        take();
    }
}

TEST_F(WireFixture, ApplyTimeBaseSendsTheIndexThenThePolarityAndSetsTheSplit)
{
    TimingState timing;
    fillSkipTable(timing, 107);
    const TriggerPolarityPanel panel{true, false, false, false, 2};
    // ApplyTimeBase supplies old and changed itself when it calls this. The lambda holds
    // references, so device and panel must outlive the task.
    const PolarityUpdate polarity = [&](int& old, bool& changed) {
        return UpdateTriggerPolarity(device, panel, old, changed);
    };
    runTask(ApplyTimeBase(device, timing, 2, 107, polarity));
    // The index goes out as 24 and 2 with no leading 6; the polarity batch after it brings its
    // own.
    EXPECT_EQ(take(), bytes({24, 2, 6, 22, 0, 41, 5}));
    EXPECT_EQ(timing.DelayDivisor, 5);
    EXPECT_EQ(timing.DelayModulus, 10);
    EXPECT_EQ(timing.DelayPhaseStep, 5);
    EXPECT_EQ(timing.LeadingSkip[1], 2);
    EXPECT_EQ(timing.LeadingSkip[2], 2);

    TimingState early;
    fillSkipTable(early, 106);
    runTask(ApplyTimeBase(device, early, 0, 106, polarity));
    EXPECT_EQ(take(), bytes({24, 0, 6, 22, 0, 41, 5}));
    EXPECT_EQ(early.LeadingSkip[1], 78);
    EXPECT_EQ(early.LeadingSkip[2], 75);
}

// ---------------------------------------------------------------- failures

TEST_F(WireFixture, SilentInstrumentFailsTheRoutineInsteadOfTakingItAsSent)
{
    port->setResponder([](const QByteArray&) { return QByteArray(); });
    int old = -1;
    double scale = 0;
    bool changed = false;
    EXPECT_THROW(runTask(UpdateGain(device, 1, 3, old, scale, changed, 1.0)), LinkFailure);
    EXPECT_EQ(old, -1) << "a failed send is not remembered as sent";
    // Only the first byte has left, since the command waits until the 6 is acknowledged. With old
    // still -1, the next update tries again.
    EXPECT_EQ(take(), bytes({6}));
}

TEST_F(WireFixture, ClosedLinkDropsCommandsAndThePanelCarriesOn)
{
    port->setOpen(false);
    int old = -1;
    double scale = 0;
    bool changed = false;
    // Unlike a silent instrument, a closed port raises no error. old moves to 3 although nothing
    // was written, so a later call with this old and the same gain sends nothing.
    runTask(UpdateGain(device, 1, 3, old, scale, changed, 1.0));
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_EQ(old, 3);
    EXPECT_TRUE(changed);
}
