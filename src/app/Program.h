#pragma once

#include "app/Startup.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "model/AppState.h"
#include "panel/MainPanel.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/QtPrompts.h"

#include <QPointer>

#include <memory>

namespace tavilon {

class AxisController;
class CommSetupForm;
class CursorController;
class DmmReadout;
class ExportController;
class LastSetup;
class WaveformController;
class PanelScope;
class RemoteControlWindow;
namespace scpi {
class Server;
}
class PictureExport;
class SetupController;
class FFT_Measurements;
class Measurements;
class SpectrumMeasurer;
class WaveformMeasurer;
class Compensation;
class LevelCompensation;
class PlotController;
class Plot_Display;
class TimeBaseController;
class TriggerController;
class VerticalController;
class ScopeAcquisition;
class SignalGen;
class SignalGenerator;
class SpectrumController;
class StartupScreen;
class frmAbout;

// The running program: its shared state, the instrument, every window and
// controller, created and connected here and nowhere else. Each controller
// gets the panel's controls and the collaborators it calls as constructor
// arguments; the panel's Init reaches them through this object.
class Program final : private PanelInitSteps {
public:
    // What the program runs against. Unset: Qt dialogs, the real clock and
    // the system's USB-serial devices. Tests give prompts that answer from a
    // script, an instant clock and a fake device tree.
    struct Environment {
        Prompts* prompts = nullptr;
        Clock* clock = nullptr;
        DeviceEnumerator* enumerator = nullptr;
        // Whether the program keeps its last setup and its references in the
        // user's folders and takes them back at start (the window program
        // does; tests that do not test it leave the user's folders alone).
        bool userFolders = false;
    };

    // The program's names for the system and the desktop. No display name is
    // set: the window system would append it to every window's caption.
    static void setUpApplication();

    explicit Program(Startup::Options options);
    Program(Startup::Options options, Environment environment);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The start-up sequence, ending with the main panel shown.
    QCoro::Task<> start();
    // The panel's Init on its own (for a program started without the search
    // for an instrument).
    void initPanel();

    AppState& state() { return m_state; }
    Instrument& device() { return m_device; }
    MainPanel& panel() { return *m_panel; }
    const PanelControls& controls() const { return m_panel->controls(); }
    ScopeAcquisition& acquisition() { return *m_scopeAcquisition; }
    VerticalController& vertical() { return *m_vertical; }
    TriggerController& trigger() { return *m_trigger; }
    TimeBaseController& timeBase() { return *m_timeBase; }
    AxisController& axis() { return *m_axis; }
    PlotController& plot() { return *m_plot; }
    CursorController& cursors() { return *m_cursors; }
    Compensation& compensation() { return *m_compensation; }
    // The "Level and Timing Compensation" window, made on first use (the
    // menu's first opening).
    LevelCompensation& levelCompensationWindow();
    bool levelCompensationWindowMade() const { return m_levelCompensation != nullptr; }
    SignalGenerator& generator() { return *m_generator; }
    // The "Signal Generator" window once it has been opened, else null.
    SignalGen* signalGen() const;
    SpectrumController& spectrum() { return *m_spectrum; }
    WaveformMeasurer& measurements() { return *m_measurements; }
    SpectrumMeasurer& fftMeasurements() { return *m_fftMeasurements; }
    // The measurement windows, made the first time they are asked for.
    Measurements& measurementsWindow();
    FFT_Measurements& fftMeasurementsWindow();
    DmmReadout& dmm() { return *m_dmm; }
    SetupController& setupFiles() { return *m_setup; }
    WaveformController& waveforms() { return *m_waveforms; }
    LastSetup& lastSetup() { return *m_lastSetup; }
    // File > "Restore Defaults": the panel as the start-up leaves it with no
    // saved setup (a running acquisition is stopped first).
    void restoreDefaults();
    frmAbout& about() { return *m_about; }
    // The remote-control server over the panel (listening once asked to:
    // --remote or Utilities > "Remote Control…").
    scpi::Server& remoteServer() { return *m_remoteServer; }
    PanelScope& remoteScope() { return *m_remoteScope; }
    StartupScreen& splash() { return *m_splash; }
    Startup& startup() { return *m_startup; }

private:
    // PanelInitSteps.
    void fillSkipTable() override;
    void ShowFullRecord_Click() override;
    void UpdatePlot() override;
    void InitGain_Combo(int channel, int gain) override;
    void SetHorAxisUnits(int units) override;
    void scale_x_axis(int timeMinIdx, int timeMaxIdx) override;
    void scale_y_axis() override;
    void ScopeMode_Click() override;
    void Cursors_Click() override;
    void HorPos_Change() override;
    void setSpectrumDefaults() override;
    void resetMeasurementSelection() override;
    void resetDMMSettings() override;

    // The waveform-measurement or the multimeter window is shown.
    bool measurementsShown() const;

    void wireWindows();
    // Registers with the last setup the panel's and the tool windows'
    // choices that the setup file does not hold.
    void keepBesideTheSetup();
    void showCommSetup();

    SystemClock m_systemClock;
    QtPrompts m_qtPrompts;
    LinuxDeviceEnumerator m_systemDevices;
    Clock& m_clock;
    Prompts& m_prompts;
    DeviceEnumerator& m_enumerator;
    InstrumentLink m_link;
    Instrument m_device{m_link};
    AppState m_state;
    InstrumentFinder m_finder{m_enumerator, m_clock};
    // The search for the instrument, begun before the windows are made: the
    // instrument's reply wait passes while they are built. Handed to the
    // start-up, which takes its result.
    Startup::Search m_searchBegun;

    std::unique_ptr<MainPanel> m_panel;
    std::unique_ptr<StartupScreen> m_splash;
    // Windows and controllers are children of the panel and go with it.
    frmAbout* m_about = nullptr;
    Compensation* m_compensation = nullptr;
    LevelCompensation* m_levelCompensation = nullptr;
    SignalGenerator* m_generator = nullptr;
    // Made the first time it opens.
    QPointer<SignalGen> m_signalGen;
    Plot_Display* m_plotDisplay = nullptr;
    PlotController* m_plot = nullptr;
    CursorController* m_cursors = nullptr;
    VerticalController* m_vertical = nullptr;
    TriggerController* m_trigger = nullptr;
    AxisController* m_axis = nullptr;
    TimeBaseController* m_timeBase = nullptr;
    SpectrumController* m_spectrum = nullptr;
    DmmReadout* m_dmm = nullptr;
    ExportController* m_export = nullptr;
    PictureExport* m_picture = nullptr;
    SetupController* m_setup = nullptr;
    WaveformController* m_waveforms = nullptr;
    std::unique_ptr<LastSetup> m_lastSetup;
    bool m_userFolders = false;
    SpectrumMeasurer* m_fftMeasurements = nullptr;
    WaveformMeasurer* m_measurements = nullptr;
    QPointer<FFT_Measurements> m_fftMeasurementsWindow;
    QPointer<Measurements> m_measurementsWindow;
    ScopeAcquisition* m_scopeAcquisition = nullptr;
    QPointer<CommSetupForm> m_commSetup;
    std::unique_ptr<Startup> m_startup;
    // The server goes before the scope it drives, both before the panel.
    std::unique_ptr<PanelScope> m_remoteScope;
    std::unique_ptr<scpi::Server> m_remoteServer;
    QPointer<RemoteControlWindow> m_remoteWindow;
};

} // namespace tavilon
