#pragma once

#include "acquisition/RecordTransfer.h"
#include "acquisition/ScopeLoopState.h"
#include "app/AppState.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tavilon {

class UpDown;

// The scope-mode acquisition: Run, Stop, Clear, the averaging selector, the
// switch into scope mode, and the loop that pushes changed settings, arms,
// polls, transfers, scales, averages and draws records.
class ScopeAcquisition final : public QObject {
    Q_OBJECT
public:
    using LoopStep = std::function<QCoro::Task<>(ScopeLoopState&)>;
    using ChannelStep = std::function<QCoro::Task<>(int channel, ScopeLoopState&)>;

    // Routines of the other concerns, connected by the start-up wiring. An
    // unset hook is skipped.
    struct Hooks {
        // Front end, in the order a pass calls them.
        LoopStep UpdateSampling;
        std::function<QCoro::Task<>(int timeBaseIndex, ScopeLoopState&)> ApplyTimeBase;
        std::function<void()> UpdateCouplingIndex;
        ChannelStep UpdateGain;
        ChannelStep UpdateCoupling;
        ChannelStep UpdateOffset;
        LoopStep UpdateTriggers; // polarity, source, level, noise reject, hold-off
        LoopStep UpdateDelay;
        std::function<int(int channel)> CouplingIndex; // compensation column in use
        std::function<int(int channel)> LeadingSkip;
        std::function<void()> SetHorAxisUnits;
        std::function<void()> TimeBase_Click;
        std::function<void()> scale_x_axis;
        std::function<void()> scale_y_axis;
        std::function<void()> scale_x_axis_for_xy_mode;
        // Display.
        std::function<void()> UpdatePlot;
        // Signal generator: sends a changed frequency or duty between two
        // records, remembering what it sent in GenFreq_old / GenDuty_old.
        LoopStep RefreshSignalGen;
        // Calibration.
        std::function<int()> GetOsctune;
        // Main panel.
        std::function<void(bool)> LockDisplayControls;
        std::function<void()> CountFrame;
        // Roll mode.
        std::function<QCoro::Task<>()> RunScan_RollMode;
        std::function<void()> CloseRollLog;
    };

    static constexpr int kAvgTargets[7] = {1, 2, 5, 10, 20, 50, 100};
    static inline const QString kNoAnswerText = QStringLiteral(
        "The oscilloscope did not answer in time. The acquisition was stopped.");
    static inline const QString kPortLostText = QStringLiteral(
        "The connection to the oscilloscope was lost. The acquisition was stopped.");
    static inline const QString kErrorTitle = QStringLiteral("Acquisition");

    ScopeAcquisition(QWidget& panel, AppState& state, QObject* parent = nullptr);

    Hooks hooks;
    RecordBuffers buffers;

    // Handlers.
    QCoro::Task<> RunScan_Click();
    void StopScan_Click();
    void ClearData_Click();
    void AcqAvg_Click();
    void UpDownAcqAvg_Change();
    void ScopeMode_Click();

    // True while a Run started from the button is in progress (for tests).
    bool running() const { return m_runActive; }
    bool PlotPending = false;

private:
    QCoro::Task<> RunScan_ScopeMode();
    QCoro::Task<> pushSettings(ScopeLoopState& s);
    QCoro::Task<> CheckDisplayMode(ScopeLoopState& s);
    void processRecord(ScopeLoopState& s);
    void redraw();
    void stopAfterFailure(LinkStatus status);
    int acqCountNumber() const;

    AppState& m_state;
    QPushButton* RunScan;
    QPushButton* StopScan;
    QPushButton* ClearData;
    QRadioButton* RunCont;
    QComboBox* AcqAvg;
    UpDown* UpDownAcqAvg;
    QLabel* AcqCount;
    QLabel* Label2;
    QRadioButton* ScopeMode;
    QCheckBox* LogToFile;
    QCheckBox* ShowFullRecord;
    QCheckBox* Persistence;
    QCheckBox* DoFFT;
    QCheckBox* ModeXY;
    QCheckBox* PreTriggerMode;
    QCheckBox* ShowChan[3];
    QCheckBox* ShowRef[3];
    QPushButton* SaveToRef2;
    QCheckBox* Cursors;
    QComboBox* TimeBase;
    QComboBox* AmpGain[3];
    QComboBox* Attenuation[3];
    QComboBox* Coupling[3];
    UpDown* UpDownTimeBase;
    QList<QWidget*> m_scopeEnables;
    QWidget* HorPos;
    QWidget* HorPosFine;
    bool m_spinnerUpdate = false;
    bool m_runActive = false;
};

} // namespace tavilon
