#include "calibration/CompensationImage.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"

#include "device/CommandCodes.h"
#include "device/Instrument.h"
#include "frontend/FrontEndTables.h"
#include "link/InstrumentLink.h"
#include "model/AppState.h"
#include "platform/MemoryTransport.h"
#include "sim/AnalogFrontEnd.h"

#include "BenchPort.h"
#include "common/Bytes.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"
#include "common/WireFrames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace tavilon;
using tavilon::test::runTask;
using tavilon::test::ScriptedPrompts;
using Answer = Prompts::Answer;

namespace {

const QString kAttach = QStringLiteral("Please attach probes to CH1 and CH2!");
const QString kShort = QStringLiteral("Please short both probes to ground (i.e. connect probe tips with ground leads)!");
const QString kProbe1x = QStringLiteral("Please set both probes to 1:1 (1x)");
const QString kProbe10x = QStringLiteral("Please set both probes to 1:10 (10x)");
const QString kDisconnect = QStringLiteral("Please disconnect both probes from the oscilloscope");
const QString kFinishedPassed = QStringLiteral(
    "Gain and offset calibration finished!\n\nDo you want to save the values to the oscilloscope's memory?");
const QString kFinishedFailed = QStringLiteral(
    "Gain and offset calibration finished!\n\n"
    "Some values (marked in red) are are outside the expected tolerance.\n\n"
    "Please check for problems and then re-run compensation!\n\n"
    "Do you still want to write the values to the oscilloscope?");
const QString kSaved = QStringLiteral("Compensation values saved into oscilloscope!");

using test::BenchPort;
using Frame = test::WireFrame;
using test::frames;

int countCode(const QByteArray& bytes, int code)
{
    int n = 0;
    for (const Frame& f : frames(bytes))
        n += f.code == code ? 1 : 0;
    return n;
}

// A unit whose gains, offset-DAC zeros and converter offsets differ per
// channel and input column.
sim::UnitErrors unitErrors()
{
    sim::UnitErrors e;
    e.gain = {1.031, 0.976};
    e.eDac[0] = {6.4, -3.7, 11.2};
    e.eDac[1] = {-8.3, 4.6, -5.1};
    e.eAdc[0] = {3.0, -2.5, 4.2};
    e.eAdc[1] = {-3.6, 2.2, -1.7};
    return e;
}

// The calibration window against the virtual instrument, as the program has
// it after start-up, with the panel's coupling and gain selectors beside it.
struct Procedure : ::testing::Test {
    InstantClock clock;
    InstrumentLink link{clock};
    ScriptedPrompts prompts;
    Instrument device{link};
    AppState state{clock, prompts};
    BenchPort* port = nullptr;
    std::unique_ptr<Compensation> comp;
    std::unique_ptr<LevelCompensation> window;
    std::vector<std::unique_ptr<QComboBox>> selectors;

    void start(sim::SimOptions options, bool withWindow = true)
    {
        auto t = std::make_unique<BenchPort>(std::move(options));
        port = t.get();
        link.attach(std::move(t));
        state.instrument.ScopeCommPort = 1;
        state.flags.Initializing = true;
        comp = std::make_unique<Compensation>(state, device);
        if (withWindow)
            window = std::make_unique<LevelCompensation>(*comp, state);
        comp->InitialLoad = true;
        runTask(comp->load());
        comp->InitialLoad = false;
        state.flags.Initializing = false;

        std::array<QComboBox*, 2> coupling{};
        std::array<QComboBox*, 2> gain{};
        for (std::size_t n = 0; n < 2; ++n) {
            selectors.push_back(std::make_unique<QComboBox>());
            selectors.back()->addItems({"DC", "AC"});
            coupling[n] = selectors.back().get();
            selectors.push_back(std::make_unique<QComboBox>());
            selectors.back()->addItems({"10 V/div", "5 V/div", "2 V/div", "1 V/div", "0.5 V/div", "0.2 V/div",
                                        "0.1 V/div"});
            gain[n] = selectors.back().get();
        }
        // As the program wires them: the panel's selectors follow the run.
        LevelCompensationProcedure& procedure = comp->procedure();
        QObject::connect(&procedure, &LevelCompensationProcedure::couplingSelected, selectors.front().get(),
                         [coupling](int channel, int index) { coupling[channel - 1]->setCurrentIndex(index); });
        QObject::connect(&procedure, &LevelCompensationProcedure::gainSelected, selectors.front().get(),
                         [gain](int channel, int row) { gain[channel - 1]->setCurrentIndex(row); });
        port->written.clear();
    }

    // The user at the bench: does what each prompt asks before answering.
    void followPrompts(std::function<std::optional<Answer>(const QString&)> answer = {})
    {
        prompts.respond = [this, answer](const ScriptedPrompts::Message& m) -> std::optional<Answer> {
            auto& fe = port->instrument().frontEnd();
            for (int ch = 1; ch <= 2; ++ch) {
                auto& b = fe.bench(ch);
                if (m.text == kShort)
                    b.tip = sim::ChannelBench::Tip::Ground;
                else if (m.text == kProbe1x)
                    b.probe = 1;
                else if (m.text == kProbe10x)
                    b.probe = 10;
                else if (m.text == kDisconnect)
                    b.tip = sim::ChannelBench::Tip::Open;
            }
            fe.refresh();
            return answer ? answer(m.text) : std::nullopt;
        };
    }

    std::array<int, 128> instrumentImage()
    {
        std::array<int, 128> words{};
        for (int i = 0; i < 128; ++i)
            words[i] = port->instrument().imageWord(i);
        return words;
    }
    QLineEdit* box(const QString& name) { return window->findChild<QLineEdit*>(name); }
    QString cell(const char* group, int row) { return box(QStringLiteral("%1(%2)").arg(group).arg(row))->text(); }
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(name); }
    QCheckBox* check(const char* name) { return window->findChild<QCheckBox*>(name); }
};

// The front end's noise-free reading of a grounded (or open) input.
double noiseFree(const sim::SimOptions& options, int channel, int row, int probe, bool open, bool dc, int dac)
{
    sim::AnalogFrontEnd fe(options);
    auto& b = fe.bench(channel);
    b.tip = open ? sim::ChannelBench::Tip::Open : sim::ChannelBench::Tip::Ground;
    b.probe = probe;
    fe.setGainRow(channel, row);
    fe.setDcCoupled(channel, dc);
    fe.setDac(channel, dac);
    return std::clamp(fe.adc10(channel, 0.0), 0.0, 1023.0);
}

// The code whose noise-free reading is nearest mid-scale.
int trueZeroCode(const sim::SimOptions& options, int channel, int row, int probe, bool open)
{
    int best = 0;
    double bestDistance = 1e9;
    for (int code = 0; code <= 4095; ++code) {
        const double d = std::abs(noiseFree(options, channel, row, probe, open, true, code) - 512.0);
        if (d < bestDistance) {
            bestDistance = d;
            best = code;
        }
    }
    return best;
}

TEST_F(Procedure, RecoversTheUnitsErrorsAndPutsGroundedTracesOnTheirMarkers)
{
    sim::SimOptions options;
    options.errors = unitErrors();
    options.noise = 0.5;
    start(options);
    followPrompts();
    std::vector<int> progress;
    QObject::connect(window->findChild<QProgressBar*>("LevelCompensationProgress"), &QProgressBar::valueChanged,
                     [&progress](int v) { progress.push_back(v); });
    const QDateTime before = QDateTime::currentDateTime();

    runTask(window->LevelCompensationStart_Click());

    EXPECT_EQ(prompts.texts(),
              (QStringList{kAttach, kShort, kProbe1x, kProbe10x, kDisconnect, kFinishedPassed, kSaved}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(prompts.messages[i].title, "Offset Calibration");
        EXPECT_EQ(prompts.messages[i].buttons, Prompts::Buttons::OkCancel);
    }
    EXPECT_EQ(prompts.messages[5].title, "Offset Calibration");
    EXPECT_EQ(prompts.messages[5].buttons, Prompts::Buttons::YesNo);
    EXPECT_EQ(prompts.busyDepth, 0);
    // 4 gain readings, 42 DC cells, 7 AC rows, then the end.
    std::vector<int> expectedProgress;
    for (int v = 1; v <= 53; ++v)
        expectedProgress.push_back(v);
    expectedProgress.push_back(64);
    EXPECT_EQ(progress, expectedProgress);

    // Gains: what two DAC codes 2000 apart show, within a reading's step.
    for (int ch = 1; ch <= 2; ++ch)
        EXPECT_NEAR(textValue(box(QStringLiteral("GainCorrCH%1").arg(ch))->text()), options.errors.gain[ch - 1], 0.002);
    const double average = textValue(box("GainCorrAvg")->text());
    EXPECT_NEAR(average, (options.errors.gain[0] + options.errors.gain[1]) / 2, 0.002);
    EXPECT_DOUBLE_EQ(average * 20000, std::round(average * 20000));

    // Every cell: the zero code (where the converter can tell codes apart)
    // and the reading the front end gives there.
    const char* dacGroups[2][3] = {{"CH1_DAC_DC_x1", "CH1_DAC_DC_x10", "CH1_DAC_DC_inf"},
                                   {"CH2_DAC_DC_x1", "CH2_DAC_DC_x10", "CH2_DAC_DC_inf"}};
    const char* adcGroups[2][4] = {{"CH1_ADC_DC_x1", "CH1_ADC_DC_x10", "CH1_ADC_DC_inf", "CH1_ADC_AC"},
                                   {"CH2_ADC_DC_x1", "CH2_ADC_DC_x10", "CH2_ADC_DC_inf", "CH2_ADC_AC"}};
    for (int ch = 1; ch <= 2; ++ch) {
        for (int c = 0; c < 3; ++c) {
            const int probe = c == 1 ? 10 : 1;
            for (int r = 0; r < 7; ++r) {
                SCOPED_TRACE(testing::Message() << "CH" << ch << " column " << c << " row " << r);
                const int code = cell(dacGroups[ch - 1][c], r).toInt();
                const double reading = noiseFree(options, ch, r, probe, c == 2, true, code);
                const int best = trueZeroCode(options, ch, r, probe, c == 2);
                EXPECT_TRUE(std::abs(code - best) <= 1 || std::abs(reading - 512) < 0.5)
                    << "code " << code << " reads " << reading << ", the zero code is " << best;
                EXPECT_NEAR(cell(adcGroups[ch - 1][c], r).toInt(), reading, 2.0);
            }
        }
        for (int r = 0; r < 7; ++r)
            EXPECT_NEAR(cell(adcGroups[ch - 1][3], r).toInt(), sim::AnalogFrontEnd::acBias(options.errors, ch), 2.0)
                << "CH" << ch << " AC row " << r;
    }

    // The panel's selectors and the instrument end where the last step left
    // them: AC, the most sensitive row, both DACs on one code.
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(selectors[2 * n]->currentText(), "AC");
        EXPECT_EQ(selectors[2 * n + 1]->currentIndex(), 6);
    }
    const auto& fe = port->instrument().frontEnd();
    EXPECT_FALSE(fe.dcCoupled(1));
    EXPECT_FALSE(fe.dcCoupled(2));
    EXPECT_EQ(fe.gainRow(1), 6);
    EXPECT_EQ(fe.dac(1), fe.dac(2));
    EXPECT_EQ(fe.dac(2), cell("CH2_DAC_DC_inf", 6).toInt());

    // Stamped with the time of the measurement.
    const QDateTime stamped(QDate(comp->cells().CompYear, comp->cells().CompMonth, comp->cells().CompDay),
                            QTime(comp->cells().CompHour, comp->cells().CompMinute));
    EXPECT_GE(stamped.secsTo(QDateTime::currentDateTime()), 0);
    EXPECT_LE(stamped.secsTo(before), 60);

    RecordProperty("commands", std::to_string(frames(port->written).size()));
    RecordProperty("converter_reads", std::to_string(countCode(port->written, cmd::kReadConverters)));

    // Saved: the instrument holds what the window shows. A fresh load puts
    // a grounded input on its ground level at every gain, probe setting and
    // coupling, the offset slider in the middle.
    comp->cellsToImage();
    EXPECT_EQ(instrumentImage(), comp->compensationImage());
    prompts.respond = nullptr;
    comp->InitialLoad = true;
    runTask(window->LevelCompensationLoad_Click());
    const CompensationTables& comp = state.comp;
    EXPECT_DOUBLE_EQ(comp.GainCorrection, average);
    for (int ch = 1; ch <= 2; ++ch) {
        for (int probeIndex = 0; probeIndex < 2; ++probeIndex) {
            for (bool dc : {true, false}) {
                for (int r = 0; r < 7; ++r) {
                    SCOPED_TRACE(testing::Message() << "CH" << ch << (dc ? " DC" : " AC") << " probe index "
                                                    << probeIndex << " row " << r);
                    const int dac = offsetDacCode(comp, ch, r, probeIndex, 16000, 32000);
                    const double sample =
                        noiseFree(options, ch, r, probeIndex == 1 ? 10 : 1, false, dc, dac) / 4.0;
                    const double zero = comp.zeroLevelADC(ch, r, dc ? probeIndex : 3);
                    // In percent of the plot height from the ground level.
                    EXPECT_NEAR((sample - zero) * scaleFactorY(comp.GainCorrection), 0.0, 0.5);
                }
            }
        }
    }

    // With the real waits: 2 x 1000 ms per coupling pass, 500 ms per gain
    // change, 4 x 3000 ms for the gains, 500 ms per bisection step, 50 ms per
    // tracking step.
    const auto seconds = std::chrono::duration<double>(clock.total).count();
    EXPECT_GT(seconds, 60.0);
    EXPECT_LT(seconds, 120.0);
    RecordProperty("settling_seconds", std::to_string(seconds));
}

// The averaging count is put in range before anything else happens.
// The measurement works on the compensation values with no window made; a
// window opened afterwards shows what it found (unsaved) and gives edits
// back: a cell goes into the image at the close, a trim selection at once.
TEST_F(Procedure, RunsWithoutTheWindowWhichShowsItsUnsavedValuesWhenOpenedLate)
{
    sim::SimOptions options;
    options.errors = unitErrors();
    options.noise = 0.5;
    start(options, false);
    const auto stored = instrumentImage();
    followPrompts([](const QString& text) -> std::optional<Answer> {
        return text == kFinishedPassed ? std::optional(Answer::No) : std::nullopt;
    });

    runTask(comp->runProcedure({}));

    EXPECT_EQ(prompts.texts(), (QStringList{kAttach, kShort, kProbe1x, kProbe10x, kDisconnect, kFinishedPassed}));
    EXPECT_EQ(instrumentImage(), stored) << "not saved";
    const CompensationCells measured = comp->cells();
    EXPECT_NEAR(textValue(measured.GainCorrCH1), options.errors.gain[0], 0.002);
    EXPECT_NEAR(textValue(measured.GainCorrCH2), options.errors.gain[1], 0.002);
    EXPECT_EQ(comp->procedure().progress(), LevelCompensationProcedure::kProgressEnd);

    window = std::make_unique<LevelCompensation>(*comp, state);
    window->show();
    EXPECT_EQ(box("GainCorrCH1")->text(), measured.GainCorrCH1) << "the measured gain, not the image's average";
    EXPECT_EQ(box("GainCorrCH2")->text(), measured.GainCorrCH2);
    EXPECT_EQ(cell("CH2_DAC_DC_x10", 3), measured.cell(cellGroup(2, 1, true), 3));
    EXPECT_EQ(window->findChild<QProgressBar*>("LevelCompensationProgress")->value(),
              LevelCompensationProcedure::kProgressEnd);

    button("UnlockCompValues")->click();
    box("CH1_DAC_DC_x1(2)")->setText(QStringLiteral("1500"));
    EXPECT_EQ(comp->cells().cell(cellGroup(1, 0, true), 2), QStringLiteral("1500"));
    window->findChild<QComboBox*>("ClockAdjust")->setCurrentIndex(4);
    EXPECT_EQ(comp->GetOsctune(), 1) << "the trim is in force at once";
    window->close();
    EXPECT_EQ(comp->compensationImage()[14 * 2 + cellGroup(1, 0, true)], 1500);
}

TEST_F(Procedure, TheAveragingCountIsCorrectedFirst)
{
    start({});
    const struct {
        const char* typed;
        const char* corrected;
    } cases[] = {{"0", "1"}, {"250", "100"}, {"7.5", "8"}, {"many", "1"}};
    for (const auto& c : cases) {
        box("ADC_averages")->setText(c.typed);
        prompts.answers = {Answer::Cancel};
        runTask(window->LevelCompensationStart_Click());
        EXPECT_EQ(box("ADC_averages")->text(), c.corrected) << c.typed;
    }
    EXPECT_EQ(countCode(port->written, cmd::kReadConverters), 0);
}

// Cancel at any prompt, or No at the end, leaves the instrument's memory as
// it was; the values measured stay in the window, the pointer is normal
// again and the buttons work.
TEST_F(Procedure, CancelAtAnyPromptWritesNothing)
{
    sim::SimOptions options;
    options.errors = unitErrors();
    start(options);
    box("ADC_averages")->setText("1");
    const auto stored = instrumentImage();
    const QStringList stops{kAttach, kShort, kProbe1x, kProbe10x, kDisconnect, kFinishedPassed};
    for (const QString& stop : stops) {
        SCOPED_TRACE(stop.toStdString());
        prompts.messages.clear();
        followPrompts([stop](const QString& text) -> std::optional<Answer> {
            if (text == stop)
                return text == kFinishedPassed ? Answer::No : Answer::Cancel;
            return std::nullopt;
        });
        runTask(window->LevelCompensationStart_Click());
        EXPECT_EQ(prompts.texts().last(), stop);
        EXPECT_EQ(countCode(port->written, cmd::kWriteImageByte), 0);
        EXPECT_EQ(instrumentImage(), stored);
        EXPECT_EQ(prompts.busyDepth, 0);
        for (const char* b : {"LevelCompensationStart", "LevelCompensationClear", "LevelCompensationLoad",
                              "LevelCompensationSave", "UnlockCompValues", "SanityCheck"})
            EXPECT_TRUE(button(b)->isEnabled()) << b;
    }
    // Measured before the last Cancel: the gains, in the window and in force.
    EXPECT_NEAR(textValue(box("GainCorrCH1")->text()), options.errors.gain[0], 0.01);
    EXPECT_NEAR(state.comp.GainCorrection, textValue(box("GainCorrAvg")->text()), 1e-12);
}

// A channel whose reading does not move with the DAC gives the gain
// correction 0, which the sanity check rejects; both at 0 leave the tables
// a usable factor instead of a division by zero.
TEST_F(Procedure, AChannelThatDoesNotRespondFailsTheSanityCheck)
{
    for (const auto& gains : {std::array<double, 2>{0.0, 1.0}, std::array<double, 2>{0.0, 0.0}}) {
        SCOPED_TRACE(gains[1]);
        sim::SimOptions options;
        options.errors.gain = gains;
        options.noise = 0;
        start(options);
        box("ADC_averages")->setText("1");
        prompts.messages.clear();
        followPrompts([](const QString& text) -> std::optional<Answer> {
            return text == kFinishedFailed ? std::optional(Answer::No) : std::nullopt;
        });
        runTask(window->LevelCompensationStart_Click());
        EXPECT_EQ(box("GainCorrCH1")->text(), "0.00000");
        ASSERT_FALSE(prompts.messages.isEmpty());
        EXPECT_EQ(prompts.messages.last().text, kFinishedFailed);
        EXPECT_EQ(prompts.messages.last().title, "Sanity Check - FAILED");
        EXPECT_EQ(countCode(port->written, cmd::kWriteImageByte), 0);
        if (gains[1] == 0.0) {
            EXPECT_EQ(box("GainCorrAvg")->text(), "0.00000");
            EXPECT_EQ(state.comp.GainCorrection, 1.0);
            EXPECT_EQ(cell("CH1_DAC_DC_x1", 7), "1435");
        }
    }
}

// With only "DC, 10x" (and "AC") chosen, the 1:10 prompt is the only probe
// prompt after the 1:1 one, and only those cells change.
TEST_F(Procedure, OnlyTheChosenColumnsAreMeasured)
{
    sim::SimOptions options;
    options.errors = unitErrors();
    start(options);
    box("ADC_averages")->setText("1");
    check("CH1_DC_x1")->setChecked(false);
    check("CH1_DC_inf")->setChecked(false);
    EXPECT_FALSE(check("CH2_DC_x1")->isChecked());
    EXPECT_FALSE(check("CH2_DC_inf")->isChecked());
    EXPECT_TRUE(check("CH2_DC_x10")->isChecked());
    const QStringList groups{"CH1_DAC_DC_x1", "CH1_ADC_DC_x1", "CH1_DAC_DC_x10", "CH1_ADC_DC_x10",
                             "CH1_DAC_DC_inf", "CH1_ADC_DC_inf", "CH1_ADC_AC", "CH2_DAC_DC_x1",
                             "CH2_ADC_DC_x1", "CH2_DAC_DC_x10", "CH2_ADC_DC_x10", "CH2_DAC_DC_inf",
                             "CH2_ADC_DC_inf", "CH2_ADC_AC"};
    // Cells that cannot come out of a measurement of this unit.
    for (const QString& g : groups)
        for (int r = 0; r < 7; ++r)
            box(QStringLiteral("%1(%2)").arg(g).arg(r))->setText("9999");
    followPrompts([](const QString& text) -> std::optional<Answer> {
        return text == kFinishedFailed || text == kFinishedPassed ? std::optional(Answer::No) : std::nullopt;
    });
    runTask(window->LevelCompensationStart_Click());

    ASSERT_EQ(prompts.texts().mid(0, 4), (QStringList{kAttach, kShort, kProbe1x, kProbe10x}));
    ASSERT_EQ(prompts.texts().size(), 5);
    for (const QString& g : groups) {
        const bool measured = g.contains("DC_x10") || g.endsWith("_AC");
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(box(QStringLiteral("%1(%2)").arg(g).arg(r))->text() != "9999", measured)
                << g.toStdString() << " row " << r;
    }
}

// A reading that is on the target at the start code ends the tracking there:
// one setting of both DACs, no step.
TEST_F(Procedure, TrackingThatStartsOnTheTargetDoesNotStep)
{
    sim::SimOptions options;
    options.noise = 0;
    // Channel 1's exact zero half a code above 1434: the search ends on 1434
    // (512.2 at row 0), where row 1 reads 512.4.
    options.errors.eDac[0][0] = 1434.5 - sim::AnalogFrontEnd::zeroCode(0);
    start(options);
    box("ADC_averages")->setText("1");
    check("CH1_DC_x10")->setChecked(false);
    check("CH1_DC_inf")->setChecked(false);
    check("CH1_AC")->setChecked(false);
    followPrompts([](const QString& text) -> std::optional<Answer> {
        return text == kFinishedPassed ? std::optional(Answer::No) : std::nullopt;
    });
    runTask(window->LevelCompensationStart_Click());
    ASSERT_EQ(cell("CH1_DAC_DC_x1", 0), "1434");
    EXPECT_EQ(cell("CH1_DAC_DC_x1", 1), "1434");
    const auto fs = frames(port->written);
    const Frame row1{cmd::kGain, {1, 1}};
    const Frame row2{cmd::kGain, {1, 2}};
    const auto from = std::find(fs.begin(), fs.end(), row1);
    const auto to = std::find(from, fs.end(), row2);
    ASSERT_NE(to, fs.end());
    const auto dacWrites = std::count_if(from, to, [](const Frame& f) { return f.code == cmd::kOffsetDac; });
    EXPECT_EQ(dacWrites, 2);
}

// An instrument that stops answering ends the procedure with a message; the
// values measured so far stay unsaved and nothing is written.
TEST_F(Procedure, ASilentInstrumentEndsItWithAMessage)
{
    sim::SimOptions options;
    options.errors = unitErrors();
    start(options);
    box("ADC_averages")->setText("1");
    const auto stored = instrumentImage();
    followPrompts([this](const QString& text) -> std::optional<Answer> {
        if (text == kProbe10x)
            port->silent = true;
        return std::nullopt;
    });
    runTask(window->LevelCompensationStart_Click());

    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_EQ(prompts.messages.last().title, "Offset Calibration");
    EXPECT_EQ(prompts.messages.last().text,
              "The calibration stopped: the oscilloscope did not answer in time.\n\n"
              "The values measured so far are shown in the window but were not saved; "
              "nothing was written to the oscilloscope.");
    EXPECT_EQ(prompts.busyDepth, 0);
    EXPECT_EQ(countCode(port->written, cmd::kWriteImageByte), 0);
    EXPECT_EQ(instrumentImage(), stored);
    EXPECT_NE(cell("CH1_DAC_DC_x1", 6), "1435") << "the DC 1x cells measured before stay";
    EXPECT_TRUE(button("LevelCompensationStart")->isEnabled());
    EXPECT_FALSE(comp->procedureRunning());
}

// ReadADCs averages the words of command 7 and rounds halves to even;
// ReadADC of a channel other than 1 or 2 is -1 and asks nothing.
TEST(ReadADCs, AveragesAndRoundsHalvesToEven)
{
    InstantClock clock;
    InstrumentLink link{clock};
    ScriptedPrompts prompts;
    Instrument device{link};
    AppState state{clock, prompts};
    auto t = std::make_unique<MemoryTransport>();
    MemoryTransport* port = t.get();
    std::vector<std::array<int, 2>> readings{{512 * 64, 513 * 64}, {513 * 64, 514 * 64}, {100 * 64 + 10, 0}};
    std::size_t next = 0;
    port->setResponder([&](const QByteArray& frame) {
        if (frame != test::bytes({cmd::kReadConverters}))
            return test::bytes({frame.isEmpty() ? 0 : static_cast<unsigned char>(frame[0])});
        const auto w = readings[next++ % readings.size()];
        return test::bytes({cmd::kReadConverters, w[0] / 256, w[0] % 256, w[1] / 256, w[1] % 256});
    });
    link.attach(std::move(t));
    Compensation comp(state, device);
    LevelCompensationProcedure& procedure = comp.procedure();

    EXPECT_EQ(runTask(procedure.ReadADCs(2)), (std::pair{512, 514}));
    next = 2;
    EXPECT_EQ(runTask(procedure.ReadADC(1, 1)), 100);
    port->writes.clear();
    EXPECT_EQ(runTask(procedure.ReadADC(3, 5)), -1);
    EXPECT_TRUE(port->allWritten().isEmpty());
}

} // namespace
