#include "display/PlotController.h"

#include "model/AppState.h"
#include "display/CursorController.h"
#include "display/Plot_Display.h"
#include "panel/PanelControls.h"
#include "platform/VbScrollBar.h"

#include "model/GlobalFunctions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace tavilon {

namespace {

// X/Y copies into the single X/Y reference: rows of the (x, y) pair.
constexpr int kXYReferenceRows = 1000;
} // namespace

PlotController::PlotController(const PanelControls& c, AppState& state, Plot_Display& display, QObject* parent)
    : QObject(parent), m_state(state),
      m_display(&display),
      m_displayDots(c.DisplayDots),
      m_displayVectors(c.DisplayVectors),
      m_linesBold(c.LinesBold),
      m_persistence(c.Persistence),
      m_displayLevels(c.DisplayLevels),
      m_modeXY(c.ModeXY),
      m_doFFT(c.DoFFT),
      m_rollMode(c.RollMode),
      m_preTriggerMode(c.PreTriggerMode),
      m_cursors(c.Cursors),
      m_triggerLevel(c.TriggerLevel),
      m_delay(c.Delay),
      m_horPos(c.HorPos),
      m_showMath(c.ShowMath),
      m_mathOp(c.MathOp),
      m_mathScale(c.MathScale),
      m_mathPos(c.MathPos),
      m_mathLabel(c.MathScaleLabel),
      m_cursor1(c.Cursor[1]),
      m_cursorMath(c.CursorMath)
{
    m_ampGain = {c.AmpGain[1], c.AmpGain[2]};
    for (int n = 1; n <= 2; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        m_showChan[i] = c.ShowChan[n];
        m_showRef[i] = c.ShowRef[n];
        m_saveToRef[i] = c.SaveToRef[n];
        m_offset[i] = c.Offset[n];

        connect(m_showChan[i], &QAbstractButton::toggled, this, [this, n] { ShowChan_Click(n); });
        connect(m_showRef[i], &QAbstractButton::toggled, this, [this] { UpdatePlot(); });
        connect(m_saveToRef[i], &QAbstractButton::clicked, this, [this, n] { SaveToRef_Click(n); });
    }
    // These switches only change how the record is drawn. Persistence has no
    // handler: it is read at the next redraw.
    for (QAbstractButton* b : {m_displayDots, m_displayVectors, m_linesBold, m_displayLevels})
        connect(b, &QAbstractButton::toggled, this, [this] { UpdatePlot(); });
    connect(m_modeXY, &QAbstractButton::toggled, this, [this] { ModeXY_Click(); });
    connect(m_display, &Plot_Display::redrawRequested, this, [this] { UpdatePlot(); });
    // The math trace: its switch, and the choices that change how it is
    // computed or placed (each redraw recomputes it from the channels).
    connect(m_showMath, &QAbstractButton::toggled, this, [this] { ShowMath_Click(); });
    for (QComboBox* list : {m_mathOp, m_mathScale})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdatePlot(); });
    connect(m_mathPos, &VbScrollBar::vbChanged, this, [this] { UpdatePlot(); });
}

double PlotController::channelPerDiv(int channel) const
{
    return VoltsPerUnit(m_ampGain[static_cast<std::size_t>(channel - 1)]->currentIndex(),
                        m_state.timing.ProbeFactor[static_cast<std::size_t>(channel)])
           * 100.0 / kPlotDivisions;
}

MathScale PlotController::mathScale() const
{
    MathScale m;
    m.op = mathOpFromIndex(m_mathOp->currentIndex());
    m.perDiv = mathAutoPerDiv(m.op, channelPerDiv(1), channelPerDiv(2)) * mathScaleFactor(m_mathScale->currentIndex());
    // The bar runs from the bottom (its minimum, left) to the top.
    const int range = std::abs(m_mathPos->vbMin() - m_mathPos->vbMax());
    m.gndPos = range != 0 ? m_mathPos->vbValue() * 100.0 / range : 50;
    return m;
}

bool PlotController::mathShown() const
{
    return m_showMath->isChecked() && !m_doFFT->isChecked() && !m_modeXY->isChecked();
}

void PlotController::updateMathLabel()
{
    const bool shown = mathShown();
    if (shown) {
        const MathScale m = mathScale();
        const QString text = mathScaleLabel(m.op, m.perDiv);
        if (m_mathLabel->text() != text)
            m_mathLabel->setText(text);
    }
    if (m_mathLabel->isHidden() == shown)
        m_mathLabel->setVisible(shown);
}

void PlotController::ShowMath_Click()
{
    const bool on = m_showMath->isChecked();
    // The cursors may read the math trace only while there is one.
    m_cursorMath->setEnabled(on && m_cursors->isChecked());
    if (!on && m_cursorMath->isChecked())
        m_cursor1->setChecked(true);
    emit measurementTraceOffered(3, on);
    UpdatePlot();
}

double PlotController::GetGndPos(int Channel) const
{
    const VbScrollBar* bar = m_offset[static_cast<std::size_t>(Channel - 1)];
    if (bar->vbMax() == 0)
        return 0;
    return bar->vbValue() * 100.0 / bar->vbMax();
}

TraceScale PlotController::panelScale(int channel) const
{
    TraceScale t;
    t.voltsPerUnit = VoltsPerUnit(m_ampGain[static_cast<std::size_t>(channel - 1)]->currentIndex(),
                                  m_state.timing.ProbeFactor[static_cast<std::size_t>(channel)]);
    t.gndPos = GetGndPos(channel);
    return t;
}

TraceScale PlotController::traceScale(int trace) const
{
    const TraceScale& own = m_state.DisplayData.scale(trace);
    return own.known() ? own : panelScale(trace > 2 ? trace - 2 : trace);
}

double PlotController::recordInterval() const
{
    const double own = m_state.DisplayData.sampleInterval;
    return own > 0 ? own : m_state.timing.SampleInterval;
}

void PlotController::leaveSpectrum()
{
    // The channels' columns hold a spectrum, which is nothing to show over
    // time: the last record of the time view comes back, or nothing.
    DisplayRecord& d = m_state.DisplayData;
    if (m_state.LastTimeRecord) {
        const DisplayRecord& kept = *m_state.LastTimeRecord;
        for (int r = 1; r <= DisplayRecord::kRows; ++r)
            for (int c = DisplayRecord::kCh1X; c <= DisplayRecord::kCh2Y; ++c)
                d(r, c) = kept(r, c);
        for (int ch : {1, 2})
            d.scale(ch) = kept.scale(ch);
        d.sampleInterval = kept.sampleInterval;
        m_state.LastTimeRecord.reset();
    } else {
        for (int r = 1; r <= DisplayRecord::kRows; ++r)
            for (int ch : {1, 2}) {
                d(r, DisplayRecord::channelX(ch)) = r - 1;
                d(r, DisplayRecord::channelY(ch)) = DisplayRecord::kNoData;
            }
        for (int ch : {1, 2})
            d.scale(ch) = TraceScale{};
        d.sampleInterval = 0;
    }
    d.holdsSpectrum = false;
}

const DisplayRecord& PlotController::shownRecord(PlotView view)
{
    // The record is drawn at the panel's scale: a trace taken (or saved) at
    // another one is redrawn at this one from its own volts.
    const DisplayRecord& d = m_state.DisplayData;
    if (view == PlotView::Spectrum)
        return d;
    struct Moved {
        int trace;
        int column;
    };
    std::array<Moved, 4> moved{};
    std::size_t count = 0;
    const auto consider = [&](int trace, int column) {
        const int channel = trace > 2 ? trace - 2 : trace;
        if (d.scale(trace).known() && d.scale(trace) != panelScale(channel))
            moved[count++] = {trace, column};
    };
    if (view == PlotView::XY) {
        // CH1 against CH2 in columns 1 and 2; the saved pair is drawn as it is.
        consider(1, 1);
        consider(2, 2);
    } else {
        for (int trace = 1; trace <= DisplayRecord::kTraces; ++trace)
            consider(trace, 2 * trace);
    }
    if (count == 0)
        return d;
    m_shown = d;
    for (std::size_t k = 0; k < count; ++k) {
        const TraceScale& taken = d.scale(moved[k].trace);
        const TraceScale shown = panelScale(moved[k].trace > 2 ? moved[k].trace - 2 : moved[k].trace);
        for (int r = 1; r <= DisplayRecord::kRows; ++r)
            m_shown(r, moved[k].column) = shownLevel(d(r, moved[k].column), taken, shown, DisplayRecord::kNoData);
    }
    return m_shown;
}

PlotSettings PlotController::readSettings() const
{
    PlotSettings s;
    if (m_doFFT->isChecked())
        s.view = PlotView::Spectrum;
    else if (m_modeXY->isChecked())
        s.view = PlotView::XY;
    else
        s.view = PlotView::Time;
    s.rollMode = m_rollMode->isChecked();
    s.displayDots = m_displayDots->isChecked();
    s.displayVectors = m_displayVectors->isChecked();
    s.linesBold = m_linesBold->isChecked();
    s.persistence = m_persistence->isChecked();
    s.displayLevels = m_displayLevels->isChecked();
    s.preTriggerMode = m_preTriggerMode->isChecked();
    for (std::size_t i = 0; i < 2; ++i) {
        s.showChan[i] = m_showChan[i]->isChecked();
        s.showRef[i] = m_showRef[i]->isChecked();
        s.offset[i] = m_offset[i]->vbValue();
        s.offsetMax[i] = m_offset[i]->vbMax();
    }
    s.horPos = m_horPos->vbValue();
    s.triggerLevel = m_triggerLevel->vbValue();
    s.triggerLevelMax = m_triggerLevel->vbMax();
    s.delay = m_delay->vbValue();
    s.cursors = m_cursors->isChecked();
    s.showMath = mathShown();
    s.mathGndPos = mathScale().gndPos;
    if (m_cursorsCtl)
        s.cursor = m_cursorsCtl->positions();
    return s;
}

void PlotController::UpdatePlot()
{
    if (m_state.flags.Initializing)
        return;

    const PlotSettings s = readSettings();
    if (s.view != PlotView::Spectrum && m_state.DisplayData.holdsSpectrum)
        leaveSpectrum();
    // The math trace follows the channels' volts and the math settings of
    // the moment.
    if (s.showMath) {
        const MathScale m = mathScale();
        std::array<MathChannelScale, 2> channels;
        for (int ch = 1; ch <= 2; ++ch) {
            const TraceScale own = traceScale(ch);
            channels[static_cast<std::size_t>(ch - 1)] = {own.voltsPerUnit, own.gndPos};
        }
        computeMathTrace(m_state.DisplayData, DisplayRecord::kRows, m, channels);
        m_mathFilled = true;
    } else if (m_mathFilled) {
        clearMathTrace(m_state.DisplayData);
        m_mathFilled = false;
    }
    updateMathLabel();
    if (s.cursors && m_cursorsCtl)
        m_cursorsCtl->Draw_Cursors();

    PlotInputs in;
    in.data = &shownRecord(s.view);
    in.DisplayPoints = m_state.timing.DisplayPoints;
    in.HorDivisions = m_state.timing.HorDivisions;
    in.RecordLength = m_state.instrument.RecordLength;
    if (s.view == PlotView::Time && m_state.flags.ScanRunning && Annotations) {
        in.annotations = Annotations();
        // The channels' levels were measured on the record: they are drawn
        // where the record is drawn.
        for (int ch = 1; ch <= 2 && in.annotations; ++ch) {
            ChannelAnnotation& a = (*in.annotations)[static_cast<std::size_t>(ch - 1)];
            const TraceScale& taken = m_state.DisplayData.scale(ch);
            const TraceScale shown = panelScale(ch);
            for (double* level : {&a.low, &a.mid, &a.high})
                *level = shownLevel(*level, taken, shown, DisplayRecord::kNoData);
        }
    }

    m_display->draw(s, in);
    emit plotUpdated();
}

void PlotController::ShowChan_Click(int n)
{
    emit measurementTraceOffered(n, m_showChan[static_cast<std::size_t>(n - 1)]->isChecked());
    UpdatePlot();
}

void PlotController::SaveToRef_Click(int n)
{
    // Checking the box redraws (its own handler) before the copy.
    QAbstractButton* showRef = m_showRef[static_cast<std::size_t>(n - 1)];
    if (!showRef->isChecked())
        showRef->setChecked(true);

    DisplayRecord& d = m_state.DisplayData;
    if (!m_modeXY->isChecked()) {
        const int rows = std::min(m_state.instrument.RecordLength, DisplayRecord::kRows);
        for (int r = 1; r <= rows; ++r)
            d(r, 2 * n + 4) = d(r, 2 * n);
        // The reference keeps the volts of the record it was saved from.
        d.scale(DisplayRecord::refTrace(n)) = traceScale(n);
    } else {
        d.scale(DisplayRecord::refTrace(1)) = traceScale(1);
        // The X/Y view has one reference, REF1, whichever button was pressed.
        for (int r = 1; r <= kXYReferenceRows; ++r) {
            d(r, 5) = d(r, 1);
            d(r, 6) = d(r, 2);
        }
    }
    // Show the saved waveform at once, also when no acquisition is running.
    UpdatePlot();
}

void PlotController::ModeXY_Click()
{
    if (m_modeXY->isChecked()) {
        // The panel's availability rules take the position, "full record"
        // and the spectrum view out of reach.
        m_horPos->setVbValue(m_horPos->vbMin());
        emit clearMeasurementsRequested();
    }
}

} // namespace tavilon
