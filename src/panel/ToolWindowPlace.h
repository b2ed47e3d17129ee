#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tavilon {

// Where a tool window opens the first time it is shown, in screen
// coordinates (the top-left corner of its frame): beside the main window,
// on its right where the screen has room, else on its left, else over the
// main window below its menu bar; the n-th window placed (`cascade`, from
// 0) steps down and to the right so that none hides the one before. The
// window stays on the screen, and a window that overlaps the main window
// never covers its menu bar.
//
// `mainFrame` is the main window's frame, `menuBar` its menu bar, `screen`
// the screen's available area and `frame` the tool window's size with its
// frame.
QPoint toolWindowPlace(const QRect& mainFrame, const QRect& menuBar, const QRect& screen, const QSize& frame,
                       int cascade);

// The cascade's step in pixels.
inline constexpr int kToolWindowCascadeStep = 32;

} // namespace tavilon
