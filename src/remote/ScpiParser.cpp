/*
 * Turns a received line into program message units and holds the helpers that command handlers use
 * on them. parseMessage() cuts the line at semicolons, resolves each header against the path left
 * by the one before, and cuts the parameters at commas; split() does both cuts, so quoted strings
 * and blocks stay whole. parseParameter() only classifies a number and keeps its suffix as text,
 * because the expected unit is known only to the handler, which calls quantity() to apply the
 * multiplier. The remaining functions match mnemonics and format answers. Nothing here keeps state
 * between calls.
 */
#include "remote/ScpiParser.h"

#include <QLocale>

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

namespace tavilon::scpi {

namespace {

// The array size must grow with the list. codeText() returns an empty string for a code that has
// no entry here.
constexpr std::array<std::pair<int, const char*>, 17> kTexts{{
    {kNoError, "No error"},
    {kCommandError, "Command error"},
    {kSyntaxError, "Syntax error"},
    {kDataTypeError, "Data type error"},
    {kParameterNotAllowed, "Parameter not allowed"},
    {kMissingParameter, "Missing parameter"},
    {kUndefinedHeader, "Undefined header"},
    {kInvalidSuffix, "Invalid suffix"},
    {kExecutionError, "Execution error"},
    {kSettingsConflict, "Settings conflict"},
    {kDataOutOfRange, "Data out of range"},
    {kIllegalParameterValue, "Illegal parameter value"},
    {kHardwareMissing, "Hardware missing"},
    {kQueueOverflow, "Queue overflow"},
    {kInputBufferOverrun, "Input buffer overrun"},
    {kQueryInterrupted, "Query INTERRUPTED"},
    {kQueryUnterminated, "Query UNTERMINATED"},
}};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isAlpha(char c)
{
    // Plain ASCII ranges, independent of the locale: a byte above 127 is never a letter.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

QByteArray trimmed(const QByteArray& text)
{
    qsizetype a = 0, b = text.size();
    while (a < b && isSpace(text[a]))
        ++a;
    while (b > a && isSpace(text[b - 1]))
        --b;
    return text.mid(a, b - a);
}

// Where a definite- or indefinite-length block that starts at `i` (the '#')
// ends, or -1 when it is malformed.
qsizetype blockEnd(const QByteArray& text, qsizetype i)
{
    if (i + 1 >= text.size() || !isDigit(text[i + 1]))
        return -1;
    // The digit after '#' says how many digits the length has. In "#15hello" it is 1, the length
    // is 5, and the block ends 2 + 1 + 5 = 8 characters after its start.
    const int digits = text[i + 1] - '0';
    if (digits == 0)
        return text.size(); // indefinite: to the end of the message
    if (i + 2 + digits > text.size())
        return -1;
    qsizetype length = 0;
    for (int k = 0; k < digits; ++k) {
        const char c = text[i + 2 + k];
        if (!isDigit(c))
            return -1;
        // With at most nine digits the length stays below 1,000,000,000 and cannot overflow.
        length = length * 10 + (c - '0');
    }
    const qsizetype end = i + 2 + digits + length;
    return end <= text.size() ? end : -1;
}

// Splits at `separator` outside quoted strings and blocks; false when a
// string or a block is not closed.
bool split(const QByteArray& text, char separator, std::vector<QByteArray>& parts)
{
    // The text after the last separator is always added, so an empty text gives one empty part and
    // "a," gives two. Parts are not trimmed. After a false return the list may hold some parts and
    // must not be used.
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Only the quote character that opened the string can close it, so a '"' may stand inside
        // '...' and the other way round.
        if (c == '"' || c == '\'') {
            ++i;
            while (true) {
                if (i >= text.size())
                    return false;
                if (text[i] == c) {
                    if (i + 1 < text.size() && text[i + 1] == c) { // a doubled quote inside
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
            continue;
        }
        if (c == '#') {
            const qsizetype end = blockEnd(text, i);
            if (end < 0)
                return false;
            // Jumps over the whole block, whose bytes may include separators and quotes. An
            // indefinite block takes in the rest of the text.
            i = end;
            continue;
        }
        if (c == separator) {
            parts.push_back(text.mid(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    parts.push_back(text.mid(start));
    return true;
}

std::optional<Node> parseNode(const QByteArray& text)
{
    if (text.isEmpty() || !isAlpha(text[0]))
        return std::nullopt;
    // Digits count as a suffix only at the end: "CHAN1" gives "CHAN" and 1, while "A1B" is refused
    // by the loop below. The first character is a letter, so the mnemonic is never empty.
    qsizetype digitsFrom = text.size();
    while (digitsFrom > 0 && isDigit(text[digitsFrom - 1]))
        --digitsFrom;
    for (qsizetype k = 0; k < digitsFrom; ++k)
        if (!isAlpha(text[k]) && text[k] != '_')
            return std::nullopt;
    Node node;
    node.mnemonic = text.left(digitsFrom).toUpper();
    if (digitsFrom < text.size()) {
        const QByteArray digits = text.mid(digitsFrom);
        // Six digits at most, so that toInt() cannot overflow.
        if (digits.size() > 6)
            return std::nullopt;
        node.suffix = digits.toInt();
    }
    return node;
}

std::optional<Parameter> parseParameter(const QByteArray& sent)
{
    const QByteArray text = trimmed(sent);
    if (text.isEmpty())
        return std::nullopt;
    Parameter p;
    p.text = text;
    const char c = text[0];
    if (c == '"' || c == '\'') {
        // The size test keeps a lone quote from serving as both the opening and the closing one.
        if (text.size() < 2 || text.back() != c)
            return std::nullopt;
        p.kind = Parameter::Kind::String;
        // Undoes the doubling of quotes that split() stepped over: 'it''s' becomes it's.
        p.text = text.mid(1, text.size() - 2).replace(QByteArray(2, c), QByteArray(1, c));
        return p;
    }
    // A block keeps its '#' and length digits in the text; whoever reads the data has to skip
    // them.
    if (c == '#') {
        p.kind = Parameter::Kind::Block;
        return p;
    }
    if (isAlpha(c)) {
        for (char k : text)
            if (!isAlpha(k) && !isDigit(k) && k != '_')
                return std::nullopt;
        p.kind = Parameter::Kind::Mnemonic;
        return p;
    }
    if (!(isDigit(c) || c == '+' || c == '-' || c == '.'))
        return std::nullopt;
    // Mantissa, exponent, then the suffix.
    qsizetype i = 0;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    // Digits before and after the point share one count, so "5." and ".5" are numbers but "." and
    // "+" are not.
    qsizetype digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        qsizetype expDigits = 0;
        while (j < text.size() && isDigit(text[j]))
            ++j, ++expDigits;
        // "1E" alone: the E belongs to the suffix only if no digit follows
        // (there is no unit starting with E here, so it is a syntax error).
        if (expDigits == 0)
            return std::nullopt;
        i = j;
    }
    bool ok = false;
    // Only the part scanned above is converted, in the C locale, so the decimal point is a '.'
    // whatever the user's locale is.
    p.value = QLocale::c().toDouble(QLatin1StringView(text.left(i)), &ok);
    if (!ok || !std::isfinite(p.value))
        return std::nullopt;
    // For "500mV" the scan stopped after 500 and leaves "MV"; the trimming lets "10 PCT" through
    // as well. Whether the suffix fits the setting is decided in quantity().
    const QByteArray suffix = trimmed(text.mid(i));
    for (char k : suffix)
        if (!isAlpha(k) && k != '%' && k != '/')
            return std::nullopt;
    p.suffix = suffix.toUpper();
    p.kind = Parameter::Kind::Number;
    return p;
}

} // namespace

QString codeText(int code)
{
    for (const auto& [c, text] : kTexts)
        if (c == code)
            return QString::fromLatin1(text);
    return {};
}

QString Error::text() const
{
    const QString base = codeText(code);
    return detail.isEmpty() ? base : base + QStringLiteral("; ") + detail;
}

Message parseMessage(const QByteArray& line)
{
    Message out;
    const QByteArray text = trimmed(line);
    // A blank line is no error: it gives no units.
    if (text.isEmpty())
        return out;
    std::vector<QByteArray> pieces;
    // This cut comes before any unit is parsed, so an unclosed string anywhere in the line means
    // that none of its units run. Errors found later keep the units before them.
    if (!split(text, ';', pieces)) {
        out.error = Error{kSyntaxError, QStringLiteral("unterminated string or block")};
        return out;
    }
    std::vector<Node> path; // the nodes before the last one of the previous compound header
    for (const QByteArray& piece : pieces) {
        const QByteArray unitText = trimmed(piece);
        // "A;" is accepted because the empty piece is the last one. A lone ";" is an error, since
        // its first piece is empty and is not the last.
        if (unitText.isEmpty()) {
            // "A;;B" or a trailing ";": nothing between two separators.
            if (&piece == &pieces.back() && pieces.size() > 1)
                break;
            out.error = Error{kSyntaxError, QStringLiteral("empty message unit")};
            return out;
        }
        qsizetype headerEnd = 0;
        // The header ends at the first white space, so "VPP?CHAN1" is taken whole and then refused
        // for the '?' inside it.
        while (headerEnd < unitText.size() && !isSpace(unitText[headerEnd]))
            ++headerEnd;
        QByteArray header = unitText.left(headerEnd);
        const QByteArray rest = unitText.mid(headerEnd);
        Unit unit;
        unit.text = unitText;
        if (header.endsWith('?')) {
            unit.query = true;
            header.chop(1);
        }
        if (header.contains('?')) {
            out.error = Error{kSyntaxError, QStringLiteral("'?' inside a header")};
            return out;
        }
        if (header.startsWith('*')) {
            unit.common = true;
            const auto node = parseNode(header.mid(1));
            // Common commands take no numeric suffix. This branch leaves the path alone, so a
            // relative header after *OPC still continues the compound header before it.
            if (!node || node->suffix) {
                out.error = Error{kSyntaxError, QStringLiteral("malformed common command")};
                return out;
            }
            unit.nodes.push_back(*node);
        } else {
            const bool absolute = header.startsWith(':');
            if (absolute)
                header.remove(0, 1);
            // After ":MEAS:STAT:RES" the path is MEAS, STAT, so a following "VPP?" becomes
            // MEAS:STAT:VPP.
            if (!absolute)
                unit.nodes = path;
            const QList<QByteArray> parts = header.split(':');
            for (const QByteArray& part : parts) {
                const auto node = parseNode(part);
                if (!node) {
                    out.error = Error{kSyntaxError, QStringLiteral("malformed header")};
                    return out;
                }
                unit.nodes.push_back(*node);
            }
            // There is at least one node here, because split() on the header yields at least one
            // part and a bad part has already returned.
            path.assign(unit.nodes.begin(), unit.nodes.end() - 1);
        }
        const QByteArray params = trimmed(rest);
        if (!params.isEmpty()) {
            std::vector<QByteArray> items;
            if (!split(params, ',', items)) {
                out.error = Error{kSyntaxError, QStringLiteral("unterminated string or block")};
                return out;
            }
            for (const QByteArray& item : items) {
                const auto p = parseParameter(item);
                if (!p) {
                    out.error = Error{kSyntaxError, QStringLiteral("malformed parameter")};
                    return out;
                }
                unit.parameters.push_back(*p);
            }
        }
        out.units.push_back(std::move(unit));
    }
    return out;
}

Quantity quantity(const Parameter& p, const QByteArray& unit)
{
    if (p.kind != Parameter::Kind::Number)
        return {0, Error{kDataTypeError, QStringLiteral("a number is expected")}};
    QByteArray s = p.suffix;
    // Removes the unit and leaves the multiplier: "MV" becomes "M" for volts. "MAS" is left whole,
    // matches no multiplier and ends as an invalid suffix instead of megaseconds. A percentage is
    // not divided: 50% stays 50.
    if (unit == "PCT" && s.endsWith('%'))
        s.chop(1);
    else if (!unit.isEmpty() && s.endsWith(unit) && !(unit == "S" && s == "MAS"))
        s.chop(unit.size());
    // "MHZ": mega, the one exception to M meaning milli.
    if (unit == "HZ" && p.suffix == "MHZ")
        s = "MA";
    static const std::array<std::pair<const char*, double>, 11> kMultipliers{{
        {"", 1},
        {"EX", 1e18},
        {"PE", 1e15},
        {"T", 1e12},
        {"G", 1e9},
        {"MA", 1e6},
        {"K", 1e3},
        {"M", 1e-3},
        {"U", 1e-6},
        {"N", 1e-9},
        {"P", 1e-12},
    }};
    // The whole remainder must match, so the order of the table does not matter. An empty
    // remainder has factor 1, and "500mV" gives 500 * 1e-3 = 0.5. A multiplier without its unit
    // also passes: "2k" is 2000 for a frequency.
    for (const auto& [name, factor] : kMultipliers)
        if (s == name) {
            // 1E300 GV is no number a setting can take.
            if (!std::isfinite(p.value * factor))
                return {0, Error{kDataOutOfRange, QStringLiteral("the number is too large")}};
            return {p.value * factor, std::nullopt};
        }
    return {0, Error{kInvalidSuffix, QStringLiteral("'%1' is not a unit of this setting").arg(QString::fromLatin1(p.suffix))}};
}

bool matchesMnemonic(const QByteArray& sent, const char* pattern)
{
    const qsizetype length = static_cast<qsizetype>(std::strlen(pattern));
    QByteArray shortForm;
    // The short form is the pattern's capitals and digits: "CHANnel1" gives CHAN1 and CHANNEL1.
    // Nothing between the two is accepted, so CHANN1 does not match.
    for (qsizetype i = 0; i < length; ++i)
        if (pattern[i] >= 'A' && pattern[i] <= 'Z')
            shortForm += pattern[i];
        else if (isDigit(pattern[i]))
            shortForm += pattern[i];
    const QByteArray longForm = QByteArray(pattern, length).toUpper();
    const QByteArray upper = sent.toUpper();
    return upper == shortForm || upper == longForm;
}

QByteArray numberText(double v)
{
    if (!std::isfinite(v))
        return "9.91E+37";
    // Also catches negative zero, which compares equal to 0, so no sign is sent with it.
    if (v == 0)
        return "0";
    // Ten significant digits at most: a third is sent as 0.3333333333.
    QByteArray text = QByteArray::number(v, 'G', 10);
    return text;
}

QByteArray definiteBlock(const QByteArray& bytes)
{
    // Five bytes give "#15" and then the data, 1200 bytes give "#41200", and no bytes give "#10".
    // The count of length digits must itself be one digit, which limits the data to 999,999,999
    // bytes.
    const QByteArray length = QByteArray::number(bytes.size());
    return '#' + QByteArray::number(length.size()) + length + bytes;
}

} // namespace tavilon::scpi
