// Where a tool window opens the first time: beside the main window where the
// screen has room, else over it below its menu bar; cascaded; on the screen.
#include "panel/ToolWindowPlace.h"

#include <gtest/gtest.h>

namespace tavilon {
namespace {

TEST(ToolWindowPlace, BesideTheMainWindowWhereThereIsRoomElseBelowItsMenus)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize tool(500, 400);
    const QRect menuOf1000(100, 130, 1000, 20); // the menu bar of a main window at (100, 100)
    const struct {
        const char* what;
        QRect main;
        QRect menuBar;
        int cascade;
        QPoint expected;
    } cases[] = {
        {"room on the right", {100, 100, 1000, 700}, menuOf1000, 0, {1104, 100}},
        {"the second window, cascaded", {100, 100, 1000, 700}, menuOf1000, 1, {1136, 132}},
        {"exactly room on the right", {0, 100, 1416, 700}, {0, 130, 1416, 20}, 0, {1420, 100}},
        {"one pixel short on the right, room on the left", {700, 100, 1217, 700}, {700, 130, 1217, 20}, 0,
         {196, 100}},
        {"no room either side: over it, below its menus", {300, 100, 1300, 700}, {300, 130, 1300, 20}, 0,
         {332, 150}},
        {"cascaded over it", {300, 100, 1300, 700}, {300, 130, 1300, 20}, 2, {396, 214}},
        {"a main window at the bottom: the window stays on the screen", {100, 900, 1000, 180},
         {100, 930, 1000, 20}, 0, {1104, 680}},
        {"a main window filling the screen, the window taller than the space below the menus",
         {0, 0, 1920, 1080}, {0, 30, 1920, 20}, 0, {32, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = toolWindowPlace(c.main, c.menuBar, screen, tool, c.cascade);
        EXPECT_EQ(at, c.expected) << at.x() << ", " << at.y();
        // Never over the menu bar.
        EXPECT_FALSE(QRect(at, tool).intersects(c.menuBar));
    }
    // A taller window than the screen below the menus still starts below them.
    EXPECT_EQ(toolWindowPlace({0, 0, 1920, 1080}, {0, 30, 1920, 20}, screen, {500, 1200}, 0).y(), 50);
}

} // namespace
} // namespace tavilon
