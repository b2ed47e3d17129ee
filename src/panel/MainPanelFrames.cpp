// Building the main panel: its frames, each control with its objectName,
// tool tip and start value, and the status line. The menus are built in
// MainPanelMenus.cpp.

#include "panel/MainPanel.h"

#include "model/MathTrace.h"
#include "platform/AccessibleNames.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include "platform/FindControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>

namespace tavilon {
namespace {

// Each build method here makes one block of the panel, names and presets its controls, lays them
// out and returns the block without a parent; the constructor then puts it into its own layout.
// Small helpers do the repeated work of naming, tool tips, start values, colours and widths. The
// object name is what identifies a control later, so the names are as binding as the pointers.
// Some controls are also kept in members as they are built. All of this runs before the
// constructor calls collectControls and connects the mode switches, so the start values set here
// do not yet run applyAvailability.
const QColor kChannel1Colour(255, 0, 0);
const QColor kChannel2Colour(0, 0, 255);
const QColor kTriggerColour(0, 160, 0);
// The reference colours are paler shades of their channels' colours: REF1 is a light red beside
// the red of CH1, REF2 a light blue beside the blue of CH2. Change them in pairs to keep the
// relation visible.
const QColor kRef1Colour(255, 110, 110);
const QColor kRef2Colour(100, 130, 255);
const QColor kMathColour(170, 0, 170);

// Returns the pointer it was given, with its own type, so that creation, naming and assignment fit
// in one expression. The pointer must not be null. The tool tip part is compiled only for widgets,
// because a plain QObject has a name but no setToolTip; an empty tip leaves the widget's tool tip
// as it is.
template <typename W>
W* named(W* widget, const QString& name, const QString& toolTip = QString())
{
    widget->setObjectName(name);
    if constexpr (std::is_base_of_v<QWidget, W>) {
        if (!toolTip.isEmpty())
            widget->setToolTip(toolTip);
    }
    return widget;
}

QCheckBox* checkBox(const QString& name, const QString& text, const QString& tip, bool checked)
{
    auto* box = named(new QCheckBox(text), name, tip);
    // Nothing is connected to a box this new, so presetting it runs no handler; a handler that
    // must see the start value has to be called separately, as Init does for ShowFullRecord.
    box->setChecked(checked);
    return box;
}

// The button starts unchecked. Buttons under one parent exclude each other by default, so a caller
// with more than one set in a frame must put each set into its own QButtonGroup and check its
// start entry.
QRadioButton* radio(const QString& name, const QString& text, const QString& tip = QString())
{
    return named(new QRadioButton(text), name, tip);
}

QPushButton* button(const QString& name, const QString& text, const QString& tip = QString())
{
    auto* b = named(new QPushButton(text), name, tip);
    // Auto-default buttons react to Enter in a dialog. Setting it explicitly keeps the behaviour
    // the same whatever window the button ends up in.
    b->setAutoDefault(false);
    return b;
}

// A drop-down list of fixed entries with no entry selected: Init selects the
// start entry, so that the control's handler runs as for a user's choice.
QComboBox* dropDown(const QString& name, const QStringList& items, const QString& tip,
                    int minimumChars)
{
    auto* combo = named(new QComboBox, name, tip);
    combo->addItems(items);
    // This has to follow addItems: an empty combo box selects entry 0 by itself when it receives
    // its first items. Were entry 0 left selected, Init's setCurrentIndex(0) would change nothing
    // and emit no change signal.
    combo->setCurrentIndex(-1);
    // The width comes from minimumChars and not from the entries, so refilling a list at run time,
    // as happens with the gains and the time base, does not resize the frame. An entry longer than
    // minimumChars may be cut off in the closed box, so the count must follow the longest text.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(minimumChars);
    return combo;
}

// Takes both ends of the range as valid positions: for a list of seven entries the range is 0 to
// 6. The number has to be kept in step with the list by hand, since nothing here ties the two
// controls together.
UpDown* upDown(const QString& name, int min, int max, int value)
{
    auto* control = named(new UpDown, name);
    control->setRange(min, max);
    control->setValue(value);
    return control;
}

QLabel* colouredLabel(const QString& text, const QColor& colour, bool bold = true)
{
    auto* label = new QLabel(text);
    // The palette is copied, changed in one role and set back, which leaves the other colours to
    // the application's style. The font below is treated the same way, so callers that measure
    // text must do it on the finished label, where the bold font counts.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// Used for check boxes and radio buttons. Both text roles are set because styles differ in which
// of the two they draw such a caption with.
void colourText(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// Keeps a widget's place in its layout while it is hidden, so that controls
// that come and go (the averaging count, the FFT setup button) never move
// their neighbours.
void keepPlaceWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    // sizePolicy() hands out a copy, so the changed policy has no effect until it is set back.
    widget->setSizePolicy(policy);
}

QGroupBox* frame(const QString& name, const QString& title)
{
    auto* box = named(new QGroupBox(title), name);
    return box;
}
} // namespace

// Lays the plot out as the centre of a three by three grid with a cursor bar on each side, then
// the position row and the math label below. Sharing column 1 makes the upper and lower bars as
// wide as the plot, and sharing row 1 makes the side bars as tall, so a bar's thumb moves
// alongside the line it controls.
QWidget* MainPanel::buildPlotBlock()
{
    auto* block = named(new QWidget, QStringLiteral("PlotBlock"));
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);

    // The names refer to the cursor line, not to the bar: a vertical cursor line moves sideways,
    // so its bar is horizontal, and the horizontal cursors have vertical bars.
    auto* vert1 = named(new VbScrollBar(Qt::Horizontal), QStringLiteral("VertCursorScrollbar1"),
                        QStringLiteral("Use this slider to move the first vertical display cursor (green line)."));
    auto* vert2 = named(new VbScrollBar(Qt::Horizontal), QStringLiteral("VertCursorScrollbar2"),
                        QStringLiteral("Use this slider to move the second vertical display cursor (green line)."));
    auto* hor1 = named(new VbScrollBar(Qt::Vertical), QStringLiteral("HorCursorScrollbar1"),
                       QStringLiteral("Use this slider to move the first horizontal display cursor (green line)."));
    auto* hor2 = named(new VbScrollBar(Qt::Vertical), QStringLiteral("HorCursorScrollbar2"),
                       QStringLiteral("Use this slider to move the second horizontal display cursor (green line)."));
    // A scroll bar has no text of its own for a screen reader to announce, so each gets a spoken
    // name here.
    vert1->setAccessibleName(QStringLiteral("Vertical cursor 1"));
    vert2->setAccessibleName(QStringLiteral("Vertical cursor 2"));
    hor1->setAccessibleName(QStringLiteral("Horizontal cursor 1"));
    hor2->setAccessibleName(QStringLiteral("Horizontal cursor 2"));
    // The axis routines set the real ranges; until then the bars cover the
    // plot's default scales (0..20 divisions, 100 % .. 0 %).
    for (VbScrollBar* bar : {vert1, vert2}) {
        bar->setVbRange(0, 10000);
        // With 10000 units over 20 divisions, one division is 500 units: a small step of 50 moves
        // the cursor 0.1 division and a large one of 200 moves it 0.4. Init sets the same steps
        // again, so a change here alone does not last.
        bar->setSmallChange(50);
        bar->setLargeChange(200);
    }
    for (VbScrollBar* bar : {hor1, hor2}) {
        bar->setVbRange(10000, 0);
        // The range above is given from 10000 down to 0 to match the percentage scale, so these
        // bars count the other way round from the vertical cursors' bars. A small step of 50 is
        // 0.5 % of the height, a large one of 250 is 2.5 %. Init repeats these two values as well.
        bar->setSmallChange(50);
        bar->setLargeChange(250);
    }

    m_plotArea = named(new QWidget, QStringLiteral("PlotArea"));
    auto* plotLayout = new QVBoxLayout(m_plotArea);
    // Without margins, whatever is put into this layout reaches the edges of the plot area, so the
    // area lines up with the cursor bars around it.
    plotLayout->setContentsMargins(0, 0, 0, 0);
    m_plotArea->setMinimumSize(500, 400);
    m_plotArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A plain child widget does not paint its palette's background by itself; without this the
    // black set below would not show and the panel's own background would come through.
    m_plotArea->setAutoFillBackground(true);
    QPalette plotPalette = m_plotArea->palette();
    plotPalette.setColor(QPalette::Window, Qt::black);
    m_plotArea->setPalette(plotPalette);

    grid->addWidget(vert1, 0, 1);
    grid->addWidget(hor1, 1, 0);
    grid->addWidget(m_plotArea, 1, 1);
    grid->addWidget(hor2, 1, 2);
    grid->addWidget(vert2, 2, 1);
    // Only the plot's row and column stretch, so extra window space goes to the plot while the
    // bars keep their thickness.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    // Below the plot: horizontal position, full record and the frame rate.
    auto* horPos = named(new VbScrollBar(Qt::Horizontal), QStringLiteral("HorPos"));
    horPos->setVbRange(0, 600);
    horPos->setSmallChange(10);
    horPos->setLargeChange(200);
    horPos->setVbValue(0);
    horPos->setMinimumWidth(160);

    auto* horPosRow = new QHBoxLayout;
    horPosRow->setSpacing(8);
    auto* horPosLabel = new QLabel(QStringLiteral("Position:"));
    horPosLabel->setObjectName(QStringLiteral("HorPosLabel"));
    horPosRow->addWidget(horPosLabel);
    horPosRow->addWidget(horPos, 1);
    horPosRow->addWidget(checkBox(QStringLiteral("HorPosFine"), QStringLiteral("fine"), QString(), false));
    auto* horPosDisplay = named(new QLabel, QStringLiteral("HorPosDisplay"));
    // The sample text stands for the longest reading expected, measured in the label's own font.
    // Reserving its width keeps the controls beside it still while the digits change; a longer
    // text would still widen the label.
    horPosDisplay->setMinimumWidth(horPosDisplay->fontMetrics().horizontalAdvance(QStringLiteral("88.8 divs (888.88 ms)")));
    horPosDisplay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    markReadout(horPosDisplay);
    horPosRow->addWidget(horPosDisplay);
    horPosRow->addSpacing(8);
    horPosRow->addWidget(checkBox(QStringLiteral("ShowFullRecord"), QStringLiteral("full record"), QString(), false));
    horPosRow->addSpacing(8);
    auto* rateLabel = new QLabel(QStringLiteral("Acqs/s:"));
    rateLabel->setObjectName(QStringLiteral("FrameRateLabel"));
    horPosRow->addWidget(rateLabel);
    m_frameRate = named(new QLineEdit(QStringLiteral("0")), QStringLiteral("FrameRate"),
                        QStringLiteral("Acquisitions per second"));
    // The field is written by FrameTimer_Timer only. Read-only stops typing but not setText, and
    // without a focus policy the Tab key passes over it.
    m_frameRate->setReadOnly(true);
    m_frameRate->setFocusPolicy(Qt::NoFocus);
    m_frameRate->setAlignment(Qt::AlignRight);
    // Room for five digits plus 14 pixels. The width is fixed, so a longer count would not be
    // fully visible.
    m_frameRate->setFixedWidth(m_frameRate->fontMetrics().horizontalAdvance(QStringLiteral("88888")) + 14);
    horPosRow->addWidget(m_frameRate);
    // Spans all three columns, so the row also uses the space under the side bars.
    grid->addLayout(horPosRow, 3, 0, 1, 3);

    // The math trace's scale, under the plot in the trace's colour; it keeps
    // its line while hidden so that the plot does not jump.
    auto* mathLabel = named(colouredLabel(QString(), kMathColour), QStringLiteral("MathScaleLabel"));
    markReadout(mathLabel);
    setReadoutCaption(mathLabel, QStringLiteral("Math trace scale"));
    keepPlaceWhenHidden(mathLabel);
    // The label starts empty, so its width is taken from a sample text; this comes after
    // colouredLabel has made the font bold, as bold text is wider. Together with
    // keepPlaceWhenHidden the line has its full size before the first text arrives.
    mathLabel->setMinimumWidth(mathLabel->fontMetrics().horizontalAdvance(QStringLiteral("Math: 0.00001 V\u00b2/div")));
    mathLabel->hide();
    grid->addWidget(mathLabel, 4, 1, Qt::AlignLeft);
    return block;
}

// Builds the run controls, the averaging selection, the acquisition count and the log switch from
// top to bottom. Run and Stop go into members; the other controls are reached later by name.
QWidget* MainPanel::buildAcquisitionFrame()
{
    auto* box = frame(QStringLiteral("AcquisitionFrame"), QStringLiteral("Acquisition"));
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(4);

    m_runScan = button(QStringLiteral("RunScan"), QStringLiteral("Run"), QStringLiteral("Starts the acquisition"));
    QFont runFont = m_runScan->font();
    runFont.setPointSize(12);
    runFont.setBold(true);
    m_runScan->setFont(runFont);
    // Measured after the larger bold font is set, since the size hint depends on it. Stop takes
    // over the same minimum height, so the two buttons match although Stop keeps the normal font.
    m_runScan->setMinimumHeight(m_runScan->sizeHint().height() + 6);
    m_stopScan = button(QStringLiteral("StopScan"), QStringLiteral("Stop"), QStringLiteral("Stops the acquisition"));
    m_stopScan->setEnabled(false);
    m_stopScan->setMinimumHeight(m_runScan->minimumHeight());
    auto* clear = button(QStringLiteral("ClearData"), QStringLiteral("Clear"), QStringLiteral("Clears (initializes) the data"));

    grid->addWidget(m_runScan, 0, 0);
    grid->addWidget(m_stopScan, 0, 1);

    auto* runCont = radio(QStringLiteral("RunCont"), QStringLiteral("continuous"),
                          QStringLiteral("Sets acquisition to continuous (acquire over and over)"));
    auto* runSingle = radio(QStringLiteral("RunSingle"), QStringLiteral("single shot"),
                            QStringLiteral("Sets acquisition to single shot, i.e. acquires one data set and then stops (use Run button to acquire again)"));
    auto* group = new QButtonGroup(box);
    group->addButton(runCont);
    group->addButton(runSingle);
    // Init does not set this choice itself, so the start value given here is the one that matters.
    runCont->setChecked(true);
    grid->addWidget(runCont, 1, 0, 1, 2);
    grid->addWidget(runSingle, 2, 0, 1, 2);

    auto* avgRow = new QHBoxLayout;
    avgRow->setSpacing(2);
    auto* avg = dropDown(QStringLiteral("AcqAvg"),
                         {QStringLiteral("No Avg"), QStringLiteral("Avg 2"), QStringLiteral("Avg 5"),
                          QStringLiteral("Avg 10"), QStringLiteral("Avg 20"), QStringLiteral("Avg 50"),
                          QStringLiteral("Avg 100")},
                         QStringLiteral("Selects the number of averages"), 7);
    // Positions 0 to 6 match the seven entries of AcqAvg, whose indices also run from 0 to 6. An
    // added entry needs a larger upper end here.
    auto* avgUpDown = upDown(QStringLiteral("UpDownAcqAvg"), 0, 6, 6);
    // The casts give the braced list a single element type; a range-for cannot deduce one from two
    // different pointer classes. Both controls carry the same spoken name because they serve one
    // setting.
    for (QWidget* w : {static_cast<QWidget*>(avg), static_cast<QWidget*>(avgUpDown)})
        w->setAccessibleName(QStringLiteral("Averaging"));
    avgRow->addWidget(avg);
    avgRow->addWidget(avgUpDown);
    avgRow->addStretch(1);
    grid->addLayout(avgRow, 3, 0, 1, 2);

    auto* countRow = new QHBoxLayout;
    auto* acqsLabel = named(new QLabel(QStringLiteral("Acqs:")), QStringLiteral("Label2"));
    auto* count = named(new QLabel(QStringLiteral("---")), QStringLiteral("AcqCount"),
                        QStringLiteral("Shows the number of accumulated acquisitions"));
    // Reserves four digits; the label may grow beyond that for higher counts. The dashes show only
    // until Init writes 0.
    count->setMinimumWidth(count->fontMetrics().horizontalAdvance(QStringLiteral("8888")));
    markReadout(count);
    keepPlaceWhenHidden(acqsLabel);
    keepPlaceWhenHidden(count);
    countRow->addWidget(acqsLabel);
    countRow->addWidget(count);
    countRow->addStretch(1);
    countRow->addWidget(clear);
    grid->addLayout(countRow, 4, 0, 1, 2);

    auto* log = checkBox(QStringLiteral("LogToFile"), QStringLiteral("Log to file"),
                         QStringLiteral("Write roll mode data into log file in real time"), false);
    // Logging belongs to roll mode, and the panel starts in scope mode, so the box starts
    // disabled.
    log->setEnabled(false);
    grid->addWidget(log, 5, 0, 1, 2);
    return box;
}

// Builds three alike columns, CH1, CH2 and trigger, from one table: caption, reset button, bar.
// The ranges differ between offsets and trigger level, so they are set afterwards on the bars,
// found again by name.
QWidget* MainPanel::buildLevelsFrame()
{
    auto* box = frame(QStringLiteral("LevelsFrame"), QStringLiteral("Levels"));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);

    struct Column {
        QString label;
        QColor colour;
        QString tip;
        QString reset;
        QString bar;
        QString what; // the bar's accessible name
    };
    const Column columns[] = {
        {QStringLiteral("CH1"), kChannel1Colour, QStringLiteral("Channel 1 offset (moves channel 1 waveform vertically)"),
         controlName("ResetOffset", 1), controlName("Offset", 1), QStringLiteral("CH1 offset")},
        {QStringLiteral("CH2"), kChannel2Colour, QStringLiteral("Channel 2 offset (moves channel 2 waveform vertically)"),
         controlName("ResetOffset", 2), controlName("Offset", 2), QStringLiteral("CH2 offset")},
        {QStringLiteral("Trig"), kTriggerColour, QStringLiteral("Trigger level (indicated by green pointer on left display edge)"),
         QStringLiteral("ResetTriggerLevel"), QStringLiteral("TriggerLevel"), QStringLiteral("Trigger level")},
    };
    int col = 0;
    for (const Column& c : columns) {
        auto* label = colouredLabel(c.label, c.colour);
        // The caption's name is derived from the bar's: TriggerLevel gives TriggerLevelLabel.
        // Renaming a bar in the table therefore renames its caption too.
        label->setObjectName(c.bar + QStringLiteral("Label"));
        label->setToolTip(c.tip);
        label->setAlignment(Qt::AlignCenter);
        auto* reset = button(c.reset, QStringLiteral("X"));
        // A fixed width of two letters plus 14 pixels keeps the button from taking a push button's
        // usual width, which would force the columns apart.
        reset->setFixedWidth(reset->fontMetrics().horizontalAdvance(QStringLiteral("XX")) + 14);
        auto* bar = named(new VbScrollBar(Qt::Vertical), c.bar, c.tip);
        bar->setMinimumHeight(120);
        bar->setAccessibleName(c.what);
        reset->setAccessibleName(QStringLiteral("Reset ") + c.what);
        grid->addWidget(label, 0, col, Qt::AlignHCenter);
        grid->addWidget(reset, 1, col, Qt::AlignHCenter);
        grid->addWidget(bar, 2, col, Qt::AlignHCenter);
        ++col;
    }
    for (int i = 1; i <= 2; ++i) {
        // This works because adding the bar to the grid has already made it a child of the box.
        // The name must be the one in the table above: on a mismatch findChild returns null and
        // the next line dereferences it.
        auto* offset = box->findChild<VbScrollBar*>(controlName("Offset", i));
        offset->setVbRange(0, 32000);
        offset->setSmallChange(100);
        offset->setLargeChange(1600);
        // The middle of 0 to 32000, which puts the zero line at mid-height. From there ten large
        // steps of 1600 reach either end. Init sets the centre again by clicking the reset
        // buttons.
        offset->setVbValue(16000);
    }
    auto* level = box->findChild<VbScrollBar*>(QStringLiteral("TriggerLevel"));
    level->setVbRange(0, 1023);
    level->setSmallChange(10);
    level->setLargeChange(50);
    // The range 0 to 1023 has 1024 values and so no exact middle; 512 is the first value of the
    // upper half.
    level->setVbValue(512);
    grid->setRowStretch(2, 1);
    return box;
}

// Stacks the controls of what is drawn and how: channels and references, drawing style, cursors,
// X/Y and spectrum modes, and the math trace. Four columns are used, and several rows span them so
// that long captions do not widen the first column.
QWidget* MainPanel::buildDisplayFrame()
{
    auto* box = frame(QStringLiteral("DisplayFrame"), QStringLiteral("Display"));
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(3);
    grid->setHorizontalSpacing(6);

    // Channels count from 1 while these arrays and the grid rows count from 0, hence ch - 1 in the
    // loop: channel 2 uses colour index 1 and row 1.
    const QColor chanColours[] = {kChannel1Colour, kChannel2Colour};
    const QColor refColours[] = {kRef1Colour, kRef2Colour};
    for (int ch = 1; ch <= 2; ++ch) {
        auto* show = checkBox(controlName("ShowChan", ch), QStringLiteral("CH%1").arg(ch),
                              QStringLiteral("Turn on display of scope channel %1").arg(ch), true);
        colourText(show, chanColours[ch - 1]);
        auto* save = button(controlName("SaveToRef", ch), QStringLiteral("--->"),
                            QStringLiteral("Copy scope channel %1 waveform into reference waveform %1").arg(ch));
        save->setAccessibleName(QStringLiteral("Save CH%1 to REF%1").arg(ch));
        auto* ref = checkBox(controlName("ShowRef", ch), QStringLiteral("REF%1").arg(ch),
                             QStringLiteral("Turn on display of reference waveform %1").arg(ch), false);
        colourText(ref, refColours[ch - 1]);
        grid->addWidget(show, ch - 1, 0);
        grid->addWidget(save, ch - 1, 1);
        grid->addWidget(ref, ch - 1, 2);
    }
    grid->addWidget(checkBox(QStringLiteral("DisplayVectors"), QStringLiteral("Lines"),
                             QStringLiteral("Display vectors (join data points with lines)"), true), 2, 0);
    grid->addWidget(checkBox(QStringLiteral("LinesBold"), QStringLiteral("bold"), QString(), false), 2, 1);
    grid->addWidget(checkBox(QStringLiteral("DisplayDots"), QStringLiteral("Dots"),
                             QStringLiteral("Display data points as dots"), false), 2, 2);
    grid->addWidget(checkBox(QStringLiteral("Persistence"), QStringLiteral("Persist"),
                             QStringLiteral("Don't clear screen between acquisitions, keep all traces"), false), 3, 0);
    grid->addWidget(checkBox(QStringLiteral("DisplayLevels"), QStringLiteral("Levels"),
                             QStringLiteral("Shows trigger level & position, and waveform level offsets"), false), 3, 1, 1, 2);

    grid->addWidget(checkBox(QStringLiteral("Cursors"), QStringLiteral("Cursors"),
                             QStringLiteral("Turn waveform cursors on/off"), false), 4, 0);
    auto* cursor1 = radio(controlName("Cursor", 1), QStringLiteral("CH1"),
                          QStringLiteral("Cursors refer to channel 1 for voltage scaling"));
    auto* cursor2 = radio(controlName("Cursor", 2), QStringLiteral("CH2"),
                          QStringLiteral("Cursors refer to channel 2 for voltage scaling"));
    auto* cursorGroup = new QButtonGroup(box);
    auto* cursorMath = radio(QStringLiteral("CursorMath"), QStringLiteral("Math"),
                             QStringLiteral("Cursors refer to the math trace for voltage scaling"));
    colourText(cursorMath, kMathColour);
    // The math trace is off at the start, so there is nothing yet for the cursors to refer to.
    cursorMath->setEnabled(false);
    cursorGroup->addButton(cursor1);
    cursorGroup->addButton(cursor2);
    cursorGroup->addButton(cursorMath);
    cursor1->setChecked(true);
    grid->addWidget(cursor1, 4, 1);
    grid->addWidget(cursor2, 4, 2);
    grid->addWidget(cursorMath, 4, 3);

    grid->addWidget(checkBox(QStringLiteral("ModeXY"), QStringLiteral("X/Y mode"),
                             QStringLiteral("Turns on X-Y mode (plotting channel 1 on x-axis, channel 2 on y-axis)"), false),
                    5, 0, 1, 4);
    // Like ModeXY above, this box is a mode switch: the constructor connects its toggled signal to
    // applyAvailability, so a change made by code adjusts the dependent controls just as a click
    // does.
    m_doFFT = checkBox(QStringLiteral("DoFFT"), QStringLiteral("Frequency Spectrum (FFT)"),
                       QStringLiteral("Switch between normal display and frequency domain display"), false);
    grid->addWidget(m_doFFT, 6, 0, 1, 4);
    auto* fftSetup = button(QStringLiteral("FFTSetup"), QStringLiteral("FFT Setup"),
                            QStringLiteral("Set up options for frequency display (FFT)"));
    keepPlaceWhenHidden(fftSetup);
    fftSetup->hide();
    grid->addWidget(fftSetup, 7, 0, 1, 4, Qt::AlignLeft);

    // The math trace: a trace computed from both channels, with its own
    // scale and zero.
    auto* showMath = checkBox(QStringLiteral("ShowMath"), QStringLiteral("Math"),
                              QStringLiteral("Turn on the math trace, computed point by point from both channels"), false);
    colourText(showMath, kMathColour);
    grid->addWidget(showMath, 8, 0);
    // The entries come from the math model, and Init selects operation and scale by index (0 and
    // kMathScaleDefault), so the order of those lists must agree with the indices the rest of the
    // program uses.
    auto* mathOp = dropDown(QStringLiteral("MathOp"), mathOpTexts(), QStringLiteral("Operation of the math trace"), 9);
    mathOp->setAccessibleName(QStringLiteral("Math operation"));
    grid->addWidget(mathOp, 8, 1, 1, 3);
    auto* mathScale = dropDown(QStringLiteral("MathScale"), mathScaleTexts(),
                               QStringLiteral("Math trace scale, as a factor of the scale chosen from the channels"), 4);
    mathScale->setAccessibleName(QStringLiteral("Math scale"));
    grid->addWidget(mathScale, 9, 0);
    auto* mathPos = named(new VbScrollBar(Qt::Horizontal), QStringLiteral("MathPos"),
                          QStringLiteral("Math trace position (moves its zero vertically)"));
    mathPos->setAccessibleName(QStringLiteral("Math position"));
    // The value is the zero's distance from the top, as the channels'
    // offsets are; the bar runs from the bottom (left) to the top (right).
    mathPos->setVbRange(32000, 0);
    mathPos->setSmallChange(100);
    mathPos->setLargeChange(1600);
    // Init computes the same middle from the bar's ends, (32000 + 0) / 2 = 16000, which holds
    // although the range is reversed.
    mathPos->setVbValue(16000);
    grid->addWidget(mathPos, 9, 1, 1, 3);
    grid->setColumnStretch(3, 1);
    return box;
}

// Row 0 holds the headings and each channel's number is also its grid row, so no offset is needed
// as in the display frame. The gain lists stay empty until Init calls InitGain_Combo for each
// channel.
QWidget* MainPanel::buildVerticalFrame()
{
    auto* box = frame(QStringLiteral("VerticalFrame"), QStringLiteral("Vertical"));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("Voltage Scale")), 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Probe Attn.")), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Coupling")), 0, 4);
    const QColor colours[] = {kChannel1Colour, kChannel2Colour};
    for (int ch = 1; ch <= 2; ++ch) {
        auto* label = colouredLabel(QStringLiteral("CH%1:").arg(ch), colours[ch - 1]);
        label->setObjectName(QStringLiteral("ChannelLabel(%1)").arg(ch));
        grid->addWidget(label, ch, 0);
        // Filled by the vertical handlers for the probe in use.
        auto* gain = dropDown(controlName("AmpGain", ch), {},
                              QStringLiteral("Selects vertical (voltage) scale factor for channel %1").arg(ch), 9);
        grid->addWidget(gain, ch, 1);
        // Seven positions, 0 to 6, starting at 6. The range is fixed here while the gain list
        // beside it is filled later, so the two have to be kept in agreement.
        grid->addWidget(upDown(controlName("UpDownGain", ch), 0, 6, 6), ch, 2);
        // Entry order matters here and for the coupling below: Init selects index 0 in both lists
        // to get a 1:1 probe and DC.
        grid->addWidget(dropDown(controlName("Attenuation", ch), {QStringLiteral("1:1"), QStringLiteral("1:10")},
                                 QStringLiteral("Selects probe attenuation for channel %1").arg(ch), 4),
                        ch, 3);
        grid->addWidget(dropDown(controlName("Coupling", ch), {QStringLiteral("DC"), QStringLiteral("AC")},
                                 QStringLiteral("Selects coupling for channel %1").arg(ch), 3),
                        ch, 4);
    }
    return box;
}

// Builds the mode choice, the time base with its sample rate, and the delay bar whose caption
// depends on the trigger mode. ScopeMode, RollMode and PreTriggerMode are mode switches that the
// constructor connects to applyAvailability.
QWidget* MainPanel::buildHorizontalFrame()
{
    auto* box = frame(QStringLiteral("TimeBaseFrame"), QStringLiteral("Horizontal"));
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(3);

    m_scopeMode = radio(QStringLiteral("ScopeMode"), QStringLiteral("Scope Mode"),
                        QStringLiteral("Turn on scope mode (acquire full records)"));
    m_rollMode = radio(QStringLiteral("RollMode"), QStringLiteral("Datalogger (Roll) Mode"),
                       QStringLiteral("Turn on roll mode (log data as it comes in, scroll screen to the left)"));
    // The group keeps one of the two checked. modes() reads ScopeMode alone and takes it unchecked
    // to mean roll mode, so that exclusivity must hold. Changing over toggles both buttons, and
    // each of them triggers applyAvailability.
    auto* group = new QButtonGroup(box);
    group->addButton(m_scopeMode);
    group->addButton(m_rollMode);
    m_scopeMode->setChecked(true);
    grid->addWidget(m_scopeMode, 0, 0, 1, 2);
    grid->addWidget(m_rollMode, 1, 0, 1, 2);

    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(2);
    // Filled by the axis routines for the mode and view in use.
    auto* timeBase = dropDown(QStringLiteral("TimeBase"), {},
                              QStringLiteral("Selects time base (number of samples per second)"), 11);
    // Positions 0 to 20 are set before the list has any entries. Init chooses index 8 only if the
    // list then holds more than eight.
    auto* timeBaseUpDown = upDown(QStringLiteral("UpDownTimeBase"), 0, 20, 0);
    for (QWidget* w : {static_cast<QWidget*>(timeBase), static_cast<QWidget*>(timeBaseUpDown)})
        w->setAccessibleName(QStringLiteral("Time base"));
    timeRow->addWidget(timeBase);
    timeRow->addWidget(timeBaseUpDown);
    timeRow->addSpacing(6);
    auto* rate = named(new QLabel(QStringLiteral("10 MSample/sec ET")), QStringLiteral("SampleRate"));
    markReadout(rate);
    setReadoutCaption(rate, QStringLiteral("Sample rate"));
    timeRow->addWidget(rate, 1);
    grid->addLayout(timeRow, 2, 0, 1, 2);

    const QString delayTip = QStringLiteral("Set time to wait after the trigger before acquisition starts)");
    auto* delayText = named(new QLabel(QStringLiteral("Sweep Delay:")), QStringLiteral("DelayLabelText"), delayTip);
    auto* pretrigText = named(new QLabel(QStringLiteral("Trigger Position:")), QStringLiteral("PretrigLabelText"), delayTip);
    pretrigText->hide();
    // Both captions share one place; the wider one sets its width.
    auto* captionCell = new QGridLayout;
    captionCell->setContentsMargins(0, 0, 0, 0);
    captionCell->addWidget(delayText, 0, 0);
    captionCell->addWidget(pretrigText, 0, 0);
    // A layout gives a hidden widget no room, so the column would follow whichever caption is
    // visible. Taking the larger of both hints avoids that: with hints of 70 and 90 pixels the
    // column stays at least 90 wide, and switching captions does not shift the value beside them.
    captionCell->setColumnMinimumWidth(
        0, std::max(delayText->sizeHint().width(), pretrigText->sizeHint().width()));
    grid->addLayout(captionCell, 3, 0);
    auto* delayLabel = named(new QLabel(QStringLiteral("0 divs")), QStringLiteral("DelayLabel"), delayTip);
    delayLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    markReadout(delayLabel);
    grid->addWidget(delayLabel, 3, 1);

    auto* delay = named(new VbScrollBar(Qt::Horizontal), QStringLiteral("Delay"), delayTip);
    // Named after the caption shown (the time-base handlers switch it).
    delay->setAccessibleName(captionText(delayText->text()));
    // The start value 0 agrees with the text "0 divs" preset in DelayLabel. Only the large step is
    // set; the small one stays at the bar's default.
    delay->setVbRange(0, 2000);
    delay->setLargeChange(10);
    delay->setVbValue(0);
    grid->addWidget(delay, 4, 0, 1, 2);

    m_preTriggerMode = checkBox(QStringLiteral("PreTriggerMode"), QStringLiteral("Pre-Trigger Mode"),
                                QStringLiteral("Allows to see what happened before the trigger"), false);
    grid->addWidget(m_preTriggerMode, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return box;
}

QWidget* MainPanel::buildTriggerFrame()
{
    auto* box = frame(QStringLiteral("TriggerFrame"), QStringLiteral("Trigger"));
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(3);

    grid->addWidget(new QLabel(QStringLiteral("Source:")), 0, 0);
    auto* autoSource = radio(QStringLiteral("TriggerAuto"), QStringLiteral("Auto"),
                             QStringLiteral("Trigger automatically (forces immediate start of acquisition, regardless of channel 1 and 2 signal)"));
    auto* ch1 = radio(QStringLiteral("TriggerCH1"), QStringLiteral("CH1"), QStringLiteral("Trigger on channel 1 signal"));
    auto* ch2 = radio(QStringLiteral("TriggerCH2"), QStringLiteral("CH2"), QStringLiteral("Trigger on channel 2 signal"));
    // Source and polarity buttons share one parent, so without separate groups all six would
    // exclude each other and choosing a slope would clear the source.
    auto* sourceGroup = new QButtonGroup(box);
    for (QRadioButton* b : {autoSource, ch1, ch2})
        sourceGroup->addButton(b);
    autoSource->setChecked(true);
    grid->addWidget(autoSource, 0, 1);
    grid->addWidget(ch1, 0, 2);
    grid->addWidget(ch2, 0, 3);

    grid->addWidget(new QLabel(QStringLiteral("Polarity:")), 1, 0);
    auto* rising = radio(QStringLiteral("TriggerRising"), QStringLiteral("Rising"),
                         QStringLiteral("Trigger on rising edge (signal crossing trigger level from below)"));
    auto* falling = radio(QStringLiteral("TriggerFalling"), QStringLiteral("Falling"),
                          QStringLiteral("Trigger on falling edge (signal crossing trigger level from above)"));
    auto* both = radio(QStringLiteral("TriggerBoth"), QStringLiteral("Both"));
    auto* slopeGroup = new QButtonGroup(box);
    for (QRadioButton* b : {rising, falling, both})
        slopeGroup->addButton(b);
    rising->setChecked(true);
    grid->addWidget(rising, 1, 1);
    grid->addWidget(falling, 1, 2);
    grid->addWidget(both, 1, 3);

    // Starts checked. Init sets source and slope itself but not this box, so the preset here is
    // what the panel begins with.
    grid->addWidget(checkBox(QStringLiteral("NoiseReject"), QStringLiteral("Noise Reject"),
                             QStringLiteral("Reject trigger noise (trigger only if trigger signal remains stable above/below the threshold for more than half a division)"),
                             true),
                    2, 0, 1, 4);

    // The hold-off selection is not offered; its controls exist for the
    // trigger handlers and the setup file.
    auto* holdoffLabel = named(new QLabel(QStringLiteral("Holdoff:")), QStringLiteral("HoldoffLabel"));
    auto* holdoff = dropDown(QStringLiteral("Holdoff"), {}, QString(), 6);
    // The upper end 63 fits the list fillHoldoffList builds: 28 entries in us (0 to 9, then nine
    // each for the tens and hundreds), 27 in ms and 9 in s make 64, indices 0 to 63. That function
    // sets the range again from the actual count.
    auto* holdoffUpDown = upDown(QStringLiteral("UpDownHoldoff"), 0, 63, 0);
    // Qt shows a window's children along with it unless they were hidden explicitly, so each
    // control is hidden on its own. None of them keeps its place. They must still be created,
    // because Init fills the list and sets the up-down control.
    holdoffLabel->hide();
    holdoff->hide();
    holdoffUpDown->hide();
    auto* holdoffRow = new QHBoxLayout;
    holdoffRow->setSpacing(2);
    holdoffRow->addWidget(holdoffLabel);
    holdoffRow->addWidget(holdoff);
    holdoffRow->addWidget(holdoffUpDown);
    holdoffRow->addStretch(1);
    grid->addLayout(holdoffRow, 3, 0, 1, 4);
    grid->setColumnStretch(4, 1);
    return box;
}

void MainPanel::buildStatusBar()
{
    // The bar and the text label inside it have different names: StatusBar is the label,
    // MainStatusBar the Qt bar that holds it. Code looking up StatusBar gets the line to write to.
    statusBar()->setObjectName(QStringLiteral("MainStatusBar"));
    statusBar()->setSizeGripEnabled(true);
    auto* line = named(new QLabel(QString::fromLatin1(kInitialStatusText)), QStringLiteral("StatusBar"),
                       QStringLiteral("Status line displays cursor information"));
    // The start text sets the least width, so shorter cursor readings do not make the line shrink.
    // It also limits how narrow the window can become.
    line->setMinimumWidth(line->sizeHint().width());
    statusBar()->addWidget(line, 1);
}

} // namespace tavilon
