#include "measure/Measurements.h"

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
#include <QVBoxLayout>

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

const char* const kChannelColor[3] = {"", "color: rgb(255, 0, 0);", "color: rgb(0, 0, 255);"};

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
    for (int ch = 1; ch <= 2; ++ch) {
        EnableMeas[ch] = new QCheckBox(QStringLiteral("CH%1").arg(ch));
        EnableMeas[ch]->setObjectName(controlName("EnableMeas", ch));
        EnableMeas[ch]->setChecked(true);
        EnableMeas[ch]->setStyleSheet(QString::fromLatin1(kChannelColor[ch]));
        grid->addWidget(EnableMeas[ch], line, ch, Qt::AlignHCenter);
    }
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
        for (int ch = 1; ch <= 2; ++ch) {
            auto* out = new QLineEdit;
            out->setObjectName(controlName(kRows[r].readout, ch));
            out->setAccessibleName(QStringLiteral("CH%1 ").arg(ch) + QString::fromLatin1(kRows[r].caption));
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
    for (int ch = 1; ch <= 2; ++ch) {
        Annotate[ch] = new QCheckBox(QStringLiteral("Annotate"));
        Annotate[ch]->setObjectName(controlName("Annotate", ch));
        Annotate[ch]->setAccessibleName(QStringLiteral("Annotate CH%1").arg(ch));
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

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
    fillAccessibleNames(*this);

    connect(SelectAll, &QPushButton::clicked, this, [this] {
        for (QCheckBox* row : rows)
            row->setChecked(true);
    });
    connect(UnselectAll, &QPushButton::clicked, this, [this] {
        for (QCheckBox* row : rows)
            row->setChecked(false);
    });
    connect(UpdateValues, &QPushButton::clicked, this, &Measurements::UpdateMeasurements);
}

void Measurements::resetThresholds()
{
    Trf_Thresholds->setCurrentIndex(0);
}

void Measurements::setChannelOffered(int channel, bool offered)
{
    if (channel == 1 || channel == 2)
        EnableMeas[channel]->setEnabled(offered);
}

void Measurements::UpdateMeasurements()
{
    WaveformInputs in;
    in.data = &m_state.DisplayData;
    in.N = m_c.ScopeMode->isChecked() ? 800 : 200;
    in.thresholdIndex = Trf_Thresholds->currentIndex() == 1 ? 1 : 0;
    in.sampleInterval = m_state.timing.SampleInterval;
    in.dmmVisible = m_dmm.visible();
    for (int ch = 1; ch <= 2; ++ch) {
        WaveChannelInputs& c = in.channel[static_cast<std::size_t>(ch - 1)];
        c.active = EnableMeas[ch]->isChecked() && m_c.ShowChan[ch]->isChecked();
        c.voltsPerUnit = VoltsPerUnit(m_c.AmpGain[ch]->currentIndex(),
                                      m_state.timing.ProbeFactor[static_cast<std::size_t>(ch)]);
        c.gndPos = m_plot.GetGndPos(ch);
    }
    m_results = computeWaveformMeasurements(in);
    for (int ch = 0; ch < 2; ++ch) {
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

    m_dmm.takeWaveform([this](int index, int channel) {
        if (index < kWaveMeasureCount)
            return m_results[static_cast<std::size_t>(channel - 1)].text[static_cast<std::size_t>(index)];
        return m_spectrum.dmmText(index);
    });
}

void Measurements::showResults()
{
    for (int ch = 1; ch <= 2; ++ch) {
        const bool active = EnableMeas[ch]->isChecked() && m_c.ShowChan[ch]->isChecked();
        const WaveChannelResult& r = m_results[static_cast<std::size_t>(ch - 1)];
        for (int m = 0; m < kWaveMeasureCount; ++m) {
            const bool shown = active && rows[static_cast<std::size_t>(m)]->isChecked();
            readouts[static_cast<std::size_t>(ch)][static_cast<std::size_t>(m)]->setText(
                shown ? r.text[static_cast<std::size_t>(m)] : QString());
        }
    }
}

void Measurements::ClearMeasurements()
{
    for (int ch = 1; ch <= 2; ++ch)
        for (QLineEdit* out : readouts[static_cast<std::size_t>(ch)])
            out->clear();
}

PlotAnnotations Measurements::annotations() const
{
    PlotAnnotations a = m_annotations;
    for (int ch = 1; ch <= 2; ++ch)
        a[static_cast<std::size_t>(ch - 1)].show = Annotate[ch]->isChecked();
    return a;
}

void Measurements::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

} // namespace tavilon
