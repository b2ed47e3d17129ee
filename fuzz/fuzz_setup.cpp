// The setup-file reader on arbitrary bytes, both with and without the key
// comparison, and the writer on what the reader accepted.
//
// Properties:
// - a result is consistent: ok with all 90 values and no failure position,
//   or failed at an item and line with exactly the values before that item;
//   every value has its line's type and lies in its range;
// - reading without the key comparison accepts whatever reading with it
//   accepts, with the same values (it can only get further);
// - what reads back writes again, and the written file reads back to the
//   same values and writes to the same bytes (the reader normalises, the
//   writer is its fixed point).
#include "files/SetupCodec.h"

#include "FuzzSupport.h"

#include <limits>

using namespace tavilon;

namespace {

bool inRange(SetupItem item, std::int64_t n)
{
    switch (item) {
    case SetupItem::Boolean: return n == 0 || n == 1;
    case SetupItem::Integer: return n >= std::numeric_limits<std::int16_t>::min() && n <= std::numeric_limits<std::int16_t>::max();
    case SetupItem::Long: return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
    case SetupItem::Key: return false;
    }
    return false;
}

// The value lines before item `items` (0-based count of table lines).
std::size_t valueLinesBefore(int items)
{
    std::size_t n = 0;
    const auto lines = setupLines();
    for (int i = 0; i < items && i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)].item != SetupItem::Key)
            ++n;
    return n;
}

void checkConsistent(const SetupReadResult& r, qsizetype size)
{
    const auto lines = setupLines();
    if (r.ok) {
        FUZZ_CHECK(r.values.size() == static_cast<std::size_t>(kSetupValueCount));
        FUZZ_CHECK(r.failedLine == 0 && r.failedItem == 0);
    } else {
        FUZZ_CHECK(r.failedItem >= 1 && r.failedItem <= kSetupLineCount);
        FUZZ_CHECK(r.failedLine >= 1);
        // A line number past the file's lines is only given for a file that
        // ended too early: one past its last line.
        FUZZ_CHECK(r.failedLine <= size + 1);
        FUZZ_CHECK(r.values.size() == valueLinesBefore(r.failedItem - 1));
        FUZZ_CHECK(!r.detail.isEmpty());
    }
    std::size_t v = 0;
    for (const SetupLine& line : lines) {
        if (line.item == SetupItem::Key)
            continue;
        if (v >= r.values.size())
            break;
        FUZZ_CHECK(r.values[v].item == line.item);
        FUZZ_CHECK(inRange(line.item, r.values[v].number));
        ++v;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const SetupReadResult strict = readSetup(bytes, true);
    checkConsistent(strict, bytes.size());
    const SetupReadResult loose = readSetup(bytes, false);
    checkConsistent(loose, bytes.size());

    // Not comparing keys can only get further, and reads the same values up
    // to where the strict reading stopped.
    if (strict.ok)
        FUZZ_CHECK(loose.ok && loose.values == strict.values);
    else if (!loose.ok)
        FUZZ_CHECK(loose.failedItem >= strict.failedItem);
    FUZZ_CHECK(loose.values.size() >= strict.values.size());
    FUZZ_CHECK(std::equal(strict.values.begin(), strict.values.end(), loose.values.begin()));

    if (!loose.ok)
        return 0;

    // Round trip: the values the reader gave are the writer's input.
    QString error;
    const QByteArray written = writeSetup(loose.values, &error);
    FUZZ_CHECK(!written.isEmpty());
    FUZZ_CHECK(error.isEmpty());
    const SetupReadResult again = readSetup(written, true);
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(again.values == loose.values);
    FUZZ_CHECK(again.lastKey == QLatin1StringView(setupLines().back().key));
    FUZZ_CHECK(writeSetup(again.values) == written);
    return 0;
}
