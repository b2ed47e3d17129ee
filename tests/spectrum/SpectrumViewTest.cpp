/*
 * Drives the spectrum view through the program's own controls: the DoFFT box, the buttons of the
 * setup window and the setup file menu actions. The tests click or set a control, then read the
 * outcome from other controls, from the settings and options under program.spectrum(), or from the
 * saved file. The setup window does not exist until the view is first shown, so DoFFT has to be
 * switched on before a test reaches into that window. The AcqCount label shows whether data was
 * cleared: a test writes 3 into it, and a clear turns it into 0.
 */
#include "common/ProgramFixture.h"

#include "spectrum/FFTSetupPanel.h"
#include "files/LastSetup.h"
#include "spectrum/SpectrumController.h"

#include <QTemporaryDir>

using namespace tavilon;
using namespace tavilon::test;

namespace {

// setup() dereferences the panel pointer, which is null before the first showing, so it and
// setupControl() may be used only after DoFFT has been on.
struct SpectrumView : ProgramFixture {
    QCheckBox* fft() { return control<QCheckBox>("DoFFT"); }
    // The "FFT Setup" window, once the view has shown it.
    FFTSetupPanel& setup() { return *program.spectrum().setupPanel(); }
    template <typename T>
    T* setupControl(const char* name)
    {
        // findChild gives null when no child has both this name and type T, so a misspelt name
        // shows up as a null pointer at the caller.
        return setup().findChild<T*>(QString::fromLatin1(name));
    }
};

TEST_F(SpectrumView, SwitchingOnReconfiguresThePanelAndSwitchingOffGivesItBack)
{
    auto* fullRecord = control<QCheckBox>("ShowFullRecord");
    auto* xy = control<QCheckBox>("ModeXY");
    auto* preTrigger = control<QCheckBox>("PreTriggerMode");
    auto* horPos = control<VbScrollBar>("HorPos");
    // Both boxes are on before the switch, so the checks can tell hiding from unchecking:
    // ShowFullRecord keeps its check, ShowRef(1) loses it.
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
    // The two suffixes exclude each other, since "Hz/div" does not end with "s/div"; the check
    // after switching off therefore proves that the unit changed back.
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
    // Both modes run on the same program: the first pass ends with DoFFT enabled and unchecked,
    // which is where the second pass starts.
    for (const char* mode : {"ModeXY", "PreTriggerMode"}) {
        SCOPED_TRACE(mode);
        fft()->setChecked(true);
        control<QCheckBox>(mode)->setEnabled(true); // as a setup file could leave it
        control<QCheckBox>(mode)->setChecked(true);
        EXPECT_FALSE(fft()->isChecked());
        EXPECT_FALSE(fft()->isEnabled());
        // Leaving the mode makes the spectrum view available again but does not bring it back.
        control<QCheckBox>(mode)->setChecked(false);
        EXPECT_TRUE(fft()->isEnabled());
        EXPECT_FALSE(fft()->isChecked());
    }
}

TEST_F(SpectrumView, TheFirstShowingTakesTheSettingsAndEveryOptionClearsTheData)
{
    // A reference, so the checks below read the current settings after each click.
    const SpectrumSettings& s = program.spectrum().settings;
    SpectrumOptions& options = program.spectrum().options();
    // Set while there is no window: its buttons must come up as 2 for log, 2 for power and 4 for
    // Blackman.
    options.set(SpectrumOptions::Option::Scale, 2);
    options.set(SpectrumOptions::Option::Display, 2);
    options.set(SpectrumOptions::Option::Filter, 4);
    EXPECT_EQ(program.spectrum().setupPanel(), nullptr) << "made on its first showing";
    click(fft());
    EXPECT_TRUE(setupControl<QRadioButton>("FFTlog")->isChecked());
    EXPECT_TRUE(setupControl<QRadioButton>("FFTpower")->isChecked());
    EXPECT_TRUE(setupControl<QRadioButton>("FFTFilterBlackman")->isChecked());

    struct Case {
        const char* button;
        // A pointer to member lets each row name the field its button writes, read below as
        // s.*c.setting.
        int SpectrumSettings::*setting;
        int value;
    };
    // The order matters, because clicking a radio button that is already on changes nothing. From
    // scale 2, display 2 and filter 4 the rows give scale 1, 2, display 1, 2 and filter 1, 2, 3,
    // 4, a new value each time.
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
        // Written again for each row, so that a 0 can only come from this row's click.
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
    // The flag alone stands for a running acquisition, and it is raised just for the one click.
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
    // The close event is sent straight to the window, covering the second way out besides Escape.
    QCloseEvent byTheTitleBar;
    QCoreApplication::sendEvent(&setup(), &byTheTitleBar);
    settle();
    EXPECT_TRUE(setup().isVisible());
    // The view takes it away.
    click(fft());
    EXPECT_FALSE(setup().isVisible());
}

// The options held apart from the window: a setup saved and loaded with the
// window never made carries them, and leaves it unmade.
TEST_F(SpectrumView, SetupFilesCarryTheOptionsWithoutTheWindow)
{
    QTemporaryDir dir;
    SpectrumOptions& options = program.spectrum().options();
    options.set(SpectrumOptions::Option::Scale, 2);
    options.set(SpectrumOptions::Option::Filter, 3);
    // The path has to be in prompts.files before the action is triggered, and it is put there
    // again before the load.
    prompts.files = {dir.filePath("options.vrx")};
    control<QAction>("menuSaveSetupAs")->trigger();
    QFile file(dir.filePath("options.vrx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each name is followed by its value on the next line, with CRLF endings. Display was not
    // touched and is saved as 1.
    EXPECT_TRUE(file.readAll().contains("\"FFTScaleVal\"\r\n2\r\n\"FFTDisplayVal\"\r\n1\r\n"
                                        "\"FFTFilterVal\"\r\n3\r\n\"FFTSetupPanel.Visible\"\r\n#FALSE#\r\n"));

    // Without this the options would still hold 2 and 3, and the checks would pass even if the
    // load did nothing.
    options.setDefaults();
    prompts.files = {dir.filePath("options.vrx")};
    control<QAction>("menuLoadSetup")->trigger();
    EXPECT_EQ(program.spectrum().settings.FFTScaleVal, 2);
    EXPECT_EQ(program.spectrum().settings.FFTFilterVal, 3);
    EXPECT_EQ(program.spectrum().setupPanel(), nullptr);
}

// Once shown, the window shows the options that a loaded setup, the last
// view's vector averaging and Restore Defaults put in place, without
// clearing the data as a click would.
TEST_F(SpectrumView, TheSetupButtonsFollowALoadedSetupAndTheDefaults)
{
    QTemporaryDir dir;
    program.lastSetup().rememberFactory(); // as the start-up does
    click(fft());
    for (const char* name : {"FFTlog", "FFTpower", "FFTFilterBlackman"})
        click(setupControl<QRadioButton>(name));
    prompts.files = {dir.filePath("log.vrx")};
    control<QAction>("menuSaveSetupAs")->trigger();
    // Moves all three groups away from the saved choices, so the load has to change each of them.
    // Vector averaging was off at the save, yet stays on through the load.
    for (const char* name : {"FFTlin", "FFTmag", "FFTFilterNone", "VectorAverage"})
        click(setupControl<QAbstractButton>(name));

    // Joins the names of all checked buttons into one string, so a comparison also catches a
    // button that is on but should not be. Sorting makes the result independent of the order of
    // the children.
    const auto checked = [this] {
        QStringList on;
        for (QAbstractButton* b : setup().findChildren<QAbstractButton*>())
            if (b->isChecked())
                on << b->objectName();
        on.sort();
        return on.join(QLatin1Char(' ')).toStdString();
    };
    auto* count = control<QLabel>("AcqCount");
    // Written after the clicks above, since those clear the count themselves.
    count->setText("3");
    prompts.files = {dir.filePath("log.vrx")};
    control<QAction>("menuLoadSetup")->trigger();
    EXPECT_EQ(program.spectrum().settings.FFTFilterVal, 4);
    EXPECT_EQ(checked(), "FFTFilterBlackman FFTlog FFTpower VectorAverage");
    EXPECT_EQ(count->text(), "3") << "the data is not cleared by what the window only shows";

    program.restoreDefaults();
    EXPECT_FALSE(program.spectrum().settings.VectorAverage);
    EXPECT_EQ(checked(), "FFTFilterHamming FFTlin FFTmag");
}

} // namespace
