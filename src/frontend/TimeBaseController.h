#pragma once

#include "model/AppState.h"
#include "panel/PanelControls.h"
#include "frontend/FrontEndUpdates.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QWidget;

namespace tavilon {

class AxisController;
class Instrument;
class PlotController;
class TriggerController;
class UpDown;
class VbScrollBar;

// The "Horizontal" frame and the position controls below the plot: time
// base, sweep delay / trigger position, pre-trigger mode, horizontal
// position and full-record view. Computes the timing values the display,
// cursors and measurements read, fills the TimeBase list with the labels of
// the current view, and sends the horizontal settings for the loops.
class TimeBaseController final : public QObject {
    Q_OBJECT
public:
    // The timing correction is the compensation tables' TimebaseFactor (a
    // value that is zero, negative or not a number counts as 1). The axis
    // rescales the vertical-cursor bars when the number of divisions changes
    // with "full record"; the trigger sends its polarity again after a
    // time-base change.
    TimeBaseController(const PanelControls& c, AppState& state, Instrument& device, PlotController& plot,
                       AxisController& axis, TriggerController& trigger, QObject* parent = nullptr);

    // Start-up: the skip table for the instrument's firmware.
    void InitSkipTable();
    // Refills the TimeBase list for the mode and view (units 1 time, other
    // frequency; ignored in roll mode), keeping the selected index.
    void SetHorAxisUnits(int units);
    // Per-division values of the selected time base as the panel stands.
    double SecondsPerDiv() const;
    double HertzPerDiv() const;

    // Routines for the acquisition loops.
    QCoro::Task<> UpdateDelay(int& Delay_old, bool& SetupChanged);
    QCoro::Task<> UpdateSampling(int& PreTrigger_old, int& TriggerLevel_old, int& PostTrigger_old,
                                 int& Prescaler_old, int& Period_old, int& DelayPoints,
                                 int& PostTriggerCount, bool& SetupChanged);
    QCoro::Task<> ApplyTimeBase(int TimeBaseIndex);

    // Handlers.
    void TimeBase_Click();
    void UpDownTimeBase_Change();
    void Delay_Change();
    void PreTriggerMode_Click();
    void HorPos_Change();
    void HorPosFine_Click();
    void ShowFullRecord_Click();

private:
    bool scopeMode() const;
    QString divisions(int points, int decimals) const;

    AppState& m_state;
    Instrument& m_device;
    PlotController& m_plot;
    AxisController& m_axis;
    TriggerController& m_trigger;
    QComboBox* TimeBase;
    UpDown* UpDownTimeBase;
    QLabel* SampleRate;
    VbScrollBar* Delay;
    QLabel* DelayLabel;
    QLabel* DelayLabelText;
    QLabel* PretrigLabelText;
    QCheckBox* PreTriggerMode;
    VbScrollBar* HorPos;
    QCheckBox* HorPosFine;
    QLabel* HorPosDisplay;
    QCheckBox* ShowFullRecord;
    QRadioButton* ScopeMode;
    QCheckBox* ModeXY;
    QCheckBox* DoFFT;
    QCheckBox* ShowRef[3]{};
    QRadioButton* TriggerRising;
    QRadioButton* TriggerBoth;
    QCheckBox* NoiseReject;
    bool SpinnerUpdate = false;
};

} // namespace tavilon
