/*
 * Drives the trigger controls through the program fixture and checks which bytes the Update
 * routines then send. Each routine compares the panel with the old value its caller passes in,
 * sends on a difference, writes back what it read and raises the shared changed flag. The tests
 * therefore carry the old values from round to round and clear the flag themselves. take() hands
 * over the bytes sent since the previous take(), so an empty result means no traffic in between.
 */
#include "common/ProgramFixture.h"

using namespace tavilon;
using namespace tavilon::test;

using TriggerPanel = ProgramFixture;

TEST_F(TriggerPanel, StartsOnAutoRisingWithNoiseRejectionAndCentredLevel)
{
    EXPECT_TRUE(control<QRadioButton>("TriggerAuto")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("TriggerRising")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("NoiseReject")->isChecked());
    EXPECT_EQ(control<VbScrollBar>("TriggerLevel")->vbValue(), 512);
    // With no entry selected (index -1) the hold-off still has to read as 0 µs, not as an error.
    EXPECT_EQ(control<QComboBox>("Holdoff")->currentIndex(), -1);
    EXPECT_EQ(trigger.HoldoffMicroseconds(), 0);
}

TEST_F(TriggerPanel, FirstRoundSendsPolaritySourceLevelNoiseRejectionAndHoldoff)
{
    control<QRadioButton>("TriggerCH2")->setChecked(true);
    click(control<QRadioButton>("TriggerFalling"));
    // The polarity bytes depend on the time base: command 22 carries 1 here, but 0 for rising at
    // index 2 further down.
    ASSERT_EQ(state.timing.TimeBaseIndex, 8);

    // No control can yield these starting values (2 for a checkbox), so the first round finds a
    // difference in all five settings and sends each.
    int pol = -1, source = -1, level = -1, holdoff = -1;
    int noise = 1 + 1;
    bool changed = false;
    runTask(trigger.UpdateTriggerPolarity(pol, changed));
    runTask(trigger.UpdateTriggerSource(source, changed));
    runTask(trigger.UpdateTriggerLevel(level, changed));
    runTask(trigger.UpdateNoiseReject(noise, changed));
    runTask(trigger.UpdateTriggerHoldoff(holdoff, changed));
    // Each routine opens with the stop, 6. Falling is polarity code 2 but goes out as 41, 3, and
    // the hold-off adds nothing after its stop, hence the lone 6 at the end.
    EXPECT_EQ(take(), bytes({6, 22, 1, 41, 3, 6, 21, 2, 6, 51, 1, 255, 6, 25, 1, 6}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(pol, 2);
    EXPECT_EQ(source, 2);
    EXPECT_EQ(level, 512);
    EXPECT_EQ(noise, 1);
    EXPECT_EQ(holdoff, 0);

    // An unchanged panel costs no traffic.
    changed = false;
    runTask(trigger.UpdateTriggerPolarity(pol, changed));
    runTask(trigger.UpdateTriggerSource(source, changed));
    runTask(trigger.UpdateTriggerLevel(level, changed));
    runTask(trigger.UpdateNoiseReject(noise, changed));
    runTask(trigger.UpdateTriggerHoldoff(holdoff, changed));
    EXPECT_TRUE(take().isEmpty());
    EXPECT_FALSE(changed);

    // The hidden hold-off list: "2 ms" through its up-down, then only a stop.
    control<UpDown>("UpDownHoldoff")->setValue(29);
    EXPECT_EQ(control<QComboBox>("Holdoff")->currentText(), "2 ms");
    EXPECT_EQ(trigger.HoldoffMicroseconds(), 2000);
    changed = false;
    runTask(trigger.UpdateTriggerPolarity(pol, changed));
    runTask(trigger.UpdateTriggerSource(source, changed));
    runTask(trigger.UpdateTriggerLevel(level, changed));
    runTask(trigger.UpdateNoiseReject(noise, changed));
    runTask(trigger.UpdateTriggerHoldoff(holdoff, changed));
    // The 2000 µs appear nowhere in the bytes; only the stop and the updated old value show that
    // the change was noticed.
    EXPECT_EQ(take(), bytes({6}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(holdoff, 2000);

    // The link works both ways, and here the up-down's value equals the list index, unlike the
    // gain's reversed up-down.
    control<QComboBox>("Holdoff")->setCurrentIndex(10);
    EXPECT_EQ(control<UpDown>("UpDownHoldoff")->value(), 10);
}

TEST_F(TriggerPanel, BothSlopesTurnNoiseRejectionOffAndASingleSlopeOffersItAgain)
{
    auto* noise = control<QCheckBox>("NoiseReject");
    click(control<QRadioButton>("TriggerBoth"));
    EXPECT_FALSE(noise->isChecked());
    EXPECT_FALSE(noise->isEnabled());

    int pol = -1;
    bool changed = false;
    runTask(trigger.UpdateTriggerPolarity(pol, changed));
    // Both slopes go out as 41, 1; falling is 41, 3 and rising 41, 5.
    EXPECT_EQ(take(), bytes({6, 22, 1, 41, 1}));

    click(control<QRadioButton>("TriggerRising"));
    EXPECT_TRUE(noise->isEnabled());
    EXPECT_FALSE(noise->isChecked()) << "the user decides whether to check it again";
}

TEST_F(TriggerPanel, BothAtAnEquivalentTimeBaseIsReplacedByRisingOverTwoRounds)
{
    // "Both" left selected while the time base moved to index 2 (as a setup
    // file could leave it): the loop's round corrects the panel.
    click(control<QRadioButton>("TriggerBoth"));
    state.timing.TimeBaseIndex = 2;
    int pol = -1;
    bool changed = false;
    runTask(trigger.UpdateTriggerPolarity(pol, changed));
    // The panel is corrected during the call, so rising (41, 5) is already sent, yet command 22
    // still carries the 1 that belongs to "Both".
    EXPECT_EQ(take(), bytes({6, 22, 1, 41, 5}));
    EXPECT_EQ(pol, 4) << "the code read on entry";
    EXPECT_TRUE(control<QRadioButton>("TriggerRising")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("TriggerBoth")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>("NoiseReject")->isEnabled());

    changed = false;
    runTask(trigger.UpdateTriggerPolarity(pol, changed));
    // The old value 4 differs from rising's 1, which forces this second send; now command 22 drops
    // to 0. With 1 stored, a third round is silent.
    EXPECT_EQ(take(), bytes({6, 22, 0, 41, 5}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(pol, 1);
    runTask(trigger.UpdateTriggerPolarity(pol, changed));
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(TriggerPanel, LevelSliderMovesOnlyTheMarkerUntilTheLoopSendsIt)
{
    auto* level = control<VbScrollBar>("TriggerLevel");
    // Only the increase counts, as plots may already have been drawn during start-up.
    const int before = plots;
    level->setVbValue(0);
    EXPECT_GT(plots, before);
    EXPECT_TRUE(take().isEmpty());

    // The level's encoding on the wire is asserted with UpdateTriggerLevel
    // (FrontEndUpdatesTest); here, that the slider's value is what goes out.
    int old = 512;
    bool changed = false;
    runTask(trigger.UpdateTriggerLevel(old, changed));
    EXPECT_FALSE(take().isEmpty());
    EXPECT_EQ(old, 0);

    click(control<QPushButton>("ResetTriggerLevel"));
    EXPECT_EQ(level->vbValue(), 512);
    runTask(trigger.UpdateTriggerLevel(old, changed));
    EXPECT_FALSE(take().isEmpty());
    EXPECT_EQ(old, 512);
}
