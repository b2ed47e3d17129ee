#include "common/ProgramFixture.h"

using namespace tavilon;
using namespace tavilon::test;

// The cursors are on: with them off, the cursor controller parks every bar
// at its 0 end.
struct AxisPanel : ProgramFixture {
    void SetUp() override
    {
        ProgramFixture::SetUp();
        control<QCheckBox>("Cursors")->setChecked(true);
    }
};

TEST_F(AxisPanel, VerticalCursorBarsKeepTheirValueWhenTheRangeGrowsAndClampWhenItShrinks)
{
    struct Case {
        int maxIdx, max, value, page;
    };
    const Case cases[] = {{20, 10000, 9500, 200}, {25, 12500, 9500, 250}, {16, 8000, 8000, 160}};
    // A cursor stands where its bar says.
    for (int n = 1; n <= 2; ++n) {
        auto* bar = control<VbScrollBar>(QStringLiteral("VertCursorScrollbar%1").arg(n));
        axis.scale_x_axis(0, 20);
        bar->setVbValue(9500);
        for (const Case& c : cases) {
            const int before = plots;
            axis.scale_x_axis(0, c.maxIdx);
            EXPECT_EQ(bar->vbMin(), 0);
            EXPECT_EQ(bar->vbMax(), c.max);
            EXPECT_EQ(bar->vbValue(), c.value) << "range 0.." << c.max;
            EXPECT_EQ(bar->pageStep(), c.page);
            const CursorPositions& at = program.cursors().positions();
            EXPECT_DOUBLE_EQ(n == 1 ? at.VertCursorPos1 : at.VertCursorPos2, c.value / 500.0);
            EXPECT_GT(plots, before);
        }
    }
}

TEST_F(AxisPanel, HorizontalCursorBarsRunFromTheTopDown)
{
    auto* bar = control<VbScrollBar>("HorCursorScrollbar2");
    bar->setVbValue(7500);
    axis.scale_y_axis();
    EXPECT_EQ(bar->vbMin(), 10000);
    EXPECT_EQ(bar->vbMax(), 0);
    EXPECT_EQ(bar->vbValue(), 7500);
    EXPECT_EQ(bar->pageStep(), 200);
}

TEST_F(AxisPanel, XYViewGivesTheVerticalCursorBarsTwentyColumns)
{
    axis.scale_x_axis(0, 25);
    auto* bar = control<VbScrollBar>("VertCursorScrollbar1");
    bar->setVbValue(12000);
    axis.scale_x_axis_for_xy_mode();
    EXPECT_EQ(bar->vbMin(), 0);
    EXPECT_EQ(bar->vbMax(), 10000);
    EXPECT_EQ(bar->vbValue(), 10000);
    EXPECT_EQ(bar->pageStep(), 200);
}
