/*
 * Drives the real main panel as a user would and checks what the plot and cursor controllers make
 * of it. A test calls init(), changes check boxes, scroll bars or the mouse position, and then
 * looks at the bars, the cursor positions, the status line and the pixels of the picture. The
 * record in state.DisplayData is shared by the tests' code and the controllers; writing to it
 * draws nothing, so a test either calls UpdatePlot or relies on a control that redraws by itself.
 * Signals from the plot controller are collected in the fixture for later comparison.
 */
#include "device/Instrument.h"
#include "model/AppState.h"
#include "panel/MainPanel.h"
#include "display/CursorController.h"
#include "display/PlotController.h"
#include "display/Plot_Display.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/FindControl.h"
#include "platform/VbScrollBar.h"

#include "common/HookSteps.h"
#include "common/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavilon;

namespace {

// Only exact matches count, so a pixel blended with its neighbour's colour is left out. The tests
// therefore compare with zero, with an earlier count or with a generous lower bound.
int countColour(const QImage& img, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == color;
    return n;
}

// The real main panel with the plot surface in its place and the plot and
// cursor controllers connected as the start-up connects them. The panel's
// Init has not run yet (Initializing is still true) when a test starts.
struct DisplayPanel : ::testing::Test {
    // The order of the members matters: each is built from ones declared above it, the link from
    // the clock, the panel from state and device, the cursor controller from the plot controller.
    // Destruction runs backwards, so both controllers are gone before the panel whose controls
    // they use.
    InstantClock clock;
    InstrumentLink link{clock};
    test::ScriptedPrompts prompts;
    Instrument device{link};
    AppState state{clock, prompts};
    MainPanel panel{state, device};
    test::HookSteps initSteps;
    Plot_Display* display = Plot_Display::installInto(panel.controls());
    PlotController plot{panel.controls(), state, *display};
    CursorController cursors{panel.controls(), state, *display, plot};
    // Trace number and on/off state of each measurementTraceOffered signal, in order of arrival.
    QList<QPair<int, bool>> enableMeas;
    int clearMeasurements = 0;

    void SetUp() override
    {
        QObject::connect(&plot, &PlotController::measurementTraceOffered,
                         [this](int n, bool on) { enableMeas.append({n, on}); });
        QObject::connect(&plot, &PlotController::clearMeasurementsRequested, [this] { ++clearMeasurements; });
        // The hooks are only stored here; they run when init() hands initSteps to the panel's
        // Init, which is how the first picture gets drawn.
        test::HookSteps& h = initSteps;
        h.UpdatePlotStep = [this] { plot.UpdatePlot(); };
        h.CursorsStep = [this] { cursors.Cursors_Click(); };
        // What the vertical control fills at start-up: the 1:1 gain list.
        for (int ch = 1; ch <= 2; ++ch)
            control<QComboBox>(QStringLiteral("AmpGain(%1)").arg(ch))
                ->addItems({"1 V/div", "0.5 V/div", "0.2 V/div", "0.1 V/div", "50 mV/div",
                            "20 mV/div", "10 mV/div"});
        state.instrument.setFirmware(1, 7);
        // 10 us per point; the dt of 1.800 ms expected in the status line rests on it.
        state.timing.SampleInterval = 1e-5;
        // Showing the panel and letting the events run gives the widgets their laid-out sizes, on
        // which the pixel and mouse positions in the tests depend.
        panel.show();
        QCoreApplication::processEvents();
        // The odd columns get the point index (row 1 holds 0), while the even ones, the trace
        // levels, stay at kNoData. A trace is thus absent until a test fills its column: 2 for
        // CH1, 4 for CH2, 6 for REF1, 8 for REF2.
        state.DisplayData = DisplayRecord(DisplayRecord::kNoData);
        for (int r = 1; r <= DisplayRecord::kRows; ++r)
            for (int c : {1, 3, 5, 7})
                state.DisplayData(r, c) = r - 1;
    }

    template <typename T>
    T* control(const QString& name)
    {
        return findControl<T>(panel, name);
    }
    VbScrollBar* bar(const char* name) { return control<VbScrollBar>(QLatin1String(name)); }
    QString status() { return control<QLabel>(QStringLiteral("StatusBar"))->text(); }
    void init()
    {
        panel.Init(initSteps);
        // 16000 puts the ground at half the height, 8000 a quarter from the top. The expected
        // voltages count on this, so it is set after Init has run.
        control<VbScrollBar>(QStringLiteral("Offset(1)"))->setVbValue(16000);
        control<VbScrollBar>(QStringLiteral("Offset(2)"))->setVbValue(16000);
    }
    void fill(int column, double value)
    {
        for (int r = 1; r <= DisplayRecord::kRows; ++r)
            state.DisplayData(r, column) = value;
    }
    // Fractions of the surface with fy counted from the top, whereas cursor levels count from the
    // bottom: a level of 5 % is at fy 0.95.
    QPointF at(double fx, double fy) const { return {fx * display->width(), fy * display->height()}; }
};

TEST_F(DisplayPanel, NothingIsDrawnWhileInitializing)
{
    // The data is there before the first UpdatePlot, so an empty picture can only come from the
    // Initializing state and not from a missing trace.
    fill(2, 40);
    plot.UpdatePlot();
    EXPECT_EQ(countColour(display->image(), plotcolors::kCh1), 0);
    EXPECT_EQ(countColour(display->image(), plotcolors::kGrid), 0);

    init(); // ends with the first picture
    EXPECT_GT(countColour(display->image(), plotcolors::kCh1), 400);
    EXPECT_GT(countColour(display->image(), plotcolors::kGrid), 1000);
    EXPECT_EQ(status(), QString::fromLatin1(MainPanel::kInitialStatusText))
        << "the start-up text stays until the cursors are used";
}

TEST_F(DisplayPanel, ResizingRedrawsAtTheNewSize)
{
    init();
    // Changed after the last drawing and without UpdatePlot: the resize itself has to redraw, and
    // from the current record.
    fill(2, 40);
    display->resize(700, 610);
    const QImage& img = display->image();
    EXPECT_EQ(img.size(), QSize(700, 610) * display->devicePixelRatioF());
    const PlotGeometry& g = display->renderer().geometry();
    // LengthX is the index of the last pixel column, one less than the width.
    EXPECT_EQ(g.LengthX, 699);
    EXPECT_EQ(img.pixelColor(350, static_cast<int>(g.LengthY - 40 * g.DrawScaleY)), plotcolors::kCh1);
}

TEST_F(DisplayPanel, CursorsSwitchOnAtFiveAndNinetyFivePercent)
{
    init();
    control<QCheckBox>(QStringLiteral("Cursors"))->setChecked(true);
    EXPECT_EQ(bar("VertCursorScrollbar1")->vbValue(), 500);
    EXPECT_EQ(bar("VertCursorScrollbar2")->vbValue(), 9500);
    EXPECT_EQ(bar("HorCursorScrollbar1")->vbValue(), 500);
    EXPECT_EQ(bar("HorCursorScrollbar2")->vbValue(), 9500);
    const CursorPositions& p = cursors.positions();
    // A vertical bar's 10000 units stand for 20 divisions, so 500 gives 1 and 9500 gives 19. A
    // horizontal bar holds hundredths of a percent, so 500 gives 5.
    EXPECT_DOUBLE_EQ(p.VertCursorPos1, 1);
    EXPECT_DOUBLE_EQ(p.VertCursorPos2, 19);
    EXPECT_DOUBLE_EQ(p.HorCursorPos1, 5);
    EXPECT_DOUBLE_EQ(p.HorCursorPos2, 95);
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("Cursor(2)"))->isEnabled());

    // The lines stand where the plot puts them.
    const PlotGeometry& g = display->renderer().geometry();
    auto* vert2 = control<QFrame>(QStringLiteral("PictVertCursor2"));
    auto* hor1 = control<QFrame>(QStringLiteral("PictHorCursor1"));
    EXPECT_TRUE(vert2->isVisible());
    // The geometry is in device pixels and widgets are placed in logical ones, hence the division
    // by the ratio; the cast drops the fraction. With LengthX 699 and ratio 1, 19 * 699 / 20 =
    // 664.05 puts the line at 664.
    EXPECT_EQ(vert2->x(), static_cast<int>(19 * g.LengthX / 20.0 / g.devicePixelRatio));
    EXPECT_EQ(hor1->y(), static_cast<int>((g.LengthY - 5 * g.LengthY / 100.0) / g.devicePixelRatio));
    EXPECT_EQ(vert2->height(), static_cast<int>(g.LengthY / g.devicePixelRatio));
}

TEST_F(DisplayPanel, BarsAreParkedWhileTheCursorsAreOff)
{
    init();
    auto* onOff = control<QCheckBox>(QStringLiteral("Cursors"));
    onOff->setChecked(true);
    bar("VertCursorScrollbar1")->setVbValue(3000);
    bar("HorCursorScrollbar1")->setVbValue(6000);
    onOff->setChecked(false);
    EXPECT_FALSE(control<QFrame>(QStringLiteral("PictVertCursor1"))->isVisible());
    EXPECT_FALSE(bar("VertCursorScrollbar1")->isEnabled());
    EXPECT_EQ(status(), QString()) << "no read-out without cursors";

    struct Case {
        const char* name;
        int value;
        int parked;
    };
    // The parked value is 0 for all four bars, but for different reasons: it is the minimum of a
    // vertical bar and the maximum of a horizontal one, which runs the other way round.
    const std::pair<const char*, Case> cases[] = {
        {"VertCursorScrollbar1", {"vertical 1 to its minimum (left)", 4000, 0}},
        {"VertCursorScrollbar2", {"vertical 2 to its minimum (left)", 7000, 0}},
        {"HorCursorScrollbar1", {"horizontal 1 to its maximum (bottom)", 2500, 0}},
        {"HorCursorScrollbar2", {"horizontal 2 to its maximum (bottom)", 8000, 0}},
    };
    for (const auto& [name, c] : cases) {
        bar(name)->setVbValue(c.value);
        EXPECT_EQ(bar(name)->vbValue(), c.parked) << c.name;
    }
    // Parking moves the bars only. The positions keep the last values set while the cursors were
    // on: 3000 gave 6 divisions, 6000 gave 60 %.
    EXPECT_DOUBLE_EQ(cursors.positions().VertCursorPos1, 6);
    EXPECT_DOUBLE_EQ(cursors.positions().HorCursorPos1, 60);
    EXPECT_DOUBLE_EQ(cursors.positions().VertCursorPos2, 19);
}

TEST_F(DisplayPanel, StatusLineOfTheTimeAndSpectrumViews)
{
    init();
    control<QCheckBox>(QStringLiteral("Cursors"))->setChecked(true);
    bar("HorCursorScrollbar1")->setVbValue(7500);
    bar("HorCursorScrollbar2")->setVbValue(2500);
    EXPECT_EQ(status(),
              "Cursors: dV: 10.000 V   (5.000 V) (-5.000 V)      dt: 1.800 ms      1/dt: 555.6 Hz");

    // Channel 2 at 0.5 V/div with its ground a quarter from the top.
    control<QComboBox>(QStringLiteral("AmpGain(2)"))->setCurrentIndex(1);
    bar("Offset(2)")->setVbValue(8000);
    control<QRadioButton>(QStringLiteral("Cursor(2)"))->setChecked(true);
    plot.UpdatePlot();
    // At 0.5 V/div one percent is 0.1 V and the ground lies at 75 %, so cursor 1 at 75 % reads 0 V
    // and cursor 2 at 25 % reads -5 V.
    EXPECT_TRUE(status().startsWith("Cursors: dV: 5.000 V   (0.000 V) (-5.000 V)")) << status().toStdString();

    // 2 selects the logarithmic read-out, where 75 % and 25 % are 50 dB apart; the cursors at 1
    // and 19 divisions of 2000 Hz give 2 and 38 kHz.
    cursors.FFTScaleVal = [] { return 2; };
    state.timing.FFTFreqPerDiv = 2000;
    control<QCheckBox>(QStringLiteral("DoFFT"))->setChecked(true);
    plot.UpdatePlot();
    EXPECT_EQ(status(), "Cursors: level ratio: 50.00 dB      f1: 2.000 kHz      f2: 38.00 kHz");

    // The X/Y view leaves the status line as it was.
    control<QCheckBox>(QStringLiteral("DoFFT"))->setChecked(false);
    control<QCheckBox>(QStringLiteral("ModeXY"))->setChecked(true);
    // In the time or spectrum view this move would change the text, so an equal text shows that
    // X/Y writes none.
    bar("HorCursorScrollbar1")->setVbValue(100);
    EXPECT_EQ(status(), "Cursors: level ratio: 50.00 dB      f1: 2.000 kHz      f2: 38.00 kHz");
}

// A click on CH1, CH2 or Math changes the read-out at once, while stopped
// too (no record comes to redraw it): each choice reads what a redraw
// would read, on that trace's scale and in its unit.
TEST_F(DisplayPanel, CursorChoiceShowsInTheStatusLineAtOnce)
{
    init();
    control<QCheckBox>(QStringLiteral("Cursors"))->setChecked(true);
    bar("HorCursorScrollbar1")->setVbValue(7500);
    bar("HorCursorScrollbar2")->setVbValue(2500);
    // Channel 2 at 0.5 V/div with its ground a quarter from the top; the
    // math trace, the product, in V².
    control<QComboBox>(QStringLiteral("AmpGain(2)"))->setCurrentIndex(1);
    bar("Offset(2)")->setVbValue(8000);
    control<QComboBox>(QStringLiteral("MathOp"))->setCurrentIndex(3);
    control<QCheckBox>(QStringLiteral("ShowMath"))->setChecked(true);
    plot.UpdatePlot();
    ASSERT_TRUE(status().startsWith("Cursors: dV: 10.000 V   (5.000 V) (-5.000 V)")) << status().toStdString();

    struct Case {
        const char* option;
        const char* begins; // the levels as that trace reads them
    };
    // CH1 comes last because it is already chosen at the start; in this order each click really
    // changes the trace, and its text must differ from the one before.
    const Case cases[] = {
        {"Cursor(2)", "Cursors: dV: 5.000 V   (0.000 V) (-5.000 V)"},
        {"CursorMath", "Cursors: dV: "},
        {"Cursor(1)", "Cursors: dV: 10.000 V   (5.000 V) (-5.000 V)"},
    };
    QString before = status();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        auto* option = control<QRadioButton>(QLatin1String(c.option));
        ASSERT_TRUE(option->isEnabled());
        // A real click near the left edge, where the button has its indicator; the empty area to
        // the right of a radio button's label does not react.
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(5, option->height() / 2));
        ASSERT_TRUE(option->isChecked());
        const QString now = status();
        EXPECT_TRUE(now.startsWith(QLatin1String(c.begins))) << now.toStdString();
        EXPECT_NE(now.toStdString(), before.toStdString());
        EXPECT_EQ(now.contains(QStringLiteral("V\u00b2")), QLatin1String(c.option) == QLatin1String("CursorMath"))
            << now.toStdString();
        // The text after the click and the text after a redraw must agree, or the status line
        // would jump when the next record arrives.
        plot.UpdatePlot();
        EXPECT_EQ(status().toStdString(), now.toStdString()) << "a redraw reads the same";
        before = now;
    }
}

TEST_F(DisplayPanel, DraggingACursorFollowsThePointer)
{
    init();
    control<QCheckBox>(QStringLiteral("Cursors"))->setChecked(true); // H at 5 % / 95 %, V at 1 / 19
    auto* h1 = bar("HorCursorScrollbar1");
    auto* v1 = bar("VertCursorScrollbar1");

    // A press on the crossing of horizontal cursor 1 and vertical cursor 1
    // takes the horizontal one.
    QTest::mousePress(display, Qt::LeftButton, {}, at(0.05, 0.95).toPoint());
    EXPECT_TRUE(cursors.DragHorCursor1);
    EXPECT_FALSE(cursors.DragVertCursor1);
    // Moves are driven as the surface reports them (with the buttons held).
    emit display->mouseMoved(at(0.3, 0.4), Qt::LeftButton, {});
    // 0.4 from the top is a level of 60 %, so the bar goes to 6000. Further down, 1.7 would be -70
    // % and stops at 0.
    EXPECT_EQ(h1->vbValue(), 6000);
    EXPECT_DOUBLE_EQ(cursors.positions().HorCursorPos1, h1->vbValue() / 100.0);
    emit display->mouseMoved(at(0.3, 1.7), Qt::LeftButton, {}); // beyond the bottom: clamped
    EXPECT_EQ(h1->vbValue(), 0);
    QTest::mouseRelease(display, Qt::LeftButton, {}, at(0.3, 1.0).toPoint());
    EXPECT_FALSE(cursors.DragHorCursor1);
    emit display->mouseMoved(at(0.3, 0.5), Qt::LeftButton, {});
    EXPECT_EQ(h1->vbValue(), 0) << "no drag after the release";

    // Vertical cursor 1, grabbed away from the horizontal ones.
    QTest::mousePress(display, Qt::LeftButton, {}, at(0.06, 0.5).toPoint());
    EXPECT_TRUE(cursors.DragVertCursor1);
    emit display->mouseMoved(at(0.3, 0.5), Qt::LeftButton, {});
    // The tolerance of 20 units is 0.2 % of the width.
    EXPECT_NEAR(v1->vbValue(), 3000, 20);
    // Only the left button alone drags.
    emit display->mouseMoved(at(0.6, 0.5), Qt::LeftButton | Qt::RightButton, {});
    EXPECT_NEAR(v1->vbValue(), 3000, 20);
    // Ends the drag directly, without a mouse event, so that the next press starts with all flags
    // cleared.
    cursors.Plot_Display_MouseUp();

    // A press on nothing grabs nothing.
    QTest::mousePress(display, Qt::LeftButton, {}, at(0.5, 0.5).toPoint());
    EXPECT_FALSE(cursors.DragHorCursor1 || cursors.DragHorCursor2 || cursors.DragVertCursor1
                 || cursors.DragVertCursor2);
    QTest::mouseRelease(display, Qt::LeftButton, {}, at(0.5, 0.5).toPoint());

    // Nothing moves while the cursors are off.
    control<QCheckBox>(QStringLiteral("Cursors"))->setChecked(false);
    // The flag is set by hand to show that a pending drag is not enough: with the cursors off the
    // bar stays parked at 0.
    cursors.DragVertCursor2 = true;
    emit display->mouseMoved(at(0.5, 0.5), Qt::LeftButton, {});
    EXPECT_EQ(bar("VertCursorScrollbar2")->vbValue(), 0);
}

TEST_F(DisplayPanel, WithTheFullRecordADraggedCursorLandsUnderThePointer)
{
    init();
    control<QCheckBox>(QStringLiteral("ShowFullRecord"))->setChecked(true);
    // The axis routine's range for 16 divisions.
    for (const char* name : {"VertCursorScrollbar1", "VertCursorScrollbar2"})
        bar(name)->setVbRange(0, 8000);
    control<QCheckBox>(QStringLiteral("Cursors"))->setChecked(true);
    auto* v1 = bar("VertCursorScrollbar1");
    ASSERT_EQ(v1->vbValue(), 400); // 0.8 of 20 divisions: 4 % of the width

    QTest::mousePress(display, Qt::LeftButton, {}, at(0.04, 0.5).toPoint());
    ASSERT_TRUE(cursors.DragVertCursor1);
    emit display->mouseMoved(at(0.5, 0.5), Qt::LeftButton, {});
    const double lineX = control<QFrame>(QStringLiteral("PictVertCursor1"))->x();
    // The pointer is converted on the 20-division scale, so half the width gives 5000 and the line
    // stands at 10 of 20. Scaled by the bar's own 8000 it would give 4000 and a line at only 40 %
    // of the width.
    EXPECT_NEAR(lineX, 0.5 * display->width(), 2.0);
    // Beyond the 16 divisions the cursor stops at the bar's end.
    emit display->mouseMoved(at(0.95, 0.5), Qt::LeftButton, {});
    EXPECT_EQ(v1->vbValue(), 8000);
    EXPECT_DOUBLE_EQ(cursors.positions().VertCursorPos1, 16);
}

TEST_F(DisplayPanel, SaveToRefCopiesTheTraceIntoItsReference)
{
    init();
    DisplayRecord& d = state.DisplayData;
    // Neighbouring rows differ, and the two channels have different levels and periods, so a copy
    // shifted by a row or taken from the wrong channel fails the comparison.
    for (int r = 1; r <= DisplayRecord::kRows; ++r) {
        d(r, 2) = 30 + r % 7;
        d(r, 4) = 60 + r % 5;
    }
    auto* ref1 = control<QCheckBox>(QStringLiteral("ShowRef(1)"));
    ASSERT_FALSE(ref1->isChecked());
    control<QCheckBox>(QStringLiteral("ShowChan(1)"))->setChecked(false); // CH1 would cover REF1
    control<QPushButton>(QStringLiteral("SaveToRef(1)"))->click();
    EXPECT_TRUE(ref1->isChecked());
    for (int r : {1, 400, 820})
        EXPECT_EQ(d(r, 6), d(r, 2)) << r;
    // Row 821 still holds the kNoData from SetUp, which shows that the copy ended at row 820.
    EXPECT_EQ(d(821, 6), DisplayRecord::kNoData) << "RecordLength rows only";
    EXPECT_GT(countColour(display->image(), plotcolors::kRef1), 0) << "the saved waveform is shown";

    control<QPushButton>(QStringLiteral("SaveToRef(2)"))->click();
    EXPECT_TRUE(control<QCheckBox>(QStringLiteral("ShowRef(2)"))->isChecked());
    EXPECT_EQ(d(500, 8), d(500, 4));

    // X/Y: either button fills REF1 with the (x, y) pair.
    control<QCheckBox>(QStringLiteral("ModeXY"))->setChecked(true);
    // Both columns of the pair get values unlike the point index that SetUp put into column 5; row
    // 500 holds (50, 40), for instance, where column 5 had 499.
    for (int r = 1; r <= DisplayRecord::kRows; ++r) {
        d(r, 1) = r % 90;
        d(r, 2) = 90 - r % 90;
    }
    const double ref2Before = d(500, 8);
    control<QPushButton>(QStringLiteral("SaveToRef(2)"))->click();
    for (int r : {1, 500, 1000}) {
        EXPECT_EQ(d(r, 5), d(r, 1)) << r;
        EXPECT_EQ(d(r, 6), d(r, 2)) << r;
    }
    // 1000 is the index SetUp wrote into row 1001, so that row was left alone.
    EXPECT_EQ(d(1001, 5), 1000) << "1000 rows in the X/Y view";
    EXPECT_EQ(d(500, 8), ref2Before);
}

TEST_F(DisplayPanel, ModeXYClickSwitchesThePanelWithoutRedrawing)
{
    init();
    auto* xy = control<QCheckBox>(QStringLiteral("ModeXY"));
    auto* doFFT = control<QCheckBox>(QStringLiteral("DoFFT"));
    auto* horPos = bar("HorPos");
    horPos->setVbValue(300);
    // New data without a redraw: if the X/Y click drew a picture, the CH1 count taken here would
    // change.
    fill(2, 45);
    const int before = countColour(display->image(), plotcolors::kCh1);

    xy->setChecked(true);
    EXPECT_EQ(horPos->vbValue(), horPos->vbMin());
    EXPECT_FALSE(horPos->isEnabled());
    EXPECT_FALSE(control<QWidget>(QStringLiteral("HorPosFine"))->isEnabled());
    EXPECT_FALSE(control<QWidget>(QStringLiteral("HorPosDisplay"))->isEnabled());
    // isHidden reads the widget's own state, so the check does not depend on whether its parents
    // are visible.
    EXPECT_TRUE(control<QWidget>(QStringLiteral("ShowFullRecord"))->isHidden());
    EXPECT_FALSE(doFFT->isChecked());
    EXPECT_FALSE(doFFT->isEnabled());
    EXPECT_EQ(clearMeasurements, 1);
    EXPECT_EQ(countColour(display->image(), plotcolors::kCh1), before) << "no redraw of its own";

    control<QCheckBox>(QStringLiteral("PreTriggerMode"))->setChecked(true);
    xy->setChecked(false);
    EXPECT_TRUE(horPos->isEnabled());
    EXPECT_FALSE(control<QWidget>(QStringLiteral("ShowFullRecord"))->isHidden());
    EXPECT_FALSE(doFFT->isEnabled()) << "no spectrum in pre-trigger mode";
    // Clearing pre-trigger mode is followed by another round through X/Y, because DoFFT is checked
    // here as leaving X/Y sets it.
    control<QCheckBox>(QStringLiteral("PreTriggerMode"))->setChecked(false);
    xy->setChecked(true);
    xy->setChecked(false);
    EXPECT_TRUE(doFFT->isEnabled());
}

TEST_F(DisplayPanel, ShowChanSwitchesTheMeasurementAndTheTrace)
{
    init();
    fill(2, 45);
    plot.UpdatePlot();
    ASSERT_GT(countColour(display->image(), plotcolors::kCh1), 400);
    // No UpdatePlot follows: the click must redraw by itself.
    control<QCheckBox>(QStringLiteral("ShowChan(1)"))->setChecked(false);
    EXPECT_EQ(countColour(display->image(), plotcolors::kCh1), 0) << "neither trace nor pointer";
    control<QCheckBox>(QStringLiteral("ShowChan(1)"))->setChecked(true);
    // The exact list also shows that init() and the redraws offered no trace of their own.
    EXPECT_EQ(enableMeas, (QList<QPair<int, bool>>{{1, false}, {1, true}}));
}

} // namespace
