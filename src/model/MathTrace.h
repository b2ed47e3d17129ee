#pragma once

#include "model/DisplayRecord.h"

#include <QString>
#include <QStringList>

#include <array>

namespace tavilon {

// The math trace: a third trace computed point by point from the two
// channels in volts (so different gains and probes are handled), drawn and
// measured on a scale of its own.
enum class MathOp { Sum, Ch1MinusCh2, Ch2MinusCh1, Product };
inline constexpr int kMathOpCount = 4;

// The vertical divisions the plot's height spans: a scale of V per division
// is 100 / kPlotDivisions times its volts per percent of the height.
inline constexpr double kPlotDivisions = 20;

// The operation of a list index of the panel's math list (Sum outside it).
MathOp mathOpFromIndex(int index);
// "CH1 + CH2", "CH1 − CH2", "CH2 − CH1", "CH1 × CH2", in list order.
QStringList mathOpTexts();
// The name a command line uses: "ch1+ch2", "ch1-ch2", "ch2-ch1", "ch1*ch2".
QString mathOpName(MathOp op);
bool mathIsProduct(MathOp op);
// The unit of the trace's values: "V", or "V²" for a product.
QString mathUnit(MathOp op);
// The point's value from the two channels' volts.
double mathValue(MathOp op, double ch1Volts, double ch2Volts);

// The factors of the math scale list applied to the scale chosen from the
// channels, and the list's texts ("×0.1" ... "×10"); the start entry is ×1.
inline constexpr std::array<double, 7> kMathScaleFactors{0.1, 0.2, 0.5, 1, 2, 5, 10};
inline constexpr int kMathScaleDefault = 3;
QStringList mathScaleTexts();
double mathScaleFactor(int index);

// The scale chosen from the channels' volts per division: the larger of the
// two for a sum or a difference (the trace fits where the larger channel
// fits), their product in V² per division for a product.
double mathAutoPerDiv(MathOp op, double ch1PerDiv, double ch2PerDiv);
// "Math: 2 V/div", "Math: 0.5 V²/div".
QString mathScaleLabel(MathOp op, double perDiv);
// A number of the math scale as the label writes it: at most three
// significant digits, never an exponent ("0.002", "1000", "0.00001").
QString mathScaleNumber(double value);

// How a channel's display values turn into volts.
struct MathChannelScale {
    double voltsPerUnit = 0; // volts per percent of the plot height
    double gndPos = 50;      // its 0 V level in percent of the height from the top
};

// The math trace's own scale.
struct MathScale {
    MathOp op = MathOp::Sum;
    double perDiv = 1;  // V (V² for a product) per division
    double gndPos = 50; // its zero in percent of the height from the top
    double unitsPerPercent() const { return perDiv * kPlotDivisions / 100.0; }
};

// Fills the math pair (columns 9 and 10) of rows 1..rows from the channel
// columns 2 and 4: x as CH1's x column, y the value of the operation in
// percent of the height on the math scale. A point where either channel
// holds no data holds none; rows past `rows` hold none.
void computeMathTrace(DisplayRecord& d, int rows, const MathScale& scale,
                      const std::array<MathChannelScale, 2>& channels);
// The whole pair emptied (no data), for the views that show no math trace.
void clearMathTrace(DisplayRecord& d);

} // namespace tavilon
