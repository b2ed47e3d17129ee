#pragma once

#include "measure/MeasurementChoice.h"
#include "measure/SpectrumMeasurements.h"

#include <QObject>

#include <vector>

namespace tavilon {

struct AppState;
struct PanelControls;
class DmmReadout;
class SpectrumController;

// The spectrum measurements without their window: the analysed channel, the
// peak width and the format, the results of the last analysis of the
// displayed spectrum, and the multimeter's spectrum entries. The "Spectrum
// Measurements" window (FFT_Measurements) shows and changes them through
// this object and follows its signals.
class SpectrumMeasurer final : public QObject {
    Q_OBJECT
public:
    // The window's name, under which its choices are kept between runs.
    static constexpr const char* kWindowName = "FFT_Measurements";
    // The peak widths offered: 1, 3 ... 29 points.
    static constexpr int kPeakWidthCount = 15;
    static constexpr int peakWidth(int index) { return 2 * index + 1; }

    SpectrumMeasurer(const PanelControls& c, AppState& state, SpectrumController& spectrum, DmmReadout& dmm,
                     QObject* parent = nullptr);

    // Analyses the channel's displayed spectrum and feeds the multimeter.
    void UpdateValues();
    // The text of multimeter entry 13..17 ("Fund. Freq.", "THD (audio)",
    // "THD+N (audio)", "THD", "THD+N") as the window shows it.
    QString dmmText(int index) const;
    const SpectrumMeasureResult& results() const { return m_results; }

    // The analyses run after each spectrum frame while the window or the
    // multimeter is shown; the window tells when it is shown.
    void setViewShown(bool shown) { m_viewShown = shown; }
    bool shown() const;

    // The analysed channel (1, 2).
    int channel() const { return m_channel; }
    void setChannel(int channel);
    // The user picks a channel: with the spectrum view on and no acquisition
    // running (which would analyse the next frame) it is analysed at once.
    void chooseChannel(int channel);
    // The index in the list of peak widths.
    int peakWidthIndex() const { return m_peakWidthIndex; }
    void setPeakWidthIndex(int index);
    // Ratios in dB instead of %.
    bool decibels() const { return m_dB; }
    void setDecibels(bool dB);

    // The choices kept between runs, by their control's name in the window.
    std::vector<MeasurementChoice> keptChoices();

signals:
    void choicesChanged();
    // New results.
    void resultsChanged();

private:
    const PanelControls& m_c;
    AppState& m_state;
    SpectrumController& m_spectrum;
    DmmReadout& m_dmm;
    int m_channel = 1;
    // Loading: a peak width of 7 points.
    int m_peakWidthIndex = 3;
    bool m_dB = false;
    bool m_viewShown = false;
    SpectrumMeasureResult m_results;
};

} // namespace tavilon
