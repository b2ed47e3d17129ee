#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace tavilon::scpi {

// The error and event codes the server reports, with their standard texts.
enum Code : int {
    kNoError = 0,
    kCommandError = -100,
    kSyntaxError = -102,
    kDataTypeError = -104,
    kParameterNotAllowed = -108,
    kMissingParameter = -109,
    kUndefinedHeader = -113,
    kInvalidSuffix = -131,
    kExecutionError = -200,
    kSettingsConflict = -221,
    kDataOutOfRange = -222,
    kIllegalParameterValue = -224,
    kHardwareMissing = -241,
    kQueueOverflow = -350,
    kInputBufferOverrun = -363,
    kQueryInterrupted = -410,
    kQueryUnterminated = -420,
};
// "Undefined header" for -113 and so on; empty for an unknown code.
QString codeText(int code);

// One error or event: its code and its text ("Data out of range; 0.3 V/div is
// not offered", the standard text first).
struct Error {
    int code = 0;
    QString detail;
    QString text() const;
};

// One header node as sent ("CHAN1": mnemonic "CHAN", suffix 1).
struct Node {
    QByteArray mnemonic;   // upper case
    std::optional<int> suffix;
};

// One parameter as sent, classified.
struct Parameter {
    enum class Kind { Number, Mnemonic, String, Block };
    Kind kind = Kind::Mnemonic;
    QByteArray text;       // as sent, trimmed (strings without quotes)
    double value = 0;      // Number: the value with its multiplier applied
    QByteArray suffix;     // Number: the suffix after the number, upper case ("MV", "KHZ")
};

// One program message unit: a common command (*IDN?) or a compound header
// with its path already resolved against the previous unit.
struct Unit {
    bool common = false;   // a *XXX command
    bool query = false;
    std::vector<Node> nodes; // for a common command one node ("IDN")
    std::vector<Parameter> parameters;
    QByteArray text;       // the unit as sent, for the log
};

// A message split into its units. A unit that cannot be parsed ends the
// message: the units before it run, `error` says what was wrong with it.
struct Message {
    std::vector<Unit> units;
    std::optional<Error> error;
};

// Splits one line (without its newline) into program message units: `;`
// separates them outside quoted strings; a unit whose header does not start
// with `:` or `*` continues the path of the previous compound header
// (`:TRIG:SOUR CHAN1;LEV 0` sets :TRIG:LEV).
Message parseMessage(const QByteArray& line);

// A number with a unit and a multiplier as the dialect writes them: "500mV",
// "0.1ms", "2kHz", "1E-3", "10 PCT". `unit` is the unit expected (upper case:
// "V", "S", "HZ", "PCT", or empty for none). Returns the value in the base
// unit, or the error: -131 for a suffix the unit does not take.
struct Quantity {
    double value = 0;
    std::optional<Error> error;
};
Quantity quantity(const Parameter& p, const QByteArray& unit);

// Whether a node sent matches a pattern node written in the dialect's mixed
// case ("CHANnel": CHAN or CHANNEL, any case).
bool matchesMnemonic(const QByteArray& sent, const char* pattern);

// The SCPI "not a number" answer.
inline constexpr double kNotANumber = 9.91e37;
// A number as the answers write it: shortest exact form in the C locale
// with an exponent where it is large or small ("0.5", "1E-04", "9.91E+37").
QByteArray numberText(double v);
// The IEEE 488.2 definite-length block: #<n><len><bytes>.
QByteArray definiteBlock(const QByteArray& bytes);

} // namespace tavilon::scpi
