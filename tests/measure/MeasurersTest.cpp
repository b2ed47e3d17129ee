// The measurements without their windows: the program measures, keeps the
// selections and statistics and feeds the multimeter with the measurement
// windows never made, and a window opened late shows where things stand and
// changes them.
#include "measure/DMM_Display.h"
#include "measure/FFT_Measurements.h"
#include "measure/Measurements.h"
#include "measure/SpectrumMeasurer.h"
#include "measure/WaveformMeasurer.h"
#include "remote/PanelScope.h"

#include "common/ProgramFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QTableWidget>

namespace tavilon {
namespace {

// The references are bound once the base fixture has built the program, since base classes are
// constructed before members. Google Test makes a new fixture for each test, so selections,
// thresholds and statistics don't carry over from one test to the next.
struct Measurers : test::ProgramFixture {
    WaveformMeasurer& waves = program.measurements();
    SpectrumMeasurer& spectra = program.fftMeasurements();

    // Searches the panel's object tree by type, so a window that was made and then closed or
    // hidden still counts. The multimeter's window is not among the types looked for: tests may
    // open it and still expect false here.
    bool windowsMade() const
    {
        return panel.findChild<Measurements*>() != nullptr || panel.findChild<FFT_Measurements*>() != nullptr;
    }
    // CH1 flat at `level` percent, drawn by the plot of a running
    // acquisition (which measures what it draws).
    void drawFlat(double level)
    {
        // Rows are counted from 1. Only CH1's level is written, so the other columns keep what the
        // record held before.
        for (int i = 1; i <= 800; ++i)
            state.DisplayData(i, DisplayRecord::kCh1Y) = level;
        // The flag is up only while the plot is drawn, so the rest of the test doesn't run as if
        // an acquisition were still going.
        state.flags.ScanRunning = true;
        program.plot().UpdatePlot();
        state.flags.ScanRunning = false;
    }
};

TEST_F(Measurers, WithOnlyTheMultimeterOpenEachDrawnRecordIsMeasuredForIt)
{
    DmmReadout& dmm = program.dmm();
    dmm.settings.DMM_Measurement_ListIndex = 3; // "DC Mean"
    dmm.settings.DMM_UpdateRate_ListIndex = 0;  // "Max."
    // Drawn before any window is open, this record is the baseline: the same 40 percent gives a
    // text further down, so the open multimeter is what makes the difference.
    drawFlat(40);
    EXPECT_FALSE(waves.shown());
    EXPECT_TRUE(waves.results()[0].text[static_cast<std::size_t>(WaveMeasure::DCMean)].isEmpty())
        << "nothing is measured while neither window is shown";

    control<QAction>("menuDMM_Display")->trigger();
    dmm.window()->DMM_Timer->stop(); // ticks are driven by the test
    dmm.window()->DMM_Timer_Timer();
    EXPECT_TRUE(waves.shown());
    drawFlat(40);
    // Held by value, so the text for 40 percent can still be compared after the record at 60
    // percent has replaced the results.
    const QString level = waves.results()[0].text[static_cast<std::size_t>(WaveMeasure::DCMean)];
    EXPECT_FALSE(level.isEmpty());
    EXPECT_EQ(dmm.window()->DMM_Value->text(), level);
    // The test calls no tick between this drawing and the check, so the new text has to come from
    // the drawing itself.
    drawFlat(60);
    EXPECT_NE(dmm.window()->DMM_Value->text(), level);
    EXPECT_FALSE(windowsMade());
}

TEST_F(Measurers, TheRemoteSideSwitchesTheStatisticsAndReadsTheThresholdsWithoutTheWindow)
{
    PanelScope& remote = program.remoteScope();
    EXPECT_FALSE(remote.statisticsOn());
    remote.setStatisticsOn(true);
    EXPECT_TRUE(waves.statisticsOn());
    EXPECT_TRUE(program.dmm().meanAvailable());
    // Taken after the first switching on. The difference of 1 at the end therefore covers the
    // change of thresholds and the switching off and on together: a reset by the thresholds as
    // well would make it 2.
    const long long resets = waves.statisticsResets();
    waves.setThresholds(1);
    EXPECT_EQ(remote.thresholdIndex(), 1);
    remote.setStatisticsOn(false);
    remote.setStatisticsOn(true);
    EXPECT_EQ(waves.statisticsResets(), resets + 1) << "switched on again, they start afresh";
    EXPECT_FALSE(windowsMade());
}

TEST_F(Measurers, AWaveformWindowOpenedLateShowsTheCurrentStateAndChangesIt)
{
    // The open multimeter is what gets the record below measured, as no measurement window exists
    // yet. It must be opened before drawFlat().
    control<QAction>("menuDMM_Display")->trigger();
    waves.setSelected(WaveMeasure::Low, false);
    waves.setMeasured(2, false);
    waves.setAnnotated(1, false);
    waves.setThresholds(1);
    waves.setStatisticsOn(true);
    waves.recordArrived();
    drawFlat(40);
    ASSERT_FALSE(windowsMade());
    ASSERT_EQ(waves.statistics().records(1), 1);

    control<QAction>("menuMeasurements")->trigger();
    // This reference is kept through the closing and reopening below, where its address shows that
    // the same window comes back.
    Measurements& w = program.measurementsWindow();
    ASSERT_TRUE(w.isVisible());
    EXPECT_FALSE(w.rows[static_cast<std::size_t>(WaveMeasure::Low)]->isChecked());
    EXPECT_TRUE(w.rows[static_cast<std::size_t>(WaveMeasure::High)]->isChecked());
    EXPECT_FALSE(w.EnableMeas[2]->isChecked());
    EXPECT_FALSE(w.Annotate[1]->isChecked());
    // Math can't be chosen while its trace is off; once ShowMath is checked further down, the same
    // box is enabled.
    EXPECT_FALSE(w.EnableMeas[kMathTrace]->isEnabled());
    EXPECT_EQ(w.Trf_Thresholds->currentText(), "20%/80%");
    EXPECT_TRUE(w.Statistics->isChecked());
    EXPECT_TRUE(w.ResetStatistics->isEnabled());
    // The read-outs and the table of the record measured before.
    const auto readout = [&w](WaveMeasure m, int trace) {
        // The read-outs are indexed by the trace number itself, with CH1 at 1, while results() and
        // annotations() hold CH1 at 0.
        return w.readouts[static_cast<std::size_t>(trace)][static_cast<std::size_t>(m)]->text();
    };
    EXPECT_EQ(readout(WaveMeasure::Low, 1), "");
    EXPECT_EQ(readout(WaveMeasure::High, 1), waves.results()[0].text[static_cast<std::size_t>(WaveMeasure::High)]);
    EXPECT_NE(readout(WaveMeasure::High, 1), "");
    EXPECT_EQ(readout(WaveMeasure::High, 2), "");
    // CH2 is switched off and math is not shown, so CH1 alone supplies rows, one for each
    // measurement still selected.
    ASSERT_EQ(w.StatisticsTable->rowCount(), kWaveMeasureCount - 1); // CH1's rows but Low
    EXPECT_EQ(w.StatisticsTable->item(0, 0)->text(), "High");
    EXPECT_EQ(w.StatisticsTable->item(0, 7)->text(), "1");

    // The window's controls change the measurer, and the window follows it.
    w.UnselectAll->click();
    EXPECT_FALSE(waves.selected(WaveMeasure::High));
    w.Trf_Thresholds->setCurrentIndex(0);
    EXPECT_EQ(waves.thresholds(), 0);
    w.Annotate[1]->setChecked(true);
    EXPECT_TRUE(waves.annotations()[0].show);
    w.close();
    EXPECT_FALSE(w.isVisible());
    // These changes are made while the window is closed, so it has to pick them up when it is
    // shown again. The multimeter is still open, which keeps the record at 70 percent measured.
    waves.setAllSelected(true);
    waves.setStatisticsOn(false);
    control<QCheckBox>("ShowMath")->setChecked(true);
    drawFlat(70);
    control<QAction>("menuMeasurements")->trigger();
    EXPECT_EQ(&program.measurementsWindow(), &w) << "made once";
    EXPECT_TRUE(w.rows[static_cast<std::size_t>(WaveMeasure::Low)]->isChecked());
    EXPECT_FALSE(w.Statistics->isChecked());
    // isVisibleTo() asks whether the table would show whenever its window does, so it tests the
    // table's own hiding and not the state of the window.
    EXPECT_FALSE(w.StatisticsTable->isVisibleTo(&w));
    EXPECT_TRUE(w.EnableMeas[kMathTrace]->isEnabled());
    EXPECT_EQ(readout(WaveMeasure::Low, 1), waves.results()[0].text[static_cast<std::size_t>(WaveMeasure::Low)]);
}

TEST_F(Measurers, ASpectrumWindowOpenedLateShowsTheChoicesAndResultsAndChangesThem)
{
    // All three choices differ from those made through the window's controls further down, so each
    // later check sees a real change.
    spectra.setChannel(2);
    spectra.setDecibels(true);
    spectra.setPeakWidthIndex(2);
    spectra.UpdateValues(); // no spectrum on show: every read-out "---"
    ASSERT_FALSE(windowsMade());
    EXPECT_EQ(spectra.dmmText(16), "---");

    control<QAction>("menuFFTMeasurements")->trigger();
    FFT_Measurements& f = program.fftMeasurementsWindow();
    ASSERT_TRUE(f.isVisible());
    EXPECT_TRUE(spectra.shown());
    EXPECT_TRUE(f.CalcCH2->isChecked());
    EXPECT_TRUE(f.DisplaydB->isChecked());
    EXPECT_EQ(f.PeakWidth->currentText(), "5");
    // The read-outs take the colour of the chosen channel: blue for CH2 here, red once CH1 is
    // clicked.
    EXPECT_TRUE(f.THD->styleSheet().contains("rgb(0, 0, 255)"));
    EXPECT_EQ(f.THD->text(), "---");

    f.CalcCH1->click();
    EXPECT_EQ(spectra.channel(), 1);
    EXPECT_TRUE(f.THD->styleSheet().contains("rgb(255, 0, 0)"));
    f.DisplayPercent->click();
    EXPECT_FALSE(spectra.decibels());
    f.PeakWidth->setCurrentIndex(3);
    EXPECT_EQ(spectra.peakWidthIndex(), 3);
    // Closing ends shown() although the window object still exists, so being shown and having been
    // made are separate states.
    f.close();
    EXPECT_FALSE(spectra.shown());
}

} // namespace
} // namespace tavilon
