#include "display/PlotController.h"

#include "app/AppState.h"
#include "display/Plot_Display.h"
#include "platform/FindControl.h"
#include "platform/VbScrollBar.h"

#include <QAbstractButton>

namespace tavilon {

namespace {

// X/Y copies into the single X/Y reference: rows of the (x, y) pair.
constexpr int kXYReferenceRows = 1000;
} // namespace

PlotController::PlotController(QWidget& panel, AppState& state, QObject* parent)
    : QObject(parent), m_state(state),
      m_display(findControl<Plot_Display>(panel, QStringLiteral("Plot_Display"))),
      m_displayDots(findControl<QAbstractButton>(panel, QStringLiteral("DisplayDots"))),
      m_displayVectors(findControl<QAbstractButton>(panel, QStringLiteral("DisplayVectors"))),
      m_linesBold(findControl<QAbstractButton>(panel, QStringLiteral("LinesBold"))),
      m_persistence(findControl<QAbstractButton>(panel, QStringLiteral("Persistence"))),
      m_displayLevels(findControl<QAbstractButton>(panel, QStringLiteral("DisplayLevels"))),
      m_modeXY(findControl<QAbstractButton>(panel, QStringLiteral("ModeXY"))),
      m_doFFT(findControl<QAbstractButton>(panel, QStringLiteral("DoFFT"))),
      m_rollMode(findControl<QAbstractButton>(panel, QStringLiteral("RollMode"))),
      m_preTriggerMode(findControl<QAbstractButton>(panel, QStringLiteral("PreTriggerMode"))),
      m_cursors(findControl<QAbstractButton>(panel, QStringLiteral("Cursors"))),
      m_triggerLevel(findControl<VbScrollBar>(panel, QStringLiteral("TriggerLevel"))),
      m_delay(findControl<VbScrollBar>(panel, QStringLiteral("Delay"))),
      m_horPos(findControl<VbScrollBar>(panel, QStringLiteral("HorPos"))),
      m_horPosFine(findControl<QWidget>(panel, QStringLiteral("HorPosFine"))),
      m_horPosDisplay(findControl<QWidget>(panel, QStringLiteral("HorPosDisplay"))),
      m_showFullRecord(findControl<QWidget>(panel, QStringLiteral("ShowFullRecord")))
{
    for (int n = 1; n <= 2; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        m_showChan[i] = findControl<QAbstractButton>(panel, controlName("ShowChan", n));
        m_showRef[i] = findControl<QAbstractButton>(panel, controlName("ShowRef", n));
        m_saveToRef[i] = findControl<QAbstractButton>(panel, controlName("SaveToRef", n));
        m_offset[i] = findControl<VbScrollBar>(panel, controlName("Offset", n));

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
}

double PlotController::GetGndPos(int Channel) const
{
    const VbScrollBar* bar = m_offset[static_cast<std::size_t>(Channel - 1)];
    if (bar->vbMax() == 0)
        return 0;
    return bar->vbValue() * 100.0 / bar->vbMax();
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
    if (CursorPositionsHook)
        s.cursor = CursorPositionsHook();
    return s;
}

void PlotController::UpdatePlot()
{
    if (m_state.flags.Initializing)
        return;

    const PlotSettings s = readSettings();
    if (s.cursors && Draw_Cursors)
        Draw_Cursors();

    PlotInputs in;
    in.data = &m_state.DisplayData;
    in.DisplayPoints = m_state.timing.DisplayPoints;
    in.HorDivisions = m_state.timing.HorDivisions;
    in.RecordLength = m_state.instrument.RecordLength;
    if (s.view == PlotView::Time && m_state.flags.ScanRunning && Annotations)
        in.annotations = Annotations();

    m_display->draw(s, in);
}

void PlotController::ShowChan_Click(int n)
{
    if (EnableMeas)
        EnableMeas(n, m_showChan[static_cast<std::size_t>(n - 1)]->isChecked());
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
    } else {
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
        m_horPos->setVbValue(m_horPos->vbMin());
        m_horPos->setEnabled(false);
        m_horPosFine->setEnabled(false);
        m_horPosDisplay->setEnabled(false);
        m_showFullRecord->hide();
        m_doFFT->setChecked(false);
        m_doFFT->setEnabled(false);
        if (ClearMeasurements)
            ClearMeasurements();
    } else {
        m_horPos->setEnabled(true);
        m_horPosFine->setEnabled(true);
        m_horPosDisplay->setEnabled(true);
        if (!m_preTriggerMode->isChecked())
            m_doFFT->setEnabled(true);
        m_showFullRecord->show();
    }
}

} // namespace tavilon
