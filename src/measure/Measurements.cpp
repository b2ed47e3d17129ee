/*
 * Builds the waveform measurement window and keeps it in step with the WaveformMeasurer, which
 * holds the choices, results and statistics. Changes by the user go to the measurer, and its
 * signals bring back what is to be shown, so a change made elsewhere appears here too. Read-outs
 * are rewritten at every result, while the statistics table is redrawn at a limited rate through a
 * single-shot timer and a "stale" flag. The controls must be built and filled before they are
 * connected, which the constructor's order ensures.
 */
#include "measure/Measurements.h"

#include "measure/MeasurementRows.h"
#include "measure/Readout.h"
#include "measure/WaveformMeasurer.h"
#include "platform/AccessibleNames.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavilon {

namespace {

// Indexed by trace number, with entry 0 unused. The style sheets need the colour as text and the
// table cells need a QColor, so the two arrays must be changed together.
const char* const kChannelColor[4] = {"", "color: rgb(255, 0, 0);", "color: rgb(0, 0, 255);",
                                      "color: rgb(170, 0, 170);"};
const QColor kTraceColour[4] = {QColor(), QColor(255, 0, 0), QColor(0, 0, 255), QColor(170, 0, 170)};

} // namespace

// The order matters: the fills need the controls from build(), and connecting last keeps these
// first fills from reaching the measurer as user changes.
Measurements::Measurements(WaveformMeasurer& measurer, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_measurer(measurer)
{
    build();
    showSelection();
    showReadouts();
    showStatisticsSwitch();
    connectControls();
}

void Measurements::build()
{
    setObjectName(QString::fromLatin1(WaveformMeasurer::kWindowName));
    setWindowTitle(QString::fromLatin1(kCaption));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    int line = 0;
    // The trace number is also the grid column; column 0 is left for the row captions.
    for (int ch = 1; ch <= kWaveTraceCount; ++ch) {
        EnableMeas[ch] = new QCheckBox(traceCaption(ch));
        EnableMeas[ch]->setObjectName(traceControlName("EnableMeas", ch));
        EnableMeas[ch]->setChecked(true);
        EnableMeas[ch]->setStyleSheet(QString::fromLatin1(kChannelColor[ch]));
        grid->addWidget(EnableMeas[ch], line, ch, Qt::AlignHCenter);
    }
    // The math column is offered while the panel shows a math trace.
    EnableMeas[kMathTrace]->setEnabled(false);
    ++line;
    for (int r = 0; r < kWaveMeasureCount; ++r) {
        if (r == 0 || r == static_cast<int>(WaveMeasure::RiseTime)) {
            auto* heading = new QLabel(QString::fromLatin1(r == 0 ? "Level:" : "Time:"));
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            grid->addWidget(heading, line++, 0);
        }
        rows[static_cast<std::size_t>(r)] = new QCheckBox(QString::fromLatin1(kMeasurementRows[r].caption));
        QCheckBox* check = rows[static_cast<std::size_t>(r)];
        check->setObjectName(QString::fromLatin1(kMeasurementRows[r].check));
        check->setChecked(true);
        grid->addWidget(check, line, 0);
        for (int ch = 1; ch <= kWaveTraceCount; ++ch) {
            auto* out = new QLineEdit;
            out->setObjectName(traceControlName(kMeasurementRows[r].readout, ch));
            out->setAccessibleName(traceCaption(ch) + QLatin1Char(' ') + QString::fromLatin1(kMeasurementRows[r].caption));
            out->setReadOnly(true);
            out->setAlignment(Qt::AlignCenter);
            out->setFocusPolicy(Qt::NoFocus);
            out->setStyleSheet(QString::fromLatin1(kChannelColor[ch]));
            out->setMinimumWidth(out->fontMetrics().horizontalAdvance(QStringLiteral("-888.88 mV")) + 16);
            // The trace comes first and the measurement second, the order showReadouts uses. Trace
            // numbers start at 1.
            readouts[static_cast<std::size_t>(ch)][static_cast<std::size_t>(r)] = out;
            grid->addWidget(out, line, ch);
        }
        ++line;
    }

    Trf_Thresholds = new QComboBox;
    Trf_Thresholds->setObjectName(QStringLiteral("Trf_Thresholds"));
    // The entry's index is what setThresholds receives and thresholds() returns, so the order of
    // the entries matters.
    Trf_Thresholds->addItems({QStringLiteral("10%/90%"), QStringLiteral("20%/80%")});
    Trf_Thresholds->setCurrentIndex(0);
    Trf_Thresholds->setAccessibleName(QStringLiteral("Rise and fall time thresholds"));
    grid->addWidget(Trf_Thresholds, line, 0);
    for (int ch = 1; ch <= kWaveTraceCount; ++ch) {
        Annotate[ch] = new QCheckBox(QStringLiteral("Annotate"));
        Annotate[ch]->setObjectName(traceControlName("Annotate", ch));
        Annotate[ch]->setAccessibleName(QStringLiteral("Annotate ") + traceCaption(ch));
        Annotate[ch]->setChecked(true);
        Annotate[ch]->setStyleSheet(QString::fromLatin1(kChannelColor[ch]));
        grid->addWidget(Annotate[ch], line, ch, Qt::AlignHCenter);
    }

    SelectAll = new QPushButton(QStringLiteral("Select All"));
    SelectAll->setObjectName(QStringLiteral("SelectAll"));
    UnselectAll = new QPushButton(QStringLiteral("Unselect All"));
    UnselectAll->setObjectName(QStringLiteral("UnselectAll"));
    UpdateValues = new QPushButton(QStringLiteral("Update Values"));
    UpdateValues->setObjectName(QStringLiteral("UpdateValues"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SelectAll);
    buttons->addWidget(UnselectAll);
    buttons->addWidget(UpdateValues);

    // The statistics: per selected measurement and measured trace, the
    // current value and the mean, extremes, spread and counts over the
    // records since the last reset.
    Statistics = new QCheckBox(QStringLiteral("Statistics"));
    Statistics->setObjectName(QStringLiteral("Statistics"));
    Statistics->setToolTip(QStringLiteral("Mean, minimum, maximum and sample standard deviation (n \u2212 1) of "
                                          "each selected measurement over the records since the last reset"));
    ResetStatistics = new QPushButton(QStringLiteral("Reset Statistics"));
    ResetStatistics->setObjectName(QStringLiteral("ResetStatistics"));
    // Enabled by showStatisticsSwitch once the statistics run.
    ResetStatistics->setEnabled(false);
    auto* statsRow = new QHBoxLayout;
    statsRow->addWidget(Statistics);
    statsRow->addStretch(1);
    statsRow->addWidget(ResetStatistics);

    // The table starts without rows; showStatistics adds them as they are needed. The number of
    // columns follows the list of headers.
    StatisticsTable = new QTableWidget(0, static_cast<int>(std::size(kStatisticsHeaders)));
    StatisticsTable->setObjectName(QStringLiteral("StatisticsTable"));
    StatisticsTable->setAccessibleName(QStringLiteral("Statistics"));
    QStringList headers;
    for (const char* h : kStatisticsHeaders)
        headers << QString::fromLatin1(h);
    StatisticsTable->setHorizontalHeaderLabels(headers);
    StatisticsTable->verticalHeader()->hide();
    StatisticsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StatisticsTable->setSelectionMode(QAbstractItemView::NoSelection);
    StatisticsTable->setFocusPolicy(Qt::NoFocus);
    // Columns of fixed widths: sizing them to their contents would lay the
    // table out again at every record.
    {
        QHeaderView* header = StatisticsTable->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Fixed);
        const QFontMetrics metrics = StatisticsTable->fontMetrics();
        // One sample text per column, in column order. The loop below reads an entry for each
        // header, so a new header needs a new sample here.
        const QString widest[] = {QStringLiteral("Measurement"), QStringLiteral("Trace"), QStringLiteral("-888.88 mV"),
                                  QStringLiteral("-888.88 mV"),  QStringLiteral("-888.88 mV"), QStringLiteral("-888.88 mV"),
                                  QStringLiteral("-888.88 mV"),  QStringLiteral("8888888"), QStringLiteral("Not found")};
        int total = 0;
        for (int column = 0; column < StatisticsTable->columnCount(); ++column) {
            // A column is as wide as the longer of its sample and its header, plus 16 pixels of
            // margin.
            const int width = std::max(metrics.horizontalAdvance(widest[column]),
                                       metrics.horizontalAdvance(headers[column]))
                              + 16;
            header->resizeSection(column, width);
            total += width;
        }
        // Room for the vertical scroll bar is included from the start. Otherwise it would cover
        // part of the last column when it appears, and with the horizontal bar switched off that
        // part could not be reached.
        StatisticsTable->setFixedWidth(total + StatisticsTable->verticalScrollBar()->sizeHint().width()
                                       + 2 * StatisticsTable->frameWidth() + 2);
        StatisticsTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tall enough for twelve rows of the default height below the header; further rows are
        // reached by scrolling.
        StatisticsTable->setFixedHeight(StatisticsTable->verticalHeader()->defaultSectionSize() * 12
                                        + header->sizeHint().height() + 2 * StatisticsTable->frameWidth());
    }
    StatisticsTable->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addLayout(statsRow);
    layout->addWidget(StatisticsTable);
    // The window takes the size its contents need, also when the table
    // comes and goes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    fillAccessibleNames(*this);

    // The timer runs only after a redraw and marks the time in which further results must wait;
    // see refreshStatistics.
    m_statsRefresh = new QTimer(this);
    m_statsRefresh->setSingleShot(true);
    m_statsRefresh->setInterval(kStatisticsRefreshMs);
}

// The lambdas hold a reference to the measurer, so it must outlive this window. With `this` as
// context, Qt drops the connections when the window is destroyed.
void Measurements::connectControls()
{
    WaveformMeasurer& m = m_measurer;
    // The user's changes go to the measurer...
    for (int r = 0; r < kWaveMeasureCount; ++r)
        connect(rows[static_cast<std::size_t>(r)], &QCheckBox::toggled, this,
                [&m, r](bool on) { m.setSelected(static_cast<WaveMeasure>(r), on); });
    for (int trace = 1; trace <= kWaveTraceCount; ++trace) {
        connect(EnableMeas[trace], &QCheckBox::toggled, this, [&m, trace](bool on) { m.setMeasured(trace, on); });
        connect(Annotate[trace], &QCheckBox::toggled, this, [&m, trace](bool on) { m.setAnnotated(trace, on); });
    }
    connect(Trf_Thresholds, &QComboBox::currentIndexChanged, this, [&m](int index) { m.setThresholds(index); });
    connect(Statistics, &QCheckBox::toggled, this, [&m](bool on) { m.setStatisticsOn(on); });
    connect(ResetStatistics, &QPushButton::clicked, this, [&m] { m.resetStatistics(); });
    connect(SelectAll, &QPushButton::clicked, this, [&m] { m.setAllSelected(true); });
    connect(UnselectAll, &QPushButton::clicked, this, [&m] { m.setAllSelected(false); });
    // A press shows the numbers at once, the statistics table included.
    connect(UpdateValues, &QPushButton::clicked, this, [this] {
        // Calls showStatistics directly, since refreshStatistics would hold the table back while
        // the timer is running.
        m_measurer.UpdateMeasurements();
        showStatistics();
    });

    // ... and the window follows the measurer, whoever changed it.
    connect(&m, &WaveformMeasurer::selectionChanged, this, &Measurements::showSelection);
    // The read-outs change with each result; the table goes through the rate limit.
    connect(&m, &WaveformMeasurer::resultsChanged, this, [this] {
        showReadouts();
        refreshStatistics();
    });
    connect(&m, &WaveformMeasurer::cleared, this, [this] {
        showReadouts();
        clearStatisticsValues();
    });
    connect(&m, &WaveformMeasurer::statisticsRestarted, this, &Measurements::showStatisticsSwitch);
    // A single-shot timer is already inactive when it times out, so refreshStatistics draws at
    // once and starts the next wait. Without this step the last results of a burst would stay
    // unshown until another result came.
    connect(m_statsRefresh, &QTimer::timeout, this, [this] {
        if (m_statsStale)
            refreshStatistics();
    });
}

// Also runs after the user's own change, when the controls already match. setChecked and
// setCurrentIndex signal only a real change, and what they then send is the value the measurer has
// just given.
void Measurements::showSelection()
{
    const WaveformMeasurer& m = m_measurer;
    for (int r = 0; r < kWaveMeasureCount; ++r)
        rows[static_cast<std::size_t>(r)]->setChecked(m.selected(static_cast<WaveMeasure>(r)));
    for (int trace = 1; trace <= kWaveTraceCount; ++trace) {
        EnableMeas[trace]->setChecked(m.measured(trace));
        // Whether a trace is offered is kept apart from whether it is checked, so a disabled box
        // still shows the measurer's choice.
        EnableMeas[trace]->setEnabled(m.offered(trace));
        Annotate[trace]->setChecked(m.annotated(trace));
    }
    Trf_Thresholds->setCurrentIndex(m.thresholds());
}

// Runs at construction and whenever the statistics restart. It fills the table directly, without
// the timer's wait, so that figures from before a restart do not linger.
void Measurements::showStatisticsSwitch()
{
    const bool on = m_measurer.statisticsOn();
    Statistics->setChecked(on);
    ResetStatistics->setEnabled(on);
    StatisticsTable->setVisible(on);
    showStatistics();
}

void Measurements::refreshStatistics()
{
    // The first result is drawn at once; those that follow within the interval only set the flag.
    // With results at 0, a quarter and half of the interval, the table is drawn at 0 and once more
    // at its end, with the newest figures.
    if (m_statsRefresh->isActive()) {
        m_statsStale = true;
        return;
    }
    showStatistics();
    m_statsRefresh->start();
}

void Measurements::showStatistics()
{
    // Cleared at the start because every path below brings the table up to date; a pending timeout
    // then has nothing left to draw.
    m_statsStale = false;
    const WaveformMeasurer& m = m_measurer;
    if (!m.statisticsOn()) {
        // Dropping the rows also deletes their cells, so the next start begins with an empty
        // table.
        if (StatisticsTable->rowCount() != 0)
            StatisticsTable->setRowCount(0);
        return;
    }
    const bool product = m.mathIsSquared();
    int row = 0;
    const int columns = StatisticsTable->columnCount();
    // Takes `row` by reference, so it writes to the row the loops below have reached. Cells are
    // created on first use and then reused; text and colour are set only where they differ, since
    // each setting makes the table signal a change and repaint.
    const auto put = [&](int column, const QString& text, const QColor& colour) {
        QTableWidgetItem* item = StatisticsTable->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(column < 2 ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter) : Qt::Alignment(Qt::AlignCenter));
            StatisticsTable->setItem(row, column, item);
        }
        if (item->text() != text)
            item->setText(text);
        if (item->foreground().color() != colour)
            item->setForeground(colour);
    };
    // Rows are packed: `row` advances only for a selected measurement of an active trace. With Low
    // and Period selected and CH1 and CH2 active, Low takes rows 0 and 1 and Period rows 2 and 3.
    for (int r = 0; r < kWaveMeasureCount; ++r) {
        const auto measure = static_cast<WaveMeasure>(r);
        if (!m.selected(measure))
            continue;
        for (int trace = 1; trace <= kWaveTraceCount; ++trace) {
            if (!m.traceActive(trace))
                continue;
            // The table grows by one row at a time, and only when there is no earlier row to
            // reuse. The row must exist before put() places a cell in it.
            if (row >= StatisticsTable->rowCount())
                StatisticsTable->setRowCount(row + 1);
            // Only the math trace can be in squared volts; CH1 and CH2 keep their plain unit even
            // while the math trace is a product.
            const bool square = trace == kMathTrace && product;
            const StatisticsTexts t = statisticsTexts(m.statistics().at(trace, measure), measure, square);
            const QColor& colour = kTraceColour[trace];
            // One text per column, in the order of the headers; the loop below reads as many as
            // there are columns. The current value must stay in column 2, where
            // clearStatisticsValues blanks it.
            const QString texts[] = {QString::fromLatin1(kMeasurementRows[r].caption),
                                     traceCaption(trace),
                                     m.results()[static_cast<std::size_t>(trace - 1)].text[static_cast<std::size_t>(r)],
                                     t.mean, t.min, t.max, t.deviation, t.count, t.notFound};
            for (int column = 0; column < columns; ++column)
                put(column, texts[column], colour);
            ++row;
        }
    }
    // Removes rows left from a longer selection: if six were shown and four are filled now, the
    // last two go.
    if (StatisticsTable->rowCount() != row)
        StatisticsTable->setRowCount(row);
}

// Asks the measurer for the text of every trace and measurement, including those not selected, so
// it decides what each field shows.
void Measurements::showReadouts()
{
    for (int trace = 1; trace <= kWaveTraceCount; ++trace)
        for (int r = 0; r < kWaveMeasureCount; ++r)
            showReadout(readouts[static_cast<std::size_t>(trace)][static_cast<std::size_t>(r)],
                        m_measurer.readoutText(trace, static_cast<WaveMeasure>(r)));
}

// Column 2 holds the current value. The cell is tested because a table has no item where none has
// been set. Mean, extremes and counts stay, as they describe the records already taken.
void Measurements::clearStatisticsValues()
{
    // The statistics table's rows stay; their current values go.
    for (int row = 0; row < StatisticsTable->rowCount(); ++row)
        if (QTableWidgetItem* item = StatisticsTable->item(row, 2))
            item->setText(QString());
}

void Measurements::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reports the actual state after Qt's own handling. A minimised window gets a hide event but
    // still counts as visible, so the measurer is not told that it has gone.
    m_measurer.setViewShown(isVisible());
}

void Measurements::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_measurer.setViewShown(isVisible());
}

void Measurements::closeEvent(QCloseEvent* event)
{
    // The close is refused and the window hidden instead, so its controls and connections stay for
    // the next opening. The hide event that follows informs the measurer.
    event->ignore();
    hide();
}

} // namespace tavilon
