#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTimer;

namespace tavilon {

// The multimeter's choices. They outlive its window: closing the window
// destroys it, and the next opening restores the selections from here.
struct DmmSettings {
    bool DMM_Update_Enabled = false;    // a new value may be written (set by the timer)
    int DMM_Measurement_ListIndex = 3;  // "DC Mean"
    int DMM_UpdateRate_ListIndex = 2;   // "2 per sec"
    int DMM_Chan = 1;
    // Show the mean of the waveform statistics instead of the last value
    // (while the statistics run).
    bool DMM_Mean = false;
};

// The "DMM Display" window: one measurement of one channel in large digits.
// It measures nothing itself; the waveform and spectrum measurements write
// into DMM_Value, at most once per tick of its timer unless the rate is
// "Max.".
class DMM_Display final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "DMM Display";
    static constexpr const char* kNoValue = "---";
    static constexpr int kMeasurementCount = 18;
    // The timer interval of each update-rate entry.
    static constexpr int kIntervalMs[4] = {50, 200, 500, 1000};

    DMM_Display(DmmSettings& settings, QWidget* parent = nullptr);

    // Selects the choices held in the settings (the timer's interval follows
    // the rate).
    void showSettings();
    // The timer's tick: the next measurement may be shown.
    void DMM_Timer_Timer();
    int timerInterval() const;

    QComboBox* DMM_Measurement;
    QComboBox* DMM_Update_Rate;
    QRadioButton* DMM_CH1;
    QRadioButton* DMM_CH2;
    QCheckBox* DMM_Mean; // "Mean": offered while the waveform statistics run
    QLineEdit* DMM_Value;
    QTimer* DMM_Timer;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitValueFont();
    DmmSettings& m_settings;
};

// The program's side of the multimeter: its choices, its window while it is
// open, and the two writers' hand-off rules.
class DmmReadout final : public QObject {
    Q_OBJECT
public:
    explicit DmmReadout(QWidget& windowParent, QObject* parent = nullptr);

    DmmSettings settings;

    // Opens the window (building it when it was closed) without blocking.
    void show();
    // The window while it is open, else null.
    DMM_Display* window() const { return m_window; }
    bool visible() const;
    // The start values of the choices, shown by an open window.
    void resetSettings();
    // The waveform statistics run (the "Mean" box is offered) or not.
    void setMeanAvailable(bool available);
    bool meanAvailable() const { return m_meanAvailable; }
    // The waveform value shown is the statistics' mean.
    bool showsMean() const { return m_meanAvailable && settings.DMM_Mean; }

    // After a set of waveform measurements: offers the selected entry.
    // `textOf(index)` gives the text of list entry 0..17 for a channel (1, 2).
    void takeWaveform(const std::function<QString(int index, int channel)>& textOf);
    // After a set of spectrum measurements: offers entries 13..17.
    void takeSpectrum(const std::function<QString(int index)>& textOf);

private:
    QWidget& m_parent;
    QPointer<DMM_Display> m_window;
    bool m_meanAvailable = false;
};

} // namespace tavilon
