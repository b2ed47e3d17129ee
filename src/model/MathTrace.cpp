/*
 * Computes the math trace and supplies the texts, unit and scale that go with it. computeMathTrace
 * turns the channels' percent levels into volts, combines them with mathValue and turns the result
 * back into percent on the math scale. A product changes the unit to V², so its automatic scale is
 * a product of the channel scales too. The result is written into the record the channels are read
 * from and does not follow later changes, so it has to be computed again when a channel, scale or
 * operation changes.
 */
#include "model/MathTrace.h"

#include <algorithm>
#include <cmath>

namespace tavilon {

MathOp mathOpFromIndex(int index)
{
    // The cast relies on the enumerators counting from 0 in the order of mathOpTexts; -1 for no
    // selection becomes Sum.
    return index >= 0 && index < kMathOpCount ? static_cast<MathOp>(index) : MathOp::Sum;
}

QStringList mathOpTexts()
{
    return {QStringLiteral("CH1 + CH2"), QStringLiteral("CH1 \u2212 CH2"), QStringLiteral("CH2 \u2212 CH1"),
            QStringLiteral("CH1 \u00d7 CH2")};
}

QString mathOpName(MathOp op)
{
    switch (op) {
    case MathOp::Sum:
        return QStringLiteral("ch1+ch2");
    case MathOp::Ch1MinusCh2:
        return QStringLiteral("ch1-ch2");
    case MathOp::Ch2MinusCh1:
        return QStringLiteral("ch2-ch1");
    case MathOp::Product:
        break;
    }
    return QStringLiteral("ch1*ch2");
}

bool mathIsProduct(MathOp op)
{
    return op == MathOp::Product;
}

QString mathUnit(MathOp op)
{
    return mathIsProduct(op) ? QStringLiteral("V\u00b2") : QStringLiteral("V");
}

double mathValue(MathOp op, double ch1Volts, double ch2Volts)
{
    switch (op) {
    case MathOp::Sum:
        return ch1Volts + ch2Volts;
    case MathOp::Ch1MinusCh2:
        return ch1Volts - ch2Volts;
    case MathOp::Ch2MinusCh1:
        return ch2Volts - ch1Volts;
    case MathOp::Product:
        break;
    }
    return ch1Volts * ch2Volts;
}

QStringList mathScaleTexts()
{
    QStringList texts;
    for (double f : kMathScaleFactors)
        texts << QStringLiteral("\u00d7") + QString::number(f);
    return texts;
}

double mathScaleFactor(int index)
{
    if (index < 0 || index >= static_cast<int>(kMathScaleFactors.size()))
        return 1;
    return kMathScaleFactors[static_cast<std::size_t>(index)];
}

double mathAutoPerDiv(MathOp op, double ch1PerDiv, double ch2PerDiv)
{
    if (mathIsProduct(op))
        return ch1PerDiv * ch2PerDiv;
    return std::max(ch1PerDiv, ch2PerDiv);
}

QString mathScaleNumber(double value)
{
    // Three significant digits are more than any scale of the lists needs;
    // rounding to them keeps 0.1 x 0.2 from reading 0.020000000000000004.
    // Written in decimals, never with an exponent ("1000", "0.00001"), with
    // the zeros after the last significant digit left off.
    if (!std::isfinite(value) || value == 0)
        return QString::number(value);
    // The power of ten of the leading digit sets the decimals: 0.02 has magnitude -2, so 4
    // decimals give "0.0200", trimmed to "0.02". For 1000 the count would be -1 and is held at 0.
    // Zeros are trimmed only behind a decimal point, otherwise "1000" would shrink to "1".
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    QString text = QString::number(value, 'f', std::max(0, 2 - magnitude));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString mathScaleLabel(MathOp op, double perDiv)
{
    return QStringLiteral("Math: ") + mathScaleNumber(perDiv) + QLatin1Char(' ') + mathUnit(op)
           + QStringLiteral("/div");
}

void computeMathTrace(DisplayRecord& d, int rows, const MathScale& scale,
                      const std::array<MathChannelScale, 2>& channels)
{
    // The record does not check its indices, so the row count is limited here; zero or a negative
    // count leaves the whole trace without data.
    rows = std::clamp(rows, 0, DisplayRecord::kRows);
    const double perPercent = scale.unitsPerPercent();
    const double zero = 100.0 - scale.gndPos; // the math zero in percent from the bottom
    const double zero1 = 100.0 - channels[0].gndPos;
    const double zero2 = 100.0 - channels[1].gndPos;
    for (int i = 1; i <= rows; ++i) {
        d(i, DisplayRecord::kMathX) = d(i, DisplayRecord::kCh1X);
        const double y1 = d(i, DisplayRecord::kCh1Y);
        const double y2 = d(i, DisplayRecord::kCh2Y);
        // The exact comparison works because the marker is stored as it is, not calculated. A math
        // scale that is not positive also yields no data, which keeps the division below away from
        // zero.
        if (y1 == DisplayRecord::kNoData || y2 == DisplayRecord::kNoData || perPercent <= 0) {
            d(i, DisplayRecord::kMathY) = DisplayRecord::kNoData;
            continue;
        }
        const double v = mathValue(scale.op, channels[0].voltsPerUnit * (y1 - zero1),
                                   channels[1].voltsPerUnit * (y2 - zero2));
        // With 1 V/div a percent is 0.2 V. CH1 at 60 % and 0.2 V per percent is 2 V, CH2 at 40 %
        // and 0.1 V per percent is -1 V, all zeros at 50 %; the sum of 1 V lands at 50 + 1 / 0.2 =
        // 55 %.
        d(i, DisplayRecord::kMathY) = zero + v / perPercent;
    }
    for (int i = rows + 1; i <= DisplayRecord::kRows; ++i) {
        d(i, DisplayRecord::kMathX) = d(i, DisplayRecord::kCh1X);
        d(i, DisplayRecord::kMathY) = DisplayRecord::kNoData;
    }
}

void clearMathTrace(DisplayRecord& d)
{
    // Marking y is enough to empty the trace; the x column keeps its values.
    d.fillColumn(DisplayRecord::kMathY, DisplayRecord::kNoData);
}

} // namespace tavilon
