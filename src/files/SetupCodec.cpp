/*
 * Translates between the setup file and a flat list of typed values, with one table for both
 * directions. buildLines() expands kGroups into kLines at compile time; writeSetup() and
 * readSetup() walk kLines in order and handle one value for each line that is not a key. Reading
 * first cuts the bytes into fields, noting what is wrong with them, and then matches them one by
 * one, so a bad field counts only when its turn comes. The functions at the end supply the
 * messages and the file name for the load and save commands.
 */
#include "files/SetupCodec.h"

#include "platform/FileNames.h"

#include <array>
#include <limits>
#include <optional>

namespace tavilon {

namespace {

// The items that follow a group's key.
enum class Shape {
    ValueBool,   // option button: value (Boolean), enabled
    ValueInt,    // check box, list index, scroll bar position: value (Integer), enabled
    EnabledOnly, // label: enabled
    ScrollRange, // scroll bar: max, small change, large change, value (Integers), enabled
    LongOnly,    // FFT setting: value (Long)
    BoolOnly,    // window shown or not
    IntOnly,     // check box value
};

struct Group {
    const char* key;
    Shape shape;
};

// SetupController::groups() lists its controls in this same order, because groups are paired by
// position. Keys are not unique ("Delay" is group 29 and group 36), so a group cannot be looked up
// by its key. A changed shape changes how many values the controller's group has to save and take.
constexpr std::array<Group, kSetupGroupCount> kGroups{{
    {"RunCont", Shape::ValueBool},
    {"RunSingle", Shape::ValueBool},
    {"AcqAvg.ListIndex", Shape::ValueInt},
    {"ShowCH1", Shape::ValueInt},
    {"ShowCH2", Shape::ValueInt},
    {"ShowRef1", Shape::ValueInt},
    {"ShowRef2", Shape::ValueInt},
    {"ModeXY", Shape::ValueInt},
    {"DoFFT", Shape::ValueInt},
    {"DisplayVectors", Shape::ValueInt},
    {"DisplayDots", Shape::ValueInt},
    {"Persistence", Shape::ValueInt},
    {"DisplayLevels", Shape::ValueInt},
    {"Cursors", Shape::ValueInt},
    {"CursorCH1", Shape::ValueBool},
    {"CursorCH2", Shape::ValueBool},
    {"HorCursorScrollbar1", Shape::ValueInt},
    {"HorCursorScrollbar2", Shape::ValueInt},
    {"VertCursorScrollbar1", Shape::ValueInt},
    {"VertCursorScrollbar2", Shape::ValueInt},
    {"AmpGainCH1.ListIndex", Shape::ValueInt},
    {"AmpGainCH2.ListIndex", Shape::ValueInt},
    {"ScopeMode", Shape::ValueBool},
    {"RollMode", Shape::ValueBool},
    {"TimeBase.ListIndex", Shape::ValueInt},
    {"PreTriggerMode", Shape::ValueInt},
    {"DelayLabelText", Shape::EnabledOnly},
    {"PretrigLabelText", Shape::EnabledOnly},
    {"Delay", Shape::ValueInt},
    {"TriggerCH1", Shape::ValueBool},
    {"TriggerCH2", Shape::ValueBool},
    {"TriggerAuto", Shape::ValueBool},
    {"TriggerRising", Shape::ValueBool},
    {"TriggerFalling", Shape::ValueBool},
    {"NoiseReject", Shape::ValueInt},
    {"Delay", Shape::ValueInt}, // applied again after the trigger settings
    {"Offset(1)", Shape::ScrollRange},
    {"Offset(2)", Shape::ScrollRange},
    {"TriggerLevel", Shape::ScrollRange},
    {"FFTScaleVal", Shape::LongOnly},
    {"FFTDisplayVal", Shape::LongOnly},
    {"FFTFilterVal", Shape::LongOnly},
    {"FFTSetupPanel.Visible", Shape::BoolOnly},
    {"LinesBold", Shape::IntOnly},
}};

// Gives each group its key line and one line per value: "Offset(1)" has the shape ScrollRange and
// becomes six lines, the key, max, smallChange, largeChange, value and enabled. The order of the
// add() calls in a case is the order in the file and also the order in which the controller's
// group gets its values.
constexpr std::array<SetupLine, kSetupLineCount> buildLines()
{
    std::array<SetupLine, kSetupLineCount> lines{};
    int n = 0;
    for (int g = 0; g < kSetupGroupCount; ++g) {
        const int group = g + 1;
        const char* key = kGroups[g].key;
        auto add = [&](SetupItem item, const char* meaning) { lines[n++] = {group, key, item, meaning}; };
        add(SetupItem::Key, "key");
        switch (kGroups[g].shape) {
        case Shape::ValueBool:
            add(SetupItem::Boolean, "value");
            add(SetupItem::Boolean, "enabled");
            break;
        case Shape::ValueInt:
            add(SetupItem::Integer, "value");
            add(SetupItem::Boolean, "enabled");
            break;
        case Shape::EnabledOnly:
            add(SetupItem::Boolean, "enabled");
            break;
        case Shape::ScrollRange:
            add(SetupItem::Integer, "max");
            add(SetupItem::Integer, "smallChange");
            add(SetupItem::Integer, "largeChange");
            add(SetupItem::Integer, "value");
            add(SetupItem::Boolean, "enabled");
            break;
        case Shape::LongOnly:
            add(SetupItem::Long, "value");
            break;
        case Shape::BoolOnly:
            add(SetupItem::Boolean, "visible");
            break;
        case Shape::IntOnly:
            add(SetupItem::Integer, "value");
            break;
        }
    }
    // A shape table that does not add up to the file's length does not compile.
    if (n != kSetupLineCount)
        throw "setup line count";
    return lines;
}

constexpr std::array<SetupLine, kSetupLineCount> kLines = buildLines();

// Takes the 64-bit number before anything is narrowed, so 40000 is refused as an Integer (-32768
// to 32767) but passes as a Long. A key line has no number and is refused.
bool inRange(SetupItem item, std::int64_t n)
{
    switch (item) {
    case SetupItem::Boolean:
        return n == 0 || n == 1;
    case SetupItem::Integer:
        return n >= std::numeric_limits<std::int16_t>::min() && n <= std::numeric_limits<std::int16_t>::max();
    case SetupItem::Long:
        return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
    case SetupItem::Key:
        break;
    }
    return false;
}

const char* itemName(SetupItem item)
{
    switch (item) {
    case SetupItem::Key: return "key";
    case SetupItem::Boolean: return "Boolean";
    case SetupItem::Integer: return "Integer";
    case SetupItem::Long: return "Long";
    }
    return "?";
}

// Matched in exactly this letter case: "#true#" is neither of the two nor a decimal, so reading
// fails on it.
constexpr QByteArrayView kTrue = "#TRUE#";
constexpr QByteArrayView kFalse = "#FALSE#";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Strips blanks at the two ends only; one inside stays, so "1 2" is later refused as a number.
QByteArrayView trimmed(QByteArrayView s)
{
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);
    return s;
}

// One item of the file: a field of a line.
struct Field {
    int line = 0;       // 1-based
    bool quoted = false;
    QByteArray text;    // quoted: the text between the quotes; bare: trimmed
    // Null for a well-formed field, otherwise a string literal with the reason, so nothing has to
    // be freed.
    const char* problem = nullptr;
};

// Splits a line (without its line end) at unquoted commas.
void splitLine(QByteArrayView line, int lineNo, const char* lineProblem, std::vector<Field>& out)
{
    // Each round adds one field and the last is the one with no comma after it. An empty line
    // therefore gives one empty bare field, and a trailing comma an empty field at the end. The
    // line "LinesBold",1 gives the quoted key and the bare 1, just as if they stood on two lines.
    qsizetype i = 0;
    for (;;) {
        Field f;
        f.line = lineNo;
        // A problem of the whole line takes precedence; the checks below set their own only where
        // there is none yet.
        f.problem = lineProblem;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i < line.size() && line[i] == '"') {
            f.quoted = true;
            // The next quote closes the text, as there is no escape for a quote. The comma is
            // searched for behind it, so commas between the quotes belong to the text.
            const qsizetype close = line.indexOf('"', i + 1);
            if (close < 0) {
                // Without a closing quote the rest of the line is the text, commas included, and
                // nothing is left to split.
                f.text = line.sliced(i + 1).toByteArray();
                if (!f.problem)
                    f.problem = "closing quote missing";
                out.push_back(std::move(f));
                return;
            }
            f.text = line.sliced(i + 1, close - i - 1).toByteArray();
            i = close + 1;
            while (i < line.size() && isBlank(line[i]))
                ++i;
            if (i < line.size() && line[i] != ',' && !f.problem)
                f.problem = "text after the closing quote";
            // Stray text after the quote is skipped up to the comma, so the fields behind it are
            // still split off normally.
            const qsizetype comma = line.indexOf(',', i);
            out.push_back(std::move(f));
            if (comma < 0)
                return;
            i = comma + 1;
        } else {
            const qsizetype comma = line.indexOf(',', i);
            const qsizetype end = comma < 0 ? line.size() : comma;
            f.text = trimmed(line.sliced(i, end - i)).toByteArray();
            out.push_back(std::move(f));
            if (comma < 0)
                return;
            i = comma + 1;
        }
    }
}

// Sign and decimal digits, nothing else once blanks are trimmed.
std::optional<std::int64_t> parseDecimal(QByteArrayView s)
{
    // splitLine() has already trimmed the blanks of a bare field. "-012" gives -12; a sign with no
    // digit after it gives nothing.
    bool negative = false;
    if (!s.isEmpty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s = s.sliced(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
        // The cap is itself above the largest Long, so inRange() still refuses a number line that
        // reached it.
        if (n > (std::int64_t{1} << 40)) // far beyond any range; keeps the sum from overflowing
            n = std::int64_t{1} << 40;
    }
    return negative ? -n : n;
}

} // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const SetupLine> setupLines()
{
    return kLines;
}

QByteArray writeSetup(const std::vector<SetupValue>& values, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    // Checked before the walk: the table has exactly this many value lines, so values[v++] below
    // stays inside the vector.
    if (values.size() != static_cast<std::size_t>(kSetupValueCount))
        return fail(QStringLiteral("%1 values given, the file holds %2").arg(values.size()).arg(kSetupValueCount));

    QByteArray out;
    out.reserve(2048);
    std::size_t v = 0;
    for (int i = 0; i < kSetupLineCount; ++i) {
        const SetupLine& line = kLines[i];
        if (line.item == SetupItem::Key) {
            out += '"';
            out += line.key;
            out += "\"\r\n";
            continue;
        }
        const SetupValue& value = values[v++];
        const QString where = QStringLiteral("line %1 (%2 %3)").arg(i + 1).arg(QLatin1StringView(line.key),
                                                                            QLatin1StringView(line.meaning));
        // The declared type has to match, not just the number: an Integer 1 is refused on a Long
        // line.
        if (value.item != line.item)
            return fail(QStringLiteral("%1 takes a %2, not a %3")
                            .arg(where, QLatin1StringView(itemName(line.item)), QLatin1StringView(itemName(value.item))));
        if (!inRange(line.item, value.number))
            return fail(QStringLiteral("%1: %2 is out of range").arg(where).arg(value.number));
        if (line.item == SetupItem::Boolean)
            out += value.isTrue() ? kTrue : kFalse;
        else
            out += QByteArray::number(static_cast<qlonglong>(value.number));
        out += "\r\n";
    }
    // Cleared on success, so a string the caller uses again does not keep an earlier reason.
    if (error)
        error->clear();
    return out;
}

SetupReadResult readSetup(const QByteArray& bytes, bool compareKeys)
{
    // Every field of the file with its line; a last line without its line end
    // is cut, and its fields count as bad.
    std::vector<Field> fields;
    int lineCount = 0;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        ++lineCount;
        // What follows the last LF may be a value cut short, such as 12 left of 1200, so its
        // fields are marked bad even where they would parse.
        if (lf < 0) {
            splitLine(QByteArrayView(bytes).sliced(pos), lineCount, "line not ended (file cut)", fields);
            break;
        }
        QByteArrayView line = QByteArrayView(bytes).sliced(pos, lf - pos);
        // The CR has to go before splitting: isBlank() does not count it, so "5" with a CR behind
        // it would not parse.
        if (line.endsWith('\r'))
            line.chop(1);
        splitLine(line, lineCount, nullptr, fields);
        pos = lf + 1;
    }

    SetupReadResult r;
    r.values.reserve(kSetupValueCount);
    // Returns a copy of r with the values and lastKey gathered so far, which lets the caller apply
    // the groups before the failure. `item` is a 0-based index into kLines and is stored 1-based.
    auto fail = [&](int item, int line, const QString& why) {
        r.ok = false;
        r.failedItem = item + 1;
        r.failedLine = line;
        r.detail = why;
        return r;
    };

    std::size_t f = 0;
    for (int i = 0; i < kSetupLineCount; ++i) {
        const SetupLine& expect = kLines[i];
        if (f >= fields.size())
            return fail(i, lineCount + 1, QStringLiteral("file ends before \"%1\" %2")
                                              .arg(QLatin1StringView(expect.key), QLatin1StringView(expect.meaning)));
        const Field& field = fields[f++];
        if (field.problem)
            return fail(i, field.line, QString::fromLatin1(field.problem));

        if (expect.item == SetupItem::Key) {
            if (!field.quoted)
                return fail(i, field.line, QStringLiteral("key expected, found %1").arg(QString::fromLatin1(field.text)));
            // Position alone decides which group this is. Without compareKeys a differing key is
            // accepted, and lastKey then holds the file's text, not the table's.
            if (compareKeys && field.text != expect.key)
                return fail(i, field.line, QStringLiteral("key \"%1\" where \"%2\" belongs")
                                               .arg(QString::fromLatin1(field.text), QLatin1StringView(expect.key)));
            r.lastKey = QString::fromLatin1(field.text);
            continue;
        }

        // Quotes mark keys only, so a quoted "1" is refused even though its text would parse.
        if (field.quoted)
            return fail(i, field.line, QStringLiteral("text where a %1 belongs").arg(QLatin1StringView(itemName(expect.item))));
        std::optional<std::int64_t> n;
        if (field.text == kTrue)
            n = expect.item == SetupItem::Boolean ? 1 : -1;
        else if (field.text == kFalse)
            n = 0;
        else
            n = parseDecimal(field.text);
        if (!n)
            return fail(i, field.line, QStringLiteral("\"%1\" is not a %2")
                                           .arg(QString::fromLatin1(field.text), QLatin1StringView(itemName(expect.item))));
        // Has to come before the range check: 5 or -1 on a Boolean line becomes 1 here, while
        // inRange() would refuse the number itself.
        if (expect.item == SetupItem::Boolean)
            n = *n != 0 ? 1 : 0;
        if (!inRange(expect.item, *n))
            return fail(i, field.line, QStringLiteral("%1 is out of range for a %2")
                                           .arg(QString::fromLatin1(field.text), QLatin1StringView(itemName(expect.item))));
        r.values.push_back({expect.item, *n});
    }
    // Reached once each line of the table has found its field; fields beyond the last one are not
    // examined.
    r.ok = true;
    return r;
}

// The key may be empty, as when the file could not be opened; the exclamation mark then follows
// "setting" and its blank directly.
QString setupLoadProblemMessage(const QString& lastKey)
{
    return QStringLiteral("Problem encountered at or after setting ") + lastKey + QLatin1Char('!');
}

QString setupLoadedMessage(const QString& fileName)
{
    return QStringLiteral("Setup ") + fileName + QStringLiteral(" successfully loaded!");
}

QString setupMissingMessage(const QString& fileName)
{
    return QStringLiteral("File ") + fileName + QStringLiteral(" does not exists!");
}

QString setupOverwriteQuestion(const QString& fileName)
{
    return overwriteQuestion(fileName);
}

// Save and load both pass the chosen name through here, so "bench" means "bench.vrx" in either
// command.
QString setupFileName(const QString& name)
{
    return withExtension(name, QLatin1StringView(".vrx"));
}

} // namespace tavilon
