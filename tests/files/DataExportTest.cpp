// File > Export Data: the file's content for each view, and the menu entry
// in the running program (name rules, overwrite question, a write that fails).
#include "files/DataExport.h"
#include "model/GlobalFunctions.h"
#include "spectrum/SpectrumController.h"

#include "common/ProgramFixture.h"
#include "common/Python.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>

#include <sys/resource.h>

using namespace tavilon;
using namespace tavilon::test;

namespace {

// Splits on bare commas and leaves quotes in place, so header cells compare with their quotes. A
// trailing comma yields an empty last field, which lets the tests tell an empty column from a
// missing one.
QList<QList<QByteArray>> rowsOf(const QByteArray& text)
{
    QList<QList<QByteArray>> rows;
    // The piece after the final newline is empty and is dropped. The carriage return is cut so the
    // last field compares clean.
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            rows.append(line.chopped(line.endsWith('\r') ? 1 : 0).split(','));
    return rows;
}

// A file that can't be opened reads as empty, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each volt value is (level - ground level) * volts per unit. With the inputs below, CH1 gives (60
// - 50) * 0.1 = 1, REF1 gives (70 - 60) * 0.04 = 0.4 and CH2 gives (25 - 40) * 0.02 = -0.3.
TEST(DataExport, TimeViewConvertsEveryRecordPointWithTheScaleItWasTakenWith)
{
    DisplayRecord d;
    for (int i = 1; i <= 880; ++i) {
        d(i, DisplayRecord::kCh1Y) = 60;
        d(i, DisplayRecord::kCh2Y) = 25;
        d(i, DisplayRecord::kRef1Y) = 70;
        d(i, DisplayRecord::kRef2Y) = 30;
    }
    // The last points hold no data, as the end of a record does.
    for (int i = 879; i <= 880; ++i) {
        d(i, DisplayRecord::kCh1Y) = DisplayRecord::kNoData;
        d(i, DisplayRecord::kCh2Y) = DisplayRecord::kNoData;
    }
    // REF1 ends one point later than the channels, so row 879 must still carry it while row 880 is
    // empty but for the time. This shows that each column is blanked on its own.
    d(880, DisplayRecord::kRef1Y) = DisplayRecord::kNoData;
    ExportInputs in;
    in.data = &d;
    in.points = 880;
    in.sampleInterval = SecondsPerDiv(8, true) / 10;
    // Index 0 is a filler: CH1 is at 1 and CH2 at 2, likewise for the references.
    in.voltsPerUnit = {0, 0.1, 0.02};
    in.groundLevel = {0, 50, 40};
    // REF1 saved at another scale than CH1's; REF2 holds nothing.
    in.refVoltsPerUnit = {0, 0.04, 0};
    // REF2 has levels in the record and a ground level, yet its zero scale alone must leave the
    // column empty.
    in.refGroundLevel = {0, 60, 50};
    const QByteArray out = exportData(in);
    EXPECT_TRUE(out.startsWith("\"time(s)\",\"CH1(V)\",\"REF1(V)\",\"CH2(V)\",\"REF2(V)\"\r\n"));
    const auto rows = rowsOf(out);
    ASSERT_EQ(rows.size(), 1 + 880);
    EXPECT_EQ(rows[1], (QList<QByteArray>{"0", "1", "0.4", "-0.3", ""}));
    EXPECT_EQ(rows[2][0], "1e-05");
    // The header is row 0, so row n holds point n at time (n - 1) * 1e-5; row 879 is therefore
    // 0.00878.
    EXPECT_EQ(rows[3][0], "2e-05");
    // Every row stays, a point without data as an empty field.
    EXPECT_EQ(rows[879], (QList<QByteArray>{"0.00878", "", "0.4", "", ""}));
    EXPECT_EQ(rows[880], (QList<QByteArray>{"0.00879", "", "", "", ""}));
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), 5);
}

// Row 16 is checked because record row n stands for n bin widths, not n - 1 as in the time view; a
// bin is 25 divisions / 512 wide. On the logarithmic scale level 100 is 0 dB and one unit is one
// dB, so 94 reads -6.
TEST(DataExport, SpectrumViewWritesTheBinsWithTheirFrequencies)
{
    DisplayRecord d;
    d(16, DisplayRecord::kCh1Y) = 100;
    d(16, DisplayRecord::kCh2Y) = 94;
    for (bool log : {false, true}) {
        SCOPED_TRACE(log);
        ExportInputs in;
        in.data = &d;
        in.view = ExportView::Spectrum;
        in.hertzPerDiv = HertzPerDiv(8);
        in.logarithmic = log;
        const auto rows = rowsOf(exportData(in));
        ASSERT_EQ(rows.size(), 1 + 512);
        EXPECT_EQ(rows[0][1], log ? "\"CH1(dB)\"" : "\"CH1(%)\"");
        EXPECT_EQ(rows[0][0], "\"freq(Hz)\"");
        EXPECT_DOUBLE_EQ(rows[16][0].toDouble(), 16 * HertzPerDiv(8) * 25 / 512);
        EXPECT_DOUBLE_EQ(rows[16][1].toDouble(), log ? 0.0 : 100.0);
        EXPECT_DOUBLE_EQ(rows[16][3].toDouble(), log ? -6.0 : 94.0);
    }
}

// The pair comes from columns 1 and 2 of the record: (70 - 50) * 0.1 = 2 and (30 - 50) * 0.1 = -2.
// Taking CH2 from its time view column would give 4.9 instead.
TEST(DataExport, XYViewWritesThePairTheTraceShows)
{
    DisplayRecord d;
    d(1, 1) = 70; // CH1 of the pair
    d(1, 2) = 30; // CH2 of the pair
    d(1, DisplayRecord::kCh2Y) = 99; // not what the X/Y view shows
    ExportInputs in;
    in.data = &d;
    in.view = ExportView::XY;
    in.points = 2;
    in.sampleInterval = 1e-5;
    in.voltsPerUnit = {0, 0.1, 0.1};
    in.groundLevel = {0, 50, 50};
    const auto rows = rowsOf(exportData(in));
    EXPECT_EQ(rows[1][1], "2");
    EXPECT_EQ(rows[1][3], "-2");
}

namespace {

struct ExportMenu : ProgramFixture {
    QTemporaryDir dir;
    // The prompts' replies must be queued before the trigger, since the export asks for them while
    // it runs. Both lists are replaced, so no reply is left over from an earlier call.
    void exportTo(const QString& chosen, QList<Prompts::Answer> answers = {})
    {
        prompts.files = {chosen};
        prompts.answers = answers;
        control<QAction>("menuExportData")->trigger();
    }
};

} // namespace

TEST_F(ExportMenu, NamesGetCsvAndAnExistingFileIsReplacedOnlyOnYes)
{
    // The suffix is added only where it is missing, and the check ignores case: "b.CSV" keeps its
    // name.
    exportTo(dir.filePath("a"));
    EXPECT_TRUE(QFile::exists(dir.filePath("a.csv")));
    exportTo(dir.filePath("b.CSV"));
    EXPECT_TRUE(QFile::exists(dir.filePath("b.CSV")));

    const QString old = dir.filePath("old.csv");
    {
        // The inner scope closes the file, so its bytes are on disk before the export looks at it.
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    exportTo(old, {Prompts::Answer::No});
    EXPECT_EQ(fileBytes(old), "keep me");
    EXPECT_EQ(prompts.messages.back().text, "File " + old + " already exists! Overwrite?");
    exportTo(old, {Prompts::Answer::Yes});
    EXPECT_TRUE(fileBytes(old).startsWith("\"time(s)\""));

    // A cancelled dialog writes nothing and says nothing.
    const int messages = prompts.messages.size();
    exportTo(QString());
    EXPECT_EQ(prompts.messages.size(), messages);
}

TEST_F(ExportMenu, TheTimeAndFrequencyColumnsAreCorrectedAsTheReadOutsAreWhateverFullRecord)
{
    // A sample clock 1 % slow: the read-outs and sessions use 1e-5 / 1.01.
    state.comp.TimebaseFactor = 1.01;
    // A combo box signals only a real change of index. Going through 9 makes sure that choosing 8
    // takes effect with the new factor, even if 8 was already selected.
    control<QComboBox>("TimeBase")->setCurrentIndex(9);
    control<QComboBox>("TimeBase")->setCurrentIndex(8);
    control<QCheckBox>("ShowFullRecord")->setChecked(true);
    exportTo(dir.filePath("t.csv"));
    const auto rows = rowsOf(fileBytes(dir.filePath("t.csv")));
    ASSERT_EQ(rows.size(), 1 + state.instrument.ValidRecordLength);
    // Ten significant digits.
    EXPECT_NEAR(rows[2][0].toDouble(), 1e-5 / 1.01, 1e-15);
    // Row 11 is point 10, about 9.9e-5 s. Ten digits there are steps of 1e-14, hence the wider
    // tolerance than for row 2.
    EXPECT_NEAR(rows[11][0].toDouble(), 10 * 1e-5 / 1.01, 1e-14);

    // The spectrum's bins at the frequencies its cursors and measurements give.
    control<QCheckBox>("ShowFullRecord")->setChecked(false);
    control<QCheckBox>("DoFFT")->setChecked(true);
    exportTo(dir.filePath("f.csv"));
    const auto bins = rowsOf(fileBytes(dir.filePath("f.csv")));
    ASSERT_EQ(bins.size(), 1 + 512);
    // The factor divides the sample interval, so it multiplies the frequencies.
    EXPECT_NEAR(bins[16][0].toDouble(), 16 * HertzPerDiv(8) * 1.01 * 25 / 512, 1e-6);
}

TEST_F(ExportMenu, AWriteThatFailsLeavesTheOldFileAndSaysSo)
{
    const QString old = dir.filePath("old.csv");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The disk takes 100 bytes: the new file cannot be completed.
    struct rlimit was {};
    getrlimit(RLIMIT_FSIZE, &was);
    struct rlimit small = was;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard
    // limit again.
    small.rlim_cur = 100;
    // Must come before the limit is set: by default this signal ends the process, while ignored it
    // lets the write return an error.
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    exportTo(old, {Prompts::Answer::Yes});
    // The limit holds for the whole process, so it is lifted before anything else might write a
    // file.
    setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_EQ(fileBytes(old), "keep me");
    EXPECT_EQ(prompts.messages.back().text, "Make sure the file is not already open in another program.");
    EXPECT_EQ(prompts.messages.back().title, "Could not open file!");
}

// Checks the file with an independent parser, as rowsOf knows nothing of quoting. Python prints
// the row count and the CH1 value of the second point, whose level is 50 + 2 = 52.
TEST_F(ExportMenu, PythonsCsvModuleReadsTheNumbersWritten)
{
    for (int i = 1; i <= 880; ++i)
        state.DisplayData(i, DisplayRecord::kCh1Y) = 50 + (i % 7);
    exportTo(dir.filePath("p.csv"));
    const PythonRun reader = runPython("import csv,sys\n"
                                       "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                       "assert rows[0]==['time(s)','CH1(V)','REF1(V)','CH2(V)','REF2(V)'],rows[0]\n"
                                       "v=[[float(x) if x else None for x in r] for r in rows[1:]]\n"
                                       "assert all(len(r)==5 for r in v)\n"
                                       "assert all(r[2] is None and r[4] is None for r in v)\n"
                                       "print(len(v), repr(v[1][1]))\n",
                                       {dir.filePath("p.csv")});
    // A missing interpreter skips the test, but one that starts and then fails an assertion in the
    // script fails it.
    if (!reader.available)
        GTEST_SKIP() << "no python3";
    ASSERT_TRUE(reader.finished);
    ASSERT_EQ(reader.exitCode, 0) << reader.err.toStdString();
    const QList<QByteArray> out = reader.out.trimmed().split(' ');
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].toInt(), state.instrument.ValidRecordLength);
    const QList<QByteArray> row2 = rowsOf(fileBytes(dir.filePath("p.csv")))[2];
    // Python's repr gives digits that read back to the same double, so the two parsers can be
    // compared without a tolerance of their own.
    EXPECT_DOUBLE_EQ(out[1].toDouble(), row2[1].toDouble());
}
