#include "files/DataExport.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavilon {

namespace {

// A field without a value (a point without data) is written empty.
constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

void appendNumber(QByteArray& line, double v)
{
    if (std::isnan(v))
        return;
    line += QByteArray::number(v, 'g', 10); // locale-independent: always a period
}

void appendRow(QByteArray& out, std::initializer_list<double> values)
{
    bool first = true;
    for (double v : values) {
        if (!first)
            out += ',';
        appendNumber(out, v);
        first = false;
    }
    out += "\r\n";
}

} // namespace

namespace {

// The columns of the export, with or without the references and a leading
// record number (0: none).
QByteArray exportRows(const ExportInputs& in, bool references, int record, bool header)
{
    QByteArray out;
    if (!in.data)
        return out;
    const DisplayRecord& d = *in.data;
    const QByteArray lead = record > 0 ? QByteArray::number(record) + ',' : QByteArray();
    const auto row = [&](std::initializer_list<double> values) {
        out += lead;
        appendRow(out, values);
    };
    if (in.view == ExportView::Spectrum) {
        if (header) {
            const QByteArray unit = in.logarithmic ? "dB" : "%";
            out += record > 0 ? "\"record\"," : "";
            out += "\"freq(Hz)\",\"CH1(" + unit + ")\",";
            if (references)
                out += "\"REF1(" + unit + ")\",";
            out += "\"CH2(" + unit + ")\"";
            if (references)
                out += ",\"REF2(" + unit + ")\"";
            out += "\r\n";
        }
        // 0 dB sits at the top of the plot, 100 percent of its height.
        const double top = in.logarithmic ? 100.0 : 0.0;
        const auto bin = [&d, top](int i, int column) {
            return d(i, column) == DisplayRecord::kNoData ? kEmpty : d(i, column) - top;
        };
        for (int i = 1; i <= 512; ++i) {
            const double f = i * in.hertzPerDiv * 25 / 512;
            if (references)
                row({f, bin(i, DisplayRecord::kCh1Y), bin(i, DisplayRecord::kRef1Y), bin(i, DisplayRecord::kCh2Y),
                     bin(i, DisplayRecord::kRef2Y)});
            else
                row({f, bin(i, DisplayRecord::kCh1Y), bin(i, DisplayRecord::kCh2Y)});
        }
        return out;
    }
    if (header) {
        out += record > 0 ? "\"record\"," : "";
        out += references ? "\"time(s)\",\"CH1(V)\",\"REF1(V)\",\"CH2(V)\",\"REF2(V)\"\r\n"
                          : "\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r\n";
    }
    // In the X/Y view the scope loop keeps the pair CH1, CH2 in columns 1
    // and 2 and the saved pair in 5 and 6: those are what the view shows.
    const bool xy = in.view == ExportView::XY;
    const int ch1 = xy ? 1 : DisplayRecord::kCh1Y;
    const int ch2 = xy ? 2 : DisplayRecord::kCh2Y;
    const int ref1 = xy ? 5 : DisplayRecord::kRef1Y;
    const int ref2 = xy ? 6 : DisplayRecord::kRef2Y;
    const auto convert = [](double perUnit, double ground, double level) {
        return level == DisplayRecord::kNoData || !(perUnit > 0) ? kEmpty : perUnit * (level - ground);
    };
    const auto volts = [&in, &convert](int channel, double level) {
        const auto i = static_cast<std::size_t>(channel);
        return convert(in.voltsPerUnit[i], in.groundLevel[i], level);
    };
    // A reference in the time view has the scale it was saved with; the
    // X/Y view's saved pair is read as the channels are.
    const auto refVolts = [&in, &convert, &volts, xy](int ref, double level) {
        const auto i = static_cast<std::size_t>(ref);
        return xy ? volts(ref, level) : convert(in.refVoltsPerUnit[i], in.refGroundLevel[i], level);
    };
    const int rows = std::min(in.points, DisplayRecord::kRows);
    for (int i = 1; i <= rows; ++i) {
        const double t = (i - 1) * in.sampleInterval;
        if (references)
            row({t, volts(1, d(i, ch1)), refVolts(1, d(i, ref1)), volts(2, d(i, ch2)), refVolts(2, d(i, ref2))});
        else
            row({t, volts(1, d(i, ch1)), volts(2, d(i, ch2))});
    }
    return out;
}

} // namespace

QByteArray exportData(const ExportInputs& in)
{
    return exportRows(in, true, 0, true);
}

QByteArray exportRecordRows(const ExportInputs& in, int record, bool header)
{
    return exportRows(in, false, std::max(1, record), header);
}

QString writeFileWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The flush is checked here: a failure of the last buffered write (a
    // full disk) would otherwise pass unnoticed through commit(), which
    // would put a cut-off file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace tavilon
