/*
 * Converts the two reference waveforms to text and back, with a header line that tells the two
 * versions of the file apart. Encoding turns levels of the display record into volts through each
 * reference's scale; decoding leaves the numbers as they stand and sets `percent` when they are
 * still levels. Both go through REF1 and then REF2, and a reference that holds nothing is its head
 * line alone.
 */
#include "files/ReferenceStore.h"

#include <QList>

#include <cmath>

namespace tavilon {

namespace {

constexpr const char* kHeaderPercent = "\"tavilon references\",1";
constexpr const char* kHeader = "\"tavilon references\",2";

} // namespace

QByteArray encodeReferences(const DisplayRecord& data, const std::array<bool, 2>& holds,
                            const std::array<TraceScale, 2>& scales)
{
    QByteArray out = kHeader;
    out += "\r\n";
    for (int ref = 1; ref <= 2; ++ref) {
        const bool h = holds[static_cast<std::size_t>(ref - 1)];
        out += "\"REF" + QByteArray::number(ref) + "\"," + (h ? "1" : "0") + "\r\n";
        if (!h)
            continue;
        for (int r = 1; r <= DisplayRecord::kRows; ++r) {
            // 17 significant digits bring back the same double when read.
            out += QByteArray::number(data(r, DisplayRecord::refX(ref)), 'g', 17);
            out += ',';
            const double level = data(r, DisplayRecord::refY(ref));
            // A point without data still gets its comma, so the line keeps two cells: "0.5,"
            // splits into "0.5" and an empty one.
            if (level != DisplayRecord::kNoData)
                out += QByteArray::number(scales[static_cast<std::size_t>(ref - 1)].volts(level), 'g', 17);
            out += "\r\n";
        }
    }
    return out;
}

std::optional<StoredReferences> decodeReferences(const QByteArray& bytes)
{
    // Splitting at LF and trimming accepts CR LF and a lone LF alike. The empty piece after the
    // last line end is never asked for.
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& l : lines)
        l = l.trimmed();
    qsizetype at = 0;
    const auto next = [&lines, &at]() -> std::optional<QByteArray> {
        if (at >= lines.size())
            return std::nullopt;
        return lines[at++];
    };
    const auto header = next();
    StoredReferences out;
    out.percent = header == QByteArray(kHeaderPercent);
    if (!out.percent && header != QByteArray(kHeader))
        return std::nullopt;
    for (int ref = 1; ref <= 2; ++ref) {
        const auto head = next();
        const QByteArray expected = "\"REF" + QByteArray::number(ref) + "\",";
        if (!head || !head->startsWith(expected))
            return std::nullopt;
        const QByteArray flag = head->mid(expected.size());
        if (flag != "0" && flag != "1")
            return std::nullopt;
        const bool h = flag == "1";
        out.holds[static_cast<std::size_t>(ref - 1)] = h;
        if (!h)
            continue;
        for (int r = 1; r <= DisplayRecord::kRows; ++r) {
            const auto line = next();
            if (!line)
                return std::nullopt;
            const QList<QByteArray> cells = line->split(',');
            if (cells.size() != 2)
                return std::nullopt;
            bool okX = false;
            bool okY = false;
            const double x = cells[0].toDouble(&okX);
            // Volts are left out for a point without data.
            const bool noVolts = !out.percent && cells[1].isEmpty();
            // An empty cell becomes NaN only in a file of volts; in one of the first version it
            // fails the conversion, and the whole file is refused.
            const double y = noVolts ? std::nan("") : cells[1].toDouble(&okY);
            if (!okX || !std::isfinite(x) || (!noVolts && (!okY || !std::isfinite(y))))
                return std::nullopt;
            out.columns(r, DisplayRecord::refX(ref)) = x;
            out.columns(r, DisplayRecord::refY(ref)) = y;
        }
    }
    return out;
}

} // namespace tavilon
