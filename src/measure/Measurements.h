#pragma once

#include "display/PlotRenderer.h"
#include "measure/MeasurementStatistics.h"
#include "measure/WaveformMeasurements.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tavilon {

struct AppState;
struct PanelControls;
class DmmReadout;
class FFT_Measurements;
class PlotController;

// The "Waveform Measurements" window: six levels and seven times of each
// channel's displayed record and of the math trace, the levels and edges it
// found for the plot's annotations, the multimeter's waveform entries, and
// the statistics of every measurement over the records since they were
// reset. Closing it only hides it.
class Measurements final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Waveform Measurements";

    Measurements(const PanelControls& c, AppState& state, PlotController& plot, DmmReadout& dmm,
                 FFT_Measurements& spectrum, QWidget* parent = nullptr);

    // Measures both channels, shows the results, keeps the annotations and
    // feeds the multimeter.
    void UpdateMeasurements();
    // Empties all read-outs (and the statistics table's current values).
    void ClearMeasurements();
    // A new record was acquired: the next measurement is of a record the
    // statistics have not seen.
    void recordArrived() { m_recordPending = true; }
    // "Reset Statistics".
    void ResetStatistics_Click();
    // The annotations the last measurement found, each shown when its
    // channel's Annotate box is checked.
    PlotAnnotations annotations() const;
    // The panel offers a trace's measurement (1, 2; 3 the math trace) only
    // while the trace is shown.
    void setChannelOffered(int channel, bool offered);
    // The start-up selection of the thresholds: 10 %/90 %.
    void resetThresholds();

    // The last results (for the multimeter and the tests).
    const WaveformResult& results() const { return m_results; }
    // The statistics since the last reset, and how many resets there were.
    const WaveformStatistics& statistics() const { return m_stats; }
    long long statisticsResets() const { return m_statsResets; }

    static constexpr int kStatisticsRefreshMs = 250;
    static constexpr const char* kStatisticsHeaders[] = {"Measurement", "Trace", "Value", "Mean", "Min",
                                                        "Max", "Std Dev", "Count", "Not found"};

    std::array<QCheckBox*, kWaveMeasureCount> rows{};           // MeasureLow ... MeasureNegWidth
    // [trace][row], 1-based trace: 1 CH1 (LowCH(1) ...), 2 CH2, 3 math (LowMath ...).
    std::array<std::array<QLineEdit*, kWaveMeasureCount>, 4> readouts{};
    QCheckBox* EnableMeas[4]{}; // EnableMeas(1), EnableMeas(2), EnableMeasMath
    QCheckBox* Annotate[4]{};   // Annotate(1), Annotate(2), AnnotateMath
    QCheckBox* Statistics;
    QPushButton* ResetStatistics;
    QTableWidget* StatisticsTable;
    QComboBox* Trf_Thresholds;
    QPushButton* SelectAll;
    QPushButton* UnselectAll;
    QPushButton* UpdateValues;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What makes the numbers of two records comparable: a change of any of
    // these starts the statistics again.
    struct Comparability {
        std::array<int, 2> gain{}, coupling{};
        std::array<double, 2> probe{};
        int timeBase = -1;
        bool scopeMode = true;
        double sampleInterval = 0;
        int thresholds = 0;
        int mathOp = 0;
        bool operator==(const Comparability&) const = default;
    };
    Comparability comparability() const;
    bool traceActive(int trace) const;
    void showResults();
    // The table follows the records at most kStatisticsRefreshMs apart:
    // drawing it for every record would cost more than measuring does. The
    // last numbers always reach it.
    void refreshStatistics();
    void showStatistics();
    void resetStatistics();

    const PanelControls& m_c;
    AppState& m_state;
    PlotController& m_plot;
    DmmReadout& m_dmm;
    FFT_Measurements& m_spectrum;
    WaveformResult m_results;
    // Annotation levels and edges per channel; an unmeasured channel keeps
    // its earlier levels.
    PlotAnnotations m_annotations;
    WaveformStatistics m_stats;
    long long m_statsResets = 0;
    Comparability m_comparability;
    bool m_recordPending = false;
    QTimer* m_statsRefresh;
    bool m_statsStale = false;
};

} // namespace tavilon
