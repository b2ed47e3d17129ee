// The plot's pictures compared pixel for pixel with pictures kept in
// tests/display/plot-pictures/. The kept pictures are the reference: a
// faster way of drawing must not change a single pixel of them.
//
// To write them afresh (after a deliberate change of the picture), run
//   TAVILON_WRITE_PLOT_PICTURES=1 build/tests/display/tests_display --gtest_filter='PlotPicture.*'
// and look at every changed file before committing it.

#include "display/PlotRenderer.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace tavilon;

namespace {

const QString kPictureDir = QStringLiteral(TAVILON_PLOT_PICTURE_DIR);

enum class Data { Time, XY, Spectrum };

// Four traces that differ in shape, level and colour, so a mixed-up column
// or colour shows.
DisplayRecord makeRecord(Data kind)
{
    DisplayRecord d;
    for (int r = 1; r <= DisplayRecord::kRows; ++r) {
        const double t = r - 1;
        for (int c = 1; c <= DisplayRecord::kColumns; c += 2)
            d(r, c) = t;
        switch (kind) {
        case Data::Time:
            d(r, 2) = 50 + 30 * std::sin(2 * std::numbers::pi * t / 160);
            d(r, 4) = (static_cast<int>(t / 100) % 2 ? 75 : 25) + std::sin(t * 1.7);
            d(r, 6) = 50 + 20 * std::sin(2 * std::numbers::pi * t / 97) + 5 * std::sin(t);
            d(r, 8) = 40 + 35 * std::fmod(t / 133, 1.0);
            break;
        case Data::XY:
            d(r, 1) = 50 + 40 * std::cos(2 * std::numbers::pi * t / 300);
            d(r, 2) = 50 + 30 * std::sin(2 * std::numbers::pi * t / 200);
            d(r, 5) = 50 + 20 * std::cos(2 * std::numbers::pi * t / 400);
            d(r, 6) = 50 + 45 * std::sin(2 * std::numbers::pi * t / 400);
            break;
        case Data::Spectrum:
            d(r, 2) = 10 + 80 * std::exp(-std::abs(t - 40) / 6) + 3 * std::sin(t);
            d(r, 4) = 5 + 60 * std::exp(-std::abs(t - 300) / 20);
            break;
        }
    }
    return d;
}

struct PictureCase {
    const char* name; // also the file name
    QSize size;
    double dpr;
    QColor background;
    PlotView view;
    Data data;
    bool bold;
    bool fullRecord; // 16 divisions, 800 points; else 20 and 200
    int horPos;
    bool dots;
    bool vectors;
    bool levels;
    bool preTrigger;
    bool roll;
    bool annotate;
    bool persistence; // a second record drawn over the first
    std::array<bool, 2> chan;
    std::array<bool, 2> ref;
};

// In this order one renderer draws them all one after the other, so that
// every change of size, ratio, view, grid and background follows a picture
// drawn with the old one (the grid alone changes from the fourth to the
// fifth, the background alone from the ninth to the tenth).
const PictureCase kCases[] = {
    {"time-full-thin-dpr1", {1000, 900}, 1, Qt::white, PlotView::Time, Data::Time, false, true, 0, false, true, true, true, false, true, false, {true, true}, {true, true}},
    {"time-full-bold-dpr1", {1000, 900}, 1, Qt::white, PlotView::Time, Data::Time, true, true, 0, false, true, true, true, false, true, false, {true, true}, {true, true}},
    {"time-full-thin-dpr2", {1000, 900}, 2, Qt::white, PlotView::Time, Data::Time, false, true, 0, false, true, true, true, false, true, false, {true, true}, {true, true}},
    {"time-full-bold-dpr2", {1000, 900}, 2, Qt::white, PlotView::Time, Data::Time, true, true, 0, false, true, true, true, false, true, false, {true, true}, {true, true}},
    {"time-20div-thin-dpr2", {1000, 900}, 2, Qt::white, PlotView::Time, Data::Time, false, false, 0, false, true, false, false, false, false, false, {true, true}, {false, true}},
    {"time-dots-roll-dpr1.5", {545, 505}, 1.5, QColor(239, 239, 239), PlotView::Time, Data::Time, false, false, 150, true, true, true, false, true, false, false, {false, true}, {true, false}},
    {"spectrum-dots-bold", {545, 505}, 1, Qt::white, PlotView::Spectrum, Data::Spectrum, true, false, 0, true, true, true, false, false, false, false, {true, false}, {false, false}},
    {"xy-bold-dpr2", {545, 505}, 2, Qt::white, PlotView::XY, Data::XY, true, false, 0, false, true, false, false, false, false, false, {true, true}, {true, true}},
    {"time-persistence", {600, 400}, 1, QColor(239, 239, 239), PlotView::Time, Data::Time, false, false, 40, false, true, false, false, false, false, true, {true, true}, {false, false}},
    {"time-white", {600, 400}, 1, Qt::white, PlotView::Time, Data::Time, false, false, 40, false, true, false, false, false, false, false, {true, true}, {false, false}},
};

QImage render(PlotRenderer& renderer, const PictureCase& c)
{
    const DisplayRecord first = makeRecord(c.data);
    DisplayRecord second = first;
    for (int r = 1; r <= DisplayRecord::kRows; ++r)
        for (int col : {2, 4})
            second(r, col) = first(r, col) + 17;

    renderer.setSurface(c.size, c.dpr, c.background);
    PlotSettings s;
    s.view = c.view;
    s.rollMode = c.roll;
    s.displayDots = c.dots;
    s.displayVectors = c.vectors;
    s.linesBold = c.bold;
    s.displayLevels = c.levels;
    s.preTriggerMode = c.preTrigger;
    s.showChan = c.chan;
    s.showRef = c.ref;
    s.horPos = c.horPos;
    s.triggerLevel = 600;
    s.offset = {12000, 20000};
    s.delay = c.horPos + 90;
    s.background = c.background;

    PlotInputs in;
    in.data = &first;
    in.DisplayPoints = c.fullRecord ? 800 : 200;
    in.HorDivisions = c.fullRecord ? 16 : 20;
    in.RecordLength = 820;
    if (c.annotate) {
        PlotAnnotations a;
        a[0] = {true, 20, 50, 80, {101, 261, -1}};
        a[1] = {true, 24, 50, 76, {201, 401, 601}};
        in.annotations = a;
    }
    renderer.render(s, in);
    if (c.persistence) {
        s.persistence = true;
        in.data = &second;
        renderer.render(s, in);
    }
    return renderer.image().copy();
}

QString picturePath(const PictureCase& c)
{
    return kPictureDir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".png");
}

// Where two pictures of the same size differ: the count of differing
// pixels and the first of them.
std::string difference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) +
               " instead of " + std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    long differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                if (differing++ == 0)
                    first = QPoint(x, y);
            }
    if (differing == 0)
        return {};
    return std::to_string(differing) + " pixels differ, the first at (" + std::to_string(first.x()) + ", " +
           std::to_string(first.y()) + ")";
}

TEST(PlotPicture, EqualsTheKeptPicturesPixelForPixel)
{
    if (qEnvironmentVariableIsSet("TAVILON_WRITE_PLOT_PICTURES")) {
        QDir().mkpath(kPictureDir);
        for (const PictureCase& c : kCases) {
            PlotRenderer fresh;
            ASSERT_TRUE(render(fresh, c).save(picturePath(c))) << c.name;
        }
        GTEST_SKIP() << "pictures written to " << kPictureDir.toStdString();
    }

    PlotRenderer shared; // draws every case in turn, keeping what it keeps
    for (const PictureCase& c : kCases) {
        QImage expected(picturePath(c));
        ASSERT_FALSE(expected.isNull()) << "missing " << picturePath(c).toStdString();
        expected = expected.convertToFormat(QImage::Format_RGB32);

        PlotRenderer fresh;
        const QImage alone = render(fresh, c);
        EXPECT_EQ(alone.devicePixelRatio(), c.dpr) << c.name;
        EXPECT_EQ(difference(alone, expected), "") << c.name << ", drawn by a new renderer";
        const QImage after = render(shared, c);
        EXPECT_EQ(difference(after, expected), "") << c.name << ", drawn after the cases before it";
    }
}

} // namespace
