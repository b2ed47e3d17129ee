#include "display/PlotRenderer.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace tavilon {

namespace {

// Far-off values (a level far beyond the plot, a math trace on a small scale)
// are drawn off the surface; clamp them so that the rasterizer never sees
// absurd coordinates.
constexpr double kFarAway = 1.0e6;

double clampFar(double v)
{
    if (std::isnan(v))
        return kFarAway;
    return std::clamp(v, -kFarAway, kFarAway);
}

QPen makePen(const QColor& color, int width, Qt::PenStyle style)
{
    QPen pen(color);
    pen.setWidth(width);
    pen.setStyle(style);
    // Square caps close the joints between the separate segments of a wide
    // trace.
    pen.setCapStyle(width > 1 ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // A one-pixel pen is drawn as a cosmetic line: the fast path of the
    // raster engine, and exactly one device pixel wide.
    pen.setCosmetic(width == 1);
    return pen;
}

const QColor& traceColor(int yColumn)
{
    switch (yColumn) {
    case 2:
        return plotcolors::kCh1;
    case 4:
        return plotcolors::kCh2;
    case 6:
        return plotcolors::kRef1;
    case DisplayRecord::kMathY:
        return plotcolors::kMath;
    default:
        return plotcolors::kRef2;
    }
}

} // namespace

void PlotRenderer::setSurface(QSize logicalSize, double devicePixelRatio, const QColor& background)
{
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QSize size(std::max(1, logicalSize.width()), std::max(1, logicalSize.height()));
    if (size == m_size && dpr == m_dpr && background == m_background && !m_image.isNull())
        return;
    m_size = size;
    m_dpr = dpr;
    m_background = background;
    m_image = QImage();
    ensureImage();
}

void PlotRenderer::ensureImage()
{
    const int w = std::max(1, static_cast<int>(std::lround(m_size.width() * m_dpr)));
    const int h = std::max(1, static_cast<int>(std::lround(m_size.height() * m_dpr)));
    if (m_image.isNull() || m_image.width() != w || m_image.height() != h) {
        m_image = QImage(w, h, QImage::Format_RGB32);
        m_image.fill(m_background);
    }
    m_image.setDevicePixelRatio(m_dpr);
}

CursorLinePlacement PlotRenderer::placeCursorLines(const PlotGeometry& g, PlotView view,
                                                   const CursorPositions& pos)
{
    // The lines are placed on a 20-division scale (25 in the spectrum view),
    // also when the full record's grid has 16 columns; the read-out takes
    // that into account.
    const double divisions = view == PlotView::Spectrum ? PlotGeometry::kSpectrumColumns : 20.0;
    const double toLogical = 1.0 / g.devicePixelRatio;
    const double lineWidth = PlotGeometry::kCursorLineTwips / 15.0; // logical pixels
    const double height = g.LengthY * toLogical;
    const double width = g.LengthX * toLogical;
    auto vert = [&](double divs) {
        return QRectF(divs * g.LengthX / divisions * toLogical, 0, lineWidth, height);
    };
    auto hor = [&](double percent) {
        return QRectF(0, (g.LengthY - percent * g.LengthY / 100.0) * toLogical, width, lineWidth);
    };
    return {vert(pos.VertCursorPos1), vert(pos.VertCursorPos2), hor(pos.HorCursorPos1),
            hor(pos.HorCursorPos2)};
}

CursorLinePlacement PlotRenderer::render(const PlotSettings& s, const PlotInputs& in)
{
    ensureImage();
    m_geometry = makePlotGeometry(m_size, m_dpr, s.view, in.HorDivisions, in.DisplayPoints,
                                  s.linesBold);

    // Paint in device pixels: the ratio is restored when the painter is done.
    m_image.setDevicePixelRatio(1);
    // Without persistence the picture starts from the cached background and
    // graticule. With it the older traces stay and the graticule is drawn
    // again over them.
    if (!s.persistence)
        composeGraticule(m_geometry, s.view);
    {
        QPainter painter(&m_image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        drawPicture(painter, m_geometry, s, in, s.persistence);
    }
    m_image.setDevicePixelRatio(m_dpr);
    return placeCursorLines(m_geometry, s.view, s.cursor);
}

void PlotRenderer::composeGraticule(const PlotGeometry& g, PlotView view)
{
    const int width = m_image.width();
    const int height = m_image.height();
    // Pixels a line, padding included (none for 32-bit pixels).
    const auto stride = static_cast<std::uint32_t>(m_image.bytesPerLine() / static_cast<int>(sizeof(QRgb)));
    const LayerKey key{width, height, m_dpr, view, g.columns, m_background.rgb()};
    if (!m_layerValid || !(key == m_layerKey)) {
        // The layer is drawn on the picture itself, which is filled again
        // below: no second picture-sized image to allocate.
        m_image.fill(m_background);
        const QRgb background = reinterpret_cast<const QRgb*>(m_image.constScanLine(0))[0];
        {
            QPainter painter(&m_image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            drawGraticule(painter, g, view);
        }
        m_layerOffsets.clear();
        m_layerPixels.clear();
        for (int y = 0; y < height; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (line[x] != background) {
                    m_layerOffsets.push_back(static_cast<std::uint32_t>(y) * stride + static_cast<std::uint32_t>(x));
                    m_layerPixels.push_back(line[x]);
                }
        }
        m_layerKey = key;
        m_layerValid = true;
    }

    // The layer has the image's size and format, so the same offsets find
    // the same pixels. bits() detaches the image from any copy handed out
    // before.
    m_image.fill(m_background);
    QRgb* bits = reinterpret_cast<QRgb*>(m_image.bits());
    for (std::size_t k = 0; k < m_layerOffsets.size(); ++k)
        bits[m_layerOffsets[k]] = m_layerPixels[k];
}

void PlotRenderer::paint(QPainter& painter, const PlotSettings& s, const PlotInputs& in)
{
    const PlotGeometry g = makePlotGeometry(m_size, m_dpr, s.view, in.HorDivisions,
                                            in.DisplayPoints, s.linesBold);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!s.persistence)
        painter.fillRect(QRectF(0, 0, m_size.width() * m_dpr, m_size.height() * m_dpr), m_background);
    drawPicture(painter, g, s, in, true);
    painter.restore();
}

void PlotRenderer::drawPicture(QPainter& painter, const PlotGeometry& g, const PlotSettings& s,
                               const PlotInputs& in, bool graticule)
{
    if (graticule)
        drawGraticule(painter, g, s.view);

    if (in.data) {
        const DisplayRecord& d = *in.data;
        const bool dots = s.displayDots;
        const bool lines = s.displayVectors;
        if (s.view == PlotView::XY) {
            if (s.showRef[0])
                PlotTrace(painter, d, 6, plotcolors::kRef1, in.RecordLength, g, s.view, s.horPos,
                          in.DisplayPoints, dots, lines);
            if (s.showChan[0])
                PlotTrace(painter, d, 2, plotcolors::kCh1, in.RecordLength, g, s.view, s.horPos,
                          in.DisplayPoints, dots, lines);
        } else {
            // Back to front, so that CH1 ends on top.
            if (s.showRef[1])
                PlotTrace(painter, d, 8, plotcolors::kRef2, in.RecordLength, g, s.view, s.horPos,
                          in.DisplayPoints, dots, lines);
            if (s.showRef[0])
                PlotTrace(painter, d, 6, plotcolors::kRef1, in.RecordLength, g, s.view, s.horPos,
                          in.DisplayPoints, dots, lines);
            if (s.showChan[1])
                PlotTrace(painter, d, 4, plotcolors::kCh2, in.RecordLength, g, s.view, s.horPos,
                          in.DisplayPoints, dots, lines);
            if (s.showChan[0])
                PlotTrace(painter, d, 2, plotcolors::kCh1, in.RecordLength, g, s.view, s.horPos,
                          in.DisplayPoints, dots, lines);
            // The math trace over the channels, in the time view only.
            if (s.showMath && s.view == PlotView::Time)
                PlotTrace(painter, d, DisplayRecord::kMathY, plotcolors::kMath, in.RecordLength, g, s.view,
                          s.horPos, in.DisplayPoints, dots, lines);
        }
    }

    if (s.view == PlotView::Time) {
        drawMarkers(painter, g, s);
        if (in.annotations)
            drawAnnotations(painter, g, s, in);
    }
}

void PlotRenderer::addDottedLine(double x0, double y0, double x1, double y1, int width)
{
    // A dotted pen stroked by the raster engine costs a path per line; the
    // graticule's lines are all horizontal or vertical, so its dots are laid
    // down as squares of the pen width, one on and two off, starting at the
    // first end, on the pixels an aliased line of that width would cover.
    const double half = width / 2.0;
    const int period = 3 * width;
    auto pixel = [&](double v) { return static_cast<int>(std::floor(v - half + 0.5)); };
    if (x0 == x1) {
        const int x = pixel(x0);
        const int a = static_cast<int>(std::floor(std::min(y0, y1)));
        const int b = static_cast<int>(std::floor(std::max(y0, y1)));
        for (int y = a; y <= b; y += period)
            m_dots.emplace_back(x, y, width, std::min(width, b - y + 1));
    } else {
        const int y = pixel(y0);
        const int a = static_cast<int>(std::floor(std::min(x0, x1)));
        const int b = static_cast<int>(std::floor(std::max(x0, x1)));
        for (int x = a; x <= b; x += period)
            m_dots.emplace_back(x, y, std::min(width, b - x + 1), width);
    }
}

void PlotRenderer::flushDots(QPainter& painter, const QColor& color)
{
    if (m_dots.empty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRects(m_dots.data(), static_cast<int>(m_dots.size()));
    painter.setBrush(Qt::NoBrush);
    m_dots.clear();
}

void PlotRenderer::drawGraticule(QPainter& painter, const PlotGeometry& g, PlotView view)
{
    const double o = g.offset;
    const double lx = g.LengthX;
    const double ly = g.LengthY;
    const int thin = g.penWidth(1);
    m_dots.clear();

    if (view == PlotView::Spectrum) {
        for (int j = 0; j <= g.columns; ++j) {
            const double x = j * g.columnWidth + o;
            addDottedLine(x, o, x, ly, thin);
        }
        for (int j = 0; j <= g.rows; ++j) {
            const double y = j * g.rowHeight + o;
            addDottedLine(o, y, lx, y, thin);
        }
        flushDots(painter, plotcolors::kGrid);
        return;
    }

    const int c = g.columns;
    const int centreColumn = c / 2;
    const int centreRow = g.rows / 2;

    // Vertical grid lines, the centre one darker.
    for (int j = 0; j <= c; ++j) {
        if (j == centreColumn)
            continue;
        const double x = j * g.columnWidth + o;
        addDottedLine(x, o, x, ly, thin);
    }
    flushDots(painter, plotcolors::kGrid);
    {
        const double x = centreColumn * g.columnWidth + o;
        addDottedLine(x, o, x, ly, thin);
        flushDots(painter, plotcolors::kGridCentre);
    }

    // Five ticks per division on the centre horizontal line. The position
    // accumulates the step, so the last tick may fall away by rounding.
    m_segments.clear();
    for (double f = 0; f <= c; f += 0.2) {
        const double x = f * g.columnWidth + o;
        m_segments.emplace_back(x, 0.495 * ly, x, 0.505 * ly);
    }
    painter.setPen(makePen(plotcolors::kGridCentre, thin, Qt::SolidLine));
    painter.drawLines(m_segments.data(), static_cast<int>(m_segments.size()));

    // Horizontal grid lines, the centre one darker.
    for (int j = 0; j <= g.rows; ++j) {
        if (j == centreRow)
            continue;
        const double y = j * g.rowHeight + o;
        addDottedLine(o, y, lx, y, thin);
    }
    flushDots(painter, plotcolors::kGrid);
    {
        const double y = centreRow * g.rowHeight + o;
        addDottedLine(o, y, lx, y, thin);
        flushDots(painter, plotcolors::kGridCentre);
    }

    // Ticks on the centre vertical line.
    m_segments.clear();
    for (double f = 0; f <= g.rows; f += 0.2) {
        const double y = f * g.rowHeight + o;
        m_segments.emplace_back(0.495 * lx, y, 0.505 * lx, y);
    }
    painter.setPen(makePen(plotcolors::kGrid, thin, Qt::SolidLine));
    painter.drawLines(m_segments.data(), static_cast<int>(m_segments.size()));
}

void PlotRenderer::PlotTrace(QPainter& painter, const DisplayRecord& data, int i_col,
                             const QColor& i_color, int RecordLength, const PlotGeometry& g,
                             PlotView view, int horPos, int displayPoints, bool dots, bool lines)
{
    const int c = i_col;
    const double ly = g.LengthY;
    m_points.clear();
    m_runStarts.clear();
    int firstDot = 0; // index into m_points of the first point that gets a dot

    // A point without data (a cleared trace, the part of a roll run not yet
    // streamed, the end of a reference shorter than the record) is neither
    // drawn nor joined: the trace is cut into runs of points that hold data.
    bool gap = true;
    auto add = [&](double x, double y, bool hasData) {
        if (!hasData) {
            gap = true;
            return;
        }
        if (gap)
            m_runStarts.push_back(m_points.size());
        gap = false;
        m_points.emplace_back(x, y);
    };
    auto holds = [](double v) { return v != DisplayRecord::kNoData; };

    switch (view) {
    case PlotView::Spectrum:
        for (int i = 1; i <= PlotGeometry::kSpectrumBins; ++i)
            add(i * g.DrawScaleX, clampFar(ly - data(i, c) * g.DrawScaleY), holds(data(i, c)));
        firstDot = holds(data(1, c)) ? 1 : 0; // dots from bin 2 on
        break;
    case PlotView::XY: {
        const double sx = 2 * g.DrawScaleX;
        const int last = std::min(RecordLength - 20, DisplayRecord::kRows);
        for (int i = 5; i <= last; ++i)
            add(clampFar(data(i, c - 1) * sx), clampFar(ly - data(i, c) * g.DrawScaleY),
                holds(data(i, c - 1)) && holds(data(i, c)));
        break;
    }
    case PlotView::Time: {
        // x comes from the x column (row i holds i - 1), y from the stretch
        // of the record that starts at HorPos + 1.
        const int last = std::min(displayPoints + 1, DisplayRecord::kRows - std::max(0, horPos));
        for (int i = 1; i <= last; ++i)
            add(clampFar(data(i, c - 1) * g.DrawScaleX), clampFar(ly - data(horPos + i, c) * g.DrawScaleY),
                holds(data(horPos + i, c)));
        break;
    }
    }
    if (m_points.empty())
        return;

    if (dots) {
        const double r = PlotGeometry::kDotRadiusTwips * g.twip;
        painter.setPen(makePen(i_color, g.penWidth(1), Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        for (std::size_t k = static_cast<std::size_t>(firstDot); k < m_points.size(); ++k)
            painter.drawEllipse(m_points[k], r, r);
    }
    if (!lines)
        return;
    const int width = g.penWidth(g.LineWidth);
    painter.setPen(makePen(i_color, width, Qt::SolidLine));
    m_runStarts.push_back(m_points.size());
    for (std::size_t run = 0; run + 1 < m_runStarts.size(); ++run) {
        const std::size_t begin = m_runStarts[run];
        const std::size_t end = m_runStarts[run + 1];
        if (end - begin < 2)
            continue;
        if (width == 1) {
            painter.drawPolyline(m_points.data() + begin, static_cast<int>(end - begin));
        } else {
            // A wide polyline is stroked as one path with joins, which is many
            // times slower than drawing the same segments one by one.
            m_segments.clear();
            for (std::size_t k = begin + 1; k < end; ++k)
                m_segments.emplace_back(m_points[k - 1], m_points[k]);
            painter.drawLines(m_segments.data(), static_cast<int>(m_segments.size()));
        }
    }
}

void PlotRenderer::drawPointer(QPainter& painter, const PlotGeometry& g, double y,
                               const QColor& color)
{
    const double o = g.offset;
    const QPointF tip(0.02 * g.LengthX, y);
    const double h = 0.004 * g.LengthY;
    painter.setPen(makePen(color, g.penWidth(2), Qt::SolidLine));
    const QLineF segments[4] = {
        QLineF(QPointF(o, y), tip),
        QLineF(QPointF(o, y + h), tip),
        QLineF(QPointF(o, y - h), tip),
        QLineF(QPointF(o, y + h), QPointF(o, y - h)),
    };
    painter.drawLines(segments, 4);
}

void PlotRenderer::drawMarkers(QPainter& painter, const PlotGeometry& g, const PlotSettings& s)
{
    const double o = g.offset;
    const int thin = g.penWidth(1);

    if (!s.rollMode) {
        const double yT = s.triggerLevelMax != 0
                              ? g.LengthY * static_cast<double>(s.triggerLevel) / s.triggerLevelMax
                              : 0;
        drawPointer(painter, g, yT, plotcolors::kTrigger);
        if (s.displayLevels) {
            painter.setPen(makePen(plotcolors::kTrigger, thin, Qt::DashDotDotLine));
            painter.drawLine(QLineF(o, yT, g.LengthX, yT));
            if (s.preTriggerMode) {
                const double x = clampFar((s.delay - s.horPos) * g.DrawScaleX);
                painter.drawLine(QLineF(x, o, x, g.LengthY));
            }
        }
    }

    for (int ch = 0; ch < 2; ++ch) {
        if (!s.showChan[ch])
            continue;
        const QColor& color = ch == 0 ? plotcolors::kCh1 : plotcolors::kCh2;
        const double gnd = s.offsetMax[ch] != 0
                               ? static_cast<double>(s.offset[ch]) * 100.0 / s.offsetMax[ch]
                               : 0;
        const double yG = g.LengthY * gnd / 100.0;
        drawPointer(painter, g, yG, color);
        if (s.displayLevels) {
            addDottedLine(o, clampFar(yG), g.LengthX, clampFar(yG), thin);
            flushDots(painter, color);
        }
    }
    if (s.showMath) {
        const double yM = g.LengthY * s.mathGndPos / 100.0;
        drawPointer(painter, g, yM, plotcolors::kMath);
        if (s.displayLevels) {
            addDottedLine(o, clampFar(yM), g.LengthX, clampFar(yM), thin);
            flushDots(painter, plotcolors::kMath);
        }
    }
}

void PlotRenderer::drawAnnotations(QPainter& painter, const PlotGeometry& g,
                                   const PlotSettings& s, const PlotInputs& in)
{
    const PlotAnnotations& annotations = *in.annotations;
    const int thin = g.penWidth(1);
    const double lx = g.LengthX;
    const double ly = g.LengthY;
    const double perPoint = lx / std::max(1, in.DisplayPoints);
    for (int ch = 0; ch < 3; ++ch) {
        const ChannelAnnotation& a = annotations[static_cast<std::size_t>(ch)];
        const bool traceShown = ch == 2 ? s.showMath : s.showChan[static_cast<std::size_t>(ch)];
        if (!a.show || !traceShown)
            continue;
        for (double level : {a.low, a.mid, a.high}) {
            const double y = clampFar((1 - level / 100.0) * ly);
            addDottedLine(0, y, lx, y, thin);
        }
        for (double edge : a.edges) {
            const double x = clampFar((edge - 1 - s.horPos) * perPoint);
            addDottedLine(x, 0, x, ly, thin);
        }
        flushDots(painter, traceColor(2 * (ch + 1)));
    }
}

} // namespace tavilon
