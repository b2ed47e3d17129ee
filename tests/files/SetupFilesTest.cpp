// Save Setup As / Load Setup in the running program: the file a start-up
// panel gives, a panel saved, changed and loaded back, and the files a load
// refuses.
#include "files/SetupCodec.h"
#include "files/SetupController.h"

#include "common/ProgramFixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace tavilon;
using namespace tavilon::test;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct SetupFiles : ProgramFixture {
    QTemporaryDir dir;
    void save(const QString& chosen, QList<Prompts::Answer> answers = {})
    {
        prompts.files = {chosen};
        prompts.answers = answers;
        control<QAction>("menuSaveSetupAs")->trigger();
    }
    void load(const QString& chosen)
    {
        prompts.files = {chosen};
        control<QAction>("menuLoadSetup")->trigger();
    }
    QString lastMessage() const { return prompts.messages.isEmpty() ? QString() : prompts.messages.back().text; }
};

} // namespace

TEST_F(SetupFiles, TheStartUpPanelSavesTheKnownFirstLinesAnd134Lines)
{
    save(dir.filePath("start"));
    const QByteArray bytes = fileBytes(dir.filePath("start.vrx"));
    EXPECT_TRUE(bytes.startsWith("\"RunCont\"\r\n#TRUE#\r\n#TRUE#\r\n\"RunSingle\"\r\n#FALSE#\r\n#TRUE#\r\n"
                                 "\"AcqAvg.ListIndex\"\r\n0\r\n#TRUE#\r\n\"ShowCH1\"\r\n1\r\n#TRUE#\r\n"))
        << bytes.left(200).toStdString();
    EXPECT_EQ(bytes.count("\r\n"), 134);
    EXPECT_EQ(bytes.count('\n'), 134);
}

TEST_F(SetupFiles, SaveChangeLoadGivesBackThePanelInScopeAndRollMode)
{
    for (bool roll : {false, true}) {
        SCOPED_TRACE(roll ? "roll mode" : "scope mode");
        control<QRadioButton>(roll ? "RollMode" : "ScopeMode")->setChecked(true);
        control<QComboBox>("TimeBase")->setCurrentIndex(roll ? 3 : 11);
        control<QComboBox>("AmpGain(2)")->setCurrentIndex(4);
        control<QCheckBox>("LinesBold")->setChecked(true);
        if (!roll)
            control<QRadioButton>("TriggerCH2")->setChecked(true);
        const QString path = dir.filePath(roll ? "roll.vrx" : "scope.vrx");
        save(path);
        const QByteArray saved = fileBytes(path);

        // Change what the file holds, then load it back.
        control<QRadioButton>(roll ? "ScopeMode" : "RollMode")->setChecked(true);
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

        const QString again = dir.filePath(roll ? "roll2.vrx" : "scope2.vrx");
        save(again);
        EXPECT_EQ(fileBytes(again), saved);
    }
}

TEST_F(SetupFiles, ValuesAControlWouldNotTakeStopTheLoadNamingTheirGroup)
{
    save(dir.filePath("good.vrx"));
    const QList<QByteArray> good = fileBytes(dir.filePath("good.vrx")).split('\n');
    // The line of a group's first value, 0-based: the key line's index + 1.
    const auto valueLine = [&good](const char* key, int offset = 1) {
        const QByteArray quoted = QByteArray("\"") + key + "\"\r";
        for (int i = 0; i < good.size(); ++i)
            if (good[i] == quoted)
                return i + offset;
        return -1;
    };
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

TEST_F(SetupFiles, ARollFileWithAScopeTimeBaseAndATruncatedFileFailWhereTheyBreak)
{
    control<QRadioButton>("RollMode")->setChecked(true);
    save(dir.filePath("roll.vrx"));
    QList<QByteArray> lines = fileBytes(dir.filePath("roll.vrx")).split('\n');
    const int tb = static_cast<int>(lines.indexOf("\"TimeBase.ListIndex\"\r"));
    ASSERT_GT(tb, 0);
    lines[tb + 1] = "20\r";
    writeBytes(dir.filePath("tb.vrx"), lines.join('\n'));
    load(dir.filePath("tb.vrx"));
    EXPECT_EQ(lastMessage(), "Problem encountered at or after setting TimeBase.ListIndex!");

    // Cut inside the "Delay" group that follows the pre-trigger groups: the
    // groups before it are applied.
    control<QRadioButton>("ScopeMode")->setChecked(true);
    control<QComboBox>("AmpGain(1)")->setCurrentIndex(5);
    save(dir.filePath("full.vrx"));
    control<QComboBox>("AmpGain(1)")->setCurrentIndex(0);
    const QByteArray full = fileBytes(dir.filePath("full.vrx"));
    const qsizetype cut = full.indexOf("\"PreTriggerMode\"\r\n") + 20;
    writeBytes(dir.filePath("cut.vrx"), full.left(cut));
    load(dir.filePath("cut.vrx"));
    EXPECT_EQ(lastMessage(), "Problem encountered at or after setting PreTriggerMode!");
    EXPECT_EQ(control<QComboBox>("AmpGain(1)")->currentIndex(), 5) << "complete groups are applied";
}

TEST_F(SetupFiles, NameRulesMissingFilesAndTheOverwriteQuestion)
{
    save(dir.filePath("x.VRX"));
    EXPECT_TRUE(QFile::exists(dir.filePath("x.VRX")));
    load(dir.filePath("nothere"));
    EXPECT_EQ(lastMessage(), "File " + dir.filePath("nothere.vrx") + " does not exists!");
    EXPECT_EQ(prompts.messages.back().title, "Cannot load setup file");

    writeBytes(dir.filePath("keep.vrx"), "keep me");
    save(dir.filePath("keep.vrx"), {Prompts::Answer::No});
    EXPECT_EQ(fileBytes(dir.filePath("keep.vrx")), "keep me");
    EXPECT_EQ(lastMessage(), "File " + dir.filePath("keep.vrx") + " already exists! Overwrite?");

    // Cancelled dialogs change nothing.
    const int messages = prompts.messages.size();
    save(QString());
    load(QString());
    EXPECT_EQ(prompts.messages.size(), messages);
}
