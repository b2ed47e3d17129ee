#pragma once

#include "spectrum/SpectrumOptions.h"

#include <QWidget>

class QCheckBox;
class QRadioButton;

namespace tavilon {

// The "FFT Setup" tool window of the spectrum view: vertical scale, displayed
// quantity, window function and vector averaging. It is a view over the
// program's SpectrumOptions, made the first time the spectrum view shows it:
// making it selects the buttons of the options in force, each selection
// acting as its click; from then on it follows the options as they change
// elsewhere (a setup loaded, the defaults restored) without clicking. Every
// choice is handed to the options, which store it and clear the data, so the
// averaging starts afresh; vector averaging clears only while an acquisition
// runs. The user cannot close it: it comes and goes with the spectrum view.
class FFTSetupPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "FFT Setup";

    explicit FFTSetupPanel(SpectrumOptions& options, QWidget* parent = nullptr);

    // The button of a vertical scale (1 linear, 2 logarithmic).
    QRadioButton& scaleButton(int FFTScaleVal) { return FFTScaleVal == 1 ? *FFTlin : *FFTlog; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRadioButton* option(const char* name, const char* text, SpectrumOptions::Option which, int value);
    // Selects the buttons of the options in force; the option buttons'
    // selections act as their clicks when `asClicks`.
    void showOptions(bool asClicks);

    SpectrumOptions& m_options;
    // Set while showOptions() selects buttons that are only to show.
    bool m_following = false;
    QRadioButton* FFTlin;
    QRadioButton* FFTlog;
    QRadioButton* FFTmag;
    QRadioButton* FFTpower;
    QRadioButton* FFTFilter[5]{}; // 1 none, 2 Hamming, 3 Hanning, 4 Blackman
    QCheckBox* VectorAverage;
};

} // namespace tavilon
