#pragma once

#include "display/CursorReadout.h"
#include "display/PlotRenderer.h"

#include <QObject>
#include <QPointF>

#include <array>
#include <functional>

class QAbstractButton;
class QComboBox;
class QWidget;

namespace tavilon {

struct AppState;
class Plot_Display;
class PlotController;
struct PanelControls;
class VbScrollBar;

// The cursors: the Cursors switch, the four cursor bars around the plot
// (with their parking while the cursors are off), the status-line read-out
// Draw_Cursors, and dragging a cursor line with the mouse on the plot.
class CursorController final : public QObject {
    Q_OBJECT
public:
    enum Bar { VertBar1, VertBar2, HorBar1, HorBar2 };

    // Draws through the plot, which from then on shows these cursors and
    // their read-out.
    CursorController(const PanelControls& c, AppState& state, Plot_Display& display, PlotController& plot,
                     QObject* parent = nullptr);

    void Cursors_Click();
    void VertCursorScrollbar1_Change() { barChanged(VertBar1); }
    void VertCursorScrollbar2_Change() { barChanged(VertBar2); }
    void HorCursorScrollbar1_Change() { barChanged(HorBar1); }
    void HorCursorScrollbar2_Change() { barChanged(HorBar2); }
    // A scroll of a bar does what a change does.
    void VertCursorScrollbar1_Scroll() { barChanged(VertBar1); }
    void VertCursorScrollbar2_Scroll() { barChanged(VertBar2); }
    void HorCursorScrollbar1_Scroll() { barChanged(HorBar1); }
    void HorCursorScrollbar2_Scroll() { barChanged(HorBar2); }
    // The change handling of vertical-cursor bar 1 or 2, resp. horizontal
    // (what the axis routines run after a rescale).
    void VertCursorScrollbar_Change(int bar) { barChanged(bar == 1 ? VertBar1 : VertBar2); }
    void HorCursorScrollbar_Change(int bar) { barChanged(bar == 1 ? HorBar1 : HorBar2); }

    // Writes the cursor read-out into the status line.
    void Draw_Cursors();

    // Mouse on the plot surface, positions in the surface's own units.
    void Plot_Display_MouseDown(QPointF pos, Qt::MouseButtons buttons);
    void Plot_Display_MouseMove(QPointF pos, Qt::MouseButtons buttons);
    void Plot_Display_MouseUp();

    const CursorPositions& positions() const { return m_pos; }
    QString statusText() const;

    bool DragHorCursor1 = false;
    bool DragHorCursor2 = false;
    bool DragVertCursor1 = false;
    bool DragVertCursor2 = false;

    // The spectrum view's vertical scale (1 linear, 2 logarithmic); linear
    // while the spectrum options are not part of the program.
    std::function<int()> FFTScaleVal;

private:
    void barChanged(Bar bar);
    void setStatusText(const QString& text);
    double gndPos(int channel) const;
    double voltsPerUnit(int channel) const;
    bool fullRecordTimeView() const;
    double vertScale() const;

    AppState& m_state;
    Plot_Display* m_display;
    PlotController& m_plot;
    QAbstractButton* m_cursors;
    std::array<QAbstractButton*, 2> m_cursorChannel{};
    std::array<VbScrollBar*, 4> m_bars{};
    QWidget* m_statusBar;
    QAbstractButton* m_doFFT;
    QAbstractButton* m_modeXY;
    QAbstractButton* m_showFullRecord;
    QAbstractButton* m_cursorMath;
    QAbstractButton* m_showMath;
    std::array<VbScrollBar*, 2> m_offset{};
    std::array<QComboBox*, 2> m_ampGain{};

    CursorPositions m_pos;
    bool m_readoutShown = false; // the status line holds a cursor read-out
};

} // namespace tavilon
