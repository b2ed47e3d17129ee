#include "files/WaveformFile.h"

#include "model/DisplayRecord.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace tavilon {

namespace {

const QString kNotAWaveformFile = QStringLiteral(
    "The file is neither a sigrok session nor a CSV file of waveforms written by this program.");

// The fields of a CSV line: quotes around a field are removed.
QList<QByteArray> fields(const QByteArray& line)
{
    QList<QByteArray> out = line.split(',');
    for (QByteArray& f : out) {
        f = f.trimmed();
        if (f.size() >= 2 && f.startsWith('"') && f.endsWith('"'))
            f = f.mid(1, f.size() - 2);
    }
    return out;
}

} // namespace

WaveformsRead readWaveformCsv(const QByteArray& bytes)
{
    WaveformsRead result;
    const auto refuse = [&result](const QString& text) {
        result.error = text;
        return result;
    };
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& l : lines)
        l = l.trimmed();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || !lines.first().startsWith('"'))
        return refuse(kNotAWaveformFile);

    const QList<QByteArray> header = fields(lines.first());
    const int timeColumn = static_cast<int>(header.indexOf("time(s)"));
    const bool recordColumn = !header.isEmpty() && header.first() == "record";
    if (timeColumn != (recordColumn ? 1 : 0))
        return refuse(kNotAWaveformFile);
    Waveforms w;
    std::vector<int> columns;
    for (int i = timeColumn + 1; i < header.size(); ++i) {
        const QByteArray& name = header[i];
        if (!name.endsWith("(V)") || name.size() <= 3)
            return refuse(kNotAWaveformFile);
        w.channels.push_back({QString::fromUtf8(name.left(name.size() - 3)), {}});
        columns.push_back(i);
    }
    if (w.channels.empty())
        return refuse(kNotAWaveformFile);

    std::vector<double> times;
    QByteArray firstRecord;
    for (qsizetype li = 1; li < lines.size(); ++li) {
        const QList<QByteArray> cells = fields(lines[li]);
        if (cells.size() != header.size())
            return refuse(QStringLiteral("Line %1 of the CSV file does not have the %2 fields of its header.")
                              .arg(li + 1)
                              .arg(header.size()));
        if (recordColumn) {
            // The command line's files hold many records: the first is read.
            if (firstRecord.isEmpty())
                firstRecord = cells[0];
            else if (cells[0] != firstRecord)
                break;
        }
        std::vector<double> values;
        for (int c = timeColumn; c < static_cast<int>(cells.size()); ++c) {
            // An empty field is a point without data (NaN here).
            if (c != timeColumn && cells[c].isEmpty()) {
                values.push_back(std::nan(""));
                continue;
            }
            bool ok = false;
            const double v = cells[c].toDouble(&ok);
            if (!ok)
                return refuse(QStringLiteral("Line %1 of the CSV file holds \"%2\", which is not a number.")
                                  .arg(li + 1)
                                  .arg(QString::fromUtf8(cells[c].left(32))));
            if (!std::isfinite(v))
                return refuse(QStringLiteral("Line %1 of the CSV file holds a value that is not a number "
                                             "(NaN or infinite).")
                                  .arg(li + 1));
            values.push_back(v);
        }
        times.push_back(values[0]);
        for (std::size_t k = 0; k < w.channels.size(); ++k)
            w.channels[k].volts.push_back(values[k + 1]);
    }
    if (times.size() < 2 || !(times[1] - times[0] > 0))
        return refuse(QStringLiteral("The CSV file's sample rate is 0: its time column does not advance."));
    w.sampleRate = 1.0 / (times[1] - times[0]);
    if (!std::isfinite(w.sampleRate))
        return refuse(QStringLiteral("The CSV file's sample rate is 0: its time column does not advance."));
    result.waveforms = std::move(w);
    return result;
}

WaveformsRead readWaveformFile(const QByteArray& bytes)
{
    if (sigrok::looksLikeSession(bytes))
        return sigrok::read(bytes);
    if (bytes.startsWith("\"time(s)\"") || bytes.startsWith("\"record\",\"time(s)\""))
        return readWaveformCsv(bytes);
    WaveformsRead refused;
    refused.error = kNotAWaveformFile;
    return refused;
}

Waveforms recordWaveforms(const ExportInputs& in, double sampleRate, const WaveformColumns& columns)
{
    Waveforms w;
    w.sampleRate = sampleRate;
    if (!in.data)
        return w;
    const DisplayRecord& d = *in.data;
    struct Column {
        const char* name;
        int y;
        int channel;
    };
    constexpr std::array<Column, 4> kColumns{{{"CH1", DisplayRecord::kCh1Y, 1},
                                              {"CH2", DisplayRecord::kCh2Y, 2},
                                              {"REF1", DisplayRecord::kRef1Y, 1},
                                              {"REF2", DisplayRecord::kRef2Y, 2}}};
    const int rows = std::min(in.points, DisplayRecord::kRows);
    int common = rows;
    std::vector<const Column*> taken;
    for (std::size_t k = 0; k < kColumns.size(); ++k) {
        if (!columns.include[k])
            continue;
        int valid = 0;
        while (valid < rows && d(valid + 1, kColumns[k].y) != DisplayRecord::kNoData)
            ++valid;
        if (valid == 0)
            continue; // no data in this column
        common = std::min(common, valid);
        taken.push_back(&kColumns[k]);
    }
    for (const Column* c : taken) {
        Waveforms::Channel ch;
        ch.name = QString::fromLatin1(c->name);
        const auto i = static_cast<std::size_t>(c->channel);
        // A reference has the scale it was saved with.
        const bool ref = c->y == DisplayRecord::kRef1Y || c->y == DisplayRecord::kRef2Y;
        const double perUnit = ref ? in.refVoltsPerUnit[i] : in.voltsPerUnit[i];
        const double ground = ref ? in.refGroundLevel[i] : in.groundLevel[i];
        ch.volts.reserve(static_cast<std::size_t>(common));
        for (int r = 1; r <= common; ++r)
            ch.volts.push_back(perUnit * (d(r, c->y) - ground));
        w.channels.push_back(std::move(ch));
    }
    return w;
}

ReferenceTrace referenceFromVolts(const std::vector<double>& volts, double fileRate, double recordInterval,
                                  int rows, double voltsPerUnit, double groundLevel)
{
    ReferenceTrace out;
    out.percent.assign(static_cast<std::size_t>(std::max(rows, 0)), DisplayRecord::kNoData);
    if (volts.empty() || !(voltsPerUnit != 0))
        return out;
    // Rates within a part in a million are the same rate: the file's own
    // rounding (whole hertz, ten digits) must not count as a difference.
    const double ratio = fileRate * recordInterval;
    out.resampled = !(std::abs(ratio - 1.0) <= 1e-6);
    for (int r = 0; r < rows; ++r) {
        const double exact = out.resampled ? r * ratio : r;
        const double j = std::nearbyint(exact);
        if (!std::isfinite(j) || j < 0 || j >= static_cast<double>(volts.size())
            || std::isnan(volts[static_cast<std::size_t>(j)]))
            continue;
        out.percent[static_cast<std::size_t>(r)] = volts[static_cast<std::size_t>(j)] / voltsPerUnit + groundLevel;
    }
    return out;
}

} // namespace tavilon
