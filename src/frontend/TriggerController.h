#pragma once

#include "model/AppState.h"
#include "panel/PanelControls.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tavilon {

class Instrument;
class PlotController;
class UpDown;
class VbScrollBar;

// The "Trigger" frame and the trigger-level slider: source, slope, noise
// rejection, level and the hidden hold-off selector, and the routines that
// send them to the instrument.
class TriggerController final : public QObject {
    Q_OBJECT
public:
    TriggerController(const PanelControls& c, AppState& state, Instrument& device, PlotController& plot,
                      QObject* parent = nullptr);

    // Update routines for the scope loop, in the order it calls them.
    QCoro::Task<> UpdateTriggerPolarity(int& TriggerPol_old, bool& SetupChanged);
    QCoro::Task<> UpdateTriggerSource(int& TriggerSource_old, bool& SetupChanged);
    QCoro::Task<> UpdateTriggerLevel(int& TriggerLevel_old, bool& SetupChanged);
    QCoro::Task<> UpdateNoiseReject(int& NoiseReject_old, bool& SetupChanged);
    QCoro::Task<> UpdateTriggerHoldoff(int& TriggerHoldoff_old, bool& SetupChanged);

    // The hold-off selected in the hidden list, in microseconds (0 for none).
    int HoldoffMicroseconds() const;

    // Handlers.
    void TriggerSlope_Click(); // Rising or Falling became selected
    void TriggerBoth_Click();
    void TriggerLevel_Change();
    void ResetTriggerLevel_Click();
    void Holdoff_Click();
    void UpDownHoldoff_Change();

private:
    AppState& m_state;
    Instrument& m_device;
    PlotController& m_plot;
    QRadioButton* TriggerAuto;
    QRadioButton* TriggerCH1;
    QRadioButton* TriggerCH2;
    QRadioButton* TriggerRising;
    QRadioButton* TriggerFalling;
    QRadioButton* TriggerBoth;
    QCheckBox* NoiseReject;
    QCheckBox* PreTriggerMode;
    VbScrollBar* TriggerLevel;
    QPushButton* ResetTriggerLevel;
    QComboBox* Holdoff;
    UpDown* UpDownHoldoff;
    bool SpinnerUpdate = false;
};

} // namespace tavilon
