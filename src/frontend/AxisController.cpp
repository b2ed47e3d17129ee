#include "frontend/AxisController.h"

#include "app/GlobalFunctions.h"
#include "platform/FindControl.h"
#include "platform/VbScrollBar.h"

#include <QWidget>

#include <cstdlib>

namespace tavilon {

namespace {

constexpr int kXYDivisions = 20;
constexpr int kPagesPerRange = 50;

} // namespace

AxisController::AxisController(QWidget& panel, AppState& state, QObject* parent)
    : QObject(parent), m_state(state)
{
    for (int n = 1; n <= 2; ++n) {
        VertCursorScrollbar[n] =
            findControl<VbScrollBar>(panel, QStringLiteral("VertCursorScrollbar%1").arg(n));
        HorCursorScrollbar[n] =
            findControl<VbScrollBar>(panel, QStringLiteral("HorCursorScrollbar%1").arg(n));
    }
}

// The bar keeps its value when it still lies in the new range and is pulled
// to the nearer end otherwise; the page step is a fiftieth of the range.
void AxisController::setRange(VbScrollBar* scrollBar, int min, int max, int equalStep)
{
    scrollBar->setVbRange(min, max);
    const int span = std::abs(max - min);
    scrollBar->setLargeChange(span == 0 ? equalStep
                                        : roundHalfEvenToInt(double(span) / kPagesPerRange));
}

void AxisController::afterRescale(const std::function<void(int)>& change)
{
    if (change) {
        change(1);
        change(2);
    }
    if (UpdatePlot)
        UpdatePlot();
}

void AxisController::scale_x_axis(int time_min_idx, int time_max_idx)
{
    for (int n = 1; n <= 2; ++n)
        setRange(VertCursorScrollbar[n], time_min_idx * kUnitsPerDivision,
                 time_max_idx * kUnitsPerDivision, 0);
    afterRescale(VertCursorScrollbar_Change);
}

void AxisController::scale_y_axis()
{
    for (int n = 1; n <= 2; ++n)
        setRange(HorCursorScrollbar[n], kLevelTop, kLevelBottom, 20);
    afterRescale(HorCursorScrollbar_Change);
}

void AxisController::scale_x_axis_for_xy_mode()
{
    for (int n = 1; n <= 2; ++n)
        setRange(VertCursorScrollbar[n], 0, kXYDivisions * kUnitsPerDivision, 20);
    afterRescale(VertCursorScrollbar_Change);
}

} // namespace tavilon
