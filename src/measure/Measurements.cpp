#include "measure/Measurements.h"

#include "measure/Readout.h"

#include "display/PlotController.h"
#include "measure/DMM_Display.h"
#include "measure/FFT_Measurements.h"
#include "model/AppState.h"
#include "model/GlobalFunctions.h"
#include "panel/PanelControls.h"
#include "platform/AccessibleNames.h"
#include "platform/FindControl.h"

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

struct Row {
    const char* check;
    const char* caption;
    const char* readout;
};
constexpr Row kRows[kWaveMeasureCount] = {
    {"MeasureLow", "Low", "LowCH"},
    {"MeasureHigh", "High", "HighCH"},
    {"MeasureMid", "Mid", "MidCH"},
    {"MeasureDCMean", "DC Mean", "DCMeanCH"},
    {"MeasureAmplitude", "Amplitude", "AmplitudeCH"},
    {"MeasureACRMS", "AC RMS", "ACRMSCH"},
    {"MeasureRiseTime", "Rise Time", "RiseTimeCH"},
    {"MeasureFallTime", "Fall Time", "FallTimeCH"},
    {"MeasurePeriod", "Period", "PeriodCH"},
    {"MeasureFrequency", "Frequency", "FrequencyCH"},
    {"MeasureDutyCycle", "Duty Cycle", "DutyCycleCH"},
    {"MeasurePosWidth", "Pos. Width", "PosWidthCH"},
    {"MeasureNegWidth", "Neg. Width", "NegWidthCH"},
};

const char* const kChannelColor[4] = {"", "color: rgb(255, 0, 0);", "color: rgb(0, 0, 255);",
                                      "color: rgb(170, 0, 170);"};
const QColor kTraceColour[4] = {QColor(), QColor(255, 0, 0), QColor(0, 0, 255), QColor(170, 0, 170)};

// A control of trace 1, 2 ("LowCH(1)") or of the math trace ("LowMath").
QString traceControlName(const char* stem, int trace)
{
    if (trace != kMathTrace)
        return controlName(stem, trace);
    QString name = QString::fromLatin1(stem);
    if (name.endsWith(QLatin1String("CH")))
        name.chop(2);
    return name + QStringLiteral("Math");
}

QString traceCaption(int trace)
{
    return trace == kMathTrace ? QStringLiteral("Math") : QStringLiteral("CH%1").arg(trace);
}

} // namespace

Measurements::Measurements(const PanelControls& c, AppState& state, PlotController& plot, DmmReadout& dmm,
                           FFT_Measurements& spectrum, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_c(c)
    , m_state(state)
    , m_plot(plot)
    , m_dmm(dmm)
    , m_spectrum(spectrum)
{
    setObjectName(QStringLiteral("Measurements"));
    setWindowTitle(QString::fromLatin1(kCaption));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    int line = 0;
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
        rows[static_cast<std::size_t>(r)] = new QCheckBox(QString::fromLatin1(kRows[r].caption));
        QCheckBox* check = rows[static_cast<std::size_t>(r)];
        check->setObjectName(QString::fromLatin1(kRows[r].check));
        check->setChecked(true);
        grid->addWidget(check, line, 0);
        for (int ch = 1; ch <= kWaveTraceCount; ++ch) {
            auto* out = new QLineEdit;
            out->setObjectName(traceControlName(kRows[r].readout, ch));
            out->setAccessibleName(traceCaption(ch) + QLatin1Char(' ') + QString::fromLatin1(kRows[r].caption));
            out->setReadOnly(true);
            out->setAlignment(Qt::AlignCenter);
            out->setFocusPolicy(Qt::NoFocus);
            out->setStyleSheet(QString::fromLatin1(kChannelColor[ch]));
            out->setMinimumWidth(out->fontMetrics().horizontalAdvance(QStringLiteral("-888.88 mV")) + 16);
            readouts[static_cast<std::size_t>(ch)][static_cast<std::size_t>(r)] = out;
            grid->addWidget(out, line, ch);
        }
        ++line;
    }

    Trf_Thresholds = new QComboBox;
    Trf_Thresholds->setObjectName(QStringLiteral("Trf_Thresholds"));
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
    ResetStatistics->setEnabled(false);
    auto* statsRow = new QHBoxLayout;
    statsRow->addWidget(Statistics);
    statsRow->addStretch(1);
    statsRow->addWidget(ResetStatistics);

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
        const QString widest[] = {QStringLiteral("Measurement"), QStringLiteral("Trace"), QStringLiteral("-888.88 mV"),
                                  QStringLiteral("-888.88 mV"),  QStringLiteral("-888.88 mV"), QStringLiteral("-888.88 mV"),
                                  QStringLiteral("-888.88 mV"),  QStringLiteral("8888888"), QStringLiteral("Not found")};
        int total = 0;
        for (int column = 0; column < StatisticsTable->columnCount(); ++column) {
            const int width = std::max(metrics.horizontalAdvance(widest[column]),
                                       metrics.horizontalAdvance(headers[column]))
                              + 16;
            header->resizeSection(column, width);
            total += width;
        }
        StatisticsTable->setFixedWidth(total + StatisticsTable->verticalScrollBar()->sizeHint().width()
                                       + 2 * StatisticsTable->frameWidth() + 2);
        StatisticsTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

    connect(Statistics, &QCheckBox::toggled, this, [this](bool on) {
        // Switching the statistics on starts them afresh.
        if (on)
            resetStatistics();
        ResetStatistics->setEnabled(on);
        StatisticsTable->setVisible(on);
        m_dmm.setMeanAvailable(on);
        showStatistics();
    });
    connect(ResetStatistics, &QPushButton::clicked, this, &Measurements::ResetStatistics_Click);
    m_statsRefresh = new QTimer(this);
    m_statsRefresh->setSingleShot(true);
    m_statsRefresh->setInterval(kStatisticsRefreshMs);
    connect(m_statsRefresh, &QTimer::timeout, this, [this] {
        if (m_statsStale)
            refreshStatistics();
    });

    connect(SelectAll, &QPushButton::clicked, this, [this] {
        for (QCheckBox* row : rows)
            row->setChecked(true);
    });
    connect(UnselectAll, &QPushButton::clicked, this, [this] {
        for (QCheckBox* row : rows)
            row->setChecked(false);
    });
    // A press shows the numbers at once, the statistics table included.
    connect(UpdateValues, &QPushButton::clicked, this, [this] {
        UpdateMeasurements();
        showStatistics();
    });
}

void Measurements::resetThresholds()
{
    Trf_Thresholds->setCurrentIndex(0);
}

void Measurements::setChannelOffered(int channel, bool offered)
{
    if (channel >= 1 && channel <= kWaveTraceCount)
        EnableMeas[channel]->setEnabled(offered);
}

bool Measurements::traceActive(int trace) const
{
    if (trace == kMathTrace)
        return EnableMeas[trace]->isChecked() && m_plot.mathShown();
    return EnableMeas[trace]->isChecked() && m_c.ShowChan[trace]->isChecked();
}

Measurements::Comparability Measurements::comparability() const
{
    Comparability k;
    for (int ch = 1; ch <= 2; ++ch) {
        const auto i = static_cast<std::size_t>(ch - 1);
        k.gain[i] = m_c.AmpGain[ch]->currentIndex();
        k.coupling[i] = m_c.Coupling[ch]->currentIndex();
        k.probe[i] = m_state.timing.ProbeFactor[static_cast<std::size_t>(ch)];
    }
    k.timeBase = m_c.TimeBase->currentIndex();
    k.scopeMode = m_c.ScopeMode->isChecked();
    k.sampleInterval = m_state.timing.SampleInterval;
    k.thresholds = Trf_Thresholds->currentIndex();
    k.mathOp = m_c.MathOp->currentIndex();
    return k;
}

void Measurements::resetStatistics()
{
    m_stats.reset();
    ++m_statsResets;
    m_comparability = comparability();
    // Only records that arrive from now on are counted.
    m_recordPending = false;
}

void Measurements::ResetStatistics_Click()
{
    resetStatistics();
    showStatistics();
}

void Measurements::UpdateMeasurements()
{
    WaveformInputs in;
    in.data = &m_state.DisplayData;
    in.N = measuredPoints(!m_c.ScopeMode->isChecked(), m_state.timing.DisplayPoints);
    in.thresholdIndex = Trf_Thresholds->currentIndex() == 1 ? 1 : 0;
    // The record's volts and times are those it was taken with.
    in.sampleInterval = m_plot.recordInterval();
    in.dmmVisible = m_dmm.visible();
    for (int ch = 1; ch <= 2; ++ch) {
        WaveChannelInputs& c = in.channel[static_cast<std::size_t>(ch - 1)];
        c.active = traceActive(ch);
        const TraceScale own = m_plot.traceScale(ch);
        c.voltsPerUnit = own.voltsPerUnit;
        c.gndPos = own.gndPos;
    }
    {
        // The math trace as the plot computed it, on its own scale.
        WaveChannelInputs& c = in.channel[kMathTrace - 1];
        const MathScale m = m_plot.mathScale();
        c.active = traceActive(kMathTrace);
        c.voltsPerUnit = m.unitsPerPercent();
        c.gndPos = m.gndPos;
        c.squareVolts = mathIsProduct(m.op);
    }
    m_results = computeWaveformMeasurements(in);

    if (Statistics->isChecked()) {
        // Numbers taken under other gains, probes, couplings or time bases
        // are not comparable: such a change starts the statistics again.
        if (comparability() != m_comparability)
            resetStatistics();
        // Each record counts once, however often it is measured.
        if (m_recordPending) {
            m_stats.add(m_results);
            m_recordPending = false;
        }
    }
    for (int ch = 0; ch < kWaveTraceCount; ++ch) {
        const WaveChannelResult& r = m_results[static_cast<std::size_t>(ch)];
        ChannelAnnotation& a = m_annotations[static_cast<std::size_t>(ch)];
        a.edges = r.edges;
        if (r.measured) {
            a.low = r.annotLow;
            a.mid = r.annotMid;
            a.high = r.annotHigh;
        }
    }
    showResults();
    refreshStatistics();

    m_dmm.takeWaveform([this](int index, int channel) {
        if (index < kWaveMeasureCount) {
            if (m_dmm.showsMean() && Statistics->isChecked()) {
                const auto m = static_cast<WaveMeasure>(index);
                return statisticsTexts(m_stats.at(channel, m), m, false).mean;
            }
            return m_results[static_cast<std::size_t>(channel - 1)].text[static_cast<std::size_t>(index)];
        }
        return m_spectrum.dmmText(index);
    });
}

void Measurements::refreshStatistics()
{
    if (m_statsRefresh->isActive()) {
        m_statsStale = true;
        return;
    }
    showStatistics();
    m_statsRefresh->start();
}

void Measurements::showStatistics()
{
    m_statsStale = false;
    if (!Statistics->isChecked()) {
        if (StatisticsTable->rowCount() != 0)
            StatisticsTable->setRowCount(0);
        return;
    }
    const bool product = mathIsProduct(m_plot.mathScale().op);
    int row = 0;
    const int columns = StatisticsTable->columnCount();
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
    for (int m = 0; m < kWaveMeasureCount; ++m) {
        if (!rows[static_cast<std::size_t>(m)]->isChecked())
            continue;
        const auto measure = static_cast<WaveMeasure>(m);
        for (int trace = 1; trace <= kWaveTraceCount; ++trace) {
            if (!traceActive(trace))
                continue;
            if (row >= StatisticsTable->rowCount())
                StatisticsTable->setRowCount(row + 1);
            const bool square = trace == kMathTrace && product;
            const StatisticsTexts t = statisticsTexts(m_stats.at(trace, measure), measure, square);
            const QColor& colour = kTraceColour[trace];
            const QString texts[] = {QString::fromLatin1(kRows[m].caption),
                                     traceCaption(trace),
                                     m_results[static_cast<std::size_t>(trace - 1)].text[static_cast<std::size_t>(m)],
                                     t.mean, t.min, t.max, t.deviation, t.count, t.notFound};
            for (int column = 0; column < columns; ++column)
                put(column, texts[column], colour);
            ++row;
        }
    }
    if (StatisticsTable->rowCount() != row)
        StatisticsTable->setRowCount(row);
}

void Measurements::showResults()
{
    for (int ch = 1; ch <= kWaveTraceCount; ++ch) {
        const bool active = traceActive(ch);
        const WaveChannelResult& r = m_results[static_cast<std::size_t>(ch - 1)];
        for (int m = 0; m < kWaveMeasureCount; ++m) {
            const bool shown = active && rows[static_cast<std::size_t>(m)]->isChecked();
            showReadout(readouts[static_cast<std::size_t>(ch)][static_cast<std::size_t>(m)],
                        shown ? r.text[static_cast<std::size_t>(m)] : QString());
        }
    }
}

void Measurements::ClearMeasurements()
{
    for (int ch = 1; ch <= kWaveTraceCount; ++ch)
        for (QLineEdit* out : readouts[static_cast<std::size_t>(ch)])
            out->clear();
    // The statistics table's rows stay; their current values go.
    for (int row = 0; row < StatisticsTable->rowCount(); ++row)
        if (QTableWidgetItem* item = StatisticsTable->item(row, 2))
            item->setText(QString());
}

PlotAnnotations Measurements::annotations() const
{
    PlotAnnotations a = m_annotations;
    for (int ch = 1; ch <= kWaveTraceCount; ++ch)
        a[static_cast<std::size_t>(ch - 1)].show = Annotate[ch]->isChecked();
    return a;
}

void Measurements::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

} // namespace tavilon
