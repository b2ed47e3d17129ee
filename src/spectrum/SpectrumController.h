#pragma once

#include "spectrum/SpectrumEngine.h"
#include "spectrum/SpectrumOptions.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace tavilon {

struct AppState;
struct PanelControls;
class FFTSetupPanel;
class TimeBaseController;

// The spectrum view: the `DoFFT` switch and its panel changes, the "FFT
// Setup" window, the view's settings and the engine that turns the
// acquisition's single-channel records into the spectrum columns of the
// display record.
class SpectrumController final : public QObject {
    Q_OBJECT
    // Made before `settings`, which refers to its values.
    SpectrumOptions m_options;

public:
    SpectrumController(const PanelControls& c, AppState& state, TimeBaseController& timeBase,
                       QWidget& windowParent, QObject* parent = nullptr);
    ~SpectrumController() override;

    // The view's options, and the values in force (read-only: they change
    // through the options).
    SpectrumOptions& options() { return m_options; }
    const SpectrumSettings& settings;

    // The handler of DoFFT ("Frequency Spectrum (FFT)").
    void DoFFT_Click();
    // The start-up values: Hamming, linear, voltage.
    void setSpectrumDefaults();
    // One frame of the spectrum view: the record of `channel` (1-based codes
    // in FFTInput) from its leading skip on, transformed and averaged with
    // the acquisition count n into the channel's display column.
    void processFrame(std::vector<double>& FFTInput, int channel, int n, int leadingSkip);
    // The data clear: the averages start afresh.
    void clearAverages() { m_engine.clearAverages(); }

    // The "FFT Setup" window once it has been shown, else null.
    FFTSetupPanel* setupPanel() const;
    // Whether the window is on show, and showing (making it the first time)
    // or hiding it, as the view and a setup file do.
    bool setupShown() const;
    void showSetup(bool shown);
    const SpectrumEngine& engine() const { return m_engine; }

signals:
    // The spectrum view was switched on: the measurement read-outs are
    // emptied.
    void clearMeasurementsRequested();

private:
    AppState& m_state;
    TimeBaseController& m_timeBase;
    const PanelControls& m_c;
    QWidget& m_windowParent;
    SpectrumEngine m_engine;
    QPointer<FFTSetupPanel> m_setupPanel;
};

} // namespace tavilon
