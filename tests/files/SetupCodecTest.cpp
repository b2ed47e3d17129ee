// The setup file's line table, writer and reader: format, round trip, and
// how a damaged file fails.
#include "files/SetupCodec.h"

#include <QList>

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <utility>

using namespace tavilon;

namespace {

// A value for every value line that differs from its neighbours, so a shifted
// or swapped line shows up in a round trip.
std::vector<SetupValue> sampleValues()
{
    // Builds one value per value line, in table order, so the result lines up with what
    // writeSetup() expects. The other tests patch single entries of it.
    std::vector<SetupValue> values;
    int i = 0;
    for (const SetupLine& line : setupLines()) {
        switch (line.item) {
        case SetupItem::Key:
            // Skips the increment at the loop's end too, so `i` counts value lines only and equals
            // the index the new value gets in `values`.
            continue;
        case SetupItem::Boolean:
            // FALSE at indices 1, 4, 7 and so on. RunCont therefore gets TRUE, FALSE, which the
            // line-form test further down relies on when it edits the start of the file.
            values.push_back(SetupValue::boolean(i % 3 != 1));
            break;
        case SetupItem::Integer:
            // Odd indices give negative numbers, so signs take part in the round trip: index 4
            // gives 4, index 89 gives -8900. With 90 values the results stay well inside 16 bits.
            values.push_back(SetupValue::integer(i % 2 ? -i * 100 : i));
            break;
        case SetupItem::Long:
            // Above 32767, so a Long squeezed into 16 bits would not come back the same.
            // FFTScaleVal, at index 85, gets 100085.
            values.push_back(SetupValue::longValue(100000 + i));
            break;
        }
        ++i;
    }
    return values;
}

// Splits at LF only, so each line of a written setup keeps its trailing CR. Tests that replace a
// line must therefore add '\r' themselves.
QList<QByteArray> linesOf(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    // The LF that ends the last line leaves an empty piece after it; without removing that,
    // joinLines() would add a blank line to the file.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// Undoes linesOf() for a file that ends in LF: it puts back the LF and leaves the CR already in
// each line alone.
QByteArray joinLines(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + '\n';
    return out;
}

// Index (0-based) in setupLines() of group `group`'s key line.
int keyLineOf(int group)
{
    // Searches by group number because key texts repeat: "Delay" heads both group 29 and group 36.
    // Callers add 1 to the result for the key's 1-based file line, and 2 for the line of the
    // group's first value.
    const auto lines = setupLines();
    for (int i = 0; i < int(lines.size()); ++i)
        if (lines[i].group == group && lines[i].item == SetupItem::Key)
            return i;
    return -1;
}

} // namespace

// Checks the table in two passes: first the numbering and the totals, then each group's key and
// item types against a list written out by hand. A change to the table has to be matched in that
// list.
TEST(SetupCodec, TableHas44GroupsAnd134LinesInOrder)
{
    const auto lines = setupLines();
    ASSERT_EQ(lines.size(), 134u);
    std::set<int> groups;
    int keyCount = 0;
    // Starts at 0 so that the first key must open group 1. A value line that came before any key
    // would fail as well, unless its group were 0.
    int previousGroup = 0;
    for (const SetupLine& line : lines) {
        groups.insert(line.group);
        if (line.item == SetupItem::Key) {
            ++keyCount;
            EXPECT_EQ(line.group, previousGroup + 1) << line.key; // each group starts with its key, numbers rise by one
            previousGroup = line.group;
        } else {
            EXPECT_EQ(line.group, previousGroup) << line.key;
        }
    }
    EXPECT_EQ(keyCount, 44);
    EXPECT_EQ(groups.size(), 44u);
    EXPECT_EQ(*groups.begin(), 1);
    EXPECT_EQ(*groups.rbegin(), 44);
    // The 134 lines less the 44 keys.
    EXPECT_EQ(kSetupValueCount, 90);

    // Every group in file order with the items after its key: B Boolean,
    // I Integer, L Long. The order is the format.
    const std::pair<const char*, const char*> groupsInOrder[] = {
        {"RunCont", "BB"}, {"RunSingle", "BB"}, {"AcqAvg.ListIndex", "IB"}, {"ShowCH1", "IB"},
        {"ShowCH2", "IB"}, {"ShowRef1", "IB"}, {"ShowRef2", "IB"}, {"ModeXY", "IB"}, {"DoFFT", "IB"},
        {"DisplayVectors", "IB"}, {"DisplayDots", "IB"}, {"Persistence", "IB"}, {"DisplayLevels", "IB"},
        {"Cursors", "IB"}, {"CursorCH1", "BB"}, {"CursorCH2", "BB"}, {"HorCursorScrollbar1", "IB"},
        {"HorCursorScrollbar2", "IB"}, {"VertCursorScrollbar1", "IB"}, {"VertCursorScrollbar2", "IB"},
        {"AmpGainCH1.ListIndex", "IB"}, {"AmpGainCH2.ListIndex", "IB"}, {"ScopeMode", "BB"},
        {"RollMode", "BB"}, {"TimeBase.ListIndex", "IB"}, {"PreTriggerMode", "IB"},
        {"DelayLabelText", "B"}, {"PretrigLabelText", "B"}, {"Delay", "IB"}, {"TriggerCH1", "BB"},
        {"TriggerCH2", "BB"}, {"TriggerAuto", "BB"}, {"TriggerRising", "BB"}, {"TriggerFalling", "BB"},
        {"NoiseReject", "IB"}, {"Delay", "IB"}, {"Offset(1)", "IIIIB"}, {"Offset(2)", "IIIIB"},
        {"TriggerLevel", "IIIIB"}, {"FFTScaleVal", "L"}, {"FFTDisplayVal", "L"}, {"FFTFilterVal", "L"},
        {"FFTSetupPanel.Visible", "B"}, {"LinesBold", "I"},
    };
    // The loop below indexes the list with g - 1 up to 43, so a list of another length must not
    // compile.
    static_assert(std::size(groupsInOrder) == 44);
    for (int g = 1; g <= 44; ++g) {
        const auto& [key, items] = groupsInOrder[g - 1];
        SCOPED_TRACE(testing::Message() << "group " << g << " " << key);
        const int k = keyLineOf(g);
        // Has to stop the test here, since a missing group gives -1 and the next line would index
        // the table with it.
        ASSERT_GE(k, 0);
        EXPECT_STREQ(lines[k].key, key);
        std::string found;
        // Collects one letter per item until the group number changes or the table ends, so
        // Offset(1) yields "IIIIB" and LinesBold, the last group, yields "I".
        for (int i = k + 1; i < int(lines.size()) && lines[i].group == g; ++i)
            found += lines[i].item == SetupItem::Boolean ? 'B' : lines[i].item == SetupItem::Integer ? 'I' : 'L';
        EXPECT_EQ(found, items);
    }
}

TEST(SetupCodec, WritesOneItemPerLineWithCrLfAndNoHeader)
{
    const QByteArray bytes = writeSetup(sampleValues());
    ASSERT_FALSE(bytes.isEmpty());
    // Equal counts for CR LF, LF and CR together prove that neither character occurs on its own.
    EXPECT_EQ(bytes.count("\r\n"), 134);
    EXPECT_EQ(bytes.count('\n'), 134);
    EXPECT_EQ(bytes.count('\r'), 134);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_TRUE(bytes.startsWith("\"RunCont\"\r\n"));
    EXPECT_FALSE(bytes.contains(' '));
    EXPECT_FALSE(bytes.contains(','));
}

// Pins the literal text of the first four groups: quoted keys, Booleans as #TRUE# or #FALSE#, and
// Integers as plain digits.
TEST(SetupCodec, FirstTwelveLinesOfTheStartUpPanel)
{
    // The eight entries set below cover the lines compared; the remaining samples are there
    // because the writer refuses a list of the wrong length.
    std::vector<SetupValue> values = sampleValues();
    values[0] = SetupValue::boolean(true);  // RunCont selected
    values[1] = SetupValue::boolean(true);  //   enabled
    values[2] = SetupValue::boolean(false); // RunSingle not selected
    values[3] = SetupValue::boolean(true);
    values[4] = SetupValue::integer(0);     // AcqAvg list index
    values[5] = SetupValue::boolean(true);
    values[6] = SetupValue::integer(1);     // ShowCH1 checked
    values[7] = SetupValue::boolean(true);
    const QByteArray bytes = writeSetup(values);

    const auto lines = setupLines();
    // Gives a key as the file holds it, in double quotes. The first four groups have three lines
    // each, which puts their keys at table indices 0, 3, 6 and 9.
    auto key = [&](int i) { return QByteArray("\"") + lines[i].key + "\""; };
    const QList<QByteArray> expected = {
        key(0), "#TRUE#", "#TRUE#",
        key(3), "#FALSE#", "#TRUE#",
        key(6), "0", "#TRUE#",
        key(9), "1", "#TRUE#",
    };
    EXPECT_EQ(expected[0], "\"RunCont\"");
    EXPECT_EQ(expected[9], "\"ShowCH1\"");
    const QList<QByteArray> written = bytes.split('\n').mid(0, 12);
    ASSERT_EQ(written.size(), 12);
    // The split at LF leaves the CR on each written line, hence the '\r' added to the expected
    // text.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(written[i], expected[i] + '\r') << "line " << i + 1;
}

TEST(SetupCodec, RoundTripGivesTheSameValuesAndBytes)
{
    const std::vector<SetupValue> values = sampleValues();
    const QByteArray bytes = writeSetup(values);
    const SetupReadResult r = readSetup(bytes);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(r.values, values);
    EXPECT_EQ(r.lastKey, "LinesBold");
    // Line numbers count from 1, so 0 stands for no failed line.
    EXPECT_EQ(r.failedLine, 0);
    // Writing the values read must give identical bytes, so a load followed by a save leaves such
    // a file unchanged.
    EXPECT_EQ(writeSetup(r.values), bytes);
}

// A refusal is an empty result plus an error text. It covers a number outside its range, a value
// of the wrong type and a list of the wrong length.
TEST(SetupCodec, WriterRefusesWhatDoesNotFitTheTable)
{
    struct Case { const char* name; int index; SetupValue value; };
    // Value index 4 is AcqAvg's list index (Integer), 0 RunCont (Boolean),
    // the third from the end FFTFilterVal (Long).
    const int longIndex = kSetupValueCount - 3;
    const Case cases[] = {
        {"16-bit 70000", 4, SetupValue::integer(70000)},
        {"16-bit -32769", 4, SetupValue::integer(-32769)},
        {"Long given to an Integer line", 4, SetupValue::longValue(1)},
        {"Integer given to a Boolean line", 0, SetupValue::integer(1)},
        {"32-bit 2^31", longIndex, SetupValue::longValue(2147483648LL)},
        {"Boolean given to a Long line", longIndex, SetupValue::boolean(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SetupValue> values = sampleValues();
        // One bad entry among otherwise valid samples, so the refusal can only come from that
        // entry.
        values[c.index] = c.value;
        QString error;
        EXPECT_TRUE(writeSetup(values, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }

    // The edges of the ranges are written.
    std::vector<SetupValue> values = sampleValues();
    // Indices 4 and 6 are both Integer lines, the list index of AcqAvg and the ShowCH1 value, so
    // the lowest and highest 16-bit numbers go through in one write.
    values[4] = SetupValue::integer(-32768);
    values[6] = SetupValue::integer(32767);
    values[longIndex] = SetupValue::longValue(-2147483648LL);
    EXPECT_FALSE(writeSetup(values).isEmpty());

    // Tries 0, 89 and 91 values. resize() cuts the samples short or, for 91, appends one Boolean.
    for (std::size_t n : {std::size_t{0}, std::size_t(kSetupValueCount - 1), std::size_t(kSetupValueCount + 1)}) {
        std::vector<SetupValue> wrongCount = sampleValues();
        wrongCount.resize(n, SetupValue::boolean(true));
        EXPECT_TRUE(writeSetup(wrongCount).isEmpty()) << n;
    }
}

TEST(SetupCodec, WrongKeyFailsAtItsLineNamingThePreviousKey)
{
    const QList<QByteArray> good = linesOf(writeSetup(sampleValues()));
    const auto table = setupLines();
    // Group 1 has no key before it, group 44 is the last, and 36 is the second "Delay", whose
    // neighbour 37 must then report "Delay" as the previous key.
    for (int group : {1, 2, 25, 36, 37, 44}) {
        const int n = keyLineOf(group) + 1; // 1-based line of the key
        SCOPED_TRACE(table[n - 1].key);
        QList<QByteArray> lines = good;
        // Still a well-formed quoted text with its CR, so only the comparison with the table can
        // reject it.
        lines[n - 1] = "\"Wrong\"\r";
        const SetupReadResult r = readSetup(joinLines(lines));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failedLine, n);
        // Line and item numbers agree here because the file holds one item per line; they would
        // part if a line held several.
        EXPECT_EQ(r.failedItem, n);
        // Value lines carry the key of their group, so the table line just before the bad key
        // already names the previous group. For group 1 the name is empty.
        const QString previous = n > 1 ? QString::fromLatin1(table[n - 2].key) : QString();
        EXPECT_EQ(r.lastKey, previous);
        EXPECT_EQ(setupLoadProblemMessage(r.lastKey),
                  QStringLiteral("Problem encountered at or after setting ") + previous + QStringLiteral("!"));
        // Every value before the bad line is returned.
        EXPECT_EQ(int(r.values.size()), n - group);

        // Without comparing keys the same file loads whole.
        const SetupReadResult lenient = readSetup(joinLines(lines), false);
        EXPECT_TRUE(lenient.ok);
    }
}

// Cuts the file at a line's end or inside a line and expects the values of the whole lines back,
// with the failure placed at the first line that is not complete.
TEST(SetupCodec, TruncatedFileKeepsCompleteLinesAndNamesTheGroup)
{
    const std::vector<SetupValue> values = sampleValues();
    const QByteArray bytes = writeSetup(values);
    const QList<QByteArray> lines = linesOf(bytes);
    const auto table = setupLines();

    // Cut after `complete` whole lines, optionally leaving part of the next one.
    struct Case { int complete; int partial; };
    // 76 lines end after the PreTriggerMode key, and 80 just before the PretrigLabelText key. With
    // {76, 1} the rest is "5", cut from "50": a number by itself, but it must fail because its
    // line end is gone.
    const Case cases[] = {{0, 0}, {0, 3}, {1, 0}, {76, 0}, {76, 1}, {80, 2}, {133, 0}, {133, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.complete << " lines + " << c.partial << " bytes");
        // `complete` goes up to 133, the last index, so there is a next line to take the partial
        // bytes from.
        QByteArray cut = joinLines(lines.mid(0, c.complete)) + lines[c.complete].left(c.partial);
        const SetupReadResult r = readSetup(cut);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failedLine, c.complete + 1);
        EXPECT_EQ(r.failedItem, c.complete + 1);
        int valuesBefore = 0;
        // Counts the value lines among the whole ones, as keys add nothing to r.values. For 76
        // lines that is 76 - 26 = 50.
        for (int i = 0; i < c.complete; ++i)
            valuesBefore += table[i].item != SetupItem::Key;
        EXPECT_EQ(r.values, std::vector<SetupValue>(values.begin(), values.begin() + valuesBefore));
        // The key named is the one of the group whose line is missing, or the
        // previous group's when the missing line is a key.
        const int failing = c.complete;
        // After 80 lines the missing one is a key, so index 79 names DelayLabelText; after 76 it
        // is a value, so index 76 names PreTriggerMode. With nothing read the index is -1 and the
        // name must be empty.
        const int named = table[failing].item == SetupItem::Key ? failing - 1 : failing;
        EXPECT_EQ(r.lastKey, named >= 0 ? QString::fromLatin1(table[named].key) : QString());
    }
}

// Each case spoils one line of a good file. The reader must stop at exactly that line and give a
// detail text, without clamping, rounding or skipping the item.
TEST(SetupCodec, ValuesOutOfRangeOrMalformedFailAtTheirLine)
{
    const QList<QByteArray> good = linesOf(writeSetup(sampleValues()));
    const int listIndexLine = keyLineOf(3) + 2;          // AcqAvg value, Integer
    const int longLine = keyLineOf(40) + 2;              // FFTScaleVal, Long
    const int boolLine = keyLineOf(1) + 2;               // RunCont value, Boolean
    struct Case { const char* text; int line; };
    const Case cases[] = {
        {"70000", listIndexLine},
        {"-32769", listIndexLine},
        {"2147483648", longLine},
        {"99999999999999999999999", longLine},
        {"1.5", listIndexLine},
        {"1e3", listIndexLine},
        {"", listIndexLine},
        {"+", listIndexLine},
        {"- 1", listIndexLine},
        {"0x10", listIndexLine},
        {"\"7\"", listIndexLine},          // text where a number belongs
        {"#true#", boolLine},
        {"#TRUE", boolLine},
        {"RunCont", keyLineOf(1) + 1},      // key without quotes
        {"\"RunCont", keyLineOf(1) + 1},    // closing quote missing
        {"\"RunCont\"x", keyLineOf(1) + 1}, // text after the closing quote
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QList<QByteArray> lines = good;
        // The CR keeps the line end intact, so the text itself is what fails; the empty case
        // becomes a line with nothing but its CR.
        lines[c.line - 1] = QByteArray(c.text) + '\r';
        const SetupReadResult r = readSetup(joinLines(lines));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failedLine, c.line);
        EXPECT_FALSE(r.detail.isEmpty());
    }
}

// The reader takes more forms than the writer produces: blanks around an item, a plus sign,
// leading zeros, and Booleans and numbers in each other's place, with TRUE as -1.
TEST(SetupCodec, ReaderAcceptsOtherNumberAndLineForms)
{
    const std::vector<SetupValue> values = sampleValues();
    const QList<QByteArray> good = linesOf(writeSetup(values));
    const int intLine = keyLineOf(3) + 2; // AcqAvg value, Integer (value index 4)
    const int intValue = 4;
    const int boolLine = keyLineOf(1) + 2; // RunCont value (value index 0)
    const int longLine = keyLineOf(40) + 2;
    const int longValue = kSetupValueCount - 5;

    struct Case { const char* text; int line; int valueIndex; SetupValue expected; };
    const Case cases[] = {
        {"  12", intLine, intValue, SetupValue::integer(12)},
        {"12  ", intLine, intValue, SetupValue::integer(12)},
        {"\t-12", intLine, intValue, SetupValue::integer(-12)},
        {"+12", intLine, intValue, SetupValue::integer(12)},
        {" +0012 ", intLine, intValue, SetupValue::integer(12)},
        {"-0", intLine, intValue, SetupValue::integer(0)},
        {"32767", intLine, intValue, SetupValue::integer(32767)},
        {"-32768", intLine, intValue, SetupValue::integer(-32768)},
        {"#TRUE#", intLine, intValue, SetupValue::integer(-1)},
        {"#FALSE#", intLine, intValue, SetupValue::integer(0)},
        {" -2147483648", longLine, longValue, SetupValue::longValue(-2147483648LL)},
        {"+2147483647", longLine, longValue, SetupValue::longValue(2147483647)},
        {" #FALSE# ", boolLine, 0, SetupValue::boolean(false)},
        {"0", boolLine, 0, SetupValue::boolean(false)},
        {"-1", boolLine, 0, SetupValue::boolean(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QList<QByteArray> lines = good;
        lines[c.line - 1] = QByteArray(c.text) + '\r';
        const SetupReadResult r = readSetup(joinLines(lines));
        ASSERT_TRUE(r.ok) << r.detail.toStdString();
        // Starts from the full samples and changes one entry, so a form that upset a neighbouring
        // line would show as well.
        std::vector<SetupValue> expected = values;
        expected[c.valueIndex] = c.expected;
        EXPECT_EQ(r.values, expected);
    }

    // Lone LF line ends, blanks around a key, and several items on one line
    // split at commas (a comma inside quotes belongs to the key).
    QByteArray lf = writeSetup(values);
    lf.replace("\r\n", "\n");
    // QByteArray::replace() does nothing when the text is not found, so this makes sure the next
    // step really merges the lines.
    ASSERT_TRUE(lf.startsWith("\"RunCont\"\n#TRUE#\n#FALSE#\n"));
    // Joins the first three items into one line: the key, #TRUE# and the #FALSE# that followed.
    lf.replace("\"RunCont\"\n#TRUE#\n", "  \"RunCont\"  , #TRUE#,");
    const SetupReadResult r = readSetup(lf);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(r.values, values);
    // The merged line moved every later line up by two.
    QByteArray bad = lf;
    bad.replace("\"RunSingle\"", "\"Run,Single\"");
    const SetupReadResult rb = readSetup(bad);
    EXPECT_FALSE(rb.ok);
    EXPECT_EQ(rb.failedLine, 2);
    EXPECT_EQ(rb.lastKey, "RunCont");
}

// Fixes the message texts word for word, and the rule for completing a setup file name.
TEST(SetupCodec, MessagesAndFileNames)
{
    EXPECT_EQ(setupLoadProblemMessage("TimeBase.ListIndex"),
              "Problem encountered at or after setting TimeBase.ListIndex!");
    EXPECT_EQ(setupLoadedMessage("a.vrx"), "Setup a.vrx successfully loaded!");
    EXPECT_EQ(setupMissingMessage("a.vrx"), "File a.vrx does not exists!");
    EXPECT_EQ(setupOverwriteQuestion("a.vrx"), "File a.vrx already exists! Overwrite?");

    // An ending of .vrx in any mix of case is kept as typed. Another extension stays and gets .vrx
    // after it, and a bare "vrx" without a dot counts as a name, not as an extension.
    const std::pair<const char*, const char*> names[] = {
        {"/tmp/setup", "/tmp/setup.vrx"},
        {"/tmp/setup.vrx", "/tmp/setup.vrx"},
        {"/tmp/setup.VrX", "/tmp/setup.VrX"},
        {"/tmp/setup.txt", "/tmp/setup.txt.vrx"},
        {"vrx", "vrx.vrx"},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(setupFileName(in), out) << in;
}
