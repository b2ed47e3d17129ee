#pragma once

#include "display/PlotRenderer.h"
#include "measure/WaveformMeasurements.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavilon {

struct AppState;
struct PanelControls;
class DmmReadout;
class FFT_Measurements;
class PlotController;

// The "Waveform Measurements" window: six levels and seven times of each
// channel's displayed record, the levels and edges it found for the plot's
// annotations, and the multimeter's waveform entries. Closing it only hides it.
class Measurements final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Waveform Measurements";

    Measurements(const PanelControls& c, AppState& state, PlotController& plot, DmmReadout& dmm,
                 FFT_Measurements& spectrum, QWidget* parent = nullptr);

    // Measures both channels, shows the results, keeps the annotations and
    // feeds the multimeter.
    void UpdateMeasurements();
    // Empties all 26 read-outs.
    void ClearMeasurements();
    // The annotations the last measurement found, each shown when its
    // channel's Annotate box is checked.
    PlotAnnotations annotations() const;
    // The panel offers a channel's measurement only while its trace is shown.
    void setChannelOffered(int channel, bool offered);
    // The start-up selection of the thresholds: 10 %/90 %.
    void resetThresholds();

    // The last results (for the multimeter and the tests).
    const WaveformResult& results() const { return m_results; }

    std::array<QCheckBox*, kWaveMeasureCount> rows{};           // MeasureLow ... MeasureNegWidth
    std::array<std::array<QLineEdit*, kWaveMeasureCount>, 3> readouts{}; // [channel][row], 1-based channel
    QCheckBox* EnableMeas[3]{};
    QCheckBox* Annotate[3]{};
    QComboBox* Trf_Thresholds;
    QPushButton* SelectAll;
    QPushButton* UnselectAll;
    QPushButton* UpdateValues;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showResults();

    const PanelControls& m_c;
    AppState& m_state;
    PlotController& m_plot;
    DmmReadout& m_dmm;
    FFT_Measurements& m_spectrum;
    WaveformResult m_results;
    // Annotation levels and edges per channel; an unmeasured channel keeps
    // its earlier levels.
    PlotAnnotations m_annotations;
};

} // namespace tavilon
