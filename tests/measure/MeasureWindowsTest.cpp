// The measurement windows in the running program: the waveform and spectrum
// measurements of records from the virtual instrument, the multimeter's
// choices and its one-value-per-tick rule, and what the panel's views do to
// the read-outs.
#include "files/LastSetup.h"
#include "measure/DMM_Display.h"
#include "measure/FFT_Measurements.h"
#include "measure/Measurements.h"
#include "measure/WaveformMeasurer.h"
#include "model/GlobalFunctions.h"
#include "siggen/SignalGenerator.h"
#include "spectrum/SpectrumController.h"

#include "common/ProgramFixture.h"
#include "common/ProgramInProcess.h"
#include "common/ProgramRun.h"

#include <QLineEdit>
#include <QTableWidget>

#include <cmath>
#include <map>

using namespace tavilon;
using namespace tavilon::test;

namespace {

// A quiet bench: CH1 on the generator (0 / 3.3 V square), CH2 a 1 kHz sine
// of 1 V peak.
sim::SimOptions quietBench()
{
    sim::SimOptions sim;
    sim.noise = 0;
    return sim;
}

// The number of a read-out such as "1.995 kHz" or "-250.0 mV", in base units.
double valueOf(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return std::nan("");
    double v = parts[0].toDouble();
    const QChar prefix = parts[1].size() > 1 ? parts[1][0] : QChar();
    if (prefix == QLatin1Char('k'))
        v *= 1e3;
    else if (prefix == QLatin1Char('M'))
        v *= 1e6;
    else if (prefix == QLatin1Char('m'))
        v *= 1e-3;
    else if (prefix == QLatin1Char('u'))
        v *= 1e-6;
    else if (prefix == QLatin1Char('n'))
        v *= 1e-9;
    return v;
}

QString readout(Measurements& m, WaveMeasure what, int channel)
{
    return m.readouts[static_cast<std::size_t>(channel)][static_cast<std::size_t>(what)]->text();
}

// The number of a duty-cycle read-out such as "49.8%".
double dutyOf(const QString& text)
{
    return text.endsWith(QLatin1Char('%')) ? text.chopped(1).toDouble() : std::nan("");
}

// The demonstration bench (CH1 on a 1 kHz sine of 1 V peak, CH2 on the
// instrument's generator) with the converter noise of a real unit.
sim::SimOptions demoBench(std::uint64_t seed)
{
    sim::SimOptions sim;
    sim.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Sine, 1.0, 0.0, 1000.0}};
    sim.bench[1] = {sim::ChannelBench::Tip::Generator, 1, {}};
    sim.seed = seed;
    return sim;
}

} // namespace

TEST(MeasureOnTheModel, TheNoisyDemoSineReadsOneKilohertzAtHalfDutyInEveryRecord)
{
    // At 1 V/div the sine spans about 23 converter codes, and the noise
    // makes the trace cross its middle level several times on an edge. A
    // record that begins on an edge (always, when CH1 triggers) used to take
    // such a wobble for a cycle: duty 1.5 %, frequency 1.961 kHz.
    //
    // A single cycle's edges still move with the noise by about a point of
    // the hundred a period takes, so each record is held to what one cycle
    // can give, and the hundred records together to 0.5 % and 2 points.
    struct Case {
        const char* trigger;
        std::uint64_t seed;
    };
    for (const Case& c : {Case{"TriggerAuto", 1}, Case{"TriggerCH1", 2}}) {
        SCOPED_TRACE(c.trigger);
        test::ProgramInProcess r(demoBench(c.seed), static_cast<std::uint32_t>(c.seed));
        ASSERT_TRUE(r.started);
        ASSERT_EQ(r.control<QComboBox>("AmpGain(1)")->currentText(), "1 V/div");
        Measurements& m = r.program->measurementsWindow();
        r.control<QAction>("menuMeasurements")->trigger();
        r.control<QRadioButton>(c.trigger)->setChecked(true);

        // The read-outs of each record, as they stand once the plot has drawn it.
        std::map<std::uint32_t, std::array<QString, 4>> shown;
        QObject::connect(&r.program->plot(), &PlotController::plotUpdated, &r.panel(), [&] {
            const std::uint32_t record = r.panel().FrameCount;
            if (record > 0 && shown.size() < 100)
                shown[record] = {readout(m, WaveMeasure::Frequency, 1), readout(m, WaveMeasure::DutyCycle, 1),
                                 readout(m, WaveMeasure::Frequency, 2), readout(m, WaveMeasure::DutyCycle, 2)};
        });
        r.run();
        ASSERT_TRUE(test::runUntil([&] { return shown.size() >= 100; }));
        r.stop();
        ASSERT_TRUE(r.waitUntilIdle());

        const double generatorHz = r.program->generator().FreqVal();
        double frequencySum = 0;
        double dutySum = 0;
        for (const auto& [record, text] : shown) {
            SCOPED_TRACE(testing::Message() << "record " << record << ": " << text[0].toStdString() << ", "
                                            << text[1].toStdString());
            const double frequency = valueOf(text[0]);
            const double duty = dutyOf(text[1]);
            EXPECT_NEAR(frequency, 1000.0, 50.0);
            EXPECT_NEAR(duty, 50.0, 5.0);
            frequencySum += frequency;
            dutySum += duty;
            // CH2's square wave has edges the noise cannot move.
            EXPECT_NEAR(valueOf(text[2]), generatorHz, 0.005 * generatorHz) << text[2].toStdString();
            EXPECT_NEAR(dutyOf(text[3]), 50.0, 2.0) << text[3].toStdString();
        }
        EXPECT_NEAR(frequencySum / static_cast<double>(shown.size()), 1000.0, 5.0);
        EXPECT_NEAR(dutySum / static_cast<double>(shown.size()), 50.0, 2.0);
    }
}

TEST(MeasureRun, TheSquareWaveAndTheSineReadAsABenchUserChecksThem)
{
    ProgramRun r(quietBench());
    ASSERT_TRUE(r.started);
    Measurements& m = r.program->measurementsWindow();
    r.control<QAction>("menuMeasurements")->trigger();
    ASSERT_TRUE(m.isVisible());
    r.control<QComboBox>("AmpGain(2)")->setCurrentIndex(3); // 0.5 V/div
    // Triggered on the sine: the square wave's low level sits exactly on
    // the trigger level of a centred channel.
    r.control<QRadioButton>("TriggerCH2")->setChecked(true);
    r.run();
    ASSERT_TRUE(r.waitForRecords(3));
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());

    // CH1: the generator's square wave, 0 to 3.3 V at its own frequency.
    const double generatorHz = r.program->generator().FreqVal();
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Frequency, 1)), generatorHz, 0.005 * generatorHz);
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Period, 1)), 1 / generatorHz, 0.005 / generatorHz);
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Amplitude, 1)), 3.3, 0.02 * 3.3);
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::High, 1)), 3.3, 0.02 * 3.3);
    EXPECT_EQ(readout(m, WaveMeasure::DutyCycle, 1).right(1), "%");
    EXPECT_NEAR(readout(m, WaveMeasure::DutyCycle, 1).chopped(1).toDouble(), 50.0, 1.0);

    // CH2: the 1 kHz sine of 1 V peak.
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Frequency, 2)), 1000.0, 5.0);
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Amplitude, 2)), 2.0, 0.04);
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::ACRMS, 2)), 1 / std::sqrt(2.0), 0.02 / std::sqrt(2.0));
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::DCMean, 2)), 0.0, 0.02);

    // The plot drew with the annotations of the cycle found.
    const PlotAnnotations a = m.measurer().annotations();
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_TRUE(a[static_cast<std::size_t>(ch)].show);
        EXPECT_GT(a[static_cast<std::size_t>(ch)].edges[2], a[static_cast<std::size_t>(ch)].edges[0]);
    }

    // A channel switched off in the window gets empty read-outs.
    m.EnableMeas[2]->setChecked(false);
    m.UpdateValues->click();
    EXPECT_EQ(readout(m, WaveMeasure::Frequency, 2), "");
    EXPECT_EQ(readout(m, WaveMeasure::Low, 2), "");
    EXPECT_NE(readout(m, WaveMeasure::Low, 1), "");
}

TEST(MeasureRun, TheSpectrumWindowFindsTheSquareWavesFundamentalAndFeedsTheMultimeter)
{
    ProgramRun r(quietBench());
    ASSERT_TRUE(r.started);
    FFT_Measurements& f = r.program->fftMeasurementsWindow();
    DmmReadout& dmm = r.program->dmm();
    r.control<QAction>("menuFFTMeasurements")->trigger();
    dmm.settings.DMM_Measurement_ListIndex = 13; // "Fund. Freq."
    dmm.settings.DMM_UpdateRate_ListIndex = 0;   // "Max."
    r.control<QAction>("menuDMM_Display")->trigger();
    ASSERT_TRUE(dmm.visible());
    dmm.window()->DMM_Timer->stop();
    dmm.window()->DMM_Timer_Timer();
    r.control<QCheckBox>("DoFFT")->setChecked(true);
    r.control<QRadioButton>("RunSingle")->setChecked(true);
    r.run();
    ASSERT_TRUE(r.waitUntilIdle());

    const double generatorHz = r.program->generator().FreqVal();
    EXPECT_NEAR(valueOf(f.FreqHarm[1]->text()), generatorHz, 0.01 * generatorHz) << f.FreqHarm[1]->text().toStdString();
    EXPECT_EQ(f.AmplHarm[1]->text(), "100.00 %");
    // A square wave: the third harmonic near a third of the fundamental, the
    // second nearly absent.
    EXPECT_NEAR(valueOf(f.FreqHarm[3]->text()), 3 * generatorHz, 0.01 * 3 * generatorHz);
    EXPECT_NEAR(f.AmplHarm[3]->text().split(' ')[0].toDouble(), 100.0 / 3, 3.0);
    EXPECT_LT(f.AmplHarm[2]->text().split(' ')[0].toDouble(), 3.0);
    EXPECT_TRUE(f.THDAudio->text().endsWith(" %"));

    // The multimeter shows the fundamental; its channel choice is not the
    // spectrum's business.
    EXPECT_EQ(dmm.window()->DMM_Value->text(), f.FreqHarm[1]->text());
    EXPECT_FALSE(dmm.window()->DMM_CH1->isEnabled());
}

TEST(MeasureOnTheModel, ARollRunsFirstPointsAreMeasuredWithoutTheEmptyRestOfThePicture)
{
    // A roll run starts from a cleared picture and fills it from the right.
    // The points that hold no data yet are no signal: they once read as a
    // Low of "-210.0 V" and an Amplitude of "211.0 V".
    sim::SimOptions sim;
    sim.noise = 0;
    sim.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Dc, 0.0, 1.5, 0.0}};
    sim.bench[1] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Dc, 0.0, -0.6, 0.0}};
    test::ProgramInProcess r(sim);
    ASSERT_TRUE(r.started);
    Measurements& m = r.program->measurementsWindow();
    DmmReadout& dmm = r.program->dmm();
    ScopeAcquisition& acq = r.program->acquisition();
    r.control<QAction>("menuMeasurements")->trigger();
    dmm.settings.DMM_Measurement_ListIndex = 0; // "Low"
    dmm.settings.DMM_UpdateRate_ListIndex = 0;  // "Max."
    dmm.settings.DMM_Chan = 2;
    r.control<QAction>("menuDMM_Display")->trigger();
    ASSERT_TRUE(dmm.visible());
    dmm.window()->DMM_Timer->stop();
    dmm.window()->DMM_Timer_Timer();
    r.control<QComboBox>("AmpGain(2)")->setCurrentIndex(1); // 0.5 V/div
    r.control<QRadioButton>("RollMode")->setChecked(true);
    r.control<QComboBox>("TimeBase")->setCurrentIndex(0); // 1000 points a second
    qint64 drawnUpTo = -1;
    QObject::connect(&r.program->plot(), &PlotController::plotUpdated, &r.panel(),
                     [&] { drawnUpTo = acq.SampleCounter; });

    r.run();
    ASSERT_TRUE(test::runUntil([&] { return r.instrument->instrument().streaming(); }));
    // Before the first point: nothing to measure.
    m.UpdateValues->click();
    for (int ch = 1; ch <= 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(readout(m, WaveMeasure::Low, ch), "???");
        EXPECT_EQ(readout(m, WaveMeasure::Amplitude, ch), "???");
        EXPECT_EQ(readout(m, WaveMeasure::Period, ch), "???");
    }
    EXPECT_EQ(dmm.window()->DMM_Value->text(), "???");

    // Ten points in, drawn and measured by the running program.
    r.instrument->advance(0.0105);
    ASSERT_TRUE(test::runUntil([&] { return drawnUpTo >= 10; }));
    const struct {
        int ch;
        double volts;
    } expected[] = {{1, 1.5}, {2, -0.6}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.ch);
        for (WaveMeasure level : {WaveMeasure::Low, WaveMeasure::High, WaveMeasure::DCMean})
            EXPECT_NEAR(valueOf(readout(m, level, e.ch)), e.volts, 0.04) << readout(m, level, e.ch).toStdString();
        EXPECT_LT(std::fabs(valueOf(readout(m, WaveMeasure::Amplitude, e.ch))), 0.04)
            << readout(m, WaveMeasure::Amplitude, e.ch).toStdString();
    }
    EXPECT_EQ(dmm.window()->DMM_Value->text(), readout(m, WaveMeasure::Low, 2));
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());
}

namespace {

struct MeasureWindows : ProgramFixture {
    Measurements& m = program.measurementsWindow();
    DmmReadout& dmm = program.dmm();
    DMM_Display& openDmm()
    {
        control<QAction>("menuDMM_Display")->trigger();
        DMM_Display* w = dmm.window();
        w->DMM_Timer->stop(); // ticks are driven by the test
        return *w;
    }
    // A flat CH1 record at `level` percent, measured.
    void measureFlat(double level)
    {
        for (int i = 1; i <= 800; ++i)
            state.DisplayData(i, DisplayRecord::kCh1Y) = level;
        m.measurer().UpdateMeasurements();
    }
};

} // namespace

TEST_F(MeasureWindows, ARollPictureIsMeasuredUpToItsNewestPoint)
{
    // The roll loop writes the newest point in row DisplayPoints + 1 (and
    // repeats it in the row after): a step that has only reached that point
    // is in the levels, on the usual picture and with the full record left on.
    control<QRadioButton>("RollMode")->setChecked(true);
    control<QAction>("menuMeasurements")->trigger();
    const double k = VoltsPerUnit(control<QComboBox>("AmpGain(1)")->currentIndex(), 1.0);
    for (int displayPoints : {200, 800}) {
        SCOPED_TRACE(displayPoints);
        state.timing.DisplayPoints = displayPoints;
        const int newest = displayPoints + 1;
        state.DisplayData.fillColumn(DisplayRecord::kCh1Y, DisplayRecord::kNoData);
        for (int i = 1; i < newest; ++i)
            state.DisplayData(i, DisplayRecord::kCh1Y) = 40;
        state.DisplayData(newest, DisplayRecord::kCh1Y) = 60;
        state.DisplayData(newest + 1, DisplayRecord::kCh1Y) = 60;
        m.measurer().UpdateMeasurements();
        EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Amplitude, 1)), 20 * k, 1e-3 * k)
            << readout(m, WaveMeasure::Amplitude, 1).toStdString();
        EXPECT_NEAR(valueOf(readout(m, WaveMeasure::High, 1)) - valueOf(readout(m, WaveMeasure::Low, 1)), 20 * k,
                    1e-3 * k);
    }
}

TEST_F(MeasureWindows, TheMultimeterOpensWithItsStartChoicesAndKeepsThemWhenClosed)
{
    DMM_Display& w = openDmm();
    EXPECT_EQ(w.windowTitle(), "DMM Display");
    EXPECT_EQ(w.DMM_Measurement->currentText(), "DC Mean");
    EXPECT_EQ(w.DMM_Measurement->count(), 18);
    EXPECT_EQ(w.DMM_Update_Rate->currentText(), "2 per sec");
    EXPECT_TRUE(w.DMM_CH1->isChecked());
    EXPECT_EQ(w.DMM_Value->text(), "---");
    EXPECT_EQ(w.timerInterval(), 500);

    w.DMM_Measurement->setCurrentIndex(8); // "Period"
    w.DMM_Update_Rate->setCurrentIndex(3); // "1 per sec"
    w.DMM_CH2->click();
    EXPECT_EQ(w.timerInterval(), 1000);
    w.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dmm.window(), nullptr) << "closing destroys the window";

    DMM_Display& again = openDmm();
    EXPECT_EQ(again.DMM_Measurement->currentText(), "Period");
    EXPECT_EQ(again.DMM_Update_Rate->currentText(), "1 per sec");
    EXPECT_TRUE(again.DMM_CH2->isChecked());
    EXPECT_EQ(again.timerInterval(), 1000);
}

// File > Restore Defaults gives the choices their start values, and an open
// window shows them.
TEST_F(MeasureWindows, AnOpenMultimeterShowsTheRestoredDefaults)
{
    program.lastSetup().rememberFactory(); // as the start-up does
    DMM_Display& w = openDmm();
    w.DMM_Measurement->setCurrentIndex(8);
    w.DMM_Update_Rate->setCurrentIndex(0);
    w.DMM_CH2->click();
    control<QAction>("menuRestoreDefaults")->trigger();
    EXPECT_EQ(dmm.window(), &w);
    EXPECT_EQ(w.DMM_Measurement->currentText(), "DC Mean");
    EXPECT_EQ(w.DMM_Update_Rate->currentText(), "2 per sec");
    EXPECT_TRUE(w.DMM_CH1->isChecked());
    EXPECT_EQ(w.timerInterval(), 500);
    EXPECT_EQ(dmm.settings.DMM_Chan, 1);
}

TEST_F(MeasureWindows, TheMultimeterShowsOneValuePerTickUnlessItsRateIsMax)
{
    DMM_Display& w = openDmm();
    w.DMM_Measurement->setCurrentIndex(3); // "DC Mean" of CH1
    struct Case {
        int rate;
        int changesPerTenRecords;
    } cases[] = {{3, 1}, {0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        w.DMM_Update_Rate->setCurrentIndex(c.rate);
        // Ten records per second against a one-second tick: one tick, then
        // ten records, each with a new level.
        w.DMM_Timer_Timer();
        int changes = 0;
        QString shown = w.DMM_Value->text();
        for (int record = 0; record < 10; ++record) {
            measureFlat(10.0 + 5 * record + 50 * c.rate);
            if (w.DMM_Value->text() != shown)
                ++changes;
            shown = w.DMM_Value->text();
        }
        EXPECT_EQ(changes, c.changesPerTenRecords);
    }
    // The measurement enables the channel choice again.
    EXPECT_TRUE(w.DMM_CH1->isEnabled());
}

TEST_F(MeasureWindows, AReadoutKeepsTheUsersSelectionWhileItsValueStands)
{
    // Every record is measured; a value the user has selected to copy stays
    // selected, and its line edit is left alone, until the value changes.
    control<QAction>("menuMeasurements")->trigger();
    DMM_Display& w = openDmm();
    w.DMM_Update_Rate->setCurrentIndex(0); // every record
    w.DMM_Timer_Timer();
    QLineEdit* low = m.readouts[1][static_cast<std::size_t>(WaveMeasure::Low)];
    QLineEdit* period = m.readouts[1][static_cast<std::size_t>(WaveMeasure::Period)];
    measureFlat(40);
    const QString first = low->text();
    int edits = 0;
    QObject::connect(low, &QLineEdit::textChanged, low, [&] { ++edits; });
    for (QLineEdit* out : {low, period, w.DMM_Value})
        out->selectAll();

    measureFlat(40);
    for (QLineEdit* out : {low, period, w.DMM_Value}) {
        SCOPED_TRACE(out->objectName().toStdString());
        EXPECT_TRUE(out->hasSelectedText());
    }
    EXPECT_EQ(low->text(), first);

    measureFlat(60);
    EXPECT_NE(low->text(), first);
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(low->hasSelectedText());
    EXPECT_TRUE(period->hasSelectedText()) << "a flat trace still has no period";
}

TEST_F(MeasureWindows, TheSpectrumAndXYViewsEmptyTheReadoutsOfAShownWindow)
{
    control<QAction>("menuMeasurements")->trigger();
    for (const char* view : {"DoFFT", "ModeXY"}) {
        SCOPED_TRACE(view);
        measureFlat(40);
        ASSERT_NE(readout(m, WaveMeasure::Low, 1), "");
        EXPECT_EQ(readout(m, WaveMeasure::Period, 1), "???") << "a flat trace has no period";
        control<QCheckBox>(view)->setChecked(true);
        for (int ch = 1; ch <= 2; ++ch)
            for (QLineEdit* out : m.readouts[static_cast<std::size_t>(ch)])
                EXPECT_EQ(out->text(), "");
        control<QCheckBox>(view)->setChecked(false);
    }
}

TEST_F(MeasureWindows, ChannelChoiceFollowsTheTraceAndTheButtonsSelectRows)
{
    control<QCheckBox>("ShowChan(2)")->setChecked(false);
    EXPECT_FALSE(m.EnableMeas[2]->isEnabled());
    control<QCheckBox>("ShowChan(2)")->setChecked(true);
    EXPECT_TRUE(m.EnableMeas[2]->isEnabled());

    m.UnselectAll->click();
    for (QCheckBox* row : m.rows)
        EXPECT_FALSE(row->isChecked());
    measureFlat(30);
    EXPECT_EQ(readout(m, WaveMeasure::Low, 1), "");
    m.SelectAll->click();
    for (QCheckBox* row : m.rows)
        EXPECT_TRUE(row->isChecked());
    EXPECT_EQ(m.windowTitle(), "Waveform Measurements");
    EXPECT_EQ(program.fftMeasurementsWindow().windowTitle(), "Spectrum Measurements");

    FFT_Measurements& f = program.fftMeasurementsWindow();
    EXPECT_EQ(f.PeakWidth->currentText(), "7");
    // The channel buttons colour every result field in the channel's colour.
    EXPECT_TRUE(f.CalcCH1->isChecked());
    f.CalcCH2->click();
    for (QLineEdit* field : {f.FreqHarm[1], f.AmplHarm[10], f.THD, f.NoiseAudio})
        EXPECT_TRUE(field->styleSheet().contains("rgb(0, 0, 255)")) << field->objectName().toStdString();
}

namespace {

// Two sines of 1 kHz in phase: CH1 1 V peak through a 1:1 probe, CH2 0.4 V
// peak through a 1:10 probe; the panel at 0.5 V/div on CH1 and 0.1 V/div
// (1:10) on CH2. CH1 - CH2 is then a sine of 0.6 V peak: 1.2 V from peak to
// peak, whatever the two gains and probes.
sim::SimOptions twoSines()
{
    sim::SimOptions sim;
    sim.noise = 0;
    sim.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Sine, 1.0, 0.0, 1000.0}};
    sim.bench[1] = {sim::ChannelBench::Tip::Source, 10, {sim::SourceSpec::Shape::Sine, 0.4, 0.0, 1000.0}};
    return sim;
}

} // namespace

TEST(MathAndStatisticsRun, CH1MinusCH2HasTheHandCalculatedAmplitudeAndItsStatisticsCountEveryRecord)
{
    ProgramRun r(twoSines());
    ASSERT_TRUE(r.started);
    r.control<QComboBox>("Attenuation(2)")->setCurrentIndex(1); // 1:10
    r.control<QComboBox>("AmpGain(1)")->setCurrentIndex(1);     // 0.5 V/div
    r.control<QComboBox>("AmpGain(2)")->setCurrentIndex(6);     // 0.1 V/div with 1:10
    ASSERT_EQ(r.control<QComboBox>("AmpGain(2)")->currentText(), "0.1 V/div");
    r.control<QRadioButton>("TriggerCH1")->setChecked(true);
    r.control<QCheckBox>("ShowMath")->setChecked(true);
    r.control<QComboBox>("MathOp")->setCurrentIndex(1);
    ASSERT_EQ(r.control<QComboBox>("MathOp")->currentText(), QString::fromUtf8("CH1 \u2212 CH2"));
    // The larger of the two channel scales.
    EXPECT_EQ(r.control<QLabel>("MathScaleLabel")->text(), "Math: 0.5 V/div");

    Measurements& m = r.program->measurementsWindow();
    DmmReadout& dmm = r.program->dmm();
    r.control<QAction>("menuMeasurements")->trigger();
    ASSERT_TRUE(m.EnableMeas[kMathTrace]->isEnabled());
    dmm.settings.DMM_Measurement_ListIndex = 4; // "Amplitude"
    dmm.settings.DMM_UpdateRate_ListIndex = 0;  // "Max."
    r.control<QAction>("menuDMM_Display")->trigger();
    ASSERT_TRUE(dmm.visible());
    EXPECT_FALSE(dmm.window()->DMM_Mean->isEnabled()); // no statistics yet
    m.Statistics->setChecked(true);
    ASSERT_TRUE(dmm.window()->DMM_Mean->isEnabled());
    dmm.window()->DMM_Mean->setChecked(true);
    dmm.window()->DMM_Timer_Timer();

    r.run();
    ASSERT_TRUE(r.waitForRecords(12));
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());
    // The statistics table follows the records a few times a second; a
    // press of "Update Values" shows where they stand. A second press
    // measures the same record again and adds nothing.
    m.UpdateValues->click();
    const long long measured = m.measurer().statistics().records(1);
    m.UpdateValues->click();
    EXPECT_EQ(m.measurer().statistics().records(1), measured);

    // The math column in volts.
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Amplitude, kMathTrace)), 1.2, 0.04);
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::DCMean, kMathTrace)), 0.0, 0.02);
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Frequency, kMathTrace)), 1000.0, 10.0);
    EXPECT_NEAR(valueOf(readout(m, WaveMeasure::Amplitude, 2)), 0.8, 0.03);
    // Annotations in the math trace's levels.
    EXPECT_TRUE(m.measurer().annotations()[2].show);
    EXPECT_GT(m.measurer().annotations()[2].high, m.measurer().annotations()[2].low);

    // Every record measured counts once per trace, found or not.
    const WaveformStatistics& stats = m.measurer().statistics();
    const long long records = stats.records(1);
    EXPECT_GE(records, 5);
    EXPECT_LE(records, static_cast<long long>(r.panel().FrameCount));
    for (int trace = 1; trace <= kWaveTraceCount; ++trace) {
        EXPECT_EQ(stats.records(trace), records);
        for (int k = 0; k < kWaveMeasureCount; ++k) {
            const RunningStatistics& s = stats.at(trace, static_cast<WaveMeasure>(k));
            EXPECT_EQ(s.count() + s.notFound(), records) << "trace " << trace << ", measurement " << k;
        }
    }
    const RunningStatistics& amplitude = stats.at(kMathTrace, WaveMeasure::Amplitude);
    EXPECT_EQ(amplitude.count(), records);
    EXPECT_NEAR(amplitude.mean(), 1.2, 0.04);
    EXPECT_LE(amplitude.min(), amplitude.mean());
    EXPECT_GE(amplitude.max(), amplitude.mean());
    // The table: the 13 measurements of three traces, each in its row.
    ASSERT_EQ(m.StatisticsTable->rowCount(), 3 * kWaveMeasureCount);
    EXPECT_EQ(m.StatisticsTable->item(2, 1)->text(), "Math");
    EXPECT_EQ(m.StatisticsTable->item(2, 7)->text(), QString::number(stats.at(kMathTrace, WaveMeasure::Low).count()));
    // The multimeter shows CH1's mean amplitude, not its last one.
    EXPECT_EQ(dmm.window()->DMM_Value->text(),
              statisticsTexts(stats.at(1, WaveMeasure::Amplitude), WaveMeasure::Amplitude, false).mean);

    // The cursors read the math trace on its scale (x2: 1 V/div, 0.1 V a
    // percent); CH1's scale would read -4.500 V at the same place.
    r.control<QComboBox>("MathScale")->setCurrentIndex(4);
    EXPECT_EQ(r.control<QLabel>("MathScaleLabel")->text(), "Math: 1 V/div");
    r.control<QCheckBox>("Cursors")->setChecked(true);
    r.control<QRadioButton>("CursorMath")->setChecked(true);
    r.program->plot().UpdatePlot();
    EXPECT_TRUE(r.control<QLabel>("StatusBar")->text().contains("(-9.000 V)"))
        << r.control<QLabel>("StatusBar")->text().toStdString();

    // A gain change makes the numbers incomparable: they start again.
    r.control<QComboBox>("AmpGain(1)")->setCurrentIndex(2);
    m.UpdateValues->click();
    EXPECT_EQ(m.measurer().statistics().records(1), 0);
    EXPECT_EQ(m.measurer().statistics().at(kMathTrace, WaveMeasure::Amplitude).count(), 0);
    // Math off: its column is no longer offered, the cursors go back to CH1.
    r.control<QCheckBox>("ShowMath")->setChecked(false);
    EXPECT_FALSE(m.EnableMeas[kMathTrace]->isEnabled());
    EXPECT_TRUE(r.control<QRadioButton>("Cursor(1)")->isChecked());
    EXPECT_FALSE(r.control<QRadioButton>("CursorMath")->isEnabled());
}
