#pragma once

#include "measure/SpectrumMeasurements.h"

#include <QWidget>

#include <array>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace tavilon {

struct AppState;
struct PanelControls;
class DmmReadout;
class SpectrumController;

// The "Spectrum Measurements" window: the fundamental of the displayed
// spectrum of one channel, harmonics 2 to 10 and six distortion figures, and
// the multimeter's spectrum entries. Closing it only hides it.
class FFT_Measurements final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Spectrum Measurements";

    FFT_Measurements(const PanelControls& c, AppState& state, SpectrumController& spectrum, DmmReadout& dmm,
                     QWidget* parent = nullptr);

    // Analyses the channel's displayed spectrum and shows the results.
    void UpdateValues();
    // The text of multimeter entry 13..17 ("Fund. Freq.", "THD (audio)",
    // "THD+N (audio)", "THD", "THD+N") as this window shows it.
    QString dmmText(int index) const;

    QRadioButton* CalcCH1;
    QRadioButton* CalcCH2;
    QComboBox* PeakWidth;
    QRadioButton* DisplayPercent;
    QRadioButton* DisplaydB;
    std::array<QLineEdit*, 11> FreqHarm{}; // 1..10
    std::array<QLineEdit*, 11> AmplHarm{}; // 1..10
    QLineEdit* THD;
    QLineEdit* THDN;
    QLineEdit* Noise;
    QLineEdit* THDAudio;
    QLineEdit* THDNAudio;
    QLineEdit* NoiseAudio;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void channelClicked(int channel);
    std::array<QLineEdit*, 6> distortionFields() const;

    const PanelControls& m_c;
    AppState& m_state;
    SpectrumController& m_spectrum;
    DmmReadout& m_dmm;
};

} // namespace tavilon
