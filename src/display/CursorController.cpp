#include "display/CursorController.h"

#include "model/AppState.h"
#include "model/GlobalFunctions.h"
#include "display/PlotController.h"
#include "display/Plot_Display.h"
#include "panel/PanelControls.h"
#include "platform/VbScrollBar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QStatusBar>

#include <algorithm>

namespace tavilon {

namespace {

// Bar units: a vertical-cursor bar counts 1/500 of a division, a
// horizontal-cursor bar 1/100 of a percent of the plot height.
constexpr double kVertBarPerDivision = 500;
constexpr double kHorBarPerPercent = 100;
// The vertical cursor lines stand on a 20-division scale outside the
// spectrum view.
constexpr double kCursorDivisions = 20;
} // namespace

CursorController::CursorController(const PanelControls& c, AppState& state, Plot_Display& display,
                                   PlotController& plot, QObject* parent)
    : QObject(parent), m_state(state),
      m_display(&display),
      m_plot(plot),
      m_cursors(c.Cursors),
      m_statusBar(c.StatusBar),
      m_doFFT(c.DoFFT),
      m_modeXY(c.ModeXY),
      m_showFullRecord(c.ShowFullRecord),
      m_cursorMath(c.CursorMath),
      m_showMath(c.ShowMath)
{
    m_plot.attachCursors(*this);
    m_bars = {c.VertCursorScrollbar[1],
              c.VertCursorScrollbar[2],
              c.HorCursorScrollbar[1],
              c.HorCursorScrollbar[2]};
    for (int n = 1; n <= 2; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        m_cursorChannel[i] = c.Cursor[n];
        m_offset[i] = c.Offset[n];
        m_ampGain[i] = c.AmpGain[n];
    }

    connect(m_cursors, &QAbstractButton::toggled, this, [this] { Cursors_Click(); });
    // A new choice of the trace the levels are read on shows at once, not
    // only with the next picture (there is none while stopped).
    for (QAbstractButton* b : {m_cursorChannel[0], m_cursorChannel[1], m_cursorMath})
        connect(b, &QAbstractButton::toggled, this, [this](bool on) {
            if (on && m_cursors->isChecked())
                Draw_Cursors();
        });
    for (std::size_t b = 0; b < m_bars.size(); ++b)
        connect(m_bars[b], &VbScrollBar::vbChanged, this,
                [this, b] { barChanged(static_cast<Bar>(b)); });

    connect(m_display, &Plot_Display::mousePressed, this,
            [this](QPointF pos, Qt::MouseButtons buttons) { Plot_Display_MouseDown(pos, buttons); });
    connect(m_display, &Plot_Display::mouseMoved, this,
            [this](QPointF pos, Qt::MouseButtons buttons) { Plot_Display_MouseMove(pos, buttons); });
    connect(m_display, &Plot_Display::mouseReleased, this, [this] { Plot_Display_MouseUp(); });
}

void CursorController::barChanged(Bar bar)
{
    VbScrollBar* b = m_bars[static_cast<std::size_t>(bar)];
    const bool vertical = bar == VertBar1 || bar == VertBar2;
    if (!m_cursors->isChecked()) {
        // Park the bar at its 0 end (left, resp. bottom); the cursor keeps
        // its position.
        b->setVbValue(vertical ? b->vbMin() : b->vbMax());
        return;
    }
    switch (bar) {
    case VertBar1:
        m_pos.VertCursorPos1 = b->vbValue() / kVertBarPerDivision;
        break;
    case VertBar2:
        m_pos.VertCursorPos2 = b->vbValue() / kVertBarPerDivision;
        break;
    case HorBar1:
        m_pos.HorCursorPos1 = b->vbValue() / kHorBarPerPercent;
        break;
    case HorBar2:
        m_pos.HorCursorPos2 = b->vbValue() / kHorBarPerPercent;
        break;
    }
    m_plot.UpdatePlot();
}

void CursorController::Cursors_Click()
{
    const bool on = m_cursors->isChecked();
    for (QAbstractButton* b : m_cursorChannel)
        b->setEnabled(on);
    m_cursorMath->setEnabled(on && m_showMath->isChecked());
    for (VbScrollBar* b : m_bars)
        b->setEnabled(on);
    m_display->setCursorLinesVisible(on);
    if (on) {
        // Every switch-on puts the cursors at 5 % and 95 % of their bars.
        VbScrollBar* v1 = m_bars[VertBar1];
        VbScrollBar* v2 = m_bars[VertBar2];
        VbScrollBar* h1 = m_bars[HorBar1];
        VbScrollBar* h2 = m_bars[HorBar2];
        v1->setVbValue(roundHalfEvenToInt(v1->vbMax() * 0.05));
        v2->setVbValue(roundHalfEvenToInt(v2->vbMax() * 0.95));
        h1->setVbValue(roundHalfEvenToInt(h1->vbMin() * 0.05));
        h2->setVbValue(roundHalfEvenToInt(h2->vbMin() * 0.95));
    }
    for (int b = VertBar1; b <= HorBar2; ++b)
        barChanged(static_cast<Bar>(b));
    if (!on && m_readoutShown) {
        // The read-out of cursors that are no longer shown is cleared (the
        // panel's start-up text stays until the cursors are first used).
        Draw_Cursors();
    }
    m_plot.UpdatePlot();
}

double CursorController::gndPos(int channel) const
{
    return m_plot.GetGndPos(channel);
}

double CursorController::voltsPerUnit(int channel) const
{
    const auto i = static_cast<std::size_t>(channel - 1);
    return VoltsPerUnit(m_ampGain[i]->currentIndex(),
                        m_state.timing.ProbeFactor[static_cast<std::size_t>(channel)]);
}

bool CursorController::fullRecordTimeView() const
{
    return m_showFullRecord->isChecked() && !m_doFFT->isChecked() && !m_modeXY->isChecked();
}

double CursorController::vertScale() const
{
    // With the full record shown, the bars run over 16 divisions while the
    // lines stand on the 20-division scale: the bar value at the right edge
    // is then 20 divisions' worth, so that a grabbed line follows the
    // pointer. Otherwise it is the bar's maximum.
    if (fullRecordTimeView())
        return kCursorDivisions * kVertBarPerDivision;
    return m_bars[VertBar1]->vbMax();
}

void CursorController::setStatusText(const QString& text)
{
    if (auto* bar = qobject_cast<QStatusBar*>(m_statusBar))
        bar->showMessage(text);
    else if (auto* label = qobject_cast<QLabel*>(m_statusBar))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(m_statusBar))
        edit->setText(text);
}

QString CursorController::statusText() const
{
    if (auto* bar = qobject_cast<QStatusBar*>(m_statusBar))
        return bar->currentMessage();
    if (auto* label = qobject_cast<QLabel*>(m_statusBar))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(m_statusBar))
        return edit->text();
    return {};
}

void CursorController::Draw_Cursors()
{
    if (m_state.flags.Initializing || m_modeXY->isChecked())
        return;
    if (!m_cursors->isChecked()) {
        setStatusText(QString());
        m_readoutShown = false;
        return;
    }
    m_readoutShown = true;
    if (m_doFFT->isChecked()) {
        SpectrumReadout r;
        r.cursor = m_pos;
        r.FFTFreqPerDiv = m_state.timing.FFTFreqPerDiv;
        r.FFTScaleVal = FFTScaleVal ? FFTScaleVal() : 1;
        setStatusText(spectrumCursorText(r));
        return;
    }
    TimeReadout r;
    r.cursor = m_pos;
    if (m_cursorMath->isChecked() && m_plot.mathShown()) {
        // The levels on the math trace's own scale and in its unit.
        const MathScale m = m_plot.mathScale();
        r.voltsPerUnit = m.unitsPerPercent();
        r.gndPosFromTop = m.gndPos;
        r.unit = mathUnit(m.op);
    } else {
        // The cursors mark places on the plot, which is drawn at the
        // panel's scale (a record held at another one is redrawn at it).
        const int ch = m_cursorChannel[0]->isChecked() ? 1 : 2;
        r.voltsPerUnit = voltsPerUnit(ch);
        r.gndPosFromTop = gndPos(ch);
    }
    // A division holds as many record points whatever the time base: their
    // time is the one the record was taken with.
    r.SampleInterval = m_plot.recordInterval();
    r.PointsPerDiv = m_state.timing.PointsPerDiv;
    r.fullRecord = m_showFullRecord->isChecked();
    setStatusText(timeCursorText(r));
}

void CursorController::Plot_Display_MouseDown(QPointF pos, Qt::MouseButtons buttons)
{
    DragHorCursor1 = DragHorCursor2 = DragVertCursor1 = DragVertCursor2 = false;
    const double width = m_display->width();
    const double height = m_display->height();
    if (width <= 0 || height <= 0)
        return;
    CursorBars bars;
    bars.hor1Value = m_bars[HorBar1]->vbValue();
    bars.hor1Min = m_bars[HorBar1]->vbMin();
    bars.hor2Value = m_bars[HorBar2]->vbValue();
    bars.hor2Min = m_bars[HorBar2]->vbMin();
    bars.vert1Value = m_bars[VertBar1]->vbValue();
    bars.vert2Value = m_bars[VertBar2]->vbValue();
    bars.vertScale = vertScale();
    const auto hit = hitTestCursors(pos.x() / width, pos.y() / height, bars);
    if (!hit)
        return; // a bar range without a scale: the press does nothing
    DragHorCursor1 = *hit == CursorDrag::Hor1;
    DragHorCursor2 = *hit == CursorDrag::Hor2;
    DragVertCursor1 = *hit == CursorDrag::Vert1;
    DragVertCursor2 = *hit == CursorDrag::Vert2;
    Plot_Display_MouseMove(pos, buttons);
}

void CursorController::Plot_Display_MouseMove(QPointF pos, Qt::MouseButtons buttons)
{
    const double width = m_display->width();
    const double height = m_display->height();
    if (width <= 0 || height <= 0)
        return;
    const double x = std::clamp(pos.x(), 0.0, width);
    const double y = std::clamp(pos.y(), 0.0, height);
    if (!m_cursors->isChecked() || buttons != Qt::LeftButton)
        return;
    if (DragHorCursor1 || DragHorCursor2) {
        VbScrollBar* bar = m_bars[DragHorCursor1 ? HorBar1 : HorBar2];
        bar->setVbValue(roundHalfEvenToInt(bar->vbMin() * (1.0 - y / height)));
    } else if (DragVertCursor1 || DragVertCursor2) {
        VbScrollBar* bar = m_bars[DragVertCursor1 ? VertBar1 : VertBar2];
        bar->setVbValue(roundHalfEvenToInt(vertScale() * x / width));
    }
}

void CursorController::Plot_Display_MouseUp()
{
    DragHorCursor1 = DragHorCursor2 = DragVertCursor1 = DragVertCursor2 = false;
}

} // namespace tavilon
