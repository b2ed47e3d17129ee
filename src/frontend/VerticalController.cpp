/*
 * Keeps the gain, probe, coupling and offset widgets of both channels in step with each other and
 * with the timing values in AppState. A new probe setting relabels the gain list and reselects the
 * same index, which runs through AmpGain_Click like a user's choice but is marked by m_relabeling.
 * Gain is the one setting a handler sends by itself, and only while no scan runs; the rest waits
 * for the acquisition loop. UpdateOffset uses the ProbeIndex stored by UpdateCouplingIndex, so
 * that one has to run first after a probe change.
 */
#include "frontend/VerticalController.h"

#include "display/PlotController.h"
#include "model/GlobalFunctions.h"
#include "frontend/FrontEndTables.h"
#include "frontend/FrontEndUpdates.h"
#include "panel/PanelControls.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWidget>

namespace tavilon {

VerticalController::VerticalController(const PanelControls& c, AppState& state, Instrument& device,
                                       PlotController& plot, QObject* parent)
    : QObject(parent), m_state(state), m_device(device), m_plot(plot)
{
    // The arrays are indexed by channel number and slot 0 stays null. Each lambda copies n,
    // because the loop variable is gone by the time a signal arrives.
    for (int n = 1; n <= 2; ++n) {
        AmpGain[n] = c.AmpGain[n];
        Attenuation[n] = c.Attenuation[n];
        Coupling[n] = c.Coupling[n];
        UpDownGain[n] = c.UpDownGain[n];
        Offset[n] = c.Offset[n];
        ResetOffset[n] = c.ResetOffset[n];

        connect(Attenuation[n], &QComboBox::currentIndexChanged, this,
                [this, n] { Attenuation_Click(n); });
        connect(AmpGain[n], &QComboBox::currentIndexChanged, this, [this, n] { AmpGain_Click(n); });
        connect(UpDownGain[n], &UpDown::valueChanged, this, [this, n] { UpDownGain_Change(n); });
        connect(Coupling[n], &QComboBox::currentIndexChanged, this,
                [this, n] { Coupling_Click(n); });
        connect(Offset[n], &VbScrollBar::vbChanged, this, [this, n] { Offset_Change(n); });
        connect(ResetOffset[n], &QPushButton::clicked, this, [this, n] { ResetOffset_Click(n); });
    }
}

void VerticalController::redraw()
{
    m_plot.UpdatePlot();
}

void VerticalController::InitGain_Combo(int Channel, int Gain)
{
    QComboBox* list = AmpGain[Channel];
    // Has to be read before clear(), which drops the selection.
    const int remembered = list->currentIndex();
    {
        // Filling the list is not a selection; only the reselection below is.
        const QSignalBlocker quiet(list);
        list->clear();
        list->addItems(gainLabels(Gain));
        // Adding items to an empty combo box selects the first one by itself. Going back to -1
        // makes the later reselection a real change, even for index 0, so its signal fires.
        list->setCurrentIndex(-1);
    }
    // Set before the reselection, because that redraws the plot and VoltsPerUnit depends on this
    // factor. A Gain other than 10 counts as 1.
    m_state.timing.ProbeFactor[Channel] = Gain == 10 ? 10.0 : 1.0;
    if (remembered >= 0) {
        // The amplifier keeps its setting; only the labels change, so the
        // reselection is not sent to the instrument again.
        m_relabeling = true;
        list->setCurrentIndex(remembered);
        m_relabeling = false;
    }
}

void VerticalController::UpdateCouplingIndex()
{
    for (int n = 1; n <= 2; ++n) {
        // Only the exact text "1:10" gives 1; an empty selection counts as a 1:1 probe.
        const int probe = Attenuation[n]->currentText() == QLatin1String("1:10") ? 1 : 0;
        m_state.timing.ProbeIndex[n] = probe;
        // AC gives 3 whatever the probe, otherwise the probe index is used. AC with a 1:10 probe
        // thus yields ProbeIndex 1 and CouplingIndex 3, while DC with the same probe yields 1 and
        // 1.
        m_state.timing.CouplingIndex[n] =
            Coupling[n]->currentText() == QLatin1String("AC") ? 3 : probe;
    }
}

double VerticalController::VoltsPerUnit(int channel) const
{
    return tavilon::VoltsPerUnit(AmpGain[channel]->currentIndex(),
                                 m_state.timing.ProbeFactor[channel]);
}

QCoro::Task<> VerticalController::UpdateGain(int Channel, int MyGain, int& AmpGain_old,
                                             double& ScaleFactorY, bool& SetupChanged)
{
    return tavilon::UpdateGain(m_device, Channel, MyGain, AmpGain_old, ScaleFactorY,
                               SetupChanged, m_state.comp.GainCorrection);
}

QCoro::Task<> VerticalController::UpdateCoupling(int Channel, int Coupling, int& Coupling_old,
                                                 bool& SetupChanged)
{
    return tavilon::UpdateCoupling(m_device, Channel, Coupling, Coupling_old, SetupChanged);
}

QCoro::Task<> VerticalController::UpdateOffset(int Channel, int& Offset_old, bool& SetupChanged)
{
    // Slider position, range and gain index are taken from the widgets now, but the probe comes
    // from the stored ProbeIndex.
    const OffsetSetting setting{Offset[Channel]->vbValue(), Offset[Channel]->vbMax(),
                                AmpGain[Channel]->currentIndex(),
                                m_state.timing.ProbeIndex[Channel]};
    return tavilon::UpdateOffset(m_device, m_state.comp, Channel, setting, Offset_old,
                                 SetupChanged);
}

void VerticalController::Attenuation_Click(int n)
{
    // Any other text, such as that of an empty selection, leaves the gain list and the probe
    // factor alone.
    const QString text = Attenuation[n]->currentText();
    if (text == QLatin1String("1:1"))
        InitGain_Combo(n, 1);
    else if (text == QLatin1String("1:10"))
        InitGain_Combo(n, 10);
}

// The gain goes to the instrument at once while no acquisition runs; with a
// fresh "last sent" of 0, index 0 waits for the next run (which starts from
// -1). During a run the loop applies it.
QCoro::Task<> VerticalController::pushGain(int channel, int gainIndex)
{
    // UpdateGain takes these by reference. They live in this coroutine's frame, so they stay valid
    // until the awaited task is done; the results are then dropped.
    int sentGain = 0;
    double scratchScale = 0;
    bool scratchChanged = false;
    co_await UpdateGain(channel, gainIndex, sentGain, scratchScale, scratchChanged);
}

void VerticalController::AmpGain_Click(int n)
{
    const int index = AmpGain[n]->currentIndex();
    if (index < 0)
        return;
    redraw();
    SpinnerUpdate = true;
    // The spinner runs opposite to the list: index 0 is its highest value, kGainSteps - 1. The
    // formula is its own inverse, so UpDownGain_Change uses it unchanged.
    UpDownGain[n]->setValue(kGainSteps - 1 - index);
    // The signal from setCurrentIndex runs this handler directly, so m_relabeling is still set
    // when InitGain_Combo caused the call. A failed send is reported to the user in a message box.
    if (!m_state.flags.ScanRunning && !m_relabeling) {
        launch(pushGain(n, index), [this](const std::string& what) {
            m_state.prompts.message(kGainFailedText.arg(QString::fromStdString(what)), kErrorTitle,
                                    Prompts::Buttons::Ok, Prompts::Icon::Warning);
        });
    }
    SpinnerUpdate = false;
}

void VerticalController::UpDownGain_Change(int n)
{
    if (SpinnerUpdate)
        return;
    // Selecting the entry triggers AmpGain_Click, so a spinner step is redrawn and sent the same
    // way as a choice in the list.
    AmpGain[n]->setCurrentIndex(kGainSteps - 1 - UpDownGain[n]->value());
}

void VerticalController::Coupling_Click(int n)
{
    const QString text = Coupling[n]->currentText();
    if (text == QLatin1String("AC")) {
        // An AC-coupled channel always uses the centre offset.
        m_state.timing.SavedOffset[n] = Offset[n]->vbValue();
        Offset[n]->setEnabled(false);
        // Overwrites the slider position, which is why it was stored in SavedOffset first.
        Offset[n]->setVbValue(roundHalfEvenToInt(Offset[n]->vbMax() / 2.0));
        ResetOffset[n]->setEnabled(false);
    } else if (text == QLatin1String("DC")) {
        // A negative SavedOffset means there is nothing to restore; 0 is a valid slider position
        // and is put back.
        if (m_state.timing.SavedOffset[n] >= 0)
            Offset[n]->setVbValue(m_state.timing.SavedOffset[n]);
        Offset[n]->setEnabled(true);
        ResetOffset[n]->setEnabled(true);
    }
}

void VerticalController::Offset_Change(int)
{
    // The level markers move at once; the instrument gets the offset from
    // the acquisition loop.
    redraw();
}

void VerticalController::ResetOffset_Click(int n)
{
    Offset[n]->setVbValue(roundHalfEvenToInt(Offset[n]->vbMax() / 2.0));
}

} // namespace tavilon
