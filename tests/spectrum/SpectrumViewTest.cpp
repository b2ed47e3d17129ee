#include "common/ProgramFixture.h"

#include "spectrum/FFTSetupPanel.h"
#include "spectrum/SpectrumController.h"

using namespace tavilon;
using namespace tavilon::test;

namespace {

struct SpectrumView : ProgramFixture {
    QCheckBox* fft() { return control<QCheckBox>("DoFFT"); }
    FFTSetupPanel& setup() { return program.spectrum().setupPanel(); }
    template <typename T>
    T* setupControl(const char* name)
    {
        return setup().findChild<T*>(QString::fromLatin1(name));
    }
};

TEST_F(SpectrumView, SwitchingOnReconfiguresThePanelAndSwitchingOffGivesItBack)
{
    auto* fullRecord = control<QCheckBox>("ShowFullRecord");
    auto* xy = control<QCheckBox>("ModeXY");
    auto* preTrigger = control<QCheckBox>("PreTriggerMode");
    auto* horPos = control<VbScrollBar>("HorPos");
    click(fullRecord);
    control<QCheckBox>("ShowRef(1)")->setChecked(true);
    ASSERT_TRUE(fft()->isVisible() && fft()->isEnabled());

    click(fft());
    EXPECT_TRUE(setup().isVisible());
    EXPECT_EQ(setup().windowTitle(), "FFT Setup");
    EXPECT_FALSE(fullRecord->isVisible());
    EXPECT_TRUE(fullRecord->isChecked()) << "hidden, not unchecked";
    EXPECT_FALSE(xy->isEnabled());
    EXPECT_FALSE(xy->isChecked());
    EXPECT_FALSE(preTrigger->isEnabled());
    EXPECT_FALSE(horPos->isEnabled());
    EXPECT_EQ(horPos->vbValue(), horPos->vbMin());
    EXPECT_FALSE(control<QCheckBox>("ShowRef(1)")->isChecked());
    EXPECT_TRUE(control<QComboBox>("TimeBase")->currentText().endsWith("Hz/div"))
        << control<QComboBox>("TimeBase")->currentText().toStdString();

    click(fft());
    EXPECT_FALSE(setup().isVisible());
    EXPECT_TRUE(fullRecord->isVisible());
    EXPECT_TRUE(fullRecord->isChecked());
    EXPECT_TRUE(xy->isEnabled());
    EXPECT_TRUE(preTrigger->isEnabled());
    EXPECT_TRUE(control<QComboBox>("TimeBase")->currentText().endsWith("s/div"));
}

TEST_F(SpectrumView, XYAndPreTriggerTakeTheSpectrumViewAway)
{
    for (const char* mode : {"ModeXY", "PreTriggerMode"}) {
        SCOPED_TRACE(mode);
        fft()->setChecked(true);
        control<QCheckBox>(mode)->setEnabled(true); // as a setup file could leave it
        control<QCheckBox>(mode)->setChecked(true);
        EXPECT_FALSE(fft()->isChecked());
        EXPECT_FALSE(fft()->isEnabled());
        control<QCheckBox>(mode)->setChecked(false);
        EXPECT_TRUE(fft()->isEnabled());
        EXPECT_FALSE(fft()->isChecked());
    }
}

TEST_F(SpectrumView, TheFirstShowingTakesTheSettingsAndEveryOptionClearsTheData)
{
    SpectrumSettings& s = program.spectrum().settings;
    s.FFTScaleVal = 2;
    s.FFTDisplayVal = 2;
    s.FFTFilterVal = 4;
    click(fft());
    EXPECT_TRUE(setupControl<QRadioButton>("FFTlog")->isChecked());
    EXPECT_TRUE(setupControl<QRadioButton>("FFTpower")->isChecked());
    EXPECT_TRUE(setupControl<QRadioButton>("FFTFilterBlackman")->isChecked());

    struct Case {
        const char* button;
        int SpectrumSettings::*setting;
        int value;
    };
    const Case cases[] = {
        {"FFTlin", &SpectrumSettings::FFTScaleVal, 1},   {"FFTlog", &SpectrumSettings::FFTScaleVal, 2},
        {"FFTmag", &SpectrumSettings::FFTDisplayVal, 1}, {"FFTpower", &SpectrumSettings::FFTDisplayVal, 2},
        {"FFTFilterNone", &SpectrumSettings::FFTFilterVal, 1},
        {"FFTFilterHamming", &SpectrumSettings::FFTFilterVal, 2},
        {"FFTFilterHanning", &SpectrumSettings::FFTFilterVal, 3},
        {"FFTFilterBlackman", &SpectrumSettings::FFTFilterVal, 4},
    };
    // Each click changes its group's choice: it stores the setting and
    // clears the data.
    auto* count = control<QLabel>("AcqCount");
    for (const Case& c : cases) {
        count->setText("3");
        click(setupControl<QRadioButton>(c.button));
        EXPECT_EQ(s.*c.setting, c.value) << c.button;
        EXPECT_EQ(count->text(), "0") << c.button;
    }

    // Vector averaging clears only while an acquisition runs.
    count->setText("3");
    click(setupControl<QCheckBox>("VectorAverage"));
    EXPECT_TRUE(s.VectorAverage);
    EXPECT_EQ(count->text(), "3");
    program.state().flags.ScanRunning = true;
    click(setupControl<QCheckBox>("VectorAverage"));
    program.state().flags.ScanRunning = false;
    EXPECT_FALSE(s.VectorAverage);
    EXPECT_EQ(count->text(), "0");
}

TEST_F(SpectrumView, TheUserCannotCloseTheSetupWindow)
{
    click(fft());
    setup().activateWindow();
    QTest::keyClick(&setup(), Qt::Key_Escape);
    QCloseEvent byTheTitleBar;
    QCoreApplication::sendEvent(&setup(), &byTheTitleBar);
    settle();
    EXPECT_TRUE(setup().isVisible());
    // The view takes it away.
    click(fft());
    EXPECT_FALSE(setup().isVisible());
}

} // namespace
