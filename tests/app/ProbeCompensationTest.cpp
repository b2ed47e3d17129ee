#include "calibration/ProbeCalibration.h"
#include "device/CommandCodes.h"
#include "siggen/SignalGen.h"
#include "siggen/SignalGenerator.h"

#include "common/ProgramFixture.h"

#include <QAction>
#include <QPointer>

#include <algorithm>
#include <cmath>

// Readable failures for texts and frame lists.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace tavilon;
using namespace tavilon::test;

namespace {

// The whole program over the acking in-memory instrument, which never has a
// record ready: an acquisition, once started, keeps polling until it is
// stopped. `frames` collects what the instrument receives, one entry per
// command.
struct ProbeCompensation : ProgramFixture {
    QList<QByteArray> frames;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        port->setResponder([this](const QByteArray& frame) {
            frames << frame;
            const int code = static_cast<unsigned char>(frame.at(0));
            return bytes({code == 23 ? 0 : 0xAA}); // a poll: no record yet
        });
    }

    void TearDown() override { stopRunAndWait(); }

    SignalGenerator& generator() { return program.generator(); }
    // A preset of the generator's window, opened for it.
    void pressGenerator(const char* name, int index)
    {
        control<QAction>("menuSignalGen")->trigger();
        findControl<QAbstractButton>(*program.signalGen(), controlName(name, index))->click();
    }

    void open()
    {
        frames.clear();
        control<QAction>("menuProbeCalibration")->trigger();
    }
    ProbeCalibration* window() const { return panel.findChild<ProbeCalibration*>(); }

    // Runs until a new acquisition has started after the one that was
    // stopped, and its loop polls for records.
    bool runningAgain()
    {
        return runUntil([&] {
            return state.flags.ScanRunning && !frames.isEmpty() && frames.last().at(0) == 23;
        });
    }

    // Every setting the set-up may change, as "name=value".
    QStringList settings()
    {
        const PanelControls& c = program.controls();
        QStringList out;
        const auto add = [&out](const QString& name, auto value) { out << name + '=' + QString::number(value); };
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                 c.ScopeMode, c.ModeXY, c.DoFFT, c.PreTriggerMode, c.TriggerAuto, c.TriggerRising,
                 c.NoiseReject, c.RunCont, c.Persistence, c.Cursors, c.DisplayLevels, c.ShowChan[1],
                 c.ShowChan[2], c.ShowRef[1], c.ShowRef[2]})
            add(b->objectName(), int(b->isChecked()));
        for (QComboBox* list : {c.TimeBase, c.Coupling[1], c.Coupling[2], c.AmpGain[1], c.AmpGain[2]})
            add(list->objectName(), list->currentIndex());
        for (VbScrollBar* bar : {c.HorPos, c.Delay, c.TriggerLevel, c.Offset[1], c.Offset[2]})
            add(bar->objectName(), bar->vbValue());
        add(QStringLiteral("FreqVal"), generator().FreqVal());
        add(QStringLiteral("DutyVal"), generator().DutyVal());
        return out;
    }

    // Moves most settings of the set-up away from where it puts them.
    void scatterSettings()
    {
        const PanelControls& c = program.controls();
        c.Attenuation[1]->setCurrentIndex(1);
        c.AmpGain[1]->setCurrentIndex(2);
        c.AmpGain[2]->setCurrentIndex(5);
        c.Offset[1]->setVbValue(c.Offset[1]->vbMax() / 4);
        c.Offset[2]->setVbValue(c.Offset[2]->vbMax() / 3);
        c.TriggerLevel->setVbValue(c.TriggerLevel->vbMax() / 5);
        c.TimeBase->setCurrentIndex(12);
        c.HorPos->setVbValue(40);
        c.TriggerCH2->setChecked(true);
        c.TriggerFalling->setChecked(true);
        c.RunSingle->setChecked(true);
        c.ModeXY->setChecked(true);
        c.Cursors->setChecked(true);
        c.DisplayLevels->setChecked(true);
        c.Persistence->setChecked(true);
        c.ShowChan[2]->setChecked(false);
        c.ShowRef[1]->setChecked(true);
        pressGenerator("kHz_x1", 5);
        pressGenerator("Duty_x10", 3);
        take();
        frames.clear();
    }
};

TEST_F(ProbeCompensation, BothChannelsEndOnHalfAVoltPerDivisionWhateverTheProbe)
{
    struct Case {
        int attenuation1;
        int attenuation2;
        int gain1;
        int gain2;
    };
    // "1:1" is entry 0 of the probe list, "1:10" entry 1.
    const Case cases[] = {{1, 0, 4, 1}, {0, 1, 1, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.attenuation1);
        const PanelControls& c = program.controls();
        c.Attenuation[1]->setCurrentIndex(k.attenuation1);
        c.Attenuation[2]->setCurrentIndex(k.attenuation2);
        c.AmpGain[1]->setCurrentIndex(6);
        c.AmpGain[2]->setCurrentIndex(6);

        open();

        EXPECT_EQ(c.AmpGain[1]->currentIndex(), k.gain1);
        EXPECT_EQ(c.AmpGain[2]->currentIndex(), k.gain2);
        EXPECT_EQ(c.AmpGain[1]->currentText(), QStringLiteral("0.5 V/div"));
        EXPECT_EQ(c.AmpGain[2]->currentText(), QStringLiteral("0.5 V/div"));
        ASSERT_TRUE(runningAgain());
        c.StopScan->click();
        ASSERT_TRUE(runUntil([&] { return !program.acquisition().running(); }));
    }
}

// A scope run and a roll run: each is stopped, its loop ends, and then a
// continuous scope-mode acquisition runs with the set-up's settings.
TEST_F(ProbeCompensation, OpeningWhileAnAcquisitionRunsStopsItAndRunsContinuouslyInScopeMode)
{
    const PanelControls& c = program.controls();
    for (const bool roll : {false, true}) {
        SCOPED_TRACE(roll ? "roll" : "scope");
        if (roll) {
            c.RollMode->setChecked(true);
        } else {
            c.RunSingle->setChecked(true);
            c.ModeXY->setChecked(true);
        }
        c.RunScan->click();
        ASSERT_TRUE(runUntil([&] { return state.flags.ScanRunning; }));
        settle();
        QStringList presses;
        const auto pressed = [&](QPushButton* b, const char* what) {
            return QObject::connect(b, &QPushButton::clicked, [&presses, what] { presses << what; });
        };
        const auto stopPressed = pressed(c.StopScan, "stop");
        const auto runPressed = pressed(c.RunScan, "run");

        open();
        ASSERT_TRUE(runningAgain());

        // Stop came first; the Run that counts is the last one, after the
        // old loop had ended.
        ASSERT_FALSE(presses.isEmpty());
        EXPECT_EQ(presses.first(), "stop");
        EXPECT_EQ(presses.last(), "run");
        const auto code = [&](int i) { return static_cast<int>(static_cast<unsigned char>(frames[i].at(0))); };
        int stop = -1;
        int trim = -1;
        for (int i = 0; i < frames.size(); ++i) {
            if (stop < 0 && code(i) == 6)
                stop = i;
            if (code(i) == 42)
                trim = i;
        }
        ASSERT_GE(stop, 0);
        ASSERT_GT(trim, stop) << "the new run starts after the stop";
        EXPECT_TRUE(program.acquisition().running());
        EXPECT_TRUE(c.ScopeMode->isChecked());
        EXPECT_TRUE(c.RunCont->isChecked());
        EXPECT_FALSE(c.ModeXY->isChecked());
        EXPECT_EQ(c.TimeBase->currentIndex(), 7);
        EXPECT_EQ(c.TimeBase->currentText(), QStringLiteral("50 us/div"));
        // The new loop records: it arms and polls.
        EXPECT_TRUE(frames.mid(trim).contains(bytes({9})));

        QObject::disconnect(stopPressed);
        QObject::disconnect(runPressed);
        c.StopScan->click();
        ASSERT_TRUE(runUntil([&] { return !program.acquisition().running(); }));
    }
}

TEST_F(ProbeCompensation, WithoutAnInstrumentOnlyTheMessageIsShown)
{
    scatterSettings();
    const QStringList before = settings();
    state.instrument.ScopeCommPort = -1;

    open();
    settle();

    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("This function is only available when the oscilloscope is connected!"));
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Probe Calibration"));
    EXPECT_EQ(prompts.messages[0].buttons, Prompts::Buttons::Ok);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(settings(), before);
    EXPECT_FALSE(program.acquisition().running());
    EXPECT_TRUE(take().isEmpty());
}

// What the instrument receives from the set-up and the Run after it, with
// the panel as Init left it (both probes 1:1, DC, 1 V/div, nothing running)
// and the generator on 30 %. Of the set-up only two kinds of change go out at
// once while no acquisition runs: a gain (stop, then command 52) and the
// generator (38, 64, 65, no stop). The link sends one transaction at a time,
// in the order they queue, so these interleave with the Run's trim (42),
// which the menu starts right after the set-up, and with the loop's first
// pass, which sends every setting as the panel now stands, arms (9) and
// polls (23).
TEST_F(ProbeCompensation, WireSequenceOfTheSetUpAndTheRun)
{
    pressGenerator("Duty_x10", 3);
    take();

    open();
    ASSERT_TRUE(runningAgain());

    // 2 kHz at 30 %: prescaler exponent 3, period 59186, on-time 17756.
    const QByteArray genPrescaler = bytes({38, 3});
    const QByteArray genPeriod = bytes({64, 59186 / 256, 59186 % 256});
    const QByteArray genOnTime = bytes({65, 17756 / 256, 17756 % 256});
    const QByteArray stop = bytes({6});
    // A centred offset sends the code that puts a grounded input at mid-scale
    // (gain entry 1, probe 1:1), tagged with the channel.
    const auto centredOffset = [&](int ch) {
        const auto p = cmd::offsetDacParams(ch, static_cast<int>(std::lround(state.comp.zeroOffsetDAC(ch, 1, 0))));
        return bytes({54, p.hi, p.lo});
    };
    const QList<QByteArray> expected{
        // The set-up's gains (0.5 V/div is entry 1 with a 1:1 probe) start
        // with a stop each; the generator starts at once; then the Run.
        stop,              // CH1's gain
        stop,              // CH2's gain
        genPrescaler,
        bytes({42, 63}),   // Run: the oscillator trim of the default image
        bytes({52, 1, 1}), // CH1's gain
        bytes({52, 2, 1}), // CH2's gain
        genPeriod,
        // The loop's first pass from here, with the generator's last
        // command queued behind its first. Sampling: pre-trigger off,
        // post-trigger count 817, prescaler 0 and period 250 of 50 us/div.
        stop, genOnTime, bytes({29, 0}), bytes({62, 817 / 256, 817 % 256}), bytes({30, 0}),
        bytes({61, 0, 250}),
        // The time base and, with it, the rising slope in single-slope mode.
        bytes({24, 7}), stop, bytes({22, 0}), bytes({41, 3}),
        // Per channel: gain, AC coupling, the centred offset.
        stop, bytes({52, 1, 1}), stop, bytes({66, 1, 0}), stop, centredOffset(1),
        stop, bytes({52, 2, 1}), stop, bytes({66, 2, 0}), stop, centredOffset(2),
        // Trigger: slope, auto source, the centred level (1023 - 512), noise
        // rejection on, hold-off (a stop only).
        stop, bytes({22, 0}), bytes({41, 3}), stop, bytes({21, 0}), stop, bytes({51, 1, 255}),
        stop, bytes({25, 1}), stop,
        // No delay: coarse 0, fine 0.
        stop, bytes({59, 0, 0}), bytes({26, 0}),
        // The generator's values, sent once per run.
        genPrescaler, genPeriod, genOnTime,
        // Arm and poll.
        bytes({9}), bytes({23, state.instrument.BlockLength})};
    ASSERT_GE(frames.size(), expected.size());
    EXPECT_EQ(frames.mid(0, expected.size()), expected);
}

TEST_F(ProbeCompensation, ClosingTheWindowDestroysItAndChangesNothing)
{
    scatterSettings();
    open();
    ASSERT_TRUE(runningAgain());
    QPointer<ProbeCalibration> shown = window();
    ASSERT_FALSE(shown.isNull());
    const QStringList before = settings();
    EXPECT_TRUE(before.contains(QStringLiteral("FreqVal=2000")));
    EXPECT_TRUE(before.contains(QStringLiteral("DutyVal=30")));
    frames.clear();

    shown->close();
    settle();

    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(state.flags.ScanRunning);
    EXPECT_TRUE(program.acquisition().running());
    // The loop only goes on polling: nothing stopped, nothing re-sent.
    ASSERT_FALSE(frames.isEmpty());
    for (const QByteArray& f : frames)
        EXPECT_EQ(static_cast<int>(f.at(0)), 23);
}

TEST_F(ProbeCompensation, TheWindowShowsTheInstructionsAboveThePicture)
{
    open();
    ProbeCalibration* shown = window();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Probe Compensation"));
    QStringList texts;
    int textsBottom = 0;
    for (QLabel* label : shown->findChildren<QLabel*>()) {
        texts << label->text();
        textsBottom = std::max(textsBottom, label->geometry().bottom());
    }
    EXPECT_EQ(texts, (QStringList{
                         "Connect probe(s) to compensation output at the back of the oscilloscope "
                         "(probe tip to \"CAL\", ground wire to \"GND\").",
                         "Adjust the compensation trimmer of the probe (or the cal trimmer inside the "
                         "scope) so that the displayed waveform is a sharp square wave without any "
                         "overshoot and without any slow dribble-up (see pictures below).",
                         "Close this window to go back to normal scope mode."}));
    auto* picture = shown->findChild<QFrame*>(QStringLiteral("Picture1"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->contentsRect().size(), QSize(346, 234));
    EXPECT_GT(picture->geometry().top(), textsBottom);
}

// The entry used again while its window is open replaces the window: there
// is only ever one.
TEST_F(ProbeCompensation, UsingTheEntryAgainReplacesTheWindow)
{
    open();
    ASSERT_TRUE(runningAgain());
    QPointer<ProbeCalibration> first = window();

    open();
    ASSERT_TRUE(runningAgain());
    settle();

    EXPECT_TRUE(first.isNull());
    const QList<ProbeCalibration*> windows = panel.findChildren<ProbeCalibration*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows[0]->isVisible());
}

} // namespace
