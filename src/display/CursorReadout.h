#pragma once

#include "display/PlotRenderer.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace tavilon {

// The cursor read-out of the status line and the rules for grabbing a cursor
// with the mouse, free of any widget.

// Fixed-point number with `decimals` decimals and at least one integer
// digit, with the locale's decimal separator; a value that rounds to zero
// shows without a minus sign.
QString formatFixed(double value, int decimals, const QLocale& locale = QLocale());

// Time view: the two levels of the horizontal cursors in volts of the chosen
// channel, their difference, the time between the vertical cursors and its
// reciprocal. `voltsPerUnit` is the channel's volts per percent of plot
// height, `gndPosFromTop` its 0 V level in percent from the top edge. The
// levels are written in steps of at most a tenth of a division, with three
// decimals at least.
struct TimeReadout {
    CursorPositions cursor;
    double voltsPerUnit = 0;
    double gndPosFromTop = 50;
    double SampleInterval = 0;
    int PointsPerDiv = 10;
    bool fullRecord = false; // cursors placed on 20 divisions, grid of 16
    QString unit = QStringLiteral("V"); // of the levels: "V", or "V²" on a product's math trace
};
QString timeCursorText(const TimeReadout& r, const QLocale& locale = QLocale());

// Spectrum view: the ratio of the two levels (percent on the linear scale,
// decibels on the logarithmic one) and the two frequencies.
struct SpectrumReadout {
    CursorPositions cursor;
    double FFTFreqPerDiv = 0;
    int FFTScaleVal = 1; // 1 linear, 2 logarithmic
};
QString spectrumCursorText(const SpectrumReadout& r, const QLocale& locale = QLocale());

// What a press on the plot grabs.
enum class CursorDrag { None, Hor1, Hor2, Vert1, Vert2 };

// The four cursor bars as the hit test sees them. A horizontal-cursor bar's
// line lies at 1 - value / minimum of the height from the top; a vertical
// one's at value / vertScale of the width, where vertScale is the bar
// value at the right edge.
struct CursorBars {
    int hor1Value = 0;
    int hor1Min = 10000;
    int hor2Value = 0;
    int hor2Min = 10000;
    int vert1Value = 0;
    int vert2Value = 0;
    double vertScale = 10000;
};

// Hit tolerance: 2 % of the plot height (horizontal cursors) or width
// (vertical cursors).
inline constexpr double kCursorHitTolerance = 0.02;

// The cursor grabbed by a press at the fractions (fx, fy) of the plot's
// width and height. Horizontal cursors come before vertical ones, cursor 1
// before cursor 2. nullopt when a bar's range makes the test meaningless (a
// zero scale), in which case the press does nothing.
std::optional<CursorDrag> hitTestCursors(double fx, double fy, const CursorBars& bars);

} // namespace tavilon
