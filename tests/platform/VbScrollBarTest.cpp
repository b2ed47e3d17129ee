/*
 * Checks a scroll bar whose range may run downwards, by comparing the value in its own range with
 * Qt's position beneath and by counting the vbChanged signals.
 */
#include "platform/VbScrollBar.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavilon;

namespace {

TEST(VbScrollBar, AnInvertedRangeHasItsMinimumAtTheTop)
{
    VbScrollBar bar(Qt::Vertical);
    bar.setVbRange(10000, 0);
    bar.setVbValue(7500);
    EXPECT_EQ(bar.vbValue(), 7500);
    // The Qt position counts from the top: 10000 is at 0, 7500 a quarter down.
    EXPECT_EQ(bar.value(), 2500);

    // Attached after the set-up, so that only the two moves below are counted.
    QSignalSpy spy(&bar, &VbScrollBar::vbChanged);
    bar.triggerAction(QAbstractSlider::SliderToMinimum); // drag to the top
    EXPECT_EQ(bar.vbValue(), 10000);
    bar.triggerAction(QAbstractSlider::SliderToMaximum); // drag to the bottom
    EXPECT_EQ(bar.vbValue(), 0);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 10000);
}

TEST(VbScrollBar, ValuesAreClampedIntoTheRangeWhicheverWayItRuns)
{
    struct Case {
        int min, max, set, expected;
    };
    // In an inverted range the limits swap roles: for 10000..0, a value of 12000 stops at the
    // minimum and -5 at the maximum.
    const Case cases[] = {
        {10000, 0, 12000, 10000}, {10000, 0, -5, 0}, {0, 1023, 2000, 1023}, {-50, 50, -80, -50}};
    for (const auto& c : cases) {
        VbScrollBar bar(Qt::Horizontal);
        bar.setVbRange(c.min, c.max);
        bar.setVbValue(c.set);
        EXPECT_EQ(bar.vbValue(), c.expected) << c.min << ".." << c.max << " set " << c.set;
    }
}

TEST(VbScrollBar, NarrowingTheRangeMovesTheValueAndReportsIt)
{
    VbScrollBar bar(Qt::Horizontal);
    bar.setVbRange(0, 10000);
    bar.setVbValue(9500);
    QSignalSpy spy(&bar, &VbScrollBar::vbChanged);
    // The new maximum equals the value, so nothing moves and no signal comes. The later 8000 lies
    // below 9500 and pulls the value down, which is reported once.
    bar.setVbMax(9500);
    EXPECT_EQ(bar.vbValue(), 9500);
    EXPECT_EQ(spy.count(), 0);
    bar.setVbMax(8000);
    EXPECT_EQ(bar.vbValue(), 8000);
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
