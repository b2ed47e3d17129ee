/*
 * Puts the renderer's image on screen, lays the cursor lines over it as child frames and passes
 * mouse events on as signals. draw() renders into that image and keeps its own copy of the
 * settings and inputs, from which paintPicture() can paint the same plot again as vectors.
 * paintEvent() only copies the image to the widget. A new size, palette or pixel ratio updates the
 * surface and emits redrawRequested(); the new picture comes with the next draw().
 */
#include "display/Plot_Display.h"

#include "panel/PanelControls.h"

#include <QFrame>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace tavilon {

namespace {
constexpr std::array<const char*, 4> kLineNames{"PictVertCursor1", "PictVertCursor2",
                                                 "PictHorCursor1", "PictHorCursor2"};
}

Plot_Display::Plot_Display(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Plot_Display"));
    // Qt no longer clears the widget before a paint event, so paintEvent() has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        auto* line = new QFrame(this);
        line->setObjectName(QLatin1String(kLineNames[i]));
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, plotcolors::kCursor);
        line->setPalette(pal);
        line->setFrameShape(QFrame::NoFrame);
        // Presses on a line reach the surface, so a line can be grabbed.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->hide();
        m_lines[i] = line;
    }
    syncSurface();
}

Plot_Display* Plot_Display::installInto(const PanelControls& c)
{
    QWidget* area = c.PlotArea;
    auto* display = new Plot_Display(area);
    if (area->layout())
        area->layout()->addWidget(display);
    else
        display->setGeometry(area->rect());
    return display;
}

QColor Plot_Display::background() const
{
    // The surface uses the system's background colour for text areas
    // (normally white).
    return palette().color(QPalette::Base);
}

void Plot_Display::syncSurface()
{
    m_renderer.setSurface(size(), devicePixelRatioF(), background());
}

void Plot_Display::draw(const PlotSettings& settings, const PlotInputs& inputs)
{
    syncSurface();
    PlotSettings s = settings;
    s.background = background();
    const CursorLinePlacement place = m_renderer.render(s, inputs);
    m_shown.settings = s;
    m_shown.inputs = inputs;
    // The copied inputs still point at the caller's record, so the pointer is turned to the copy
    // held here; otherwise paintPicture() would read whatever the record holds by then.
    if (inputs.data) {
        m_shown.data = *inputs.data;
        m_shown.inputs.data = &m_shown.data;
    }
    m_shown.drawn = true;
    if (settings.cursors) {
        const std::array<QRectF, 4> rects{place.vert1, place.vert2, place.hor1, place.hor2};
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const QRectF& r = rects[i];
            // Position rounds down and size to the nearest pixel, but to at least 1, so a thin
            // line does not vanish: x 10.7 and width 0.4 give x 10 and width 1.
            m_lines[i]->setGeometry(QRect(static_cast<int>(std::floor(r.x())),
                                          static_cast<int>(std::floor(r.y())),
                                          std::max(1, static_cast<int>(std::lround(r.width()))),
                                          std::max(1, static_cast<int>(std::lround(r.height())))));
        }
    }
    update();
}

QImage Plot_Display::picture() const
{
    // The copy shares its pixels until the painter opens on it and detaches it, so the lines stay
    // out of the renderer's image.
    QImage picture = m_renderer.image();
    if (cursorLinesVisible()) {
        QPainter painter(&picture);
        paintCursorLines(painter);
    }
    return picture;
}

void Plot_Display::paintPicture(QPainter& painter)
{
    const double ratio = m_renderer.devicePixelRatio();
    painter.save();
    if (!m_shown.drawn || m_shown.settings.persistence) {
        // Older traces exist only as pixels.
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(m_renderer.surfaceSize())), m_renderer.image());
    }
    if (m_shown.drawn) {
        // The renderer paints in device pixels: at ratio 2, its x of 400 lands on logical 200. The
        // scale is undone afterwards because the cursor lines are in logical pixels.
        painter.scale(1 / ratio, 1 / ratio);
        m_renderer.paint(painter, m_shown.settings, m_shown.inputs);
        painter.scale(ratio, ratio);
    }
    paintCursorLines(painter);
    painter.restore();
}

void Plot_Display::paintCursorLines(QPainter& painter) const
{
    // The lines are child boxes placed in logical pixels.
    for (const QFrame* line : m_lines)
        if (!line->isHidden())
            painter.fillRect(line->geometry(), plotcolors::kCursor);
}

void Plot_Display::setCursorLinesVisible(bool visible)
{
    for (QFrame* line : m_lines)
        line->setVisible(visible);
}

bool Plot_Display::cursorLinesVisible() const
{
    // setCursorLinesVisible() switches the four together, so the first answers for them. Unlike
    // isVisible(), isHidden() does not depend on whether the window itself is on screen.
    return !m_lines[0]->isHidden();
}

void Plot_Display::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage& img = m_renderer.image();
    // Several paint events may come before the timer fires; the flag lets only one redraw be
    // queued for them.
    if (m_renderer.devicePixelRatio() != devicePixelRatioF() && !m_ratioChangePending) {
        // Moved to a screen with another pixel ratio: show what there is
        // now and redraw sharply at the new ratio right after.
        m_ratioChangePending = true;
        QTimer::singleShot(0, this, [this] {
            m_ratioChangePending = false;
            syncSurface();
            emit redrawRequested();
        });
    }
    painter.fillRect(rect(), background());
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(m_renderer.surfaceSize())), img);
}

void Plot_Display::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncSurface();
    emit redrawRequested();
}

void Plot_Display::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        syncSurface();
        emit redrawRequested();
    }
}

void Plot_Display::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(event->position(), event->buttons(), event->modifiers());
}

void Plot_Display::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(event->position(), event->buttons(), event->modifiers());
}

void Plot_Display::mouseReleaseEvent(QMouseEvent* event)
{
    // The button that went up is already missing from buttons(): after a drag with one button the
    // receiver gets none.
    emit mouseReleased(event->position(), event->buttons(), event->modifiers());
}

} // namespace tavilon
