#include "frontend/TriggerController.h"

#include "app/GlobalFunctions.h"
#include "frontend/FrontEndTables.h"
#include "frontend/FrontEndUpdates.h"
#include "platform/FindControl.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace tavilon {

TriggerController::TriggerController(QWidget& panel, AppState& state, QObject* parent)
    : QObject(parent),
      m_state(state),
      TriggerAuto(findControl<QRadioButton>(panel, QStringLiteral("TriggerAuto"))),
      TriggerCH1(findControl<QRadioButton>(panel, QStringLiteral("TriggerCH1"))),
      TriggerCH2(findControl<QRadioButton>(panel, QStringLiteral("TriggerCH2"))),
      TriggerRising(findControl<QRadioButton>(panel, QStringLiteral("TriggerRising"))),
      TriggerFalling(findControl<QRadioButton>(panel, QStringLiteral("TriggerFalling"))),
      TriggerBoth(findControl<QRadioButton>(panel, QStringLiteral("TriggerBoth"))),
      NoiseReject(findControl<QCheckBox>(panel, QStringLiteral("NoiseReject"))),
      PreTriggerMode(findControl<QCheckBox>(panel, QStringLiteral("PreTriggerMode"))),
      TriggerLevel(findControl<VbScrollBar>(panel, QStringLiteral("TriggerLevel"))),
      ResetTriggerLevel(findControl<QPushButton>(panel, QStringLiteral("ResetTriggerLevel"))),
      Holdoff(findControl<QComboBox>(panel, QStringLiteral("Holdoff"))),
      UpDownHoldoff(findControl<UpDown>(panel, QStringLiteral("UpDownHoldoff")))
{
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
    TriggerPanelActions actions{
        [this] { TriggerRising->setChecked(true); },
        [this](bool on) { TriggerBoth->setEnabled(on); },
        [this](bool on) { NoiseReject->setEnabled(on); },
        [this] { NoiseReject->setChecked(false); },
    };
    return tavilon::UpdateTriggerPolarity(m_state.link, panel, TriggerPol_old, SetupChanged,
                                          std::move(actions));
}

QCoro::Task<> TriggerController::UpdateTriggerSource(int& TriggerSource_old, bool& SetupChanged)
{
    const int source = TriggerCH1->isChecked() ? 1 : TriggerCH2->isChecked() ? 2 : 0;
    return tavilon::UpdateTriggerSource(m_state.link, source, TriggerSource_old, SetupChanged);
}

QCoro::Task<> TriggerController::UpdateTriggerLevel(int& TriggerLevel_old, bool& SetupChanged)
{
    return tavilon::UpdateTriggerLevel(m_state.link, TriggerLevel->vbValue(),
                                       TriggerLevel->vbMax(), TriggerLevel_old, SetupChanged);
}

QCoro::Task<> TriggerController::UpdateNoiseReject(int& NoiseReject_old, bool& SetupChanged)
{
    return tavilon::UpdateNoiseReject(m_state.link, NoiseReject->isChecked() ? 1 : 0,
                                      NoiseReject_old, SetupChanged);
}

QCoro::Task<> TriggerController::UpdateTriggerHoldoff(int& TriggerHoldoff_old,
                                                      bool& SetupChanged)
{
    return tavilon::UpdateTriggerHoldoff(m_state.link, HoldoffMicroseconds(), TriggerHoldoff_old,
                                         SetupChanged);
}

int TriggerController::HoldoffMicroseconds() const
{
    return holdoffMicroseconds(Holdoff->currentText());
}

void TriggerController::TriggerSlope_Click()
{
    NoiseReject->setEnabled(true);
}

void TriggerController::TriggerBoth_Click()
{
    // Noise rejection is not offered for both slopes.
    NoiseReject->setChecked(false);
    NoiseReject->setEnabled(false);
}

void TriggerController::TriggerLevel_Change()
{
    // Moves the level marker; the instrument gets the level from the loop.
    if (UpdatePlot)
        UpdatePlot();
}

void TriggerController::ResetTriggerLevel_Click()
{
    TriggerLevel->setVbValue(roundHalfEvenToInt(TriggerLevel->vbMax() / 2.0));
}

void TriggerController::Holdoff_Click()
{
    const int index = Holdoff->currentIndex();
    if (index < 0)
        return;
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
