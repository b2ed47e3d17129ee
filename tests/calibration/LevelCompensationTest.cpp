/*
 * Exercises the level compensation window and its Compensation object against a fake instrument
 * held in memory. The window is built with default values; a load then reads 128 stored words over
 * the link into an image, the text boxes and the lookup tables in AppState. Edits travel the other
 * way: boxes feed the compensation values, closing or saving turns those into the image, and only
 * a save writes to the instrument. The prompts object records what the user is asked and the port
 * records the frames sent, so the tests can check questions, traffic and values side by side.
 */
#include "device/Instrument.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"

#include "model/AppState.h"
#include "link/InstrumentLink.h"

#include "FakeImageStore.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::FakeImageStore;
using tavilon::test::runTask;
using tavilon::test::runUntil;
using tavilon::test::ScriptedPrompts;
using Answer = Prompts::Answer;

namespace {

const QString kSaved = "Compensation values saved into oscilloscope!";
const QString kLoaded = "Compensation values loaded from oscilloscope!";
const QString kNeverCalibrated =
    "The oscilloscope has never been calibrated!\n\nPlease perform compensation (Utilities --> Level Compensation)!";
const QString kAskRestore = "Do you really want to restore all values to their default?";
const QString kAskOverwrite = "Do you really want to overwrite the values currently stored in the oscilloscope?";

// A calibrated instrument's image: distinct cells near nominal, serial 4711,
// reserved words with a bit pattern.
CompensationTables::Image storedImage()
{
    // The 128 words are 98 cells (7 rows of 14 columns), settings from word 98 on, the reserved
    // words and a closing marker. A cell is nominal + r - k: row 2 of column 0 holds 1435 + 2 - 0
    // = 1437, and row 6 of column 13 holds 512 + 6 - 13 = 505. Tests below rely on these numbers.
    CompensationTables::Image image{};
    for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 14; ++k) {
            const auto& g = kCellGroupInfo[k];
            const int nominal = !g.dac ? 512 : g.column == 0 ? 1435 : g.column == 1 ? 1626 : 1650;
            image[14 * r + k] = nominal + r - k;
        }
    // The gain correction is stored times 20000, so 20010 reads as 1.0005.
    image[98] = 20010;
    image[99] = 25;
    image[100] = 2026;
    image[101] = 2;
    image[102] = 28;
    image[103] = 16;
    image[104] = 45;
    image[105] = 4711;
    image[106] = 3;
    image[107] = 4;
    // The clock trim is stored as the list index in ClockAdjust: index 3 is the entry "0", index 2
    // is "-1".
    image[108] = 5;
    image[109] = 3;
    // The time base factor is stored times 50000, so 50100 reads as 1.002.
    image[110] = 50100;
    // Multiplying by 257 repeats i in both bytes, so word 111 is 0x6F6F ^ 0xA5A5 = 0xCACA. No two
    // of these words are equal, so a save that drops or swaps one is noticed.
    for (int i = 111; i < 127; ++i)
        image[i] = 0xA5A5 ^ (i * 257);
    // A load takes the image as calibrated when this word is 12345; with 12344 it falls back to
    // the defaults.
    image[127] = 12345;
    return image;
}

// Members are destroyed in reverse order, so the window goes before the comp it refers to, and
// both go before the state, device and link beneath them. Keep that order when adding a member.
struct WindowFixture : ::testing::Test {
    InstantClock clock;
    InstrumentLink link{clock};
    ScriptedPrompts prompts;
    Instrument device{link};
    AppState state{clock, prompts};
    // Points into the transport that link owns, so it is valid only while that transport stays
    // attached.
    MemoryTransport* port = nullptr;
    FakeImageStore store;
    std::unique_ptr<Compensation> comp;
    std::unique_ptr<LevelCompensation> window;

    void SetUp() override
    {
        auto t = std::make_unique<MemoryTransport>();
        port = t.get();
        // The raw pointer is taken and the store wired up before ownership moves to the link,
        // because t is null afterwards.
        store.attachTo(*port);
        link.attach(std::move(t));
        // Tests with a silent instrument wait until the link gives up, so short limits keep them
        // quick.
        link.setTimeouts(50ms, 50ms);
        state.instrument.ScopeCommPort = 3;
        // Set only during construction, where the window takes its defaults without asking. A
        // fallback to the defaults after that does ask.
        state.flags.Initializing = true;
        comp = std::make_unique<Compensation>(state, device);
        window = std::make_unique<LevelCompensation>(*comp, state);
        state.flags.Initializing = false;
        store.setImage(storedImage());
    }

    // Throws on an unknown name, so a misspelled control fails the test with that name instead of
    // through a null pointer.
    template <typename T = QLineEdit>
    T* control(const QString& name)
    {
        T* c = window->findChild<T*>(name);
        if (!c)
            throw std::logic_error("missing control " + name.toStdString());
        return c;
    }
    QString text(const QString& name) { return control(name)->text(); }
    bool isRed(const QString& name)
    {
        return control(name)->palette().color(QPalette::Active, QPalette::Base) == QColor(255, 0, 0);
    }
    // Runs the load to its end before returning. InitialLoad silences the success message and is
    // put back afterwards, so a later load in the same test reports its success again.
    void load(bool initial = false)
    {
        comp->InitialLoad = initial;
        runTask(window->LevelCompensationLoad_Click());
        comp->InitialLoad = false;
    }
    int framesWithCode(int code) const
    {
        int n = 0;
        // The code is the first byte of a frame. Where char is signed, a code of 128 or more would
        // compare as negative without the cast. A recorded frame must not be empty, since at(0)
        // needs a byte.
        for (const auto& w : port->writes)
            n += static_cast<unsigned char>(w.at(0)) == code;
        return n;
    }
};

} // namespace

TEST_F(WindowFixture, StartsWithTheDefaultsAndNominalTables)
{
    EXPECT_EQ(window->windowTitle(), "Level and Timing Compensation");
    EXPECT_EQ(text("CH1_DAC_DC_x1(0)"), "1435");
    EXPECT_EQ(text("CH2_DAC_DC_x10(6)"), "1626");
    // Row 7 lies past the stored rows 0 to 6, so this box does not show a word of the image.
    EXPECT_EQ(text("CH2_DAC_DC_inf(7)"), "1650");
    EXPECT_EQ(text("CH1_ADC_AC(3)"), "512");
    EXPECT_EQ(text("GainCorrAvg"), "1.00000");
    EXPECT_EQ(text("TimebaseFactor"), "1.00000");
    EXPECT_EQ(text("DACTolerance"), "5");
    EXPECT_EQ(text("CompDate"), "1900-00-00");
    EXPECT_EQ(text("CompTime"), "0:00");
    EXPECT_EQ(text("SerialNumber"), "12345");
    EXPECT_EQ(text("ADC_averages"), "20");
    EXPECT_EQ(control<QComboBox>("ClockAdjust")->currentText(), "-1");
    // The trim acts as a six-bit two's complement number: -1 becomes 64 - 1 = 63.
    EXPECT_EQ(comp->GetOsctune(), 63);
    EXPECT_TRUE(control<QPushButton>("LevelCompensationStart")->isEnabled());
    EXPECT_TRUE(prompts.messages.isEmpty()) << "nothing is asked while the program starts";
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(2, 3, 1), 1626);
    // The table holds a quarter of the nominal ADC cell: 512 / 4 = 128.
    EXPECT_DOUBLE_EQ(state.comp.zeroLevelADC(1, 0, 3), 128);
    // No source for the offset maximum has been set, so 32000 applies and the scale is 0.625 * 150
    // / 1150, about 0.0815.
    EXPECT_DOUBLE_EQ(state.comp.offsetScale(1, 0, 0), 20000.0 / 32000 * 150 / 1150);
    EXPECT_TRUE(port->writes.isEmpty());
}

TEST_F(WindowFixture, InitialLoadShowsTheInstrumentsValuesSilently)
{
    load(true);
    EXPECT_TRUE(prompts.messages.isEmpty());
    // A lone code 10 asks for the image. If nothing was written, value(0) gives an empty array, so
    // the check fails without indexing past the end.
    EXPECT_EQ(port->writes.value(0), QByteArray(1, 10));
    EXPECT_EQ(comp->serialNumber(), "4711");
    EXPECT_EQ(text("CH1_DAC_DC_x1(2)"), "1437");
    EXPECT_EQ(text("CH2_ADC_AC(6)"), QString::number(512 + 6 - 13));
    EXPECT_EQ(text("GainCorrAvg"), "1.0005");
    EXPECT_EQ(text("GainCorrCH2"), "1.0005");
    EXPECT_EQ(text("TimebaseFactor"), "1.002");
    EXPECT_EQ(text("CompDate"), "2026-02-28");
    EXPECT_EQ(text("CompTime"), "16:45");
    EXPECT_EQ(control<QComboBox>("ClockAdjust")->currentText(), "0");
    EXPECT_EQ(comp->GetOsctune(), 0);
    EXPECT_EQ(comp->cells().AvgCount, 25);
    EXPECT_DOUBLE_EQ(comp->timebaseFactor(), 1.002);
    EXPECT_DOUBLE_EQ(state.comp.GainCorrection, 1.0005);
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(1, 2, 0), 1437);
    EXPECT_EQ(comp->compensationImage(), storedImage());

    // Without InitialLoad the same load announces itself. The list holds just this text because
    // the first load added none.
    load(false);
    EXPECT_EQ(prompts.texts(), QStringList{kLoaded});
}

TEST_F(WindowFixture, AnInstrumentThatWasNeverCalibratedGetsTheDefaults)
{
    auto image = storedImage();
    image[127] = 12344;
    store.setImage(image);
    // Initializing is false by now, so the fallback asks before restoring. No answer is scripted,
    // and the question then counts as Yes.
    load(true);
    // The defaults question is asked: the program has finished starting.
    EXPECT_EQ(prompts.texts(), (QStringList{kNeverCalibrated, kAskRestore}));
    EXPECT_EQ(text("CH1_DAC_DC_inf(4)"), "1650");
    EXPECT_EQ(text("SerialNumber"), "12345");
    const auto& held = comp->compensationImage();
    EXPECT_EQ(held[127], 12345);
    EXPECT_EQ(held[0], 1435);
    EXPECT_EQ(held[109], 2);
    // Restoring leaves the reserved words as they were read from the instrument, so a later save
    // can hand them back unchanged.
    for (int i = 111; i < 127; ++i)
        EXPECT_EQ(held[i], image[i]) << "word " << i;
    EXPECT_EQ(framesWithCode(67), 0) << "the instrument itself is not written";
}

TEST_F(WindowFixture, ALoadThatTimesOutIsReportedAndChangesNothing)
{
    load(true);
    // The store stops after 10 of the 256 image bytes, so the load reaches its time limit with a
    // partial image. The load before it supplied values that differ from the defaults, which makes
    // "unchanged" distinguishable from "reset".
    store.imageBytesSent = 10;
    prompts.messages.clear();
    load(false);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].text.contains("did not answer in time")) << prompts.messages[0].text.toStdString();
    EXPECT_TRUE(prompts.messages[0].text.contains("have not changed"));
    EXPECT_EQ(prompts.messages[0].title, "Load Compensation Values");
    EXPECT_EQ(comp->serialNumber(), "4711");
    EXPECT_EQ(comp->compensationImage(), storedImage());
    // The busy state has to be ended on the failure path too; a depth above 0 would mean it was
    // entered and not left.
    EXPECT_EQ(prompts.busyDepth, 0);
    EXPECT_TRUE(control<QPushButton>("LevelCompensationLoad")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("LevelCompensationSave")->isEnabled());
}

TEST_F(WindowFixture, AFailedFirstLoadLeavesTheDefaultsInForce)
{
    // The instrument is silent from its very first command, so even the image request gets no
    // answer.
    store.stallFrom = 0;
    load(true);
    ASSERT_EQ(prompts.messages.size(), 1) << "a failure is reported even during start-up";
    EXPECT_TRUE(prompts.messages[0].text.contains("default values are in use"));
    EXPECT_EQ(comp->compensationImage()[127], 12345);
    EXPECT_EQ(comp->compensationImage()[0], 1435);
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(1, 0, 0), 1435);
    EXPECT_EQ(comp->GetOsctune(), 63);
}

TEST_F(WindowFixture, SaveWritesTheLoadedImageBackBitForBitAndVerifiesIt)
{
    load(true);
    // Assigning over the store empties it while the port stays wired to the same object. Whatever
    // the image holds afterwards must have come from the save.
    store = FakeImageStore{};
    port->writes.clear();
    runTask(window->LevelCompensationSave_Click());
    EXPECT_EQ(prompts.texts(), (QStringList{kAskOverwrite, kSaved}));
    EXPECT_EQ(store.image(), storedImage()) << "including words 111..126";
    // One frame carries one byte, so 128 words of two bytes make 256 write frames. The read-back
    // request follows them.
    EXPECT_EQ(framesWithCode(67), 256);
    EXPECT_EQ(port->writes.last(), QByteArray(1, 10));
    EXPECT_EQ(prompts.busyDepth, 0);
}

TEST_F(WindowFixture, ARunningAcquisitionIsStoppedBeforeTheWindowSends)
{
    load(true);
    // Starting at -1 tells a hook that never ran from one that ran before anything was sent, which
    // gives 0.
    qsizetype framesAtStop = -1;
    comp->setStopAcquisition([&]() -> QCoro::Task<> {
        framesAtStop = port->writes.size();
        state.flags.ScanRunning = false;
        co_return;
    });
    state.flags.ScanRunning = true;
    port->writes.clear();
    runTask(window->LevelCompensationSave_Click());
    EXPECT_EQ(framesAtStop, 0);
    EXPECT_EQ(prompts.texts().last(), kSaved);
}

TEST_F(WindowFixture, TheMenuEntryNeedsAnInstrument)
{
    // A port number of -1 means that no instrument is connected.
    state.instrument.ScopeCommPort = -1;
    window->menuLevelCompensation_Click();
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text, "This function is only available when the oscilloscope is connected!");
    EXPECT_EQ(prompts.messages[0].title, "Level and Timing Compnesation");

    state.instrument.ScopeCommPort = 3;
    // The call returns with the modal window still open, so the test can go on and close it.
    window->menuLevelCompensation_Click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isModal());
    window->close();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowFixture, ShowingBeforeAnyLoadKeepsTheDefaults)
{
    // Showing rebuilds the tables from the image, so the image must already hold the defaults.
    // Zeros there would replace the nominal tables.
    window->show();
    EXPECT_EQ(text("CH1_DAC_DC_x10(2)"), "1626");
    EXPECT_EQ(comp->compensationImage()[14 * 2 + 2], 1626);
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(1, 2, 1), 1626);
    EXPECT_DOUBLE_EQ(state.comp.GainCorrection, 1);
    window->hide();
}

TEST_F(WindowFixture, ASaveWhoseReadBackDiffersIsNotReportedAsSaved)
{
    load(true);
    // Word w occupies addresses 2w and 2w + 1, high byte first, so word 105 lies at 210 and 211.
    store.corruptAddress = 211; // word 105, the serial number's low byte
    runTask(window->LevelCompensationSave_Click());
    // Message 0 is the overwrite question and message 1 the outcome.
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_NE(prompts.messages[1].text, kSaved);
    EXPECT_TRUE(prompts.messages[1].text.contains("1 of 256 bytes"));
    EXPECT_TRUE(prompts.messages[1].text.contains("211"));
    EXPECT_EQ(prompts.messages[1].title, "Save Compensation Values");
}

TEST_F(WindowFixture, ASaveToAStalledInstrumentStopsAndSaysSo)
{
    load(true);
    // The stall point counts commands since the store began, and the load has already used some,
    // so it is set relative to them. Ten writes are answered; the message counts bytes from 1,
    // hence byte 11.
    store.stallFrom = store.commands + 10;
    runTask(window->LevelCompensationSave_Click());
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_TRUE(prompts.messages[1].text.contains("failed at byte 11 of 256"))
        << prompts.messages[1].text.toStdString();
    EXPECT_TRUE(prompts.messages[1].text.contains("did not answer in time"));
    EXPECT_EQ(framesWithCode(67), 11) << "ten answered, the eleventh not, nothing after it";
    // The one request counted here is the load's.
    EXPECT_EQ(framesWithCode(10), 1) << "no read-back after a failed write";
    EXPECT_TRUE(control<QPushButton>("LevelCompensationSave")->isEnabled());
}

TEST_F(WindowFixture, SaveAsksAndAnswerNoWritesNothing)
{
    load(true);
    control<QPushButton>("UnlockCompValues")->click();
    // The nominal value is 1626, so 2000 is 374 off and fails the check, while row 4 keeps the
    // loaded 1626 + 4 - 2 = 1628 and passes.
    control("CH1_DAC_DC_x10(5)")->setText("2000");
    // Answers are used up in order, and the titles show how far the save got: a No to the
    // overwrite question ends it before the values are checked.
    struct Case {
        QList<Answer> answers;
        QStringList titles;
    };
    const std::vector<Case> cases{
        {{Answer::No}, {"Save Compensation Values"}},
        {{Answer::Yes, Answer::No}, {"Save Compensation Values", "Sanity Check - FAILED"}},
    };
    for (const auto& c : cases) {
        prompts.messages.clear();
        prompts.answers = c.answers;
        port->writes.clear();
        runTask(window->LevelCompensationSave_Click());
        QStringList titles;
        for (const auto& m : prompts.messages)
            titles.append(m.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_TRUE(port->writes.isEmpty());
    }
    EXPECT_TRUE(isRed("CH1_DAC_DC_x10(5)"));
    EXPECT_FALSE(isRed("CH1_DAC_DC_x10(4)"));

    // Without the question (the guided procedure) the sanity question still comes.
    prompts.messages.clear();
    // The scripted answers are used up by now, so the sanity question gets Yes and the save goes
    // through.
    window->AskForSave = false;
    runTask(window->LevelCompensationSave_Click());
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(prompts.messages[0].text,
              "Some values (marked in red) are are outside the expected tolerance.\n\n"
              "Please re-run compensation!\n\n"
              "Do you still want to write the values to the oscilloscope?");
    EXPECT_EQ(prompts.messages[1].text, kSaved);
    // Row 5, column 2 is word 14 * 5 + 2 = 72.
    EXPECT_EQ(store.image()[14 * 5 + 2], 2000);
}

TEST_F(WindowFixture, SanityCheckMarksFailuresRedAndClearsThemWhenFixed)
{
    control<QPushButton>("UnlockCompValues")->click();
    // A factor 2 percent off fails, while the 1.005 used further down, half a percent off, passes.
    control("TimebaseFactor")->setText("1.02");
    control("GainCorrAvg")->setText("0");
    control<QPushButton>("SanityCheck")->click();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].title, "Sanity Check - FAILED");
    EXPECT_TRUE(isRed("TimebaseFactor"));
    EXPECT_TRUE(isRed("GainCorrAvg"));
    EXPECT_FALSE(isRed("GainCorrCH1"));
    EXPECT_EQ(text("CH1_DAC_DC_x1(7)"), "1435") << "a zero gain does not divide by zero";

    control("TimebaseFactor")->setText("1.005");
    control("GainCorrAvg")->setText("1");
    control<QPushButton>("SanityCheck")->click();
    EXPECT_EQ(prompts.messages.last().title, "Sanity Check - PASSED");
    EXPECT_EQ(prompts.messages.last().text, "All values are within specified tolerances!");
    EXPECT_FALSE(isRed("TimebaseFactor"));
    EXPECT_FALSE(isRed("GainCorrAvg"));
}

TEST_F(WindowFixture, RestoreDefaultsAsksAndKeepsTheValuesOnNo)
{
    load(true);
    // Only one answer is scripted, so the second click finds none left.
    prompts.answers = {Answer::No};
    control<QPushButton>("LevelCompensationClear")->click();
    EXPECT_EQ(prompts.texts(), QStringList{kAskRestore});
    EXPECT_EQ(text("CH1_DAC_DC_x1(2)"), "1437");

    control<QPushButton>("LevelCompensationClear")->click(); // answered Yes
    EXPECT_EQ(text("CH1_DAC_DC_x1(2)"), "1435");
    EXPECT_EQ(text("GainTolerance"), "5");
    EXPECT_EQ(text("SerialNumber"), "4711") << "the serial number stays";
    EXPECT_EQ(comp->GetOsctune(), 63) << "the trim applies at once";
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(1, 2, 0), 1437) << "the tables change only with the image";
}

TEST_F(WindowFixture, LockingControlsWhatCanBeEdited)
{
    auto* unlock = control<QPushButton>("UnlockCompValues");
    EXPECT_EQ(unlock->text(), "Unlock Comp Values");
    // Locked boxes are disabled, but ADC_averages can be edited even while the others are locked.
    EXPECT_FALSE(control("CH1_ADC_DC_inf(3)")->isEnabled());
    EXPECT_FALSE(control<QComboBox>("ClockAdjust")->isEnabled());
    EXPECT_TRUE(control("ADC_averages")->isEnabled());
    EXPECT_FALSE(control("ADC_averages")->isReadOnly());

    unlock->click();
    EXPECT_EQ(unlock->text(), "Lock Comp Values");
    for (const char* name : {"CH1_ADC_DC_inf(3)", "GainCorrAvg", "TimebaseFactor", "DACTolerance"}) {
        EXPECT_TRUE(control(name)->isEnabled()) << name;
        EXPECT_FALSE(control(name)->isReadOnly()) << name;
    }
    EXPECT_TRUE(control<QComboBox>("ClockAdjust")->isEnabled());
    // Unlocking does not open these for editing: the row 7 box, the channel gain, the serial
    // number and the date stay read-only.
    for (const char* name : {"CH1_ADC_DC_inf(7)", "GainCorrCH1", "SerialNumber", "CompDate"})
        EXPECT_TRUE(control(name)->isReadOnly()) << name;

    unlock->click();
    EXPECT_EQ(unlock->text(), "Unlock Comp Values");
    EXPECT_FALSE(control("GainCorrAvg")->isEnabled());
}

// Typing in a cell goes to the compensation values key by key, and the
// window does not rewrite the cell under the cursor when they come back.
TEST_F(WindowFixture, TypingInACellGoesToTheValuesAndKeepsTheCursor)
{
    control<QPushButton>("UnlockCompValues")->click();
    QLineEdit* cell = control("CH1_DAC_DC_x1(2)");
    ASSERT_EQ(cell->text(), "1435");
    cell->setFocus();
    // The digits go in after "14", giving "14" + "98" + "35". Had the box been rewritten after the
    // 9, setText would have moved the cursor to the end and the 8 would have made "149358".
    cell->setCursorPosition(2);
    QTest::keyClick(cell, Qt::Key_9);
    QTest::keyClick(cell, Qt::Key_8);
    EXPECT_EQ(cell->text(), "149835");
    EXPECT_EQ(cell->cursorPosition(), 4);
    EXPECT_EQ(comp->cells().cell(cellGroup(1, 0, true), 2), "149835");
}

TEST_F(WindowFixture, ClosingKeepsEditsInTheImageAndShowingRebuildsTheTables)
{
    load(true);
    int stops = 0;
    comp->setStopAcquisition([&]() -> QCoro::Task<> {
        ++stops;
        co_return;
    });
    comp->setOffsetMaximumSource([](int) { return 16000; });
    // Showing calls the stop hook and rebuilds the tables, now with 16000 as the offset maximum.
    // Half of 32000 doubles the scale to about 0.163.
    window->show();
    EXPECT_EQ(stops, 1);
    EXPECT_DOUBLE_EQ(state.comp.offsetScale(2, 0, 0), 20000.0 / 16000 * 150 / 1150);
    EXPECT_DOUBLE_EQ(state.comp.GainCorrection, 1.0005);

    control<QPushButton>("UnlockCompValues")->click();
    control("CH2_DAC_DC_inf(1)")->setText("1666");
    control<QComboBox>("ClockAdjust")->setCurrentIndex(4);
    EXPECT_EQ(comp->GetOsctune(), 1) << "the selection is stored at once";
    // Closing gathers the boxes into the image and goes no further. The cell was loaded as 1650 +
    // 1 - 11 = 1640, which the tables keep until the window is shown again.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(comp->compensationImage()[14 * 1 + 11], 1666);
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(2, 1, 2), 1640) << "not yet in the tables";
    EXPECT_EQ(framesWithCode(67), 0) << "nor in the instrument";

    window->show();
    EXPECT_EQ(text("CH2_DAC_DC_inf(1)"), "1666");
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(2, 1, 2), 1666);
    // Table columns 2 and 3 both take their value from the one inf cell.
    EXPECT_DOUBLE_EQ(state.comp.zeroOffsetDAC(2, 1, 3), 1666);
    window->hide();
}

TEST_F(WindowFixture, Ch2ColumnBoxesFollowTheirCh1Twins)
{
    for (const char* col : {"DC_x1", "DC_x10", "DC_inf", "AC"}) {
        auto* ch1 = control<QCheckBox>(QStringLiteral("CH1_%1").arg(col));
        auto* ch2 = control<QCheckBox>(QStringLiteral("CH2_%1").arg(col));
        EXPECT_TRUE(ch1->isChecked());
        EXPECT_FALSE(ch2->isEnabled());
        // The first click clears the pair and the second sets it again, so both directions are
        // checked.
        ch1->click();
        EXPECT_FALSE(ch2->isChecked()) << col;
        ch1->click();
        EXPECT_TRUE(ch2->isChecked()) << col;
    }
}

TEST_F(WindowFixture, EveryValueFitsItsBox)
{
    auto image = storedImage();
    // 65535 is the largest 16-bit value and needs five digits. The marker in word 127 is left
    // intact, or the load would put the defaults in place of these values.
    for (int i = 0; i < 98; ++i)
        image[i] = 65535;
    image[105] = 65535;
    store.setImage(image);
    load(true);
    window->show();
    // Screenshots are saved only when this variable is set; otherwise qgetenv returns an empty
    // array.
    const QByteArray dir = qgetenv("TAVILON_SCREENSHOT_DIR");
    for (const char* state : {"locked", "unlocked"}) {
        // Layout runs through the event loop, so pending events are handled before widths are
        // measured.
        QApplication::processEvents();
        for (QLineEdit* box : window->findChildren<QLineEdit*>()) {
            const int needed = box->fontMetrics().horizontalAdvance(box->text());
            EXPECT_LE(needed, box->contentsRect().width() - 4) << box->objectName().toStdString() << " " << state;
        }
        if (!dir.isEmpty())
            window->grab().save(QStringLiteral("%1/LevelCompensation-%2.png").arg(QString::fromLocal8Bit(dir), state));
        // The first pass ends by unlocking the boxes and marking those out of tolerance, which
        // sets up the second pass. The second ends by locking them again.
        control<QPushButton>("UnlockCompValues")->click();
        window->CheckTolerances();
    }
    window->hide();
}
