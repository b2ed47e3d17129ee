#pragma once

#include "measure/SpectrumMeasurements.h"

#include <QWidget>

#include <array>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace tavilon {

class SpectrumMeasurer;

// The "Spectrum Measurements" window: the fundamental of the displayed
// spectrum of one channel, harmonics 2 to 10 and six distortion figures. A
// view of the spectrum measurements (SpectrumMeasurer), made the first time
// it is opened: its choices change the measurer, and it shows the measurer's
// choices and results as they change. Closing it only hides it.
class FFT_Measurements final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Spectrum Measurements";

    explicit FFT_Measurements(SpectrumMeasurer& measurer, QWidget* parent = nullptr);

    SpectrumMeasurer& measurer() const { return m_measurer; }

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
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The choices, in the analysed channel's colour, as the measurer has them.
    void showChoices();
    void showResults();
    std::array<QLineEdit*, 6> distortionFields() const;

    SpectrumMeasurer& m_measurer;
};

} // namespace tavilon
