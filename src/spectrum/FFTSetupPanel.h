#pragma once

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QRadioButton;

namespace tavilon {

struct AppState;
struct SpectrumSettings;

// The "FFT Setup" tool window of the spectrum view: vertical scale, displayed
// quantity, window function and vector averaging. Every choice stores its
// setting and clears the data (through the panel's Clear button), so the
// averaging starts afresh; vector averaging clears only while an acquisition
// runs. The user cannot close it: it comes and goes with the spectrum view.
class FFTSetupPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "FFT Setup";

    FFTSetupPanel(SpectrumSettings& settings, AppState& state, QAbstractButton& clearButton,
                  QWidget* parent = nullptr);

    // Shows the window; the first showing selects the buttons of the
    // settings in force, each selection acting as its click.
    void showPanel();
    // The button of a vertical scale (1 linear, 2 logarithmic).
    QRadioButton& scaleButton(int FFTScaleVal) { return FFTScaleVal == 1 ? *FFTlin : *FFTlog; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load();
    QRadioButton* option(const char* name, const char* text, int* setting, int value);
    void clearData();

    SpectrumSettings& m_settings;
    AppState& m_state;
    QAbstractButton& m_clearData;
    bool m_loaded = false;
    QRadioButton* FFTlin;
    QRadioButton* FFTlog;
    QRadioButton* FFTmag;
    QRadioButton* FFTpower;
    QRadioButton* FFTFilter[5]{}; // 1 none, 2 Hamming, 3 Hanning, 4 Blackman
    QCheckBox* VectorAverage;
};

} // namespace tavilon
