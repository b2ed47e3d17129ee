/*
 * Drives the time base controls of the panel and checks the labels, ranges, read-outs and timing
 * state that follow. Choosing an entry, by the list or by the up-down control, brings the values
 * of a table row into state.timing, and the read-outs and the trigger choices are adjusted with
 * it. The control handlers send nothing: bytes go out when a test runs UpdateSampling, UpdateDelay
 * or ApplyTimeBase. The tests start at index 8, 0.1 ms/div, where one point is 10 us and ten
 * points make a division.
 */
#include "common/ProgramFixture.h"

#include <cmath>
#include <limits>

using namespace tavilon;
using namespace tavilon::test;

using TimeBasePanel = ProgramFixture;

TEST_F(TimeBasePanel, StartsAtPointOneMillisecondPerDivision)
{
    auto* list = control<QComboBox>("TimeBase");
    EXPECT_EQ(list->currentIndex(), 8);
    EXPECT_EQ(list->currentText(), "0.1 ms/div");
    EXPECT_EQ(list->count(), 21);
    EXPECT_EQ(control<QLabel>("SampleRate")->text(), "100 kSamples/sec");
    // The up-down control counts against the list, so index 8 shows as 20 - 8 = 12. In roll mode
    // the range ends at 16, and index 6 shows as 10.
    EXPECT_EQ(control<UpDown>("UpDownTimeBase")->value(), 12);
    EXPECT_EQ(state.timing.TimeBaseIndex, 8);
    // 0.1 ms/div over 10 points is 1e-5 s, or 500 timer ticks of 20 ns. The spectrum scale is 1 /
    // (50 * 1e-5) = 2000 Hz/div.
    EXPECT_DOUBLE_EQ(state.timing.SampleInterval, 1e-5);
    EXPECT_DOUBLE_EQ(state.timing.FFTFreqPerDiv, 2000);
    EXPECT_EQ(state.timing.TimerPrescaler, 0);
    EXPECT_EQ(state.timing.TimerPeriod, 500);
    EXPECT_EQ(state.timing.PointsPerDiv, 10);
    EXPECT_EQ(state.timing.HorDivisions, 20);
    EXPECT_EQ(state.timing.DisplayPoints, 200);
    EXPECT_EQ(state.timing.SkipTable[1][0], 2);
    EXPECT_EQ(control<QLabel>("DelayLabel")->text(), "0.0 divs (0 s)");
    EXPECT_EQ(control<QLabel>("HorPosDisplay")->text(), "0.0 divs (0 s)");
    EXPECT_TRUE(take().isEmpty()) << "the handlers never talk to the instrument";
}

TEST_F(TimeBasePanel, UpDownSelectsFasterTimeBasesUpwardsInBothModes)
{
    auto* list = control<QComboBox>("TimeBase");
    auto* upDown = control<UpDown>("UpDownTimeBase");
    upDown->stepUp();
    EXPECT_EQ(list->currentIndex(), 7);
    EXPECT_EQ(control<QLabel>("SampleRate")->text(), "200 kSamples/sec");
    upDown->setValue(20);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(control<QLabel>("SampleRate")->text(), "50 MSample/sec ET");
    // 250 is left from index 7, where 5 us make 250 ticks of 20 ns. The jump to index 0 does not
    // stop at index 6, which would have set 99.
    EXPECT_EQ(state.timing.TimerPeriod, 250) << "the ET rows leave the timer as it was";

    enterMode(false, 6);
    EXPECT_EQ(list->count(), 17);
    EXPECT_EQ(list->currentText(), "1 s/div");
    EXPECT_EQ(control<QLabel>("SampleRate")->text(), "10 Samples/sec");
    EXPECT_EQ(upDown->value(), 10);
    EXPECT_EQ(state.timing.TimerPrescaler, 2);
    EXPECT_EQ(state.timing.TimerPeriod, 39062);
    // Two timer samples of 0.05 s make up one point of 0.1 s.
    EXPECT_EQ(state.timing.RollSamplesPerPoint, 2);
    EXPECT_DOUBLE_EQ(state.timing.SampleInterval, 0.1);
    EXPECT_EQ(state.timing.TimeBaseIndex, 0) << "roll mode keeps the scope index";
    upDown->setValue(16);
    EXPECT_EQ(list->currentText(), "10 ms/div");
    EXPECT_EQ(state.timing.TimerPeriod, 50000);
    EXPECT_DOUBLE_EQ(timeBase.SecondsPerDiv(), 0.01);
}

TEST_F(TimeBasePanel, TimebaseFactorCorrectsIntervalAndSpectrumScale)
{
    auto* list = control<QComboBox>("TimeBase");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double factor, interval, perDiv;
    };
    // The factor divides the interval and multiplies the frequency scale: 2000 * 1.001 = 2002.
    // Zero, negative and NaN factors count as 1.
    const Case cases[] = {{1.001, 1e-5 / 1.001, 2002}, {0, 1e-5, 2000}, {-1, 1e-5, 2000},
                          {nan, 1e-5, 2000}};
    for (const Case& c : cases) {
        state.comp.TimebaseFactor = c.factor;
        // Index 8 is already selected, so the list has to move away and back for the handler to
        // run with the new factor.
        list->setCurrentIndex(9);
        list->setCurrentIndex(8);
        EXPECT_DOUBLE_EQ(state.timing.SampleInterval, c.interval) << c.factor;
        EXPECT_DOUBLE_EQ(state.timing.FFTFreqPerDiv, c.perDiv) << c.factor;
    }
    // A click without a selection does not correct a second time.
    state.comp.TimebaseFactor = 1.001;
    list->setCurrentIndex(8);
    // Index 8 was already current, so it is this call that applies the new factor. The result
    // starts from the 1e-5 of the table; correcting the corrected value would divide by 1.001
    // twice.
    timeBase.TimeBase_Click();
    control<QComboBox>("TimeBase")->setCurrentIndex(-1);
    EXPECT_DOUBLE_EQ(state.timing.SampleInterval, 1e-5 / 1.001);
}

TEST_F(TimeBasePanel, EquivalentTimeBasesDoNotOfferBothSlopes)
{
    auto* both = control<QRadioButton>("TriggerBoth");
    click(both);
    control<QComboBox>("TimeBase")->setCurrentIndex(3);
    // Index 3 does not offer both slopes, so the selection falls back to rising. One step slower,
    // at index 4, the choice is enabled again.
    EXPECT_TRUE(control<QRadioButton>("TriggerRising")->isChecked());
    EXPECT_FALSE(both->isEnabled());
    control<QComboBox>("TimeBase")->setCurrentIndex(4);
    EXPECT_TRUE(both->isEnabled());
}

TEST_F(TimeBasePanel, PreTriggerModeHidesTheFastestTimeBasesAndKeepsIndexSixAfterwards)
{
    auto* list = control<QComboBox>("TimeBase");
    auto* pre = control<QCheckBox>("PreTriggerMode");
    auto* delay = control<VbScrollBar>("Delay");
    auto* doFFT = control<QCheckBox>("DoFFT");
    const QStringList plain = items("TimeBase");
    list->setCurrentIndex(3);
    click(control<QRadioButton>("TriggerBoth"));

    click(pre);
    ASSERT_TRUE(pre->isChecked());
    // Index 3 is among the six hidden entries, so the selection moves to 6, the fastest one left.
    EXPECT_EQ(list->currentIndex(), 6);
    EXPECT_EQ(list->currentText(), "20 us/div");
    const QStringList shown = items("TimeBase");
    EXPECT_EQ(shown.mid(0, 6), QStringList(6, "-----"));
    EXPECT_EQ(shown.mid(6), plain.mid(6));
    // The Delay bar gets another range and start value for this mode; leaving it brings back 2000
    // and 0.
    EXPECT_EQ(delay->vbMax(), 800);
    EXPECT_EQ(delay->vbValue(), 100);
    EXPECT_TRUE(control<QLabel>("PretrigLabelText")->isVisibleTo(&panel));
    EXPECT_FALSE(control<QLabel>("DelayLabelText")->isVisibleTo(&panel));
    EXPECT_FALSE(doFFT->isChecked());
    EXPECT_FALSE(doFFT->isEnabled());
    EXPECT_FALSE(control<QRadioButton>("TriggerBoth")->isEnabled());
    EXPECT_TRUE(control<QRadioButton>("TriggerRising")->isChecked());

    list->setCurrentIndex(2); // a "-----" entry cannot be used
    EXPECT_EQ(list->currentIndex(), 6);
    control<UpDown>("UpDownTimeBase")->setValue(20);
    EXPECT_EQ(list->currentIndex(), 6);
    // The control is set back along with the list: 20 - 6 = 14.
    EXPECT_EQ(control<UpDown>("UpDownTimeBase")->value(), 14);

    click(pre);
    ASSERT_FALSE(pre->isChecked());
    EXPECT_EQ(items("TimeBase"), plain);
    EXPECT_EQ(list->currentIndex(), 6);
    EXPECT_EQ(delay->vbMax(), 2000);
    EXPECT_EQ(delay->vbValue(), 0);
    EXPECT_TRUE(control<QLabel>("DelayLabelText")->isVisibleTo(&panel));
    EXPECT_FALSE(control<QLabel>("PretrigLabelText")->isVisibleTo(&panel));
    EXPECT_TRUE(doFFT->isEnabled());
    EXPECT_TRUE(control<QRadioButton>("TriggerBoth")->isEnabled());
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(TimeBasePanel, FullRecordRelabelsShrinksTheCursorRangeAndReadsOutTwoDecimals)
{
    auto* list = control<QComboBox>("TimeBase");
    auto* bar = control<VbScrollBar>("VertCursorScrollbar1");
    auto* horPos = control<VbScrollBar>("HorPos");
    control<QCheckBox>("Cursors")->setChecked(true); // off, the bar would be parked at 0
    bar->setVbValue(9500);
    horPos->setVbValue(300);

    click(control<QCheckBox>("ShowFullRecord"));
    EXPECT_EQ(list->currentIndex(), 8);
    EXPECT_EQ(list->currentText(), "0.5 ms/div");
    EXPECT_EQ(state.timing.DisplayPoints, 800);
    EXPECT_EQ(state.timing.HorDivisions, 16);
    // A division now holds five times as many points, hence the label five times larger, and 16 *
    // 50 gives the 800 points shown.
    EXPECT_EQ(state.timing.PointsPerDiv, 50);
    EXPECT_EQ(horPos->vbValue(), 0);
    EXPECT_FALSE(horPos->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("HorPosFine")->isEnabled());
    // The bar has 500 steps per division, so 20 divisions make 10000 and 16 make 8000. The old
    // position 9500 is limited to the new end.
    EXPECT_EQ(bar->vbMax(), 8000);
    EXPECT_EQ(bar->vbValue(), 8000);
    EXPECT_EQ(state.timing.TimeMaxIdx, 16);

    control<VbScrollBar>("Delay")->setVbValue(7);
    // 7 points of 10 us are 70 us in both views, but 7 / 50 = 0.14 divisions here and 7 / 10 = 0.7
    // in the plain view.
    EXPECT_EQ(control<QLabel>("DelayLabel")->text(), "0.14 divs (70.00 us)");
    // A disabled bar can still be set from code. This read-out keeps one decimal, so the same 0.14
    // shows as 0.1.
    horPos->setVbValue(7);
    EXPECT_EQ(control<QLabel>("HorPosDisplay")->text(), "0.1 divs (70.00 us)");

    click(control<QCheckBox>("ShowFullRecord"));
    EXPECT_EQ(list->currentText(), "0.1 ms/div");
    EXPECT_EQ(state.timing.PointsPerDiv, 10);
    EXPECT_TRUE(horPos->isEnabled());
    EXPECT_EQ(bar->vbMax(), 10000);
    EXPECT_EQ(control<QLabel>("DelayLabel")->text(), "0.7 divs (70.00 us)");
}

TEST_F(TimeBasePanel, SpectrumLabelsKeepTheIndex)
{
    auto* list = control<QComboBox>("TimeBase");
    list->setCurrentIndex(11);
    timeBase.SetHorAxisUnits(2);
    EXPECT_EQ(list->currentIndex(), 11);
    EXPECT_EQ(list->currentText(), "200 Hz/div");
    // 1 ms/div over 10 points is 1e-4 s per point, and 1 / (50 * 1e-4) = 200.
    EXPECT_DOUBLE_EQ(timeBase.HertzPerDiv(), 200);
    timeBase.SetHorAxisUnits(1);
    EXPECT_EQ(list->currentText(), "1 ms/div");
}

TEST_F(TimeBasePanel, ReadOutsFollowDelayAndPosition)
{
    control<VbScrollBar>("Delay")->setVbValue(25);
    EXPECT_EQ(control<QLabel>("DelayLabel")->text(), "2.5 divs (250.0 us)");
    control<VbScrollBar>("HorPos")->setVbValue(600);
    // 600 points at 10 per division are 60 divisions, and 600 * 10 us = 6 ms.
    EXPECT_EQ(control<QLabel>("HorPosDisplay")->text(), "60.0 divs (6.000 ms)");

    auto* fine = control<QCheckBox>("HorPosFine");
    fine->setChecked(true);
    EXPECT_EQ(control<VbScrollBar>("HorPos")->singleStep(), 1);
    fine->setChecked(false);
    EXPECT_EQ(control<VbScrollBar>("HorPos")->singleStep(), 10);
}

TEST_F(TimeBasePanel, FirstSamplingUpdateOfARunSendsModeCountAndTimer)
{
    int pre = -1, level = -1, post = -1, prescaler = -1, period = -1, points = 0, count = 0;
    bool changed = false;
    runTask(timeBase.UpdateSampling(pre, level, post, prescaler, period, points, count, changed));
    EXPECT_EQ(take(), bytes({6, 29, 0, 62, 3, 49, 30, 0, 61, 1, 244}));
    EXPECT_EQ(count, 817);

    // Pre-trigger mode with the trigger position at the far end.
    click(control<QCheckBox>("PreTriggerMode"));
    control<VbScrollBar>("Delay")->setVbValue(800);
    // A level other than -1 is needed to see the mode switch reset it, which has the level sent
    // again.
    level = 512;
    runTask(timeBase.UpdateSampling(pre, level, post, prescaler, period, points, count, changed));
    EXPECT_EQ(take(), bytes({6, 29, 1, 62, 0, 17, 30, 0, 61, 1, 244}));
    EXPECT_EQ(points, 800);
    EXPECT_EQ(count, 17);
    EXPECT_EQ(level, -1);

    int delayOld = -1;
    runTask(timeBase.UpdateDelay(delayOld, changed));
    // The Delay value goes out in pre-trigger mode too: 800 = 3 * 256 + 32, with a phase of 0 at
    // index 8.
    EXPECT_EQ(take(), bytes({6, 59, 3, 32, 26, 0}));
}

TEST_F(TimeBasePanel, ApplyTimeBaseResendsPolarityAndSplitsTheDelayAnew)
{
    control<QComboBox>("TimeBase")->setCurrentIndex(0);
    control<VbScrollBar>("Delay")->setVbValue(60);
    // This comes before UpdateDelay, which splits the delay by the constants set here. At index 0
    // the 60 becomes a count of 2 and a phase of 10.
    runTask(timeBase.ApplyTimeBase(state.timing.TimeBaseIndex));
    EXPECT_EQ(take(), bytes({24, 0, 6, 22, 0, 41, 5}));
    EXPECT_EQ(state.timing.LeadingSkip[1], 4);
    EXPECT_EQ(state.timing.LeadingSkip[2], 2);
    int delayOld = -1;
    bool changed = false;
    runTask(timeBase.UpdateDelay(delayOld, changed));
    EXPECT_EQ(take(), bytes({6, 59, 0, 2, 26, 10}));
}
