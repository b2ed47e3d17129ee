#pragma once

#include "model/DisplayRecord.h"
#include "display/PlotGeometry.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace tavilon {

// Trace colours and the columns of DisplayData they are drawn from.
namespace plotcolors {
inline const QColor kCh1{255, 0, 0};
inline const QColor kCh2{0, 0, 255};
inline const QColor kRef1{255, 128, 128};
inline const QColor kRef2{128, 128, 255};
inline const QColor kMath{170, 0, 170};
inline const QColor kGrid{176, 176, 176};
inline const QColor kGridCentre{112, 112, 112};
inline const QColor kTrigger{0, 180, 0};
inline const QColor kCursor{0, 192, 0};
} // namespace plotcolors

// Cursor positions: vertical cursors in divisions from the left edge,
// horizontal cursors in percent of the plot height from the bottom.
struct CursorPositions {
    double VertCursorPos1 = 0;
    double VertCursorPos2 = 0;
    double HorCursorPos1 = 0;
    double HorCursorPos2 = 0;
};

// The display settings a redraw reads from the panel.
struct PlotSettings {
    PlotView view = PlotView::Time;
    bool rollMode = false;        // data-logger mode: no trigger pointer
    bool displayDots = false;
    bool displayVectors = true;
    bool linesBold = false;
    bool persistence = false;
    bool displayLevels = false;
    bool preTriggerMode = false;
    std::array<bool, 2> showChan{true, true};
    std::array<bool, 2> showRef{false, false};
    bool showMath = false;        // the math trace (time view only)
    double mathGndPos = 50;       // its zero in percent of the height from the top
    int horPos = 0;               // first record point shown at the left edge
    int triggerLevel = 512;
    int triggerLevelMax = 1023;
    std::array<int, 2> offset{16000, 16000};
    std::array<int, 2> offsetMax{32000, 32000};
    int delay = 0;
    bool cursors = false;
    CursorPositions cursor;
    QColor background{Qt::white};
};

// Measurement annotations of one channel: three levels in percent of the
// plot height from the bottom and three edges as record point numbers
// counted from 1 (-1 for an edge not found).
struct ChannelAnnotation {
    bool show = false;
    double low = 0;
    double mid = 0;
    double high = 0;
    std::array<double, 3> edges{-1, -1, -1};
};
using PlotAnnotations = std::array<ChannelAnnotation, 3>; // CH1, CH2, math

// Everything a redraw needs besides the settings.
struct PlotInputs {
    const DisplayRecord* data = nullptr;
    int DisplayPoints = 200;
    int HorDivisions = 20;
    int RecordLength = 880;
    std::optional<PlotAnnotations> annotations; // drawn in the time view only
};

// Where the four cursor lines go, in logical pixels of the surface.
struct CursorLinePlacement {
    QRectF vert1, vert2, hor1, hor2;
};

// Draws the plot into a persistent image. The image keeps what was drawn
// until the next redraw without persistence (which clears it first); it is
// sized in device pixels and carries the device pixel ratio.
//
// The background and graticule do not change from record to record: they
// are drawn once into a cached layer (per image size, device pixel ratio,
// view, grid columns and background), which keeps the few pixels that are
// not background. Each picture clears the image and puts those pixels back,
// which is pixel for pixel what drawing the graticule would give, for little
// more than the clear.
class PlotRenderer {
public:
    PlotRenderer() = default;

    // Sets the surface size (logical pixels) and device pixel ratio. A new
    // size or ratio starts a fresh, cleared image.
    void setSurface(QSize logicalSize, double devicePixelRatio, const QColor& background = Qt::white);
    QSize surfaceSize() const { return m_size; }
    double devicePixelRatio() const { return m_dpr; }

    // One complete redraw: clear (unless persistence), graticule, traces,
    // markers and, in the time view, annotations. Returns where the cursor
    // lines belong.
    CursorLinePlacement render(const PlotSettings& settings, const PlotInputs& inputs);

    // Draws the same picture as render() into any painter (a vector drawing,
    // for instance), in the image's device pixels: scale the painter by
    // 1 / devicePixelRatio() to draw in logical pixels. Starts from the
    // background unless persistence keeps what is there, as render() does;
    // leaves the image alone.
    void paint(QPainter& painter, const PlotSettings& settings, const PlotInputs& inputs);

    const QImage& image() const { return m_image; }
    const PlotGeometry& geometry() const { return m_geometry; }

    // Draws one trace: i_col is its y column (2, 4, 6, 8 or 10). Points
    // without data (DisplayRecord::kNoData) are left out and not joined.
    void PlotTrace(QPainter& painter, const DisplayRecord& data, int i_col, const QColor& i_color,
                   int RecordLength, const PlotGeometry& g, PlotView view, int horPos,
                   int displayPoints, bool dots, bool lines);

    // Cursor line placement for a geometry and the cursor positions.
    static CursorLinePlacement placeCursorLines(const PlotGeometry& g, PlotView view,
                                                const CursorPositions& pos);

private:
    void ensureImage();
    // Clears the image and puts the cached graticule's pixels on it,
    // drawing the layer first when its key changed.
    void composeGraticule(const PlotGeometry& g, PlotView view);
    // Everything of the picture; the graticule only with `graticule` (it is
    // there already when the cached layer was composed).
    void drawPicture(QPainter& painter, const PlotGeometry& g, const PlotSettings& s,
                     const PlotInputs& in, bool graticule);
    void addDottedLine(double x0, double y0, double x1, double y1, int width);
    void flushDots(QPainter& painter, const QColor& color);
    void drawGraticule(QPainter& painter, const PlotGeometry& g, PlotView view);
    void drawMarkers(QPainter& painter, const PlotGeometry& g, const PlotSettings& s);
    void drawPointer(QPainter& painter, const PlotGeometry& g, double y, const QColor& color);
    void drawAnnotations(QPainter& painter, const PlotGeometry& g, const PlotSettings& s,
                         const PlotInputs& in);

    QSize m_size{545, 505};
    double m_dpr = 1;
    QColor m_background{Qt::white};
    QImage m_image;
    PlotGeometry m_geometry;

    // What the cached layer was drawn for.
    struct LayerKey {
        int width = 0;
        int height = 0;
        double dpr = 0;
        PlotView view = PlotView::Time;
        int columns = 0;
        QRgb background = 0;
        bool operator==(const LayerKey&) const = default;
    };
    LayerKey m_layerKey;
    bool m_layerValid = false;
    std::vector<std::uint32_t> m_layerOffsets; // pixel index: y * stride + x
    std::vector<QRgb> m_layerPixels;           // the pixel's value there

    std::vector<QPointF> m_points; // reused between traces and frames
    std::vector<std::size_t> m_runStarts; // where each run of points with data starts in m_points
    std::vector<QLineF> m_segments;
    std::vector<QRect> m_dots;
};

} // namespace tavilon
