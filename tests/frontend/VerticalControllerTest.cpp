/*
 * Exercises the two channels' gain, probe, coupling and offset controls and the bytes that result.
 * A gain change is sent at once while the program is idle, whereas coupling and offset wait for
 * the Update routines, which send only when a value differs from the caller's old one.
 * UpdateCouplingIndex translates the panel's probe and coupling choices into the indices kept in
 * state.timing. Channels are numbered from 1, in control names and array indices alike.
 */
#include "common/ProgramFixture.h"

using namespace tavilon;
using namespace tavilon::test;

using VerticalPanel = ProgramFixture;

TEST_F(VerticalPanel, StartsAtOneVoltPerDivisionDcCentredAndSendsNothing)
{
    for (int ch = 1; ch <= 2; ++ch) {
        const QString n = QString::number(ch);
        EXPECT_EQ(control<QComboBox>("AmpGain(" + n + ")")->currentText(), "1 V/div");
        EXPECT_EQ(control<QComboBox>("Attenuation(" + n + ")")->currentText(), "1:1");
        EXPECT_EQ(control<QComboBox>("Coupling(" + n + ")")->currentText(), "DC");
        // The up-down runs against the list: its value is 6 minus the gain index, so index 0 shows
        // 6 and index 5 shows 1.
        EXPECT_EQ(control<UpDown>("UpDownGain(" + n + ")")->value(), 6);
        EXPECT_EQ(control<VbScrollBar>("Offset(" + n + ")")->vbValue(), 16000);
        EXPECT_TRUE(control<VbScrollBar>("Offset(" + n + ")")->isEnabled());
        EXPECT_EQ(state.timing.ProbeFactor[ch], 1.0);
        EXPECT_EQ(state.timing.SavedOffset[ch], 0);
    }
    EXPECT_EQ(items("AmpGain(2)").size(), 7);
    EXPECT_TRUE(take().isEmpty()) << "the first acquisition sends the front end";
}

TEST_F(VerticalPanel, GainChangeWhileIdleGoesToTheInstrumentAtOnce)
{
    auto* gain = control<QComboBox>("AmpGain(2)");
    auto* upDown = control<UpDown>("UpDownGain(2)");

    gain->setCurrentIndex(3);
    // Stop, then command 52 with the channel and the gain index.
    EXPECT_EQ(take(), bytes({6, 52, 2, 3}));
    EXPECT_EQ(upDown->value(), 3);

    // Stepping up takes the value from 3 to 4, and 6 - 4 gives index 2.
    upDown->stepUp(); // a more sensitive range: index 2
    EXPECT_EQ(gain->currentIndex(), 2);
    EXPECT_EQ(take(), bytes({6, 52, 2, 2}));

    gain->setCurrentIndex(0);
    EXPECT_TRUE(take().isEmpty()) << "index 0 waits for the next run";
    EXPECT_EQ(upDown->value(), 6);

    state.flags.ScanRunning = true;
    gain->setCurrentIndex(5);
    EXPECT_TRUE(take().isEmpty()) << "during a run the loop applies the gain";
    EXPECT_EQ(upDown->value(), 1);
    EXPECT_GT(plots, 0);
}

TEST_F(VerticalPanel, FailedDirectGainChangeIsReported)
{
    // An empty reply plays an instrument that stays silent. The report does not come within the
    // setCurrentIndex call, so the test waits for the message.
    port->setResponder([](const QByteArray&) { return QByteArray(); });
    control<QComboBox>("AmpGain(1)")->setCurrentIndex(4);
    ASSERT_TRUE(runUntil([&] { return !prompts.messages.isEmpty(); }));
    EXPECT_EQ(prompts.messages.first().title, "Tavilon II");
    EXPECT_TRUE(prompts.messages.first().text.startsWith(
        "The oscilloscope did not take the new voltage scale"));
}

TEST_F(VerticalPanel, ProbeSwitchRelabelsTheSameGainWithoutResendingIt)
{
    auto* gain = control<QComboBox>("AmpGain(1)");
    gain->setCurrentIndex(2);
    EXPECT_EQ(gain->currentText(), "0.2 V/div");
    // Discards the gain command just sent; otherwise the check after the probe switch would find
    // it.
    take();

    control<QComboBox>("Attenuation(1)")->setCurrentText("1:10");
    EXPECT_EQ(gain->currentText(), "2 V/div");
    EXPECT_EQ(gain->currentIndex(), 2);
    EXPECT_EQ(state.timing.ProbeFactor[1], 10.0);
    EXPECT_DOUBLE_EQ(vertical.VoltsPerUnit(1), 0.4);
    EXPECT_TRUE(take().isEmpty()) << "command 52 is not sent again";
    EXPECT_EQ(control<QComboBox>("AmpGain(2)")->currentText(), "1 V/div");

    // The offset now comes from the 1:10 column of the tables.
    state.comp.offsetScale(1, 2, 1) = 0.1;
    state.comp.zeroOffsetDAC(1, 2, 1) = 1435;
    // DC with a 1:10 probe gives probe index 1 and coupling index 1; DC with 1:1 gives 0 and 0.
    vertical.UpdateCouplingIndex();
    EXPECT_EQ(state.timing.ProbeIndex[1], 1);
    EXPECT_EQ(state.timing.CouplingIndex[1], 1);
    control<VbScrollBar>("Offset(1)")->setVbValue(20000);
    int offsetOld = -1;
    bool changed = false;
    runTask(vertical.UpdateOffset(1, offsetOld, changed));
    // The slider is 4000 above the centre of 16000, so 1435 + 4000 * 0.1 = 1835 = 7 * 256 + 43.
    // The low byte goes out as 43, the high byte 7 with 16 added for channel 1, making 23.
    EXPECT_EQ(take(), bytes({6, 54, 23, 43}));
    EXPECT_TRUE(changed);
}

TEST_F(VerticalPanel, AcCouplingCentresTheOffsetAndDcRestoresIt)
{
    auto* offset = control<VbScrollBar>("Offset(2)");
    auto* reset = control<QPushButton>("ResetOffset(2)");
    auto* coupling = control<QComboBox>("Coupling(2)");
    // An off-centre value, so that a restored offset can be told from a merely centred one.
    offset->setVbValue(23000);

    coupling->setCurrentText("AC");
    EXPECT_EQ(offset->vbValue(), 16000);
    EXPECT_FALSE(offset->isEnabled());
    EXPECT_FALSE(reset->isEnabled());
    vertical.UpdateCouplingIndex();
    EXPECT_EQ(state.timing.CouplingIndex[2], 3);
    EXPECT_EQ(state.timing.ProbeIndex[2], 0);

    coupling->setCurrentText("DC");
    EXPECT_EQ(offset->vbValue(), 23000);
    EXPECT_TRUE(offset->isEnabled());
    EXPECT_TRUE(reset->isEnabled());
    vertical.UpdateCouplingIndex();
    EXPECT_EQ(state.timing.CouplingIndex[2], 0);

    click(reset);
    EXPECT_EQ(offset->vbValue(), 16000);
    EXPECT_TRUE(take().isEmpty()) << "coupling and offset go out with the loop";
}

TEST_F(VerticalPanel, DcOnAChannelThatWasNeverAcCoupledMovesItsOffsetToZero)
{
    auto* coupling = control<QComboBox>("Coupling(1)");
    // The list already stands on DC, and selecting the current entry again would signal no change;
    // clearing it first makes the next line a real one.
    coupling->setCurrentIndex(-1);
    coupling->setCurrentText("DC");
    // Switching to DC restores the saved offset, which is still its initial 0 because AC never
    // stored one; the slider goes there and not to the centre.
    EXPECT_EQ(control<VbScrollBar>("Offset(1)")->vbValue(), 0);
}

TEST_F(VerticalPanel, LoopRoutinesSendGainCouplingAndOffsetOnlyOnChange)
{
    state.comp.offsetScale(2, 0, 0) = 0.1;
    state.comp.zeroOffsetDAC(2, 0, 0) = 1435;
    state.comp.GainCorrection = 1.0;
    // -1 is no valid setting, so the first round sends all three.
    int gainOld = -1, couplingOld = -1, offsetOld = -1;
    double scale = 0;
    bool changed = false;
    vertical.UpdateCouplingIndex();
    runTask(vertical.UpdateGain(2, 0, gainOld, scale, changed));
    runTask(vertical.UpdateCoupling(2, 1, couplingOld, changed));
    runTask(vertical.UpdateOffset(2, offsetOld, changed));
    // Gain index 0 is sent here, although the idle panel holds it back. The slider is centred, so
    // the offset stays 1435 = 5 * 256 + 155; channel 2 adds 144 to the high byte, giving 149.
    EXPECT_EQ(take(), bytes({6, 52, 2, 0, 6, 66, 2, 0, 6, 54, 149, 155}));
    EXPECT_DOUBLE_EQ(scale, 100.0 / 231.8181);

    changed = false;
    runTask(vertical.UpdateGain(2, 0, gainOld, scale, changed));
    runTask(vertical.UpdateCoupling(2, 1, couplingOld, changed));
    runTask(vertical.UpdateOffset(2, offsetOld, changed));
    EXPECT_TRUE(take().isEmpty());
    EXPECT_FALSE(changed);
}
