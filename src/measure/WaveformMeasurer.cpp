/*
 * Turns the current display record into measurements of CH1, CH2 and the math trace, then passes
 * them to the read-outs, the plot's annotations, the statistics and the multimeter. The setters
 * only store a choice and signal it; results follow at the next UpdateMeasurements. That call
 * gathers scales and switches, computes, updates the statistics, and only then publishes. A record
 * enters the statistics only if recordArrived was called before the measurement, and a changed
 * setting restarts them.
 */
#include "measure/WaveformMeasurer.h"

#include "display/PlotController.h"
#include "measure/DMM_Display.h"
#include "measure/MeasurementRows.h"
#include "measure/SpectrumMeasurer.h"
#include "model/AppState.h"
#include "model/GlobalFunctions.h"
#include "panel/PanelControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

namespace tavilon {

// The references are kept, not copied, so all five objects must outlive this one. The per-trace
// switch arrays are indexed by trace number 1..3; slot 0 is filled too but stands for no trace.
WaveformMeasurer::WaveformMeasurer(const PanelControls& c, AppState& state, PlotController& plot, DmmReadout& dmm,
                                   SpectrumMeasurer& spectrum, QObject* parent)
    : QObject(parent)
    , m_c(c)
    , m_state(state)
    , m_plot(plot)
    , m_dmm(dmm)
    , m_spectrum(spectrum)
{
    m_selected.fill(true);
    m_enabled.fill(true);
    m_annotate.fill(true);
    m_offered.fill(true);
    // The math trace is offered while the panel shows one.
    m_offered[kMathTrace] = false;
}

bool WaveformMeasurer::shown() const
{
    return m_viewShown || m_dmm.visible();
}

void WaveformMeasurer::setSelected(WaveMeasure m, bool on)
{
    bool& selected = m_selected[static_cast<std::size_t>(m)];
    if (selected == on)
        return;
    selected = on;
    emit selectionChanged();
}

// Each row that really changes emits its own selectionChanged, so one call can signal up to
// thirteen times, or not at all.
void WaveformMeasurer::setAllSelected(bool on)
{
    for (int m = 0; m < kWaveMeasureCount; ++m)
        setSelected(static_cast<WaveMeasure>(m), on);
}

// The range test must come first, because it guards the array access to its right. Trace 0 is
// refused although the array has a slot for it.
void WaveformMeasurer::setMeasured(int trace, bool on)
{
    if (trace < 1 || trace > kWaveTraceCount || m_enabled[static_cast<std::size_t>(trace)] == on)
        return;
    m_enabled[static_cast<std::size_t>(trace)] = on;
    emit selectionChanged();
}

// This flag is separate from the measurement switch: traceActive does not consult it, so
// withdrawing an offer leaves the user's choice as it was.
void WaveformMeasurer::setChannelOffered(int trace, bool offered)
{
    if (trace < 1 || trace > kWaveTraceCount || m_offered[static_cast<std::size_t>(trace)] == offered)
        return;
    m_offered[static_cast<std::size_t>(trace)] = offered;
    emit selectionChanged();
}

void WaveformMeasurer::setAnnotated(int trace, bool on)
{
    if (trace < 1 || trace > kWaveTraceCount || m_annotate[static_cast<std::size_t>(trace)] == on)
        return;
    m_annotate[static_cast<std::size_t>(trace)] = on;
    emit selectionChanged();
}

// An index other than 0 or 1 is ignored and the present thresholds stay. With statistics on, a
// change also restarts them at the next measurement, as the thresholds are part of the
// comparability.
void WaveformMeasurer::setThresholds(int index)
{
    if (index < 0 || index > 1 || index == m_thresholds)
        return;
    m_thresholds = index;
    emit selectionChanged();
}

// Switching off leaves the gathered numbers in place. The signal comes last, so that its receivers
// find the restart already done.
void WaveformMeasurer::setStatisticsOn(bool on)
{
    if (on == m_statisticsOn)
        return;
    m_statisticsOn = on;
    // Switching the statistics on starts them afresh.
    if (on)
        restartStatistics();
    m_dmm.setMeanAvailable(on);
    emit statisticsRestarted();
}

// The closures capture this object, so the list must not be used after it is gone. Writing a
// choice goes through the ordinary setters, which drop unchanged values and signal the rest.
std::vector<MeasurementChoice> WaveformMeasurer::keptChoices()
{
    std::vector<MeasurementChoice> choices;
    const auto traceSwitch = [&](const char* stem, int trace, auto get, auto set) {
        choices.push_back({traceControlName(stem, trace), 0, [this, trace, get] { return (this->*get)(trace) ? 1 : 0; },
                           [this, trace, set](int on) { (this->*set)(trace, on != 0); }});
    };
    // In the order the window lists its switches: the traces' measurement
    // switches, the rows, the annotation switches; then the thresholds.
    for (int trace = 1; trace <= kWaveTraceCount; ++trace)
        traceSwitch("EnableMeas", trace, &WaveformMeasurer::measured, &WaveformMeasurer::setMeasured);
    for (int r = 0; r < kWaveMeasureCount; ++r) {
        const auto m = static_cast<WaveMeasure>(r);
        choices.push_back({QString::fromLatin1(kMeasurementRows[r].check), 0, [this, m] { return selected(m) ? 1 : 0; },
                           [this, m](int on) { setSelected(m, on != 0); }});
    }
    for (int trace = 1; trace <= kWaveTraceCount; ++trace)
        traceSwitch("Annotate", trace, &WaveformMeasurer::annotated, &WaveformMeasurer::setAnnotated);
    choices.push_back({QStringLiteral("Trf_Thresholds"), 2, [this] { return m_thresholds; },
                       [this](int index) { setThresholds(index); }});
    return choices;
}

// The trace must be 1..3, since the index is not checked here. The math trace's visibility comes
// from the plot, a channel's from its panel switch.
bool WaveformMeasurer::traceActive(int trace) const
{
    if (!measured(trace))
        return false;
    if (trace == kMathTrace)
        return m_plot.mathShown();
    return m_c.ShowChan[trace]->isChecked();
}

bool WaveformMeasurer::mathIsSquared() const
{
    return mathIsProduct(m_plot.mathScale().op);
}

WaveformMeasurer::Comparability WaveformMeasurer::comparability() const
{
    Comparability k;
    for (int ch = 1; ch <= 2; ++ch) {
        const auto i = static_cast<std::size_t>(ch - 1);
        k.gain[i] = m_c.AmpGain[ch]->currentIndex();
        k.coupling[i] = m_c.Coupling[ch]->currentIndex();
        k.probe[i] = m_state.timing.ProbeFactor[static_cast<std::size_t>(ch)];
    }
    k.timeBase = m_c.TimeBase->currentIndex();
    k.scopeMode = m_c.ScopeMode->isChecked();
    k.sampleInterval = m_state.timing.SampleInterval;
    k.thresholds = m_thresholds;
    k.mathOp = m_c.MathOp->currentIndex();
    return k;
}

// Emits nothing itself: the two public callers send statisticsRestarted, while a restart inside
// UpdateMeasurements is followed by resultsChanged. The settings are stored here so that the next
// measurement does not see the same change again.
void WaveformMeasurer::restartStatistics()
{
    m_stats.reset();
    ++m_statsResets;
    m_comparability = comparability();
    // Only records that arrive from now on are counted.
    m_recordPending = false;
}

void WaveformMeasurer::resetStatistics()
{
    restartStatistics();
    emit statisticsRestarted();
}

void WaveformMeasurer::UpdateMeasurements()
{
    WaveformInputs in;
    in.data = &m_state.DisplayData;
    // In roll mode 200 display points give 201 points to examine; scope mode gives 800.
    in.N = measuredPoints(!m_c.ScopeMode->isChecked(), m_state.timing.DisplayPoints);
    in.thresholdIndex = m_thresholds == 1 ? 1 : 0;
    // The record's volts and times are those it was taken with.
    in.sampleInterval = m_plot.recordInterval();
    in.dmmVisible = m_dmm.visible();
    for (int ch = 1; ch <= 2; ++ch) {
        WaveChannelInputs& c = in.channel[static_cast<std::size_t>(ch - 1)];
        c.active = traceActive(ch);
        const TraceScale own = m_plot.traceScale(ch);
        c.voltsPerUnit = own.voltsPerUnit;
        c.gndPos = own.gndPos;
    }
    {
        // The math trace as the plot computed it, on its own scale.
        WaveChannelInputs& c = in.channel[kMathTrace - 1];
        const MathScale m = m_plot.mathScale();
        c.active = traceActive(kMathTrace);
        c.voltsPerUnit = m.unitsPerPercent();
        c.gndPos = m.gndPos;
        c.squareVolts = mathIsProduct(m.op);
    }
    m_results = computeWaveformMeasurements(in);

    if (m_statisticsOn) {
        // Numbers taken under other gains, probes, couplings or time bases
        // are not comparable: such a change starts the statistics again.
        if (comparability() != m_comparability)
            restartStatistics();
        // Each record counts once, however often it is measured.
        if (m_recordPending) {
            m_stats.add(m_results);
            m_recordPending = false;
        }
    }
    for (int ch = 0; ch < kWaveTraceCount; ++ch) {
        const WaveChannelResult& r = m_results[static_cast<std::size_t>(ch)];
        ChannelAnnotation& a = m_annotations[static_cast<std::size_t>(ch)];
        // Edges are taken over even from an unmeasured trace, unlike the levels below, so old edge
        // positions do not linger.
        a.edges = r.edges;
        if (r.measured) {
            a.low = r.annotLow;
            a.mid = r.annotMid;
            a.high = r.annotHigh;
        }
    }
    // The texts must be stored before the signal, because a directly connected slot may read them
    // at once.
    keepReadouts();
    emit resultsChanged();

    // Indices 0..12 are waveform rows and higher ones go to the spectrum. The mean is given only
    // while statistics run; otherwise the current value's text is used. Channels count from 1,
    // results from 0.
    m_dmm.takeWaveform([this](int index, int channel) {
        if (index < kWaveMeasureCount) {
            if (m_dmm.showsMean() && m_statisticsOn) {
                const auto m = static_cast<WaveMeasure>(index);
                return statisticsTexts(m_stats.at(channel, m), m, false).mean;
            }
            return m_results[static_cast<std::size_t>(channel - 1)].text[static_cast<std::size_t>(index)];
        }
        return m_spectrum.dmmText(index);
    });
}

// Stores a snapshot: a row selected later stays empty until the next measurement. CH2's texts, for
// instance, go from results slot 1 to read-out slot 2. A channel measured only for the multimeter
// gets empty read-outs.
void WaveformMeasurer::keepReadouts()
{
    for (int trace = 1; trace <= kWaveTraceCount; ++trace) {
        const bool active = traceActive(trace);
        const WaveChannelResult& r = m_results[static_cast<std::size_t>(trace - 1)];
        for (int m = 0; m < kWaveMeasureCount; ++m) {
            const bool shown = active && m_selected[static_cast<std::size_t>(m)];
            m_readouts[static_cast<std::size_t>(trace)][static_cast<std::size_t>(m)] =
                shown ? r.text[static_cast<std::size_t>(m)] : QString();
        }
    }
}

// Only the texts go; the results, annotations and statistics keep their last values.
void WaveformMeasurer::ClearMeasurements()
{
    for (auto& trace : m_readouts)
        for (QString& text : trace)
            text.clear();
    emit cleared();
}

// The switches are applied to a copy at each call, so toggling one needs no new measurement.
PlotAnnotations WaveformMeasurer::annotations() const
{
    PlotAnnotations a = m_annotations;
    for (int trace = 1; trace <= kWaveTraceCount; ++trace)
        a[static_cast<std::size_t>(trace - 1)].show = annotated(trace);
    return a;
}

} // namespace tavilon
