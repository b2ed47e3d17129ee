#pragma once

#include "model/AppState.h"
#include "panel/PanelControls.h"

#include <QCoroTask>
#include <QObject>
#include <QString>


class QComboBox;
class QPushButton;
class QWidget;

namespace tavilon {

class Instrument;
class PlotController;
class UpDown;
class VbScrollBar;

// The "Vertical" frame and the channel offsets of the "Levels" frame: gain,
// probe attenuation, coupling and offset per channel, and the routines that
// send them to the instrument.
class VerticalController final : public QObject {
    Q_OBJECT
public:
    static inline const QString kGainFailedText = QStringLiteral(
        "The oscilloscope did not take the new voltage scale (%1).");
    static inline const QString kErrorTitle = QStringLiteral("Tavilon II");

    VerticalController(const PanelControls& c, AppState& state, Instrument& device, PlotController& plot,
                       QObject* parent = nullptr);

    // Rebuilds the AmpGain(Channel) list for probe factor Gain (1 or 10),
    // keeping the selected index.
    void InitGain_Combo(int Channel, int Gain);
    // ProbeIndex and CouplingIndex of both channels from the panel.
    void UpdateCouplingIndex();
    // Volts per percent of plot height of a channel as the panel stands.
    double VoltsPerUnit(int channel) const;

    // Update routines for the acquisition loops (the _old values and
    // SetupChanged belong to the loop).
    QCoro::Task<> UpdateGain(int Channel, int MyGain, int& AmpGain_old, double& ScaleFactorY,
                             bool& SetupChanged);
    QCoro::Task<> UpdateCoupling(int Channel, int Coupling, int& Coupling_old,
                                 bool& SetupChanged);
    // Reads Offset(Channel), AmpGain(Channel) and ProbeIndex(Channel) itself.
    QCoro::Task<> UpdateOffset(int Channel, int& Offset_old, bool& SetupChanged);

    // Handlers (n = channel 1 or 2).
    void Attenuation_Click(int n);
    void AmpGain_Click(int n);
    void UpDownGain_Change(int n);
    void Coupling_Click(int n);
    void Offset_Change(int n);
    void ResetOffset_Click(int n);

private:
    QCoro::Task<> pushGain(int channel, int gainIndex);
    void redraw();

    AppState& m_state;
    Instrument& m_device;
    PlotController& m_plot;
    QComboBox* AmpGain[3]{};
    QComboBox* Attenuation[3]{};
    QComboBox* Coupling[3]{};
    UpDown* UpDownGain[3]{};
    VbScrollBar* Offset[3]{};
    QPushButton* ResetOffset[3]{};
    bool SpinnerUpdate = false;
    bool m_relabeling = false; // InitGain_Combo reselects the unchanged gain
};

} // namespace tavilon
