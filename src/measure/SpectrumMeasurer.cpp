/*
 * Runs the harmonic analysis on the displayed record and passes the outcome on to the window and
 * the multimeter. The setters only store a choice and emit choicesChanged; UpdateValues combines
 * the stored choices with the spectrum settings and the record, and replaces m_results. A new peak
 * width or format therefore reaches the texts only with the next UpdateValues.
 */
#include "measure/SpectrumMeasurer.h"

#include "measure/DMM_Display.h"
#include "model/AppState.h"
#include "panel/PanelControls.h"
#include "spectrum/SpectrumController.h"

#include <QCheckBox>

namespace tavilon {

SpectrumMeasurer::SpectrumMeasurer(const PanelControls& c, AppState& state, SpectrumController& spectrum,
                                   DmmReadout& dmm, QObject* parent)
    : QObject(parent)
    , m_c(c)
    , m_state(state)
    , m_spectrum(spectrum)
    , m_dmm(dmm)
{
    // Back in the time view there is no spectrum to measure.
    connect(m_c.DoFFT, &QCheckBox::toggled, this, [this](bool on) {
        // The box is already unchecked here, so UpdateValues passes no record and the old texts
        // give way to "---".
        if (!on)
            UpdateValues();
    });
}

bool SpectrumMeasurer::shown() const
{
    return m_viewShown || m_dmm.visible();
}

void SpectrumMeasurer::setChannel(int channel)
{
    if ((channel != 1 && channel != 2) || channel == m_channel)
        return;
    m_channel = channel;
    emit choicesChanged();
}

void SpectrumMeasurer::chooseChannel(int channel)
{
    // Picking the current channel again emits no choicesChanged, yet the analysis below still
    // runs.
    setChannel(channel);
    // While acquiring, the next spectrum frame updates the values.
    if (m_c.DoFFT->isChecked() && !m_state.flags.ScanRunning)
        UpdateValues();
}

void SpectrumMeasurer::setPeakWidthIndex(int index)
{
    // Valid indexes are 0 to 14; index 14 gives 2 * 14 + 1 = 29 points.
    if (index < 0 || index >= kPeakWidthCount || index == m_peakWidthIndex)
        return;
    m_peakWidthIndex = index;
    emit choicesChanged();
}

void SpectrumMeasurer::setDecibels(bool dB)
{
    if (dB == m_dB)
        return;
    m_dB = dB;
    emit choicesChanged();
}

// The callbacks capture this object, so the list must not outlive it. Restoring a choice goes
// through the setters and starts no analysis.
std::vector<MeasurementChoice> SpectrumMeasurer::keptChoices()
{
    // Option buttons: a kept "not selected" changes nothing.
    return {
        {QStringLiteral("CalcCH1"), 0, [this] { return m_channel == 1 ? 1 : 0; },
         [this](int on) { if (on) setChannel(1); }},
        {QStringLiteral("CalcCH2"), 0, [this] { return m_channel == 2 ? 1 : 0; },
         [this](int on) { if (on) setChannel(2); }},
        {QStringLiteral("DisplayPercent"), 0, [this] { return m_dB ? 0 : 1; },
         [this](int on) { if (on) setDecibels(false); }},
        {QStringLiteral("DisplaydB"), 0, [this] { return m_dB ? 1 : 0; },
         [this](int on) { if (on) setDecibels(true); }},
        {QStringLiteral("PeakWidth"), kPeakWidthCount, [this] { return m_peakWidthIndex; },
         [this](int index) { setPeakWidthIndex(index); }},
    };
}

void SpectrumMeasurer::UpdateValues()
{
    SpectrumMeasureInputs in;
    // Only a spectrum shown in the spectrum view is measured; without one
    // every read-out says "---".
    if (m_c.DoFFT->isChecked() && m_state.DisplayData.holdsSpectrum)
        in.data = &m_state.DisplayData;
    in.column = m_channel == 1 ? DisplayRecord::kCh1Y : DisplayRecord::kCh2Y;
    in.FFTScaleVal = m_spectrum.settings.FFTScaleVal;
    in.FFTDisplayVal = m_spectrum.settings.FFTDisplayVal;
    in.W = peakWidth(m_peakWidthIndex);
    in.FFTFreqPerDiv = m_state.timing.FFTFreqPerDiv;
    in.dB = m_dB;
    // Stored before the signal and the multimeter call, because both results() and dmmText read
    // m_results.
    m_results = computeSpectrumMeasurements(in);
    emit resultsChanged();

    m_dmm.takeSpectrum([this](int index) { return dmmText(index); });
}

QString SpectrumMeasurer::dmmText(int index) const
{
    // The audio entries are amplitude ratios, the others power ratios: harmonics with 0.0001 of
    // the fundamental's power read 1.00 % at 14 and 0.01 % at 16.
    switch (index) {
    case 13: return m_results.FreqHarm[1];
    case 14: return m_results.THDAudio;
    case 15: return m_results.THDNAudio;
    case 16: return m_results.THD;
    case 17: return m_results.THDN;
    default: return {};
    }
}

} // namespace tavilon
