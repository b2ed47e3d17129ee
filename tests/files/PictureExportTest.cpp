// File > "Save Picture..." and "Copy Picture" in the running program: the
// PNG is the plot's pixels at the screen's pixel ratio, the SVG a drawing of
// the same picture, the clipboard gets the plot's image; a cancelled dialog
// or a write that fails leaves nothing behind; a running acquisition goes on.
#include "display/Plot_Display.h"
#include "files/PictureExport.h"

#include "common/ProgramFixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cmath>

using namespace tavilon;
using namespace tavilon::test;

namespace {

// Pixels compared as 32-bit RGB, whatever the format they come in.
QImage rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The share of pixels where the two pictures differ by more than a blur.
double differingShare(const QImage& a, const QImage& b)
{
    const QImage x = rgb(a);
    const QImage y = rgb(b);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QColor p = x.pixelColor(col, row);
            const QColor q = y.pixelColor(col, row);
            differing += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green())
                             + std::abs(p.blue() - q.blue())
                         > 192;
        }
    return static_cast<double>(differing) / (x.width() * x.height());
}

// The share of the pixels of a trace's colour in `reference` that have a
// pixel of (or smoothed towards) that colour next to them in `candidate`.
double traceFound(const QImage& reference, const QImage& candidate, const QColor& colour)
{
    const QImage x = rgb(reference);
    const QImage y = rgb(candidate);
    const auto near = [&colour](const QColor& c) {
        return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                   + std::abs(c.blue() - colour.blue())
               < 300;
    };
    int pixels = 0;
    int found = 0;
    for (int row = 1; row + 1 < x.height(); ++row)
        for (int col = 1; col + 1 < x.width(); ++col) {
            if (x.pixelColor(col, row) != colour)
                continue;
            ++pixels;
            bool hit = false;
            for (int dy = -1; dy <= 1 && !hit; ++dy)
                for (int dx = -1; dx <= 1 && !hit; ++dx)
                    hit = near(y.pixelColor(col + dx, row + dy));
            found += hit;
        }
    return pixels == 0 ? 0.0 : static_cast<double>(found) / pixels;
}

int countColour(const QImage& image, const QColor& colour)
{
    const QImage x = rgb(image);
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            n += x.pixelColor(col, row) == colour;
    return n;
}

// The program with both channels showing a sine, so the picture has traces.
struct PictureMenu : ProgramFixture {
    QTemporaryDir dir;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        for (int i = 1; i <= DisplayRecord::kRows; ++i) {
            state.DisplayData(i, DisplayRecord::kCh1X) = i - 1;
            state.DisplayData(i, DisplayRecord::kCh2X) = i - 1;
            state.DisplayData(i, DisplayRecord::kCh1Y) = 50 + 30 * std::sin(i / 40.0);
            state.DisplayData(i, DisplayRecord::kCh2Y) = 30 + 10 * std::cos(i / 25.0);
        }
        program.plot().UpdatePlot();
    }

    Plot_Display& plotDisplay() { return program.plot().display(); }

    void saveAs(const QString& chosen, QList<Prompts::Answer> answers = {})
    {
        prompts.files = {chosen};
        prompts.answers = answers;
        control<QAction>("menuSavePicture")->trigger();
    }
};

} // namespace

TEST_F(PictureMenu, TheEntriesAreOfferedInTheFileMenu)
{
    QAction* save = control<QAction>("menuSavePicture");
    QAction* copy = control<QAction>("menuCopyPicture");
    EXPECT_EQ(save->text(), "Save Picture...");
    EXPECT_EQ(copy->text(), "Copy Picture");
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(copy->isVisible());
}

TEST_F(PictureMenu, APngHoldsThePlotsPixelsAtThePixelRatio)
{
    const Plot_Display& plot = plotDisplay();
    // The ratio is the screen's: 2 when the suite runs at twice the scale.
    EXPECT_EQ(plot.devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());

    saveAs(dir.filePath("plot"));
    const QString name = dir.filePath("plot.png");
    ASSERT_TRUE(QFile::exists(name));
    QImageReader reader(name);
    EXPECT_EQ(reader.format(), "png");
    const QImage written = reader.read();
    const double ratio = plot.devicePixelRatioF();
    EXPECT_EQ(written.size(), QSize(std::lround(plot.width() * ratio), std::lround(plot.height() * ratio)));
    EXPECT_EQ(rgb(written), rgb(plot.image()));
    // Its resolution tells viewers the ratio (96 dpi a logical pixel).
    EXPECT_NEAR(written.dotsPerMeterX() * 0.0254, 96 * ratio, 1);
    EXPECT_TRUE(prompts.messages.isEmpty());

    // An existing file stays unless the user says Yes.
    QFile(name).resize(10);
    saveAs(name, {Prompts::Answer::No});
    EXPECT_EQ(QFileInfo(name).size(), 10);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text, "File " + name + " already exists! Overwrite?");
}

TEST_F(PictureMenu, TheCursorLinesShownAreInThePicture)
{
    control<QCheckBox>("Cursors")->setChecked(true);
    ASSERT_TRUE(plotDisplay().cursorLinesVisible());
    saveAs(dir.filePath("cursors.png"));
    const QImage written(dir.filePath("cursors.png"));
    EXPECT_EQ(countColour(plotDisplay().image(), plotcolors::kCursor), 0);
    // Two full-height and two full-width lines.
    EXPECT_GE(countColour(written, plotcolors::kCursor), 2 * written.height() + 2 * written.width() - 8);
}

TEST_F(PictureMenu, AnSvgNameGetsADrawingOfTheSamePicture)
{
    saveAs(dir.filePath("plot.Svg"));
    const QString name = dir.filePath("plot.Svg");
    ASSERT_TRUE(QFile::exists(name));
    EXPECT_FALSE(QFile::exists(name + ".png"));
    QSvgRenderer svg(name);
    ASSERT_TRUE(svg.isValid());
    const Plot_Display& plot = plotDisplay();
    EXPECT_EQ(svg.viewBox().size(), plot.size());

    // Drawn at the plot's pixel size, it shows what the plot shows.
    const QImage& shown = plot.image();
    QImage drawn(shown.size(), QImage::Format_RGB32);
    drawn.fill(Qt::black);
    {
        QPainter painter(&drawn);
        svg.render(&painter);
    }
    // The same graticule, markers and traces, give or take the smoothing of
    // the lines' edges.
    EXPECT_LT(differingShare(drawn, shown), 0.01);
    EXPECT_GT(traceFound(shown, drawn, plotcolors::kCh1), 0.97);
    EXPECT_GT(traceFound(shown, drawn, plotcolors::kCh2), 0.97);
    // A trace somewhere else is not found.
    for (int i = 1; i <= DisplayRecord::kRows; ++i)
        state.DisplayData(i, DisplayRecord::kCh1Y) = 90;
    program.plot().UpdatePlot();
    EXPECT_LT(traceFound(plot.image(), drawn, plotcolors::kCh1), 0.5);
}

TEST_F(PictureMenu, ACancelledDialogWritesNothingAndAFailedWriteSaysSo)
{
    saveAs(QString());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(prompts.messages.isEmpty());

    const QString unwritable = dir.filePath("no such folder/plot.png");
    saveAs(unwritable);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].text.startsWith("The picture could not be written to " + unwritable + ".\n\n"))
        << prompts.messages[0].text.toStdString();
    EXPECT_GT(prompts.messages[0].text.size(), QString("The picture could not be written to " + unwritable + ".\n\n").size());
    EXPECT_EQ(prompts.messages[0].title, "Save Picture");
    EXPECT_FALSE(QFile::exists(unwritable));
}

TEST_F(PictureMenu, CopyPicturePutsThePlotsImageOnTheClipboard)
{
    QGuiApplication::clipboard()->clear();
    control<QAction>("menuCopyPicture")->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(rgb(copied), rgb(plotDisplay().image()));
}

namespace {

// The instrument never has a record ready: a started acquisition keeps
// polling until it is stopped.
struct PictureWhileRunning : PictureMenu {
    void SetUp() override
    {
        PictureMenu::SetUp();
        port->setResponder([](const QByteArray& frame) {
            return bytes({static_cast<unsigned char>(frame.at(0)) == 23 ? 0 : 0xAA});
        });
    }
    void TearDown() override
    {
        if (state.flags.ScanRunning)
            program.controls().StopScan->click();
        EXPECT_TRUE(runUntil([&] { return !program.acquisition().running(); }));
        settle();
    }
};

} // namespace

TEST_F(PictureWhileRunning, NeitherEntryStopsTheAcquisition)
{
    click(control<QPushButton>("RunScan"));
    ASSERT_TRUE(runUntil([&] { return state.flags.ScanRunning; }));

    saveAs(dir.filePath("running.png"));
    control<QAction>("menuCopyPicture")->trigger();
    settle();

    EXPECT_TRUE(QFile::exists(dir.filePath("running.png")));
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
    EXPECT_TRUE(state.flags.ScanRunning);
    EXPECT_TRUE(program.acquisition().running());
    EXPECT_TRUE(control<QPushButton>("StopScan")->isEnabled());
}
