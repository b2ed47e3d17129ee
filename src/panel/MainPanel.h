#pragma once

#include <QCoroTask>
#include <QMainWindow>

#include "panel/PanelAvailability.h"
#include "panel/PanelControls.h"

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
class Instrument;
class UpDown;
class VbScrollBar;

// The steps of Init that belong to the controllers, in the order Init calls
// them. The composition implements it; the steps of windows that are not part
// of the program yet do nothing until they are.
class PanelInitSteps {
public:
    virtual ~PanelInitSteps() = default;
    virtual void fillSkipTable() = 0;                          // step 1 (time base)
    virtual void resetMeasurementSelection() {}                // step 2: Trf_Thresholds index 0
    virtual void resetDMMSettings() {}                         // step 2: measurement 3, rate 2, channel 1
    virtual void ShowFullRecord_Click() = 0;                   // step 3
    virtual void UpdatePlot() = 0;                             // steps 3 and 18
    virtual void InitGain_Combo(int channel, int gain) = 0;    // step 4
    virtual void SetHorAxisUnits(int units) = 0;               // step 11
    virtual void scale_x_axis(int timeMinIdx, int timeMaxIdx) = 0; // step 15
    virtual void scale_y_axis() = 0;                           // step 15
    virtual void setSpectrumDefaults() {}                      // step 16: Hamming, linear, voltage
    virtual void ScopeMode_Click() = 0;                        // step 18
    virtual void Cursors_Click() = 0;                          // step 18
    virtual void HorPos_Change() = 0;                          // step 18
    virtual void clearLogFileName() {}                         // step 19
};

// The program's main window and the home of its settings: every control of
// the bench panel, each with its name as objectName ("AmpGain(1)"). It
// builds them once and hands them out typed (controls()), so the controllers
// of the other concerns take the ones they use as constructor arguments. The
// panel holds no handlers of those concerns: Init reaches them through
// PanelInitSteps; the menus and the unload through the signals below, which
// may stay unconnected while a window is not part of the program.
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

    // What the unload awaits and how it ends the program.
    struct UnloadHooks {
        // Ends what other windows do with the instrument before the port
        // closes (a guided measurement stopped, a save let finish); unset:
        // nothing to wait for.
        std::function<QCoro::Task<>()> finishInstrumentWork;
        // Default: leave the event loop. Tests that unload a panel inside
        // their own event loop put a stand-in here.
        std::function<void()> endProgram;
    };

    MainPanel(AppState& state, Instrument& device, QWidget* parent = nullptr);
    ~MainPanel() override;

    const PanelControls& controls() const { return m_controls; }
    UnloadHooks unloadHooks;

    // Records completed since the last tick of FrameTimer; the acquisition
    // loop counts them.
    std::uint32_t FrameCount = 0;

    // Prepares the panel before it is shown; ends with Initializing false.
    void Init(PanelInitSteps& steps);
    // Locks the acquisition controls while a loop runs (true) and frees them
    // when it ends (false).
    void LockDisplayControls(bool LockFlag);
    // The panel's modes as they stand, and the one place where the rules of
    // panelAvailability() reach the controls. Runs whenever a mode changes
    // (the mode switches, the lock, the end of Init).
    PanelModes modes() const;
    void applyAvailability();
    // The instrument is back after a lost port (the start-up's watch found
    // and started it again): Run and the instrument's functions return.
    void instrumentReturned();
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

    AppState& state() const { return m_state; }

signals:
    // The menu entries: what they open or start. The guarded entries test
    // for an instrument before they emit theirs. An entry marked "offered"
    // stays hidden unless its signal is connected when Init runs; Probe
    // Compensation without a connection neither opens a window nor runs.
    void loadSetupRequested();
    void saveSetupAsRequested();
    void exportDataRequested();
    void savePictureRequested();         // offered
    void copyPictureRequested();         // offered
    void saveWaveformsRequested();       // offered
    void openWaveformRequested();        // offered
    void restoreDefaultsRequested();     // offered
    void showMeasurementsRequested();
    void showFFTMeasurementsRequested();
    void showDMMDisplayRequested();
    void showSignalGenRequested();
    void showProbeCalibrationRequested(); // then the panel starts a run
    void showLevelCompensationRequested(); // modal
    void showCommSetupRequested();
    void showRemoteControlRequested();   // offered
    void showAboutRequested();

    // The unload's steps besides the link, in this order: the roll-mode log
    // closes, the panel is kept for the next start, then Comm Setup and FFT
    // Setup are hidden.
    void closeLogRequested();
    void saveStateRequested();
    void hideToolWindowsRequested();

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
    void applyAvailabilityOnce();
    void buildStatusBar();
    void fillHoldoffList();
    void collectControls();
    // Whether a menu entry's signal reaches anything.
    bool offered(void (MainPanel::*signal)()) const;

    AppState& m_state;
    Instrument& m_device;
    PanelControls m_controls;
    QWidget* m_plotArea = nullptr;
    QPushButton* m_runScan = nullptr;
    QPushButton* m_stopScan = nullptr;
    QRadioButton* m_scopeMode = nullptr;
    QRadioButton* m_rollMode = nullptr;
    QCheckBox* m_preTriggerMode = nullptr;
    QCheckBox* m_doFFT = nullptr;
    QLineEdit* m_frameRate = nullptr;
    QTimer* m_frameTimer = nullptr;
    bool m_locked = false;
    bool m_applyingAvailability = false;
    bool m_availabilityChanged = false;
    bool m_portLost = false;
    bool m_unloading = false;
    bool m_unloaded = false;
};

} // namespace tavilon
