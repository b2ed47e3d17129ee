#pragma once

#include <QSize>

namespace tavilon {

// The three kinds of picture drawn on the plot surface.
enum class PlotView { Time, XY, Spectrum };

// The plot's geometry for one redraw, derived from the surface's current
// size. The surface was laid out in twips (1/1440 inch, 15 per pixel at
// 96 dpi); here every length is in device pixels of the image, so a twip is
// devicePixelRatio / 15 device pixels and a "pixel" of pen width is
// devicePixelRatio device pixels.
struct PlotGeometry {
    static constexpr int kRows = 20;          // horizontal grid divisions
    static constexpr int kSpectrumColumns = 25;
    static constexpr int kXYColumns = 20;
    static constexpr int kSpectrumBins = 512; // frequency bins across the spectrum view
    static constexpr double kEdgeTwips = 10;  // LengthX/LengthY: surface size less this
    static constexpr double kOffsetTwips = 1; // every graticule/marker position carries it
    static constexpr double kDotRadiusTwips = 25;
    static constexpr double kCursorLineTwips = 15;

    QSize logicalSize;       // widget size in logical pixels
    double devicePixelRatio = 1;
    int imageWidth = 0;      // device pixels
    int imageHeight = 0;

    int LengthX = 0;         // surface width less the edge, device pixels
    int LengthY = 0;
    int columns = 20;        // grid columns of this view
    int rows = kRows;
    double columnWidth = 0;  // LengthX / columns
    double rowHeight = 0;    // LengthY / rows
    double DrawScaleX = 0;   // device pixels per trace x unit
    double DrawScaleY = 0;   // device pixels per percent of plot height
    int LineWidth = 1;       // trace line width in (logical) pixels: 3 bold, else 1

    double twip = 1.0 / 15;  // device pixels per twip
    double offset = 1.0 / 15; // the +1 twip offset of graticule and markers

    // Pen width in device pixels for a width in logical pixels.
    int penWidth(int logicalPixels) const;
};

// Geometry for a surface of `size` logical pixels shown at `devicePixelRatio`.
// `horDivisions` and `displayPoints` are the time view's grid columns and
// points across the width (20/200, or 16/800 with the full record shown).
PlotGeometry makePlotGeometry(QSize size, double devicePixelRatio, PlotView view,
                              int horDivisions, int displayPoints, bool linesBold);

} // namespace tavilon
