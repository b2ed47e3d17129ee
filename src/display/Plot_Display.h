#pragma once

#include "display/PlotRenderer.h"

#include <QWidget>

#include <array>

class QFrame;
class QPainter;

namespace tavilon {

struct PanelControls;

// The plot surface of the main panel: shows the persistent image that the
// redraw paints, carries the four cursor lines (PictVertCursor1/2,
// PictHorCursor1/2) as thin child boxes, and reports mouse press, move and
// release in its own (logical pixel) coordinates. A new size or device pixel
// ratio asks for a redraw at that size (redrawRequested).
class Plot_Display final : public QWidget {
    Q_OBJECT
public:
    explicit Plot_Display(QWidget* parent = nullptr);

    // Creates the surface inside the panel's "PlotArea" container.
    static Plot_Display* installInto(const PanelControls& c);

    PlotRenderer& renderer() { return m_renderer; }
    const QImage& image() const { return m_renderer.image(); }

    // The plot as shown: its image (device pixels, with the ratio) and, while
    // they are on, the cursor lines over it.
    QImage picture() const;
    // Draws the plot as shown into `painter`, in logical pixels, as vectors:
    // the last picture again from the record and settings it was drawn with
    // (over the image, when persistence keeps older traces in it), and the
    // cursor lines.
    void paintPicture(QPainter& painter);

    // Brings the image to the widget's current size and ratio, draws one
    // picture and places the cursor lines.
    void draw(const PlotSettings& settings, const PlotInputs& inputs);

    void setCursorLinesVisible(bool visible);
    bool cursorLinesVisible() const;
    QFrame* cursorLine(int index) const { return m_lines[static_cast<std::size_t>(index)]; }

    QSize sizeHint() const override { return QSize(545, 505); }
    QSize minimumSizeHint() const override { return QSize(200, 180); }

signals:
    void redrawRequested();
    void mousePressed(QPointF pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mouseMoved(QPointF pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mouseReleased(QPointF pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void syncSurface();
    QColor background() const;

    void paintCursorLines(QPainter& painter) const;

    PlotRenderer m_renderer;
    // What the last picture was drawn from; the record is copied, as the
    // acquisition may change it before the next picture.
    struct Shown {
        PlotSettings settings;
        PlotInputs inputs;
        DisplayRecord data;
        bool drawn = false;
    };
    Shown m_shown;
    std::array<QFrame*, 4> m_lines{}; // vert1, vert2, hor1, hor2
    bool m_ratioChangePending = false;
};

} // namespace tavilon
