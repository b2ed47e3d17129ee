#pragma once

#include "model/AppState.h"
#include "panel/PanelControls.h"

#include <QObject>


namespace tavilon {

class CursorController;
class PlotController;
class VbScrollBar;

// The value ranges of the four cursor bars, which make a bar's value a
// position on the plot's time (or frequency) axis or level axis.
class AxisController final : public QObject {
    Q_OBJECT
public:
    // Vertical-cursor bar units per horizontal division.
    static constexpr int kUnitsPerDivision = 500;
    // Horizontal-cursor bars: 1/100 percent of the plot height, top to bottom.
    static constexpr int kLevelTop = 10000;
    static constexpr int kLevelBottom = 0;

    // After a rescale the cursors follow their bars and the plot is redrawn.
    AxisController(const PanelControls& c, AppState& state, PlotController& plot, CursorController& cursors,
                   QObject* parent = nullptr);

    // The vertical-cursor bars span divisions time_min_idx .. time_max_idx.
    void scale_x_axis(int time_min_idx, int time_max_idx);
    // The horizontal-cursor bars span the plot height, 10000 at the top.
    void scale_y_axis();
    // The vertical-cursor bars in the X/Y view: the 20 columns of its grid.
    void scale_x_axis_for_xy_mode();

private:
    void setRange(VbScrollBar* scrollBar, int min, int max, int equalStep);
    void afterRescale(bool verticalCursors);

    AppState& m_state;
    PlotController& m_plot;
    CursorController& m_cursors;
    VbScrollBar* VertCursorScrollbar[3]{};
    VbScrollBar* HorCursorScrollbar[3]{};
};

} // namespace tavilon
