#pragma once

#include "spectrum/SpectrumEngine.h"

#include <QObject>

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
public:
    SpectrumController(const PanelControls& c, AppState& state, TimeBaseController& timeBase,
                       QWidget& windowParent, QObject* parent = nullptr);
    ~SpectrumController() override;

    SpectrumSettings settings;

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

    FFTSetupPanel& setupPanel() { return *m_setupPanel; }
    const SpectrumEngine& engine() const { return m_engine; }

signals:
    // The spectrum view was switched on: the measurement read-outs are
    // emptied.
    void clearMeasurementsRequested();

private:
    AppState& m_state;
    TimeBaseController& m_timeBase;
    const PanelControls& m_c;
    SpectrumEngine m_engine;
    FFTSetupPanel* m_setupPanel;
};

} // namespace tavilon
