#include "files/ReferenceStore.h"

#include <QList>

#include <cmath>

namespace tavilon {

namespace {

constexpr const char* kHeader = "\"tavilon references\",1";

} // namespace

QByteArray encodeReferences(const DisplayRecord& data, const std::array<bool, 2>& holds)
{
    QByteArray out = kHeader;
    out += "\r\n";
    for (int ref = 1; ref <= 2; ++ref) {
        const bool h = holds[static_cast<std::size_t>(ref - 1)];
        out += "\"REF" + QByteArray::number(ref) + "\"," + (h ? "1" : "0") + "\r\n";
        if (!h)
            continue;
        for (int r = 1; r <= DisplayRecord::kRows; ++r) {
            out += QByteArray::number(data(r, DisplayRecord::refX(ref)), 'g', 17);
            out += ',';
            out += QByteArray::number(data(r, DisplayRecord::refY(ref)), 'g', 17);
            out += "\r\n";
        }
    }
    return out;
}

std::optional<StoredReferences> decodeReferences(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& l : lines)
        l = l.trimmed();
    qsizetype at = 0;
    const auto next = [&lines, &at]() -> std::optional<QByteArray> {
        if (at >= lines.size())
            return std::nullopt;
        return lines[at++];
    };
    if (next() != QByteArray(kHeader))
        return std::nullopt;
    StoredReferences out;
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
            const double y = cells[1].toDouble(&okY);
            if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
                return std::nullopt;
            out.columns(r, DisplayRecord::refX(ref)) = x;
            out.columns(r, DisplayRecord::refY(ref)) = y;
        }
    }
    return out;
}

} // namespace tavilon
