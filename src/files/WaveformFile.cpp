#include "files/WaveformFile.h"

#include "model/DisplayRecord.h"

#include <QBuffer>
#include <QList>

#include <algorithm>
#include <cmath>
#include <limits>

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

// The longest line taken from a CSV file: far beyond the few numbers of a
// line of waveforms.
constexpr qint64 kMaxCsvLineBytes = 64 * 1024;

// Rates within a part in a million are the same rate: the file's own
// rounding (whole hertz, ten digits) must not count as a difference.
bool sameRate(double ratio)
{
    return std::abs(ratio - 1.0) <= 1e-6;
}

// The sample of a file taken for point `r` (from 0) of a record whose
// interval is `ratio` samples of the file: the nearest one.
double fileSampleIndex(int r, double ratio)
{
    return sameRate(ratio) ? r : std::nearbyint(r * ratio);
}

} // namespace

WaveformsRead readWaveformCsv(QIODevice& in, const SamplesWanted& wanted)
{
    WaveformsRead result;
    const auto refuse = [&result](const QString& text) {
        result.error = text;
        return result;
    };
    // One line, without its end; false at the end of the file or for a line
    // longer than any this program writes (a binary file read as text).
    qsizetype lineNumber = 0;
    bool tooLong = false;
    const auto nextLine = [&in, &lineNumber, &tooLong](QByteArray& line) {
        if (in.atEnd())
            return false;
        line = in.readLine(kMaxCsvLineBytes + 1);
        ++lineNumber;
        tooLong = line.size() > kMaxCsvLineBytes;
        line = line.trimmed();
        return !tooLong;
    };
    QByteArray line;
    if (!nextLine(line))
        return refuse(kNotAWaveformFile);
    // A spreadsheet that saves as UTF-8 puts a byte-order mark first, and
    // quotes the names only when it must.
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    const QList<QByteArray> header = fields(line);
    const bool recordColumn = !header.isEmpty() && header.first() == "record";
    const int timeColumn = recordColumn ? 1 : 0;
    if (header.size() <= timeColumn || header[timeColumn] != "time(s)")
        return refuse(kNotAWaveformFile);
    // The channels in volts; another column (the command line's product
    // math trace, "Math(V^2)") is passed over.
    Waveforms w;
    std::vector<int> columns;
    for (int i = timeColumn + 1; i < header.size(); ++i) {
        const QByteArray& name = header[i];
        if (!name.endsWith("(V)") || name.size() <= 3)
            continue;
        w.channels.push_back({QString::fromUtf8(name.left(name.size() - 3)), {}});
        columns.push_back(i);
    }
    if (w.channels.empty())
        return refuse(kNotAWaveformFile);

    std::vector<double> times;
    QByteArray firstRecord;
    qint64 samples = std::numeric_limits<qint64>::max(); // known once the rate is
    while (static_cast<qint64>(times.size()) < samples) {
        if (!nextLine(line)) {
            if (tooLong)
                return refuse(QStringLiteral("Line %1 of the CSV file is longer than any line of waveforms.")
                                  .arg(lineNumber));
            break;
        }
        if (line.isEmpty())
            break; // the end of the data
        const QList<QByteArray> cells = fields(line);
        if (cells.size() != header.size())
            return refuse(QStringLiteral("Line %1 of the CSV file does not have the %2 fields of its header.")
                              .arg(lineNumber)
                              .arg(header.size()));
        if (recordColumn) {
            // The command line's files hold many records: the first is read.
            if (firstRecord.isEmpty())
                firstRecord = cells[0];
            else if (cells[0] != firstRecord)
                break;
        }
        // A number, or no data for an empty field of a channel.
        const auto value = [&](int c, bool emptyIsNoData, double& v) {
            if (emptyIsNoData && cells[c].isEmpty()) {
                v = std::numeric_limits<double>::quiet_NaN();
                return QString();
            }
            bool ok = false;
            v = cells[c].toDouble(&ok);
            if (!ok)
                return QStringLiteral("Line %1 of the CSV file holds \"%2\", which is not a number.")
                    .arg(lineNumber)
                    .arg(QString::fromUtf8(cells[c].left(32)));
            if (!std::isfinite(v))
                return QStringLiteral("Line %1 of the CSV file holds a value that is not a number "
                                      "(NaN or infinite).")
                    .arg(lineNumber);
            return QString();
        };
        double t = 0;
        QString why = value(timeColumn, false, t);
        std::vector<double> volts(columns.size());
        for (std::size_t k = 0; why.isEmpty() && k < columns.size(); ++k)
            why = value(columns[k], true, volts[k]);
        if (!why.isEmpty())
            return refuse(why);
        times.push_back(t);
        for (std::size_t k = 0; k < columns.size(); ++k)
            w.channels[k].volts.push_back(volts[k]);
        if (times.size() == 2) {
            if (!(times[1] - times[0] > 0))
                break; // refused below
            if (wanted)
                samples = std::max<qint64>(2, wanted(1.0 / (times[1] - times[0])));
        }
    }
    if (times.size() < 2 || !(times[1] - times[0] > 0))
        return refuse(QStringLiteral("The CSV file's sample rate is 0: its time column does not advance."));
    w.sampleRate = 1.0 / (times[1] - times[0]);
    if (!std::isfinite(w.sampleRate))
        return refuse(QStringLiteral("The CSV file's sample rate is 0: its time column does not advance."));
    result.waveforms = std::move(w);
    return result;
}

WaveformsRead readWaveformFile(QIODevice& in, const SamplesWanted& wanted)
{
    if (sigrok::looksLikeSession(in.peek(4)))
        return sigrok::read(in.readAll());
    return readWaveformCsv(in, wanted);
}

WaveformsRead readWaveformFile(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readWaveformFile(buffer, {});
}

qint64 samplesUsed(double fileRate, double recordInterval, int rows)
{
    if (rows <= 0)
        return 0;
    const double last = fileSampleIndex(rows - 1, fileRate * recordInterval);
    // Past any count a file can hold: every sample is wanted.
    if (!(last < 1e18))
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(std::max(last, 0.0)) + 1;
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
        bool reference;
    };
    constexpr std::array<Column, 4> kColumns{{{"CH1", DisplayRecord::kCh1Y, 1, false},
                                              {"CH2", DisplayRecord::kCh2Y, 2, false},
                                              {"REF1", DisplayRecord::kRef1Y, 1, true},
                                              {"REF2", DisplayRecord::kRef2Y, 2, true}}};
    const int rows = std::min(in.points, DisplayRecord::kRows);
    // The session holds one sample count for all channels: the record's
    // (its channels' last point with data), or the references' when no
    // channel holds a record. A column shorter than that, or with gaps, is
    // padded with NaN, which the sigrok tools show as a gap; a reference
    // longer than the record is cut at the record's end.
    int recordLength = 0;
    int referenceLength = 0;
    std::vector<const Column*> taken;
    for (std::size_t k = 0; k < kColumns.size(); ++k) {
        if (!columns.include[k])
            continue;
        int last = rows;
        while (last > 0 && d(last, kColumns[k].y) == DisplayRecord::kNoData)
            --last;
        if (last == 0)
            continue; // no data in this column
        int& length = kColumns[k].reference ? referenceLength : recordLength;
        length = std::max(length, last);
        taken.push_back(&kColumns[k]);
    }
    const int length = recordLength > 0 ? recordLength : referenceLength;
    for (const Column* c : taken) {
        Waveforms::Channel ch;
        ch.name = QString::fromLatin1(c->name);
        const auto i = static_cast<std::size_t>(c->channel);
        // A reference has the scale it was saved with.
        const bool ref = c->y == DisplayRecord::kRef1Y || c->y == DisplayRecord::kRef2Y;
        const double perUnit = ref ? in.refVoltsPerUnit[i] : in.voltsPerUnit[i];
        const double ground = ref ? in.refGroundLevel[i] : in.groundLevel[i];
        ch.volts.reserve(static_cast<std::size_t>(length));
        for (int r = 1; r <= length; ++r) {
            const double y = d(r, c->y);
            ch.volts.push_back(y == DisplayRecord::kNoData ? std::numeric_limits<double>::quiet_NaN()
                                                           : perUnit * (y - ground));
        }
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
    const double ratio = fileRate * recordInterval;
    out.resampled = !sameRate(ratio);
    for (int r = 0; r < rows; ++r) {
        const double j = fileSampleIndex(r, ratio);
        if (!std::isfinite(j) || j < 0 || j >= static_cast<double>(volts.size()))
            continue;
        const double v = volts[static_cast<std::size_t>(j)];
        if (std::isnan(v))
            continue; // no data at that sample
        out.percent[static_cast<std::size_t>(r)] = v / voltsPerUnit + groundLevel;
    }
    return out;
}

} // namespace tavilon
