#pragma once

#include "display/PlotRenderer.h"
#include "measure/MeasurementChoice.h"
#include "measure/MeasurementStatistics.h"
#include "measure/WaveformMeasurements.h"

#include <QObject>

#include <array>
#include <vector>

namespace tavilon {

struct AppState;
struct PanelControls;
class DmmReadout;
class SpectrumMeasurer;
class PlotController;

// The waveform measurements without their window: which measurements of which
// traces are selected, the thresholds, the annotation switches, the results
// of the last measurement and the annotations it found for the plot, the
// multimeter's waveform entries, and the statistics of every measurement
// over the records since they were reset, with the rules that start them
// again. The "Waveform Measurements" window (Measurements) shows and changes
// all of it through this object and follows its signals.
class WaveformMeasurer final : public QObject {
    Q_OBJECT
public:
    // The window's name, under which its choices are kept between runs.
    static constexpr const char* kWindowName = "Measurements";

    WaveformMeasurer(const PanelControls& c, AppState& state, PlotController& plot, DmmReadout& dmm,
                     SpectrumMeasurer& spectrum, QObject* parent = nullptr);

    // Measures both channels and the math trace, keeps the read-out texts and
    // the annotations, counts the record in the statistics and feeds the
    // multimeter.
    void UpdateMeasurements();
    // Empties all read-outs (and the statistics table's current values).
    void ClearMeasurements();
    // A new record was acquired: the next measurement is of a record the
    // statistics have not seen.
    void recordArrived() { m_recordPending = true; }
    // "Reset Statistics".
    void resetStatistics();
    // The annotations the last measurement found, each shown when its
    // trace's Annotate switch is on.
    PlotAnnotations annotations() const;

    // The measurements run after each record while the window or the
    // multimeter is shown; the window tells when it is shown.
    void setViewShown(bool shown) { m_viewShown = shown; }
    bool shown() const;

    // The selections. Trace 1, 2 or 3 (the math trace).
    bool selected(WaveMeasure m) const { return m_selected[static_cast<std::size_t>(m)]; }
    void setSelected(WaveMeasure m, bool on);
    void setAllSelected(bool on);
    bool measured(int trace) const { return m_enabled[static_cast<std::size_t>(trace)]; }
    void setMeasured(int trace, bool on);
    // The panel offers a trace's measurement only while the trace is shown.
    bool offered(int trace) const { return m_offered[static_cast<std::size_t>(trace)]; }
    void setChannelOffered(int trace, bool offered);
    bool annotated(int trace) const { return m_annotate[static_cast<std::size_t>(trace)]; }
    void setAnnotated(int trace, bool on);
    // The rise and fall thresholds: 0 10 %/90 %, 1 20 %/80 %.
    int thresholds() const { return m_thresholds; }
    void setThresholds(int index);
    // The start-up selection of the thresholds: 10 %/90 %.
    void resetThresholds() { setThresholds(0); }
    // The statistics run; switching them on starts them afresh.
    bool statisticsOn() const { return m_statisticsOn; }
    void setStatisticsOn(bool on);

    // A trace is measured: selected and shown in the panel.
    bool traceActive(int trace) const;
    // The math trace is a product (its levels in V²).
    bool mathIsSquared() const;

    // The last results, and what each read-out shows ([trace][row], empty
    // for a trace or row not selected at the measurement, or after a clear).
    const WaveformResult& results() const { return m_results; }
    const QString& readoutText(int trace, WaveMeasure m) const
    {
        return m_readouts[static_cast<std::size_t>(trace)][static_cast<std::size_t>(m)];
    }
    // The statistics since the last reset, and how many resets there were.
    const WaveformStatistics& statistics() const { return m_stats; }
    long long statisticsResets() const { return m_statsResets; }

    // The choices kept between runs, by their control's name in the window
    // (the statistics switch is kept on its own).
    std::vector<MeasurementChoice> keptChoices();

signals:
    // A selection, threshold or annotation switch, or whether a trace is
    // offered, changed.
    void selectionChanged();
    // A measurement was made: new results, read-outs and statistics.
    void resultsChanged();
    // The read-outs were emptied.
    void cleared();
    // The statistics were switched on or off or reset.
    void statisticsRestarted();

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
    void restartStatistics();
    void keepReadouts();

    const PanelControls& m_c;
    AppState& m_state;
    PlotController& m_plot;
    DmmReadout& m_dmm;
    SpectrumMeasurer& m_spectrum;

    std::array<bool, kWaveMeasureCount> m_selected{};
    std::array<bool, kWaveTraceCount + 1> m_enabled{};
    std::array<bool, kWaveTraceCount + 1> m_offered{};
    std::array<bool, kWaveTraceCount + 1> m_annotate{};
    int m_thresholds = 0;
    bool m_statisticsOn = false;
    bool m_viewShown = false;

    WaveformResult m_results;
    std::array<std::array<QString, kWaveMeasureCount>, kWaveTraceCount + 1> m_readouts;
    // Annotation levels and edges per channel; an unmeasured channel keeps
    // its earlier levels.
    PlotAnnotations m_annotations;
    WaveformStatistics m_stats;
    long long m_statsResets = 0;
    Comparability m_comparability;
    bool m_recordPending = false;
};

} // namespace tavilon
