/*
 * Turns a surface size and pixel ratio into the device-pixel measures and scales that drawing
 * uses. The image size and twip come first, then the drawable lengths, and the grid cells and
 * trace scales are divided out of those, so the order of steps matters.
 */
#include "display/PlotGeometry.h"

#include "model/GlobalFunctions.h"

#include <algorithm>
#include <cmath>

namespace tavilon {

namespace {
// The X/Y trace spans the width with 0..100 % of channel 1: its x scale is
// fixed to the normal 200 points across, whatever the time view shows.
constexpr int kXYDisplayPoints = 200;
} // namespace

int PlotGeometry::penWidth(int logicalPixels) const
{
    // The minimum of 1 keeps dotted lines advancing: addDottedLine steps by three times this
    // width.
    return std::max(1, roundHalfEvenToInt(logicalPixels * devicePixelRatio));
}

PlotGeometry makePlotGeometry(QSize size, double devicePixelRatio, PlotView view,
                              int horDivisions, int displayPoints, bool linesBold)
{
    PlotGeometry g;
    g.logicalSize = size;
    g.devicePixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Rounded the same way as in PlotRenderer::ensureImage, so geometry and image agree in size.
    g.imageWidth = std::max(1, static_cast<int>(std::lround(size.width() * g.devicePixelRatio)));
    g.imageHeight = std::max(1, static_cast<int>(std::lround(size.height() * g.devicePixelRatio)));
    g.twip = g.devicePixelRatio / 15.0;
    g.offset = PlotGeometry::kOffsetTwips * g.twip;

    // At ratio 1 this is 10/15, rounded to 1, so a 545-pixel width gives LengthX 544.
    const int edge = static_cast<int>(std::lround(PlotGeometry::kEdgeTwips * g.twip));
    g.LengthX = std::max(1, g.imageWidth - edge);
    g.LengthY = std::max(1, g.imageHeight - edge);

    switch (view) {
    case PlotView::Spectrum:
        g.columns = PlotGeometry::kSpectrumColumns;
        g.DrawScaleX = static_cast<double>(g.LengthX) / PlotGeometry::kSpectrumBins;
        break;
    case PlotView::XY:
        g.columns = PlotGeometry::kXYColumns;
        g.DrawScaleX = static_cast<double>(g.LengthX) / kXYDisplayPoints;
        break;
    case PlotView::Time:
        // Without the fallback, zero divisions would divide by zero in columnWidth.
        g.columns = horDivisions > 0 ? horDivisions : 20;
        g.DrawScaleX = static_cast<double>(g.LengthX) / std::max(1, displayPoints);
        break;
    }
    g.rows = PlotGeometry::kRows;
    g.columnWidth = static_cast<double>(g.LengthX) / g.columns;
    g.rowHeight = static_cast<double>(g.LengthY) / g.rows;
    g.DrawScaleY = static_cast<double>(g.LengthY) / 100.0;
    // Still logical: PlotTrace passes it through penWidth, so bold at ratio 2 is 6 device pixels.
    g.LineWidth = linesBold ? 3 : 1;
    return g;
}

} // namespace tavilon
