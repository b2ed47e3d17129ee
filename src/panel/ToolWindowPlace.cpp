#include "panel/ToolWindowPlace.h"

#include <algorithm>

namespace tavilon {

namespace {

// A small gap between the main window and a window beside it.
constexpr int kGap = 4;

// `start` moved into [low, high - length] (to `low` where it cannot fit).
int within(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

} // namespace

QPoint toolWindowPlace(const QRect& mainFrame, const QRect& menuBar, const QRect& screen, const QSize& frame,
                       int cascade)
{
    const int step = cascade * kToolWindowCascadeStep;
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    const int besideY = within(mainFrame.y() + step, frame.height(), screen.y(), screenBottom);
    // On the right of the main window, cascading along it.
    const int right = mainFrame.x() + mainFrame.width() + kGap + step;
    if (right + frame.width() <= screenRight)
        return {right, besideY};
    // On its left.
    const int left = mainFrame.x() - kGap - frame.width() - step;
    if (left >= screen.x())
        return {left, besideY};
    // Over it, below its menu bar: no tool window hides the menus.
    const int belowMenus = menuBar.isValid() ? menuBar.y() + menuBar.height() : mainFrame.y();
    const int x = within(mainFrame.x() + step + kToolWindowCascadeStep, frame.width(), screen.x(), screenRight);
    const int y = std::max(belowMenus, within(belowMenus + step, frame.height(), screen.y(), screenBottom));
    return {x, y};
}

} // namespace tavilon
