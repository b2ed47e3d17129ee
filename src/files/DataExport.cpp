#include "files/DataExport.h"

#include <QSaveFile>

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

QByteArray exportData(const ExportInputs& in)
{
    QByteArray out;
    if (!in.data)
        return out;
    const DisplayRecord& d = *in.data;
    if (in.view == ExportView::Spectrum) {
        out += in.logarithmic ? "\"freq(Hz)\",\"CH1(dB)\",\"REF1(dB)\",\"CH2(dB)\",\"REF2(dB)\"\r\n"
                              : "\"freq(Hz)\",\"CH1(%)\",\"REF1(%)\",\"CH2(%)\",\"REF2(%)\"\r\n";
        // 0 dB sits at the top of the plot, 100 percent of its height.
        const double top = in.logarithmic ? 100.0 : 0.0;
        for (int i = 1; i <= 512; ++i)
            appendRow(out, {i * in.hertzPerDiv * 25 / 512, d(i, DisplayRecord::kCh1Y) - top,
                            d(i, DisplayRecord::kRef1Y) - top, d(i, DisplayRecord::kCh2Y) - top,
                            d(i, DisplayRecord::kRef2Y) - top});
        return out;
    }
    out += "\"time(s)\",\"CH1(V)\",\"REF1(V)\",\"CH2(V)\",\"REF2(V)\"\r\n";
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
    for (int i = 1; i <= rows; ++i)
        appendRow(out, {(i - 1) * in.sampleInterval, volts(1, d(i, ch1)), volts(1, d(i, ref1)),
                        volts(2, d(i, ch2)), volts(2, d(i, ref2))});
    return out;
}

QString writeFileWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace tavilon
