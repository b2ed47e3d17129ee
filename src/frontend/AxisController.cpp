/*
 * Sets the ranges of the cursor bars in pairs, vertical or horizontal. Each public scale method
 * runs the same path: setRange on both bars of the pair, then afterRescale, which moves the
 * cursors to match and redraws. The ranges must come first, since a new range can shift a bar's
 * value.
 */
#include "frontend/AxisController.h"

#include "model/GlobalFunctions.h"
#include "display/CursorController.h"
#include "display/PlotController.h"
#include "panel/PanelControls.h"
#include "platform/VbScrollBar.h"

#include <QWidget>

#include <cstdlib>

namespace tavilon {

namespace {

constexpr int kXYDivisions = 20;
constexpr int kPagesPerRange = 50;

} // namespace

AxisController::AxisController(const PanelControls& c, AppState& state, PlotController& plot,
                               CursorController& cursors, QObject* parent)
    : QObject(parent), m_state(state), m_plot(plot), m_cursors(cursors)
{
    // The bar pointers are copied once, so they must already be set in c; slot 0 stays null.
    for (int n = 1; n <= 2; ++n) {
        VertCursorScrollbar[n] =
            c.VertCursorScrollbar[n];
        HorCursorScrollbar[n] =
            c.HorCursorScrollbar[n];
    }
}

// The bar keeps its value when it still lies in the new range and is pulled
// to the nearer end otherwise; the page step is a fiftieth of the range.
void AxisController::setRange(VbScrollBar* scrollBar, int min, int max, int equalStep)
{
    scrollBar->setVbRange(min, max);
    const int span = std::abs(max - min);
    // The level range runs downward, 10000 to 0, hence the absolute span: 10000 / 50 gives a page
    // step of 200.
    scrollBar->setLargeChange(span == 0 ? equalStep
                                        : roundHalfEvenToInt(double(span) / kPagesPerRange));
}

void AxisController::afterRescale(bool verticalCursors)
{
    // Called directly, so the cursors update even when a bar kept its value.
    for (int bar = 1; bar <= 2; ++bar) {
        if (verticalCursors)
            m_cursors.VertCursorScrollbar_Change(bar);
        else
            m_cursors.HorCursorScrollbar_Change(bar);
    }
    m_plot.UpdatePlot();
}

void AxisController::scale_x_axis(int time_min_idx, int time_max_idx)
{
    for (int n = 1; n <= 2; ++n)
        setRange(VertCursorScrollbar[n], time_min_idx * kUnitsPerDivision,
                 time_max_idx * kUnitsPerDivision, 0);
    afterRescale(true);
}

void AxisController::scale_y_axis()
{
    for (int n = 1; n <= 2; ++n)
        setRange(HorCursorScrollbar[n], kLevelTop, kLevelBottom, 20);
    afterRescale(false);
}

void AxisController::scale_x_axis_for_xy_mode()
{
    for (int n = 1; n <= 2; ++n)
        setRange(VertCursorScrollbar[n], 0, kXYDivisions * kUnitsPerDivision, 20);
    afterRescale(true);
}

} // namespace tavilon
