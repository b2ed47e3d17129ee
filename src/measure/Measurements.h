#pragma once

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

class WaveformMeasurer;

// The "Waveform Measurements" window: a view of the waveform measurements
// (WaveformMeasurer), made the first time it is opened. Its switches and list
// change the measurer; it shows the measurer's selections, read-outs and
// statistics and follows their changes. Closing it only hides it.
class Measurements final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Waveform Measurements";

    explicit Measurements(WaveformMeasurer& measurer, QWidget* parent = nullptr);

    WaveformMeasurer& measurer() const { return m_measurer; }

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
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void connectControls();
    // The switches and the list as the measurer has them.
    void showSelection();
    void showReadouts();
    void showStatisticsSwitch();
    // The table follows the records at most kStatisticsRefreshMs apart:
    // drawing it for every record would cost more than measuring does. The
    // last numbers always reach it.
    void refreshStatistics();
    void showStatistics();
    void clearStatisticsValues();

    WaveformMeasurer& m_measurer;
    QTimer* m_statsRefresh;
    bool m_statsStale = false;
};

} // namespace tavilon
