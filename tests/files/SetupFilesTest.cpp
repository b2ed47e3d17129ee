// Save Setup As / Load Setup in the running program: the file a start-up
// panel gives, a panel saved, changed and loaded back (the two offsets each
// under its own key), and the files a load refuses, each range check at its
// exact bound.
#include "files/SetupCodec.h"
#include "files/SetupController.h"
#include "spectrum/SpectrumController.h"

#include "common/ProgramFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace tavilon;
using namespace tavilon::test;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a missing save
// shows up as a failed comparison in the caller.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it. A failed open leaves this helper but not the test
// that called it; the test then goes on with whatever the path holds. The file is closed, and so
// flushed, when f goes out of scope, before load reads it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Drives the running program through its menu actions, with the file dialog and the message boxes
// answered from prompts. The temporary directory is removed with the fixture, so files do not pass
// from one test to the next.
struct SetupFiles : ProgramFixture {
    QTemporaryDir dir;
    // The file name and the answers must be in place before trigger(), because the dialogs ask for
    // them while the action runs. Both lists are replaced, so nothing is left over from an earlier
    // call.
    void save(const QString& chosen, QList<Prompts::Answer> answers = {})
    {
        prompts.files = {chosen};
        prompts.answers = answers;
        control<QAction>("menuSaveSetupAs")->trigger();
    }
    // Leaves prompts.answers as the last save set them.
    void load(const QString& chosen)
    {
        prompts.files = {chosen};
        control<QAction>("menuLoadSetup")->trigger();
    }
    // The messages pile up over a test, so after a load that showed none this is still the text of
    // an earlier step. The empty list is checked first because back() needs an element.
    QString lastMessage() const { return prompts.messages.isEmpty() ? QString() : prompts.messages.back().text; }
};

} // namespace

// Pins the file format byte for byte at its start: a quoted key, then its value lines, all ended
// by CR LF. Changing the order of the first groups or the number of lines breaks it.
TEST_F(SetupFiles, TheStartUpPanelSavesTheKnownFirstLinesAnd134Lines)
{
    // Chosen without an ending; the next line finds the file under start.vrx, so the save adds it.
    save(dir.filePath("start"));
    const QByteArray bytes = fileBytes(dir.filePath("start.vrx"));
    EXPECT_TRUE(bytes.startsWith("\"RunCont\"\r\n#TRUE#\r\n#TRUE#\r\n\"RunSingle\"\r\n#FALSE#\r\n#TRUE#\r\n"
                                 "\"AcqAvg.ListIndex\"\r\n0\r\n#TRUE#\r\n\"ShowCH1\"\r\n1\r\n#TRUE#\r\n"))
        << bytes.left(200).toStdString();
    EXPECT_EQ(bytes.count("\r\n"), 134);
    // The same count as for CR LF above means that no line feed stands without its carriage
    // return.
    EXPECT_EQ(bytes.count('\n'), 134);
}

// A round trip in both modes within one running program, so the roll pass starts from the panel
// the scope pass left behind.
TEST_F(SetupFiles, SaveChangeLoadGivesBackThePanelInScopeAndRollMode)
{
    for (bool roll : {false, true}) {
        SCOPED_TRACE(roll ? "roll mode" : "scope mode");
        control<QRadioButton>(roll ? "RollMode" : "ScopeMode")->setChecked(true);
        // The mode is chosen first because the roll mode has a shorter time base list: 11 is an
        // index for the scope list, 3 fits the roll list.
        control<QComboBox>("TimeBase")->setCurrentIndex(roll ? 3 : 11);
        control<QComboBox>("AmpGain(2)")->setCurrentIndex(4);
        control<QCheckBox>("LinesBold")->setChecked(true);
        // In roll mode the trigger controls are disabled, as the check further down shows, so a
        // trigger source is picked in scope mode only.
        if (!roll)
            control<QRadioButton>("TriggerCH2")->setChecked(true);
        const QString path = dir.filePath(roll ? "roll.vrx" : "scope.vrx");
        save(path);
        const QByteArray saved = fileBytes(path);

        // Change what the file holds, then load it back.
        control<QRadioButton>(roll ? "ScopeMode" : "RollMode")->setChecked(true);
        // The new values differ from the saved ones (1 against 4, off against on), so a load that
        // did nothing could not pass the checks below.
        control<QComboBox>("AmpGain(2)")->setCurrentIndex(1);
        control<QCheckBox>("LinesBold")->setChecked(false);
        load(path);
        EXPECT_EQ(lastMessage(), "Setup " + path + " successfully loaded!") << lastMessage().toStdString();
        EXPECT_EQ(control<QRadioButton>("RollMode")->isChecked(), roll);
        EXPECT_EQ(control<QComboBox>("TimeBase")->currentIndex(), roll ? 3 : 11);
        EXPECT_EQ(control<QComboBox>("AmpGain(2)")->currentIndex(), 4);
        EXPECT_TRUE(control<QCheckBox>("LinesBold")->isChecked());
        if (roll) {
            EXPECT_FALSE(control<QWidget>("TriggerAuto")->isEnabled()) << "trigger controls come back disabled";
        }

        // Saving once more and comparing bytes also covers the groups that have no check of their
        // own above.
        const QString again = dir.filePath(roll ? "roll2.vrx" : "scope2.vrx");
        save(again);
        EXPECT_EQ(fileBytes(again), saved);
    }
}

// Puts one bad value at a time into a good file. The loader has to name the group the value
// belongs to, whichever line of the group is wrong.
TEST_F(SetupFiles, ValuesAControlWouldNotTakeStopTheLoadNamingTheirGroup)
{
    save(dir.filePath("good.vrx"));
    // Splitting at the line feed leaves the carriage return on each line, so searches and
    // replacements below must carry "\r"; join('\n') then restores the CR LF endings.
    const QList<QByteArray> good = fileBytes(dir.filePath("good.vrx")).split('\n');
    // The line of a group's first value, 0-based: the key line's index + 1.
    const auto valueLine = [&good](const char* key, int offset = 1) {
        // The quotes and "\r" make this a match of the whole line, so a key that is part of a
        // longer one is not found by mistake. With the start-up file's first lines,
        // "AcqAvg.ListIndex" is at index 6 and its value, with offset 1, at 7.
        const QByteArray quoted = QByteArray("\"") + key + "\"\r";
        for (int i = 0; i < good.size(); ++i)
            if (good[i] == quoted)
                return i + offset;
        // A missing key gives -1, which the ASSERT_GT in the loop turns into a failure before the
        // list is indexed.
        return -1;
    };
    // The offset counts from the key line. A scroll bar's group holds maximum, small change, large
    // change and value, so offset 2 under "TriggerLevel" is the small change and offset 4 the
    // level.
    struct Case {
        const char* name;
        const char* key;
        int offset; // value line after the key
        QByteArray value;
        const char* named;
    } cases[] = {
        {"a list index past its list", "AcqAvg.ListIndex", 1, "99", "AcqAvg.ListIndex"},
        {"an offset maximum of 0", "Offset(1)", 1, "0", "Offset(1)"},
        {"a small change of 0", "TriggerLevel", 2, "0", "TriggerLevel"},
        {"a level outside its range", "TriggerLevel", 4, "5000", "TriggerLevel"},
        {"a number that does not fit 16 bits", "Offset(2)", 4, "70000", "Offset(2)"},
        {"a check box value of 7", "ShowCH1", 1, "7", "ShowCH1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the faults apart; otherwise the load would stop at the
        // fault of an earlier case.
        QList<QByteArray> lines = good;
        const int at = valueLine(c.key, c.offset);
        ASSERT_GT(at, 0);
        lines[at] = c.value + "\r";
        const QString path = dir.filePath("bad.vrx");
        writeBytes(path, lines.join('\n'));
        load(path);
        EXPECT_EQ(lastMessage(), QString("Problem encountered at or after setting %1!").arg(c.named));
        EXPECT_EQ(prompts.messages.back().title, "Cannot load setup file");
    }
    // Nothing of a refused scroll-bar group reached the control.
    EXPECT_GT(control<VbScrollBar>("Offset(1)")->vbMax(), 0);
}

// Two ways to break off: a value that does not fit the mode, and a file that ends too early. After
// the cut file the complete groups stay applied, unlike after a refused value, which leaves the
// panel as it was.
TEST_F(SetupFiles, ARollFileWithAScopeTimeBaseAndATruncatedFileFailWhereTheyBreak)
{
    control<QRadioButton>("RollMode")->setChecked(true);
    save(dir.filePath("roll.vrx"));
    QList<QByteArray> lines = fileBytes(dir.filePath("roll.vrx")).split('\n');
    const int tb = static_cast<int>(lines.indexOf("\"TimeBase.ListIndex\"\r"));
    ASSERT_GT(tb, 0);
    // The file itself says roll mode, so index 20 is judged against the roll list and not against
    // the longer scope list.
    lines[tb + 1] = "20\r";
    writeBytes(dir.filePath("tb.vrx"), lines.join('\n'));
    load(dir.filePath("tb.vrx"));
    EXPECT_EQ(lastMessage(), "Problem encountered at or after setting TimeBase.ListIndex!");

    // Cut inside the "Delay" group that follows the pre-trigger groups: the
    // groups before it are applied.
    control<QRadioButton>("ScopeMode")->setChecked(true);
    control<QComboBox>("AmpGain(1)")->setCurrentIndex(5);
    save(dir.filePath("full.vrx"));
    // Moved away from the saved 5, so that finding 5 after the load proves the group came from the
    // file.
    control<QComboBox>("AmpGain(1)")->setCurrentIndex(0);
    const QByteArray full = fileBytes(dir.filePath("full.vrx"));
    // The key line takes 18 bytes: 14 letters, two quotes and CR LF. Adding 20 therefore leaves
    // two characters of the value line after it, and PreTriggerMode is the group reported.
    const qsizetype cut = full.indexOf("\"PreTriggerMode\"\r\n") + 20;
    writeBytes(dir.filePath("cut.vrx"), full.left(cut));
    load(dir.filePath("cut.vrx"));
    EXPECT_EQ(lastMessage(), "Problem encountered at or after setting PreTriggerMode!");
    EXPECT_EQ(control<QComboBox>("AmpGain(1)")->currentIndex(), 5) << "complete groups are applied";
}

// A refused value leaves the panel as it was before the load, whether the
// value is one its control never takes (found before anything is applied)
// or one outside the range an earlier group of the file sets (the roll
// mode's shorter time base list).
TEST_F(SetupFiles, ARefusedValueLeavesThePanelAsItWasBeforeTheLoad)
{
    control<QRadioButton>("RollMode")->setChecked(true);
    control<QComboBox>("TimeBase")->setCurrentIndex(3);
    control<QComboBox>("AmpGain(1)")->setCurrentIndex(5);
    save(dir.filePath("roll.vrx"));
    const QList<QByteArray> good = fileBytes(dir.filePath("roll.vrx")).split('\n');
    // The first two values are wrong in any mode. The third can be judged only together with the
    // roll mode set earlier in the same file, so it tests undoing as well as checking beforehand.
    const struct {
        const char* what;
        const char* key;
        QByteArray value;
    } cases[] = {
        {"a window function the FFT Setup window does not have", "FFTFilterVal", "9"},
        {"no gain selected", "AmpGainCH2.ListIndex", "-1"},
        {"a scope time base in roll mode", "TimeBase.ListIndex", "20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> lines = good;
        const qsizetype key = lines.indexOf(QByteArray("\"") + c.key + "\"\r");
        ASSERT_GT(key, 0);
        lines[key + 1] = c.value + "\r";
        writeBytes(dir.filePath("bad.vrx"), lines.join('\n'));

        // The panel is set to scope mode, time base 11 and gain 2, while the file holds roll mode,
        // 3 and 5. A group applied and not taken back would show.
        control<QRadioButton>("ScopeMode")->setChecked(true);
        control<QComboBox>("TimeBase")->setCurrentIndex(11);
        control<QComboBox>("AmpGain(1)")->setCurrentIndex(2);
        // The snapshot is taken after the panel is changed and before the load, and compared whole
        // afterwards. The window function is also read straight from the spectrum settings, where
        // a load puts it.
        const std::vector<SetupValue> before = program.setupFiles().panelValues();
        const int filter = program.spectrum().settings.FFTFilterVal;
        load(dir.filePath("bad.vrx"));
        EXPECT_EQ(lastMessage(), QString("Problem encountered at or after setting %1!").arg(c.key));
        EXPECT_EQ(program.setupFiles().panelValues(), before);
        EXPECT_TRUE(control<QRadioButton>("ScopeMode")->isChecked());
        EXPECT_EQ(control<QComboBox>("AmpGain(1)")->currentIndex(), 2);
        EXPECT_EQ(program.spectrum().settings.FFTFilterVal, filter);
    }
}

// The ending is accepted in capitals: had the save added another one, x.VRX would not exist. A
// name without an ending gets .vrx on loading too, as the message for the missing file shows.
TEST_F(SetupFiles, NameRulesMissingFilesAndTheOverwriteQuestion)
{
    save(dir.filePath("x.VRX"));
    EXPECT_TRUE(QFile::exists(dir.filePath("x.VRX")));
    load(dir.filePath("nothere"));
    EXPECT_EQ(lastMessage(), "File " + dir.filePath("nothere.vrx") + " does not exists!");
    EXPECT_EQ(prompts.messages.back().title, "Cannot load setup file");

    writeBytes(dir.filePath("keep.vrx"), "keep me");
    // With No as the answer the old bytes must stay, and the question is the last message because
    // no report of a save follows it.
    save(dir.filePath("keep.vrx"), {Prompts::Answer::No});
    EXPECT_EQ(fileBytes(dir.filePath("keep.vrx")), "keep me");
    EXPECT_EQ(lastMessage(), "File " + dir.filePath("keep.vrx") + " already exists! Overwrite?");

    // Cancelled dialogs change nothing.
    const int messages = prompts.messages.size();
    save(QString());
    load(QString());
    EXPECT_EQ(prompts.messages.size(), messages);
}

TEST_F(SetupFiles, EachOffsetIsSavedAndLoadedUnderItsOwnKey)
{
    // Every stored item of the two offsets differs, so that a value of one
    // channel under the other's key cannot pass.
    struct Bar {
        const char* name;
        int max, small, large, value;
    } bars[] = {{"Offset(1)", 32000, 100, 1600, 12000}, {"Offset(2)", 31000, 90, 1500, 20500}};
    for (const Bar& b : bars) {
        auto* bar = control<VbScrollBar>(b.name);
        // The items are set in the order the file stores them: maximum, small change, large
        // change, value.
        bar->setVbMax(b.max);
        bar->setSmallChange(b.small);
        bar->setLargeChange(b.large);
        bar->setVbValue(b.value);
    }
    const QString path = dir.filePath("offsets.vrx");
    save(path);
    const QList<QByteArray> lines = fileBytes(path).split('\n');
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.name);
        const qsizetype key = lines.indexOf(QByteArray("\"") + b.name + "\"\r");
        ASSERT_GT(key, 0);
        // Makes sure all five lines after the key are there before they are compared as one block.
        ASSERT_LT(key + 5, lines.size());
        EXPECT_EQ(lines.mid(key + 1, 5), (QList<QByteArray>{QByteArray::number(b.max) + "\r",
                                                            QByteArray::number(b.small) + "\r",
                                                            QByteArray::number(b.large) + "\r",
                                                            QByteArray::number(b.value) + "\r", "#TRUE#\r"}));
    }

    // Both bars get the same settings, so a load that swapped the keys would show: Offset(1) would
    // come back with maximum 31000 and value 20500 in place of 32000 and 12000.
    for (const char* name : {"Offset(1)", "Offset(2)"}) {
        auto* bar = control<VbScrollBar>(name);
        bar->setVbMax(32000);
        bar->setSmallChange(100);
        bar->setLargeChange(1600);
        bar->setVbValue(16000);
    }
    load(path);
    // Stops here when the load was refused, since the comparisons below would then only report the
    // values just set.
    ASSERT_EQ(lastMessage(), setupLoadedMessage(path));
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.name);
        auto* bar = control<VbScrollBar>(b.name);
        EXPECT_EQ(bar->vbMax(), b.max);
        EXPECT_EQ(bar->singleStep(), b.small);
        EXPECT_EQ(bar->pageStep(), b.large);
        EXPECT_EQ(bar->vbValue(), b.value);
    }
}

// Pairs values just inside a range with values just outside it. The limits of lists, cursor and
// offset are read from the running controls, so a longer list does not need new numbers here.
TEST_F(SetupFiles, EachRangeCheckOfTheLoaderHoldsAtItsExactBound)
{
    // Cursors on: switched off, a cursor bar parks at its end.
    control<QCheckBox>("Cursors")->setChecked(true);
    const QString goodPath = dir.filePath("good.vrx");
    save(goodPath);
    const QList<QByteArray> good = fileBytes(goodPath).split('\n');
    const auto keyLine = [&good](const char* key) {
        return static_cast<int>(good.indexOf(QByteArray("\"") + key + "\"\r"));
    };
    // Indices start at 0, so the count itself is the first one refused and count - 1 the last one
    // taken.
    const int gains = control<QComboBox>("AmpGain(2)")->count();
    const int timeBases = control<QComboBox>("TimeBase")->count();
    auto* cursor = control<VbScrollBar>("VertCursorScrollbar2");
    // Either end of the bar may hold the larger number, so the two are sorted before one is added
    // or subtracted.
    const int cursorLow = std::min(cursor->vbMin(), cursor->vbMax());
    const int cursorHigh = std::max(cursor->vbMin(), cursor->vbMax());
    const int offsetMax = control<VbScrollBar>("Offset(2)")->vbMax();

    struct Edit {
        int line; // after the key line
        long long value;
    };
    const struct {
        const char* what;
        const char* key;
        QList<Edit> edits;
        bool taken;
        // Left empty for refused values. It is called only when taken is true, because calling an
        // empty std::function throws.
        std::function<bool(SetupFiles&)> applied; // for a value taken
    } cases[] = {
        {"a list index equal to the count", "AmpGainCH2.ListIndex", {{1, gains}}, false, {}},
        {"the last list index", "AmpGainCH2.ListIndex", {{1, gains - 1}}, true,
         [gains](SetupFiles& t) { return t.control<QComboBox>("AmpGain(2)")->currentIndex() == gains - 1; }},
        {"a time base index equal to the count", "TimeBase.ListIndex", {{1, timeBases}}, false, {}},
        {"a list index of -2", "AcqAvg.ListIndex", {{1, -2}}, false, {}},
        // No entry selected: no average, gain or time base, every count,
        // volt or time 0.
        {"no average selected", "AcqAvg.ListIndex", {{1, -1}}, false, {}},
        {"no gain selected", "AmpGainCH1.ListIndex", {{1, -1}}, false, {}},
        {"no time base selected", "TimeBase.ListIndex", {{1, -1}}, false, {}},
        {"the first list index", "AcqAvg.ListIndex", {{1, 0}}, true,
         [](SetupFiles& t) { return t.control<QComboBox>("AcqAvg")->currentIndex() == 0; }},
        // The spectrum options are the numbers of the FFT Setup window's buttons.
        {"a window function of 0", "FFTFilterVal", {{1, 0}}, false, {}},
        {"a window function of 5", "FFTFilterVal", {{1, 5}}, false, {}},
        {"the last window function", "FFTFilterVal", {{1, 4}}, true,
         [](SetupFiles& t) { return t.program.spectrum().settings.FFTFilterVal == 4; }},
        {"a vertical scale of 3", "FFTScaleVal", {{1, 3}}, false, {}},
        {"a vertical scale of 0", "FFTScaleVal", {{1, 0}}, false, {}},
        {"the logarithmic scale", "FFTScaleVal", {{1, 2}}, true,
         [](SetupFiles& t) { return t.program.spectrum().settings.FFTScaleVal == 2; }},
        {"a displayed quantity of 3", "FFTDisplayVal", {{1, 3}}, false, {}},
        {"the power", "FFTDisplayVal", {{1, 2}}, true,
         [](SetupFiles& t) { return t.program.spectrum().settings.FFTDisplayVal == 2; }},
        {"a check box value of 2", "ShowCH2", {{1, 2}}, false, {}},
        {"a check box value of -1", "ShowCH2", {{1, -1}}, false, {}},
        {"a check box value of 0", "ShowCH2", {{1, 0}}, true,
         [](SetupFiles& t) { return !t.control<QCheckBox>("ShowChan(2)")->isChecked(); }},
        {"a line width of 2", "LinesBold", {{1, 2}}, false, {}},
        {"a cursor position one past its range", "VertCursorScrollbar2", {{1, cursorHigh + 1}}, false, {}},
        {"a cursor position one before its range", "VertCursorScrollbar2", {{1, cursorLow - 1}}, false, {}},
        {"a cursor position at the end of its range", "VertCursorScrollbar2", {{1, cursorHigh}}, true,
         [cursorHigh](SetupFiles& t) {
             return t.control<VbScrollBar>("VertCursorScrollbar2")->vbValue() == cursorHigh;
         }},
        {"an offset one past its maximum", "Offset(2)", {{4, offsetMax + 1}}, false, {}},
        {"an offset at its maximum", "Offset(2)", {{4, offsetMax}}, true,
         [offsetMax](SetupFiles& t) { return t.control<VbScrollBar>("Offset(2)")->vbValue() == offsetMax; }},
        {"an offset of -1", "Offset(2)", {{4, -1}}, false, {}},
        {"an offset maximum of 1", "Offset(2)", {{1, 1}, {4, 1}}, true,
         [](SetupFiles& t) { return t.control<VbScrollBar>("Offset(2)")->vbMax() == 1; }},
        {"a large change of 0", "TriggerLevel", {{3, 0}}, false, {}},
        {"steps of 1", "TriggerLevel", {{2, 1}, {3, 1}}, true,
         [](SetupFiles& t) {
             auto* level = t.control<VbScrollBar>("TriggerLevel");
             return level->singleStep() == 1 && level->pageStep() == 1;
         }},
    };
    // The cases share one program, so a value taken stays on the panel. That does no harm to the
    // next case, whose file is again the good one with just its own edits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int key = keyLine(c.key);
        ASSERT_GT(key, 0);
        QList<QByteArray> lines = good;
        // One case needs two edits: with the offset maximum at 1, the value is set to 1 as well,
        // or the saved offset would lie past the new maximum and the load would be refused for
        // that.
        for (const Edit& e : c.edits)
            lines[key + e.line] = QByteArray::number(e.value) + "\r";
        const QString path = dir.filePath("edited.vrx");
        writeBytes(path, lines.join('\n'));
        load(path);
        if (c.taken) {
            EXPECT_EQ(lastMessage(), setupLoadedMessage(path));
            EXPECT_TRUE(c.applied(*this));
        } else {
            EXPECT_EQ(lastMessage(), QString("Problem encountered at or after setting %1!").arg(c.key));
        }
    }
}
