/*
 * Wires the trigger widgets to their handlers and gives the scope loop one task per trigger
 * setting. The handlers change only widgets and the plot, so a new setting reaches the instrument
 * when the loop next calls the matching update method. Those methods read the panel at the moment
 * of the call and pass it on with the loop's last-sent value and its SetupChanged flag. The
 * hold-off list and its spinner mirror each other, with SpinnerUpdate breaking the echo between
 * them.
 */
#include "frontend/TriggerController.h"

#include "display/PlotController.h"
#include "model/GlobalFunctions.h"
#include "frontend/FrontEndTables.h"
#include "frontend/FrontEndUpdates.h"
#include "panel/PanelControls.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace tavilon {

TriggerController::TriggerController(const PanelControls& c, AppState& state, Instrument& device,
                                     PlotController& plot, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_device(device),
      m_plot(plot),
      TriggerAuto(c.TriggerAuto),
      TriggerCH1(c.TriggerCH1),
      TriggerCH2(c.TriggerCH2),
      TriggerRising(c.TriggerRising),
      TriggerFalling(c.TriggerFalling),
      TriggerBoth(c.TriggerBoth),
      NoiseReject(c.NoiseReject),
      PreTriggerMode(c.PreTriggerMode),
      TriggerLevel(c.TriggerLevel),
      ResetTriggerLevel(c.ResetTriggerLevel),
      Holdoff(c.Holdoff),
      UpDownHoldoff(c.UpDownHoldoff)
{
    // A change of slope toggles two buttons, the one going off and the one going on. Reacting only
    // to "on" runs the handler once, for the slope now selected.
    for (QRadioButton* slope : {TriggerRising, TriggerFalling}) {
        connect(slope, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                TriggerSlope_Click();
        });
    }
    connect(TriggerBoth, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            TriggerBoth_Click();
    });
    connect(TriggerLevel, &VbScrollBar::vbChanged, this, &TriggerController::TriggerLevel_Change);
    connect(ResetTriggerLevel, &QPushButton::clicked, this,
            &TriggerController::ResetTriggerLevel_Click);
    connect(Holdoff, &QComboBox::currentIndexChanged, this, &TriggerController::Holdoff_Click);
    connect(UpDownHoldoff, &UpDown::valueChanged, this, &TriggerController::UpDownHoldoff_Change);
}

QCoro::Task<> TriggerController::UpdateTriggerPolarity(int& TriggerPol_old, bool& SetupChanged)
{
    const TriggerPolarityPanel panel{TriggerRising->isChecked(), TriggerFalling->isChecked(),
                                     TriggerBoth->isChecked(), PreTriggerMode->isChecked(),
                                     m_state.timing.TimeBaseIndex};
    // The update routine reaches the widgets only through these callbacks. They capture this, so
    // the controller must stay alive for as long as they can be called.
    TriggerPanelActions actions{
        [this] { TriggerRising->setChecked(true); },
        [this](bool on) { TriggerBoth->setEnabled(on); },
        [this](bool on) { NoiseReject->setEnabled(on); },
        [this] { NoiseReject->setChecked(false); },
    };
    return tavilon::UpdateTriggerPolarity(m_device, panel, TriggerPol_old, SetupChanged,
                                          std::move(actions));
}

QCoro::Task<> TriggerController::UpdateTriggerSource(int& TriggerSource_old, bool& SetupChanged)
{
    // 0 is the fallback when neither channel button is checked; the TriggerAuto button itself is
    // not read.
    const int source = TriggerCH1->isChecked() ? 1 : TriggerCH2->isChecked() ? 2 : 0;
    return tavilon::UpdateTriggerSource(m_device, source, TriggerSource_old, SetupChanged);
}

QCoro::Task<> TriggerController::UpdateTriggerLevel(int& TriggerLevel_old, bool& SetupChanged)
{
    return tavilon::UpdateTriggerLevel(m_device, TriggerLevel->vbValue(),
                                       TriggerLevel->vbMax(), TriggerLevel_old, SetupChanged);
}

QCoro::Task<> TriggerController::UpdateNoiseReject(int& NoiseReject_old, bool& SetupChanged)
{
    return tavilon::UpdateNoiseReject(m_device, NoiseReject->isChecked() ? 1 : 0,
                                      NoiseReject_old, SetupChanged);
}

QCoro::Task<> TriggerController::UpdateTriggerHoldoff(int& TriggerHoldoff_old,
                                                      bool& SetupChanged)
{
    return tavilon::UpdateTriggerHoldoff(m_device, HoldoffMicroseconds(), TriggerHoldoff_old,
                                         SetupChanged);
}

int TriggerController::HoldoffMicroseconds() const
{
    // The number comes from the entry's text, not its index, so a reworded list entry must stay
    // readable to holdoffMicroseconds.
    return holdoffMicroseconds(Holdoff->currentText());
}

void TriggerController::TriggerSlope_Click()
{
    // Lifts the lock set by TriggerBoth_Click. The box stays unchecked until someone checks it
    // again.
    NoiseReject->setEnabled(true);
}

void TriggerController::TriggerBoth_Click()
{
    // Noise rejection is not offered for both slopes.
    NoiseReject->setChecked(false);
    // Disabling alone would not be enough: UpdateNoiseReject looks only at the check mark, so a
    // box left checked would still be sent as 1.
    NoiseReject->setEnabled(false);
}

void TriggerController::TriggerLevel_Change()
{
    // Moves the level marker; the instrument gets the level from the loop.
    m_plot.UpdatePlot();
}

void TriggerController::ResetTriggerLevel_Click()
{
    // Halves round to the even neighbour: a maximum of 5 gives 2.5 and so 2, a maximum of 7 gives
    // 3.5 and so 4.
    TriggerLevel->setVbValue(roundHalfEvenToInt(TriggerLevel->vbMax() / 2.0));
}

void TriggerController::Holdoff_Click()
{
    const int index = Holdoff->currentIndex();
    // The index is -1 while nothing is selected, and the spinner then keeps its value.
    if (index < 0)
        return;
    // The flag must be set before setValue, whose change signal runs UpDownHoldoff_Change; that
    // handler would otherwise write the value back into the list.
    SpinnerUpdate = true;
    UpDownHoldoff->setValue(index);
    SpinnerUpdate = false;
}

void TriggerController::UpDownHoldoff_Change()
{
    if (SpinnerUpdate)
        return;
    Holdoff->setCurrentIndex(UpDownHoldoff->value());
}

} // namespace tavilon
