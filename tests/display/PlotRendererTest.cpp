#include "display/PlotRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace tavilon;

namespace {

// A display record as the acquisition leaves it in the time view: x columns
// hold row - 1, every y column is cleared.
DisplayRecord clearedRecord()
{
    DisplayRecord d;
    for (int r = 1; r <= DisplayRecord::kRows; ++r)
        for (int c = 1; c <= DisplayRecord::kColumns; c += 2)
            d(r, c) = r - 1;
    return d;
}

void fillY(DisplayRecord& d, int column, const std::function<double(int)>& value)
{
    for (int r = 1; r <= DisplayRecord::kRows; ++r)
        d(r, column) = value(r);
}

struct Plot {
    PlotRenderer renderer;
    DisplayRecord data = clearedRecord();
    PlotSettings settings;
    PlotInputs inputs;

    explicit Plot(QSize size = QSize(545, 505), double dpr = 1.0)
    {
        renderer.setSurface(size, dpr);
        inputs.data = &data;
        inputs.RecordLength = 820;
    }
    const QImage& draw()
    {
        renderer.render(settings, inputs);
        return renderer.image();
    }
    const PlotGeometry& g() const { return renderer.geometry(); }
};

QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// Whether a pixel of the colour lies within `radius` pixels of (x, y).
bool near(const QImage& img, double x, double y, const QColor& color, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = static_cast<int>(x) + dx;
            const int py = static_cast<int>(y) + dy;
            if (img.rect().contains(px, py) && img.pixelColor(px, py) == color)
                return true;
        }
    return false;
}

int count(const QImage& img, const QColor& color, QRect area = {})
{
    if (area.isNull())
        area = img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixelColor(x, y) == color;
    return n;
}

TEST(PlotGeometry, FollowsTheSurfaceSizeAndView)
{
    struct Case {
        const char* name;
        QSize size;
        double dpr;
        PlotView view;
        int horDivisions, displayPoints;
        bool bold;
        int lengthX, lengthY, columns;
        double drawScaleX;
        int lineWidth;
    };
    const Case cases[] = {
        {"standard surface, time view", {545, 505}, 1, PlotView::Time, 20, 200, false, 544, 504, 20, 544.0 / 200, 1},
        {"full record", {545, 505}, 1, PlotView::Time, 16, 800, true, 544, 504, 16, 544.0 / 800, 3},
        {"spectrum: 25 columns, 512 bins", {545, 505}, 1, PlotView::Spectrum, 20, 200, false, 544, 504, 25, 544.0 / 512, 1},
        {"X/Y keeps 0..100 % across the width with full record set", {545, 505}, 1, PlotView::XY, 16, 800, false, 544, 504, 20, 544.0 / 200, 1},
        {"resized", {1000, 900}, 1, PlotView::Time, 20, 200, false, 999, 899, 20, 999.0 / 200, 1},
        {"device pixel ratio 2", {545, 505}, 2, PlotView::Time, 20, 200, false, 1089, 1009, 20, 1089.0 / 200, 1},
    };
    for (const Case& c : cases) {
        const PlotGeometry g = makePlotGeometry(c.size, c.dpr, c.view, c.horDivisions, c.displayPoints, c.bold);
        EXPECT_EQ(g.LengthX, c.lengthX) << c.name;
        EXPECT_EQ(g.LengthY, c.lengthY) << c.name;
        EXPECT_EQ(g.columns, c.columns) << c.name;
        EXPECT_EQ(g.rows, 20) << c.name;
        EXPECT_DOUBLE_EQ(g.DrawScaleX, c.drawScaleX) << c.name;
        EXPECT_DOUBLE_EQ(g.DrawScaleY, c.lengthY / 100.0) << c.name;
        EXPECT_EQ(g.LineWidth, c.lineWidth) << c.name;
    }
}

TEST(PlotRenderer, TimeTraceFollowsHorPosAndTheScales)
{
    Plot p;
    p.settings.horPos = 100;
    fillY(p.data, 2, [](int r) { return 10 + (r - 1) * 0.2; });
    const QImage& img = p.draw();
    // Point 51 shows row HorPos + 51, value 10 + 150 * 0.2 = 40 %.
    const double x = 50 * p.g().DrawScaleX;
    EXPECT_TRUE(near(img, x, p.g().LengthY - 40 * p.g().DrawScaleY, plotcolors::kCh1));
    // Not the value of row 51, which a trace ignoring HorPos would show.
    EXPECT_FALSE(near(img, x, p.g().LengthY - 20 * p.g().DrawScaleY, plotcolors::kCh1, 3));
}

TEST(PlotRenderer, ChannelOneEndsOnTop)
{
    struct Case {
        const char* name;
        bool ch1, ch2, ref1, ref2;
        QColor expected;
    };
    const Case cases[] = {
        {"all four", true, true, true, true, plotcolors::kCh1},
        {"CH2 over the references", false, true, true, true, plotcolors::kCh2},
        {"REF1 over REF2", false, false, true, true, plotcolors::kRef1},
        {"REF2 alone", false, false, false, true, plotcolors::kRef2},
    };
    for (const Case& c : cases) {
        Plot p;
        for (int col : {2, 4, 6, 8})
            fillY(p.data, col, [](int) { return 37.0; });
        p.settings.showChan = {c.ch1, c.ch2};
        p.settings.showRef = {c.ref1, c.ref2};
        const QImage& img = p.draw();
        const int y = static_cast<int>(p.g().LengthY - 37 * p.g().DrawScaleY);
        EXPECT_EQ(at(img, 301, y), c.expected) << c.name;
    }
}

TEST(PlotRenderer, ClearedTracesAndSwitchedOffLinesLeaveOnlyGraticuleAndMarkers)
{
    // Right after a clear: CH1 and CH2 at -1000 are invisible; the
    // reference keeps its waveform.
    Plot cleared;
    cleared.data.fillColumn(2, DisplayRecord::kNoData);
    cleared.data.fillColumn(4, DisplayRecord::kNoData);
    cleared.settings.showRef = {true, false};
    fillY(cleared.data, 6, [](int) { return 60.0; });
    const QImage& img = cleared.draw();
    const QRect beyondPointers(20, 0, img.width() - 20, img.height());
    EXPECT_EQ(count(img, plotcolors::kCh1, beyondPointers), 0);
    EXPECT_EQ(count(img, plotcolors::kCh2, beyondPointers), 0);
    EXPECT_GT(count(img, plotcolors::kRef1, beyondPointers), 400);

    // With neither dots nor lines a full trace draws nothing.
    Plot off;
    fillY(off.data, 2, [](int) { return 60.0; });
    off.settings.displayVectors = false;
    off.settings.displayDots = false;
    EXPECT_EQ(count(off.draw(), plotcolors::kCh1, beyondPointers), 0);

    // Dots alone mark the points, not the stretches between them.
    Plot dotted(QSize(1001, 505));
    fillY(dotted.data, 2, [](int) { return 60.0; });
    dotted.inputs.DisplayPoints = 100; // 10 pixels between points
    dotted.settings.displayVectors = false;
    dotted.settings.displayDots = true;
    const QImage& dots = dotted.draw();
    const int y = static_cast<int>(dotted.g().LengthY - 60 * dotted.g().DrawScaleY);
    EXPECT_GT(count(dots, plotcolors::kCh1, QRect(496, y - 3, 9, 7)), 4);
    EXPECT_EQ(count(dots, plotcolors::kCh1, QRect(504, y - 3, 3, 7)), 0);
}

// Points without data are neither drawn nor joined to their neighbours: the
// start of a roll run (only the newest points at the right edge hold data,
// for the channels and the math trace computed from them), a reference
// shorter than the record (a session taken at another rate), a gap. The data
// lie on a flat level; a join to a point without data would run from there
// towards the bottom (off to the left in the X/Y view).
TEST(PlotRenderer, PointsWithoutDataAreNeitherDrawnNorJoined)
{
    struct Run {
        int first, last; // rows holding data
    };
    struct Case {
        const char* name;
        PlotView view;
        int column; // y column; its x column is the one before
        QColor color;
        std::vector<Run> runs;
        bool bold;
        bool dots;
    };
    constexpr int kEnd = 201; // the right edge: DisplayPoints + 1
    const Case cases[] = {
        {"roll start, CH1", PlotView::Time, 2, plotcolors::kCh1, {{kEnd - 2, kEnd}}, false, false},
        {"roll start, CH2, bold", PlotView::Time, 4, plotcolors::kCh2, {{kEnd - 2, kEnd}}, true, false},
        {"roll start, math trace, with dots", PlotView::Time, DisplayRecord::kMathY, plotcolors::kMath,
         {{kEnd - 2, kEnd}}, false, true},
        {"roll start, one point, with dots", PlotView::Time, 2, plotcolors::kCh1, {{kEnd, kEnd}}, false, true},
        {"REF1 shorter than the record", PlotView::Time, 6, plotcolors::kRef1, {{1, 120}}, false, false},
        {"REF2 shorter than the record, bold", PlotView::Time, 8, plotcolors::kRef2, {{1, 120}}, true, false},
        {"a gap in CH1", PlotView::Time, 2, plotcolors::kCh1, {{1, 90}, {150, 2000}}, false, false},
        {"X/Y pairs cut short", PlotView::XY, 2, plotcolors::kCh1, {{5, 300}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plot p;
        p.settings.view = c.view;
        p.settings.linesBold = c.bold;
        p.settings.displayDots = c.dots;
        p.settings.showChan = {c.column == 2, c.column == 4};
        p.settings.showRef = {c.column == 6, c.column == 8};
        p.settings.showMath = c.column == DisplayRecord::kMathY;
        p.settings.mathGndPos = 0; // its pointer in the top corner, away from the checks
        auto holds = [&](int r) {
            return std::any_of(c.runs.begin(), c.runs.end(), [r](const Run& run) { return r >= run.first && r <= run.last; });
        };
        fillY(p.data, c.column, [&](int r) { return holds(r) ? 60.0 : DisplayRecord::kNoData; });
        if (c.view == PlotView::XY)
            fillY(p.data, c.column - 1, [&](int r) { return holds(r) ? 20.0 + r % 60 : DisplayRecord::kNoData; });
        const QImage& img = p.draw();
        const PlotGeometry& g = p.g();
        const int y = static_cast<int>(g.LengthY - 60 * g.DrawScaleY);
        const int band = c.dots ? 3 : 2;
        const int right = img.width() - 1;
        auto onLevel = [&](int from, int to) { return count(img, c.color, QRect(from, y - band, to - from + 1, 2 * band + 1)); };
        // Nothing of the trace off its level (beyond the pointers at the left
        // edge).
        EXPECT_EQ(count(img, c.color, QRect(20, 0, right - 19, img.height())) - onLevel(20, right), 0);
        if (c.view == PlotView::XY) {
            EXPECT_TRUE(near(img, 0.5 * g.LengthX, y, c.color));
            continue;
        }
        // The data are there, and nothing on the level where there are none.
        auto xOf = [&](int row) { return static_cast<int>((row - 1) * g.DrawScaleX); };
        int from = 20;
        for (const Run& run : c.runs) {
            EXPECT_TRUE(near(img, std::min(xOf(run.last), right), y, c.color, 2)) << "row " << run.last;
            if (xOf(run.first) - 4 >= from) {
                EXPECT_EQ(onLevel(from, xOf(run.first) - 4), 0) << "before row " << run.first;
            }
            from = xOf(run.last) + 4;
        }
        if (from <= right) {
            EXPECT_EQ(onLevel(from, right), 0) << "after the last run";
        }
    }
}

TEST(PlotRenderer, LineWidthFollowsBoldAndPixelRatio)
{
    struct Case {
        const char* name;
        double dpr;
        bool bold;
        int rows; // device pixel rows covered by a flat trace
    };
    const Case cases[] = {{"thin", 1, false, 1}, {"bold", 1, true, 3}, {"thin at ratio 2", 2, false, 2},
                          {"bold at ratio 2", 2, true, 6}};
    for (const Case& c : cases) {
        Plot p(QSize(545, 505), c.dpr);
        fillY(p.data, 2, [](int) { return 31.0; });
        p.settings.linesBold = c.bold;
        const QImage& img = p.draw();
        EXPECT_EQ(img.devicePixelRatio(), c.dpr) << c.name;
        EXPECT_EQ(img.width(), static_cast<int>(545 * c.dpr)) << c.name;
        EXPECT_EQ(count(img, plotcolors::kCh1, QRect(img.width() / 2 + 1, 0, 1, img.height())), c.rows)
            << c.name;
    }
}

TEST(PlotRenderer, PersistenceKeepsEarlierTracesUnderAFreshGraticule)
{
    Plot p;
    // The centre horizontal grid line of a plain picture.
    p.settings.showChan = {false, false};
    const int gridDots = count(p.draw(), plotcolors::kGridCentre, QRect(0, 252, 545, 1));
    ASSERT_EQ(static_cast<int>(10 * p.g().rowHeight + p.g().offset), 252);
    ASSERT_GT(gridDots, 100);

    p.settings.showChan = {true, false};
    fillY(p.data, 2, [](int) { return 50.0; }); // on the centre line
    p.draw();
    fillY(p.data, 2, [](int) { return 80.0; });
    p.settings.persistence = true;
    const QImage& kept = p.draw();
    const int y80 = static_cast<int>(p.g().LengthY - 80 * p.g().DrawScaleY);
    EXPECT_GT(count(kept, plotcolors::kCh1, QRect(20, y80, 500, 1)), 400);
    EXPECT_GT(count(kept, plotcolors::kCh1, QRect(20, 252, 500, 1)), 250); // the earlier trace
    EXPECT_EQ(count(kept, plotcolors::kGridCentre, QRect(0, 252, 545, 1)), gridDots);

    p.settings.persistence = false;
    const QImage& fresh = p.draw();
    EXPECT_EQ(count(fresh, plotcolors::kCh1, QRect(20, 252, 500, 1)), 0);
    EXPECT_GT(count(fresh, plotcolors::kCh1, QRect(20, y80, 500, 1)), 400);
}

TEST(PlotRenderer, XYTraceTakesChannelOneAcrossAndChannelTwoUp)
{
    Plot p;
    p.settings.view = PlotView::XY;
    p.settings.showRef = {false, true}; // REF2 has no place in the X/Y view
    fillY(p.data, 1, [](int r) { return (r - 1) / 10.0; }); // x: channel 1 in percent
    fillY(p.data, 2, [](int) { return 75.0; });             // y: channel 2 in percent
    fillY(p.data, 4, [](int) { return 20.0; });
    fillY(p.data, 8, [](int) { return 20.0; });
    const QImage& img = p.draw();
    const double y = p.g().LengthY - 75 * p.g().DrawScaleY;
    EXPECT_TRUE(near(img, 40 * p.g().LengthX / 100.0, y, plotcolors::kCh1));
    // Samples RecordLength - 19 on (x above 80 %) are not drawn.
    EXPECT_FALSE(near(img, 81 * p.g().LengthX / 100.0, y, plotcolors::kCh1, 2));
    EXPECT_EQ(count(img, plotcolors::kCh2), 0);
    EXPECT_EQ(count(img, plotcolors::kRef2), 0);
    EXPECT_EQ(count(img, plotcolors::kTrigger), 0); // no markers in X/Y
}

TEST(PlotRenderer, TriggerAndGroundPointers)
{
    Plot p;
    p.settings.triggerLevel = 300;
    p.settings.triggerLevelMax = 1023;
    p.settings.offset = {8000, 24000};
    const QImage& img = p.draw();
    const double yT = p.g().LengthY * 300.0 / 1023;
    EXPECT_TRUE(near(img, 5, yT, plotcolors::kTrigger));
    EXPECT_FALSE(near(img, 5, yT + 20, plotcolors::kTrigger, 3));
    EXPECT_TRUE(near(img, 5, p.g().LengthY * 0.25, plotcolors::kCh1));
    EXPECT_TRUE(near(img, 5, p.g().LengthY * 0.75, plotcolors::kCh2));
    EXPECT_EQ(count(img, plotcolors::kTrigger, QRect(30, 0, 500, 505)), 0); // no level line

    // Levels: a trigger line across and the pre-trigger instant.
    p.settings.displayLevels = true;
    p.settings.preTriggerMode = true;
    p.settings.delay = 150;
    p.settings.horPos = 50;
    const QImage& levels = p.draw();
    EXPECT_GT(count(levels, plotcolors::kTrigger, QRect(30, static_cast<int>(yT) - 1, 500, 3)), 200);
    const int xPre = static_cast<int>(100 * p.g().DrawScaleX);
    EXPECT_GT(count(levels, plotcolors::kTrigger, QRect(xPre - 1, 300, 3, 150)), 60);
    EXPECT_GT(count(levels, plotcolors::kCh1, QRect(30, static_cast<int>(p.g().LengthY * 0.25) - 1, 500, 3)), 100);

    // Roll mode: no trigger pointer, the ground pointers remain. A channel
    // switched off loses its pointer.
    p.settings.rollMode = true;
    p.settings.showChan = {false, true};
    const QImage& roll = p.draw();
    EXPECT_EQ(count(roll, plotcolors::kTrigger), 0);
    EXPECT_EQ(count(roll, plotcolors::kCh1), 0);
    EXPECT_TRUE(near(roll, 5, p.g().LengthY * 0.75, plotcolors::kCh2));
}

TEST(PlotRenderer, SpectrumViewDrawsBinsWithoutMarkers)
{
    Plot p;
    p.settings.view = PlotView::Spectrum;
    p.settings.displayLevels = true;
    fillY(p.data, 2, [](int r) { return r <= 256 ? 60.0 : 20.0; });
    const QImage& img = p.draw();
    const double ly = p.g().LengthY;
    EXPECT_TRUE(near(img, 128 * p.g().DrawScaleX, ly - 60 * p.g().DrawScaleY, plotcolors::kCh1));
    EXPECT_TRUE(near(img, 500 * p.g().DrawScaleX, ly - 20 * p.g().DrawScaleY, plotcolors::kCh1));
    EXPECT_EQ(count(img, plotcolors::kTrigger), 0);
    EXPECT_EQ(count(img, plotcolors::kGridCentre), 0); // no emphasised centre lines
}

TEST(PlotRenderer, AnnotationsOfShownChannels)
{
    Plot p;
    fillY(p.data, 2, [](int) { return -1000.0; });
    PlotAnnotations a;
    a[0].show = true;
    a[0].low = 20;
    a[0].mid = 50;
    a[0].high = 80;
    a[0].edges = {101, -1, -1};
    a[1] = a[0];
    a[1].low = 10;
    p.inputs.annotations = a;
    p.settings.showChan = {true, false};
    const QImage& img = p.draw();
    const int yLow = static_cast<int>((1 - 0.2) * p.g().LengthY);
    EXPECT_GT(count(img, plotcolors::kCh1, QRect(30, yLow, 500, 1)), 100);
    const int xEdge = static_cast<int>(100 * p.g().LengthX / 200.0);
    EXPECT_GT(count(img, plotcolors::kCh1, QRect(xEdge, 0, 1, 505)), 100);
    EXPECT_EQ(count(img, plotcolors::kCh2), 0); // CH2 not shown: no annotations
}

TEST(PlotRenderer, CursorLinesOnTheirScales)
{
    PlotGeometry g = makePlotGeometry(QSize(545, 505), 1, PlotView::Time, 16, 800, false);
    const CursorLinePlacement time = PlotRenderer::placeCursorLines(g, PlotView::Time, {1, 16, 95, 5});
    EXPECT_DOUBLE_EQ(time.vert1.left(), 544.0 / 20);
    EXPECT_DOUBLE_EQ(time.vert2.left(), 16 * 544.0 / 20); // full record: still 20 divisions
    EXPECT_DOUBLE_EQ(time.hor1.top(), 504 - 95 * 504 / 100.0);
    EXPECT_DOUBLE_EQ(time.hor2.top(), 504 - 5 * 504 / 100.0);
    const CursorLinePlacement spectrum = PlotRenderer::placeCursorLines(g, PlotView::Spectrum, {1, 25, 0, 0});
    EXPECT_DOUBLE_EQ(spectrum.vert1.left(), 544.0 / 25);
    EXPECT_DOUBLE_EQ(spectrum.vert2.left(), 544.0);
}

} // namespace
