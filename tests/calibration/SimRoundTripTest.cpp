/*
 * Runs the compensation window against a simulated instrument with a memory of its own, so values
 * travel through the link and back. start() builds the objects and applies the defaults;
 * initialLoad() then reads the instrument's image and ends the start-up phase, and it must come
 * second because it uses what start() created. The tests compare the program's image, boxes and
 * tables with the simulator's memory, and also cover a never calibrated unit and a port lost
 * during a save.
 */
#include "device/Instrument.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"

#include "model/AppState.h"
#include "link/InstrumentLink.h"
#include "sim/SimTransport.h"

#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tavilon;
using tavilon::test::runTask;
using tavilon::test::ScriptedPrompts;

namespace {

// The compensation window against the virtual instrument, as at start-up:
// defaults first, then the initial load.
struct SimFixture : ::testing::Test {
    InstantClock clock;
    InstrumentLink link{clock};
    ScriptedPrompts prompts;
    Instrument device{link};
    AppState state{clock, prompts};
    // Not owned: link holds the transport, so this must be set anew whenever another one is
    // attached.
    sim::SimTransport* sim = nullptr;
    std::unique_ptr<Compensation> comp;
    std::unique_ptr<LevelCompensation> window;

    void start(sim::SimOptions options)
    {
        auto t = std::make_unique<sim::SimTransport>(options);
        sim = t.get();
        link.attach(std::move(t));
        state.instrument.ScopeCommPort = 1;
        // Stays true until initialLoad() ends, so applying the defaults below raises no question.
        state.flags.Initializing = true;
        comp = std::make_unique<Compensation>(state, device);
        window = std::make_unique<LevelCompensation>(*comp, state);
        window->LevelCompensationClear_Click();
    }
    void initialLoad()
    {
        comp->InitialLoad = true;
        runTask(window->LevelCompensationLoad_Click());
        comp->InitialLoad = false;
        state.flags.Initializing = false;
    }
    CompensationTables::Image instrumentImage() const
    {
        CompensationTables::Image words{};
        // Reads the simulator's memory directly instead of over the link, so an error in the load
        // code cannot appear on both sides of a comparison.
        for (int i = 0; i < 128; ++i)
            words[i] = sim->instrument().imageWord(i);
        return words;
    }
    // Gives null for an unknown name, so a caller must use the exact control name.
    QLineEdit* box(const QString& name) { return window->findChild<QLineEdit*>(name); }
};

} // namespace

TEST_F(SimFixture, StartUpTakesTheTablesFromTheInstrumentsMemory)
{
    sim::SimOptions options;
    options.serialNumber = 20931;
    // Gives the unit an offset error of its own, so word 0 differs from the nominal 1435 and
    // defaults left in place would be noticed.
    options.errors.eDac[0][0] = 12;
    start(options);
    initialLoad();

    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(comp->serialNumber(), "20931");
    EXPECT_EQ(comp->compensationImage(), instrumentImage());
    const int dac = sim->instrument().imageWord(0); // CH1 DAC DC 1x, row 0
    EXPECT_EQ(box("CH1_DAC_DC_x1(0)")->text(), QString::number(dac));
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(1, 0, 0), dac);
    EXPECT_NE(dac, 1435) << "the unit's own offset error is in its image";
    EXPECT_DOUBLE_EQ(state.comp.GainCorrection, sim->instrument().imageWord(98) / 20000.0);
}

TEST_F(SimFixture, SaveAndLoadRoundTripBitForBit)
{
    start({});
    // Words 111..126 hold something this program does not interpret.
    for (int a = 222; a < 254; ++a)
        ASSERT_TRUE(runTask(link.SendCommand(67, a, (a * 37) & 0xFF)).ok());
    initialLoad();
    const auto loaded = instrumentImage();
    EXPECT_EQ(comp->compensationImage(), loaded);

    window->show();
    window->findChild<QPushButton*>("UnlockCompValues")->click();
    box("CH2_ADC_DC_x10(4)")->setText("515");
    box("GainCorrAvg")->setText("1.0031");
    window->findChild<QComboBox*>("ClockAdjust")->setCurrentIndex(1);
    runTask(window->LevelCompensationSave_Click());
    EXPECT_EQ(prompts.texts().last(), "Compensation values saved into oscilloscope!");

    auto expected = loaded;
    // Row 4, column 10 is word 66. The gain becomes 1.0031 * 20000 = 20062, and the list index 1
    // is stored as it is. The other words, date and reserved words included, must come back
    // untouched.
    expected[14 * 4 + 10] = 515;
    expected[98] = 20062;
    expected[109] = 1;
    EXPECT_EQ(instrumentImage(), expected);
    EXPECT_EQ(comp->compensationImage(), expected);

    // A fresh load brings back exactly what was saved.
    window->hide();
    prompts.messages.clear();
    runTask(window->LevelCompensationLoad_Click());
    EXPECT_EQ(prompts.texts(), QStringList{"Compensation values loaded from oscilloscope!"});
    EXPECT_EQ(comp->compensationImage(), expected);
    EXPECT_EQ(box("CH2_ADC_DC_x10(4)")->text(), "515");
    // Index 1 is two below the zero entry at index 3, so the trim is -2, held as 64 - 2 = 62.
    EXPECT_EQ(comp->GetOsctune(), 62);
}

TEST_F(SimFixture, AFactoryFreshUnitIsReportedAsNeverCalibrated)
{
    sim::SimOptions options;
    options.factory = sim::SimOptions::Factory::NeverCalibrated;
    start(options);
    initialLoad();
    // There is just one message because Initializing is still true during this load, so the
    // defaults are restored without a question.
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].title, "Load Compensation Values");
    EXPECT_TRUE(prompts.messages[0].text.startsWith("The oscilloscope has never been calibrated!"));
    EXPECT_EQ(comp->GetOsctune(), 63);
    EXPECT_EQ(sim->instrument().imageWord(127), 0xFFFF) << "the instrument is not written";
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(2, 0, 2), 1650);
}

// The port lost while a save reads the image back: the save says so, once.
// Start, Load and Save are then not offered (each could only fail again and
// say something else: a save "failed at byte 1"), until the unit is back
// and its values are loaded again.
TEST_F(SimFixture, AfterALostPortTheInstrumentsFunctionsWaitForItsReturn)
{
    sim::SimOptions options;
    options.fault.kind = sim::FaultSpec::Kind::Vanish;
    // Code 10 is the image request. Its second use is the read-back of the save, so the writes get
    // through before the port vanishes.
    options.fault.code = 10;
    options.fault.occurrence = 2; // the first read is the start-up's
    start(options);
    initialLoad();
    window->show();
    auto button = [this](const char* name) { return window->findChild<QPushButton*>(name); };
    button("LevelCompensationSave")->click();
    // The click only starts the save, which goes on in the event loop, so the test waits for its
    // end before looking at the messages.
    ASSERT_TRUE(test::runUntil([&] { return !comp->transferRunning(); }));

    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(prompts.messages[0].text,
              "Do you really want to overwrite the values currently stored in the oscilloscope?");
    EXPECT_TRUE(prompts.messages[1].text.startsWith(
        "The compensation values were written, but reading them back from the oscilloscope failed: "
        "the connection to the oscilloscope was lost."))
        << prompts.messages[1].text.toStdString();
    for (const char* name : {"LevelCompensationStart", "LevelCompensationLoad", "LevelCompensationSave"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    // These work on the values held by the program and need no instrument.
    for (const char* name : {"LevelCompensationClear", "UnlockCompValues", "SanityCheck"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;

    // Plugged in again: the reload of its values offers them again.
    auto t = std::make_unique<sim::SimTransport>(sim::SimOptions{});
    sim = t.get();
    link.attach(std::move(t));
    // Keeps the reload silent on success. It is this successful load that offers the three buttons
    // again.
    comp->InitialLoad = true;
    runTask(window->LevelCompensationLoad_Click());
    comp->InitialLoad = false;
    for (const char* name : {"LevelCompensationStart", "LevelCompensationLoad", "LevelCompensationSave"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
}
