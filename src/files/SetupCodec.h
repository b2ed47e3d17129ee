#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace tavilon {

// The setup file (.vrx): one item per line, CR LF line ends, no header. Each
// group starts with its key in double quotes and continues with its values.
// The order of the lines is the whole format, so the table below is the file.

enum class SetupItem : std::uint8_t {
    Key,     // "RunCont"
    Boolean, // #TRUE# / #FALSE#
    Integer, // 16-bit signed decimal
    Long,    // 32-bit signed decimal
};

struct SetupLine {
    int group;           // 1..44, in file order
    const char* key;     // the group's key as written, without the quotes
    SetupItem item;      // what this line holds
    const char* meaning; // "key", "value", "enabled", "max", ... (for the panel mapping)
};

inline constexpr int kSetupGroupCount = 44;
inline constexpr int kSetupLineCount = 134;
inline constexpr int kSetupValueCount = kSetupLineCount - kSetupGroupCount; // 90

// All 134 lines in file order.
std::span<const SetupLine> setupLines();

// One value line's content. Booleans use `number` 0 / 1.
struct SetupValue {
    SetupItem item = SetupItem::Integer;
    std::int64_t number = 0;

    static SetupValue boolean(bool b) { return {SetupItem::Boolean, b ? 1 : 0}; }
    static SetupValue integer(std::int64_t n) { return {SetupItem::Integer, n}; }
    static SetupValue longValue(std::int64_t n) { return {SetupItem::Long, n}; }

    bool isTrue() const { return number != 0; }
    friend bool operator==(const SetupValue&, const SetupValue&) = default;
};

// The file's bytes for the 90 values of the value lines, in file order (the
// keys come from the table). Empty when the count, a value's item type or a
// number's range does not fit the table; `error`, when given, then says why.
QByteArray writeSetup(const std::vector<SetupValue>& values, QString* error = nullptr);

struct SetupReadResult {
    bool ok = false;
    // The values read, in file order, up to the first bad line: after a
    // failure the caller applies these and reports the problem.
    std::vector<SetupValue> values;
    // The key of the last group whose key line was read successfully (empty
    // when even the first key failed).
    QString lastKey;
    int failedLine = 0; // 1-based line of the file where reading failed; 0 when ok
    int failedItem = 0; // 1-based position in setupLines() that failed; 0 when ok
    QString detail;     // why, for logs
};

// Reads a setup file's bytes in table order and stops at the first bad line.
// A line is split at unquoted commas, so each field counts as one item.
// Numbers may carry surrounding blanks, a leading + or - and leading zeros;
// a value outside the line's range fails. Boolean lines also take a number
// (non-zero is true) and number lines take #TRUE# (-1) and #FALSE# (0). With
// `compareKeys`, a key that differs from the table's fails at its line.
// Every line must end with LF (CR LF as written, a lone LF accepted), so a
// file cut inside its last line fails there.
SetupReadResult readSetup(const QByteArray& bytes, bool compareKeys = true);

// Messages of the load and save commands.
QString setupLoadProblemMessage(const QString& lastKey); // "Problem encountered at or after setting <key>!"
QString setupLoadedMessage(const QString& fileName);     // "Setup <name> successfully loaded!"
QString setupMissingMessage(const QString& fileName);    // "File <name> does not exists!"
QString setupOverwriteQuestion(const QString& fileName); // "File <name> already exists! Overwrite?"

// The dialog's name with ".vrx" appended unless it already ends in .vrx in
// any letter case.
QString setupFileName(const QString& name);

} // namespace tavilon
