#pragma once

#include "acquisition/DataLog.h"
#include "acquisition/RecordTransfer.h"
#include "acquisition/ScopeLoopState.h"
#include "model/AppState.h"
#include "model/Frame.h"
#include "platform/Clock.h"
#include "panel/PanelControls.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

class QWidget;

namespace tavilon {

class AxisController;
class Instrument;
class MainPanel;
class PlotController;
struct RollStreamScale;
class SignalGenerator;
class SpectrumController;
class TimeBaseController;
class TriggerController;
class VerticalController;

// The scope-mode acquisition: Run, Stop, Clear, the averaging selector, the
// switch into scope mode, and the loop that pushes changed settings, arms,
// polls, transfers, scales, averages and draws records. Every processed
// record is handed on as a Frame (frameReady).
class ScopeAcquisition final : public QObject {
    Q_OBJECT
public:
    static constexpr int kAvgTargets[7] = {1, 2, 5, 10, 20, 50, 100};
    static inline const QString kNoAnswerText = QStringLiteral(
        "The oscilloscope did not answer in time. The acquisition was stopped.");
    static inline const QString kPortLostText = QStringLiteral(
        "The connection to the oscilloscope was lost. The acquisition was stopped.");
    static inline const QString kErrorTitle = QStringLiteral("Acquisition");
    static inline const QString kOverrunText =
        QStringLiteral("Could not sustain desired sample rate. Acquisition will be stopped.");
    static inline const QString kRollProblemTitle = QStringLiteral("Acquisition Problem");
    static inline const QString kLogWriteFailedText = QStringLiteral(
        "The log file could not be written. The acquisition was stopped; the points written "
        "so far are kept in the file.");

    // The concerns a pass of the loop works with: the front end's update
    // routines, the axes, the plot, the generator's pending values and the
    // panel's lock and frame counter.
    struct Collaborators {
        MainPanel& panel;
        VerticalController& vertical;
        TriggerController& trigger;
        TimeBaseController& timeBase;
        AxisController& axis;
        PlotController& plot;
        SignalGenerator& generator;
        SpectrumController& spectrum;
    };

    ScopeAcquisition(const PanelControls& c, AppState& state, Instrument& device, Collaborators with,
                     QObject* parent = nullptr);

    RecordBuffers buffers;

    // Handlers.
    QCoro::Task<> RunScan_Click();
    void StopScan_Click();
    void ClearData_Click();
    void AcqAvg_Click();
    void UpDownAcqAvg_Change();
    void ScopeMode_Click();
    // Roll mode: the switch into it and the log file's box.
    void RollMode_Click();
    void LogToFile_Click();
    // Appends one point of the running roll acquisition to the log: its time
    // since the start of the run and CH1 and CH2 in volts, converted from
    // their display levels with the settings of the stream that brought the
    // point; false when the write failed.
    bool LogDataToFile(double time, double adc1_val, double adc2_val, const RollStreamScale& stream);

    // Closes the log file (the program's end).
    void closeLog() { m_log.close(); }
    // The log file's path while one is open, else empty.
    QString LogFileName;
    // Points received in the current roll run.
    qint64 SampleCounter = 0;

    // True while a Run started from the button is in progress (for tests).
    bool running() const { return m_runActive; }
    bool PlotPending = false;

signals:
    // One processed record (not sent for a record that was discarded or cut
    // short by Stop). In the spectrum view it carries the channel's spectrum.
    void frameReady(const tavilon::Frame& frame);
    // The acquisition loop has ended (after Stop or a failure); a Run is
    // taken again from now on.
    void runEnded();

private:
    QCoro::Task<> RunScan_ScopeMode();
    QCoro::Task<> RunScan_RollMode();
    void stopForLogFailure();
    QCoro::Task<> pushSettings(ScopeLoopState& s);
    QCoro::Task<> CheckDisplayMode(ScopeLoopState& s);
    bool processRecord(ScopeLoopState& s);
    void keepRecordScale(const ScopeLoopState& s, const ScaleInputs& in);
    void emitFrame(const ScopeLoopState& s);
    void redraw();
    void stopAfterFailure(LinkStatus status);
    int acqCountNumber() const;
    bool scanRunning() const { return m_state.flags.ScanRunning; }

    const PanelControls& m_c;
    AppState& m_state;
    Instrument& m_device;
    Collaborators m_with;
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
    QCheckBox* Persistence;
    QCheckBox* DoFFT;
    QCheckBox* ModeXY;
    PerChannel<QCheckBox> ShowChan;
    QComboBox* TimeBase;
    PerChannel<QComboBox> AmpGain;
    PerChannel<QComboBox> Attenuation;
    PerChannel<QComboBox> Coupling;
    UpDown* UpDownTimeBase;
    QList<QWidget*> m_scopeEnables;
    bool m_spinnerUpdate = false;
    bool m_runActive = false;
    DataLog m_log;
};

} // namespace tavilon
