#pragma once

#include <QCoroTask>
#include <QMainWindow>

#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tavilon {

struct AppState;
class UpDown;
class VbScrollBar;

// The program's main window and the home of its settings: every control of
// the bench panel, each with its name as objectName ("AmpGain(1)"), so that
// the controllers of the other concerns find them with findControl. The panel
// holds no handlers of those concerns: Init, the menus and the unload reach
// them through the hook structs below, which the start-up wiring fills. An
// unset hook is skipped.
class MainPanel final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Tavilon II";
    static constexpr const char* kNotConnectedText =
        "This function is only available when the oscilloscope is connected!";
    static constexpr const char* kLevelCompensationRefusalTitle = "Level and Timing Compnesation";
    static constexpr const char* kProbeCompensationRefusalTitle = "Probe Calibration";
    static constexpr const char* kInitialStatusText =
        "Cursors: dV ---- V  (--- V) (--- V)          dt: ---- ms          1/dt: --- kHz";

    // Steps of Init that belong to other concerns, in the order Init calls them.
    struct InitHooks {
        std::function<void()> fillSkipTable;             // step 1 (time base)
        std::function<void()> resetMeasurementSelection; // step 2: Trf_Thresholds index 0
        std::function<void()> resetDMMSettings;          // step 2: measurement 3, rate 2, channel 1
        std::function<void()> ShowFullRecord_Click;      // step 3
        std::function<void()> UpdatePlot;                // steps 3 and 18
        std::function<void(int channel, int gain)> InitGain_Combo; // step 4
        std::function<void(int units)> SetHorAxisUnits;  // step 11
        std::function<void(int timeMinIdx, int timeMaxIdx)> scale_x_axis; // step 15
        std::function<void()> scale_y_axis;              // step 15
        std::function<void()> setSpectrumDefaults;       // step 16: Hamming, linear, voltage
        std::function<void()> ScopeMode_Click;           // step 18
        std::function<void()> Cursors_Click;             // step 18
        std::function<void()> HorPos_Change;             // step 18
        std::function<void()> clearLogFileName;          // step 19
    };

    // What the menu entries open or start. The guarded entries test for an
    // instrument before they call theirs.
    struct MenuHooks {
        std::function<void()> loadSetup;
        std::function<void()> saveSetupAs;
        std::function<void()> exportData;
        std::function<void()> showMeasurements;
        std::function<void()> showFFTMeasurements;
        std::function<void()> showDMMDisplay;
        std::function<void()> showSignalGen;
        std::function<void()> showProbeCalibration;     // then the panel starts a run
        std::function<void()> showLevelCompensation;    // modal
        std::function<void()> showCommSetup;
        std::function<void()> showAbout;
    };

    // What the unload does besides the link.
    struct UnloadHooks {
        std::function<void()> closeLog;        // closes an open roll-mode log
        std::function<void()> hideToolWindows; // Comm Setup and FFT Setup
        std::function<void()> endProgram;      // default: quit the event loop
    };

    explicit MainPanel(AppState& state, QWidget* parent = nullptr);
    ~MainPanel() override;

    InitHooks initHooks;
    MenuHooks menuHooks;
    UnloadHooks unloadHooks;

    // Records completed since the last tick of FrameTimer; the acquisition
    // loop counts them.
    std::uint32_t FrameCount = 0;

    // Prepares the panel before it is shown; ends with Initializing false.
    void Init();
    // Locks the acquisition controls while a loop runs (true) and frees them
    // when it ends (false).
    void LockDisplayControls(bool LockFlag);
    // The 1000 ms tick: shows FrameCount in FrameRate and starts a new count.
    void FrameTimer_Timer();
    // Stops the instrument, closes the port and the log, and ends the program.
    // Reached from the close box and from File > Exit.
    QCoro::Task<> Form_Unload();
    bool unloaded() const { return m_unloaded; }

    // Menu handlers.
    void menuExit_Click();
    void menuProbeCalibration_Click();
    void menuLevelCompensation_Click();
    void menuCommSetup_Click();

    // The container in the plot's place ("PlotArea"); the plot widget goes
    // into its layout.
    QWidget* plotArea() const { return m_plotArea; }
    AppState& state() const { return m_state; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildPlotBlock();
    QWidget* buildAcquisitionFrame();
    QWidget* buildLevelsFrame();
    QWidget* buildDisplayFrame();
    QWidget* buildVerticalFrame();
    QWidget* buildHorizontalFrame();
    QWidget* buildTriggerFrame();
    void buildMenus();
    void buildStatusBar();
    void fillHoldoffList();
    static void call(const std::function<void()>& hook)
    {
        if (hook)
            hook();
    }

    AppState& m_state;
    QWidget* m_plotArea = nullptr;
    QPushButton* m_runScan = nullptr;
    QPushButton* m_stopScan = nullptr;
    QRadioButton* m_scopeMode = nullptr;
    QRadioButton* m_rollMode = nullptr;
    QCheckBox* m_preTriggerMode = nullptr;
    QCheckBox* m_doFFT = nullptr;
    QLineEdit* m_frameRate = nullptr;
    QTimer* m_frameTimer = nullptr;
    bool m_unloading = false;
    bool m_unloaded = false;
};

} // namespace tavilon
