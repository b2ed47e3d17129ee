#include "files/DataExport.h"

#include <QSaveFile>

#include <algorithm>

namespace tavilon {

namespace {

void appendNumber(QByteArray& line, double v)
{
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
        for (int i = 1; i <= 512; ++i) {
            const double f = i * in.hertzPerDiv * 25 / 512;
            if (references)
                row({f, d(i, DisplayRecord::kCh1Y) - top, d(i, DisplayRecord::kRef1Y) - top,
                     d(i, DisplayRecord::kCh2Y) - top, d(i, DisplayRecord::kRef2Y) - top});
            else
                row({f, d(i, DisplayRecord::kCh1Y) - top, d(i, DisplayRecord::kCh2Y) - top});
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
    const auto volts = [&in](int channel, double level) {
        return in.voltsPerUnit[static_cast<std::size_t>(channel)]
               * (level - in.groundLevel[static_cast<std::size_t>(channel)]);
    };
    const int rows = std::min(in.points, DisplayRecord::kRows);
    for (int i = 1; i <= rows; ++i) {
        const double t = (i - 1) * in.sampleInterval;
        if (references)
            row({t, volts(1, d(i, ch1)), volts(1, d(i, ref1)), volts(2, d(i, ch2)), volts(2, d(i, ref2))});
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
