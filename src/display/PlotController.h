#pragma once

#include "display/PlotRenderer.h"
#include "model/MathTrace.h"

#include <QObject>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QWidget;

namespace tavilon {

struct AppState;
class CursorController;
class Plot_Display;
struct PanelControls;
class VbScrollBar;

// The plot's side of the main panel: the one redraw routine UpdatePlot, the
// ground position of a channel, and the handlers of the display switches
// (DisplayDots, DisplayVectors, LinesBold, DisplayLevels, ShowRef(n),
// ShowChan(n), SaveToRef(n), ModeXY) and of the math trace (ShowMath,
// MathOp, MathScale, MathPos), drawing on the plot surface.
class PlotController final : public QObject {
    Q_OBJECT
public:
    PlotController(const PanelControls& c, AppState& state, Plot_Display& display, QObject* parent = nullptr);

    // Redraws the whole picture from the display data; nothing while the
    // program is initialising.
    void UpdatePlot();

    // The channel's 0 V level in percent of the plot height from the top.
    double GetGndPos(int Channel) const;

    // A channel's scale as the panel stands (gain, probe, offset): the scale
    // the plot is drawn at.
    TraceScale panelScale(int channel) const;
    // The scale a trace of the display record (1 CH1, 2 CH2, 3 REF1, 4 REF2)
    // was taken or saved with; the panel's scale of its channel while it
    // holds none of its own (nothing was taken yet). Every conversion of the
    // record into volts goes through this one.
    TraceScale traceScale(int trace) const;
    // The seconds between the record's points: those it was taken with, or
    // the panel's while no record was taken.
    double recordInterval() const;

    void ShowChan_Click(int n);
    void SaveToRef_Click(int n);
    void ModeXY_Click();
    void ShowMath_Click();

    // The math trace's scale as the panel stands: its operation, the
    // channels' scale times the factor of the scale list, its zero.
    MathScale mathScale() const;
    // The math trace is on and the view shows it (the time view).
    bool mathShown() const;

    // The settings the next redraw will use, as read from the panel.
    PlotSettings readSettings() const;

    Plot_Display& display() { return *m_display; }

    // The cursors drawn and read out with each picture (the cursor
    // controller attaches itself when it is made).
    void attachCursors(CursorController& cursors) { m_cursorsCtl = &cursors; }

    // Runs the measurements when their windows are shown and returns the
    // annotations to draw; called in the time view while acquiring.
    std::function<std::optional<PlotAnnotations>()> Annotations;

signals:
    // A new picture was drawn.
    void plotUpdated();
    // For the measurement windows, which sit above the plot: a trace (3: the
    // math trace) was switched on or off, so their per-trace switch is
    // offered or not.
    void measurementTraceOffered(int trace, bool offered);
    // The X/Y view was switched on: the measurement read-outs are emptied.
    void clearMeasurementsRequested();

private:
    void updateMathLabel();
    void leaveSpectrum();
    const DisplayRecord& shownRecord(PlotView view);
    double channelPerDiv(int channel) const;

    AppState& m_state;
    Plot_Display* m_display;
    CursorController* m_cursorsCtl = nullptr;

    QAbstractButton* m_displayDots;
    QAbstractButton* m_displayVectors;
    QAbstractButton* m_linesBold;
    QAbstractButton* m_persistence;
    QAbstractButton* m_displayLevels;
    std::array<QAbstractButton*, 2> m_showChan{};
    std::array<QAbstractButton*, 2> m_showRef{};
    std::array<QAbstractButton*, 2> m_saveToRef{};
    QAbstractButton* m_modeXY;
    QAbstractButton* m_doFFT;
    QAbstractButton* m_rollMode;
    QAbstractButton* m_preTriggerMode;
    QAbstractButton* m_cursors;
    VbScrollBar* m_triggerLevel;
    std::array<VbScrollBar*, 2> m_offset{};
    VbScrollBar* m_delay;
    VbScrollBar* m_horPos;
    QAbstractButton* m_showMath;
    QComboBox* m_mathOp;
    QComboBox* m_mathScale;
    VbScrollBar* m_mathPos;
    QLabel* m_mathLabel;
    QAbstractButton* m_cursor1;
    QAbstractButton* m_cursorMath;
    std::array<QComboBox*, 2> m_ampGain{};
    bool m_mathFilled = false; // the record's math pair holds a computed trace
    DisplayRecord m_shown{0.0}; // the record at the panel's scale, when that differs from its own
};

} // namespace tavilon
