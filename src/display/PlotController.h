#pragma once

#include "display/PlotRenderer.h"

#include <QObject>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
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
// ShowChan(n), SaveToRef(n), ModeXY), drawing on the plot surface.
class PlotController final : public QObject {
    Q_OBJECT
public:
    PlotController(const PanelControls& c, AppState& state, Plot_Display& display, QObject* parent = nullptr);

    // Redraws the whole picture from the display data; nothing while the
    // program is initialising.
    void UpdatePlot();

    // The channel's 0 V level in percent of the plot height from the top.
    double GetGndPos(int Channel) const;

    void ShowChan_Click(int n);
    void SaveToRef_Click(int n);
    void ModeXY_Click();

    // The settings the next redraw will use, as read from the panel.
    PlotSettings readSettings() const;

    Plot_Display& display() { return *m_display; }

    // The cursors drawn and read out with each picture (the cursor
    // controller attaches itself when it is made).
    void attachCursors(CursorController& cursors) { m_cursorsCtl = &cursors; }

    // Hooks of the measurement windows, which sit above the plot (unset
    // hooks are skipped).
    std::function<void(int, bool)> EnableMeas;           // measurements: per-channel switch
    std::function<void()> ClearMeasurements;             // measurements: clear read-outs when shown
    // Runs the measurements when their windows are shown and returns the
    // annotations to draw; called in the time view while acquiring.
    std::function<std::optional<PlotAnnotations>()> Annotations;

signals:
    // A new picture was drawn.
    void plotUpdated();

private:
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
};

} // namespace tavilon
