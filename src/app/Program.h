#pragma once

#include "app/AppState.h"
#include "app/Startup.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/QtPrompts.h"

#include <QPointer>

#include <memory>

namespace tavilon {

class AxisController;
class CommSetupForm;
class CursorController;
class LevelCompensation;
class PlotController;
class TimeBaseController;
class TriggerController;
class VerticalController;
class MainPanel;
class ScopeAcquisition;
class SignalGen;
class StartupScreen;
class frmAbout;

// The running program: its shared state, every window and controller, and
// the one place where their hooks are connected to each other.
class Program {
public:
    // Messages go to Qt dialogs, or to the given prompts (tests).
    explicit Program(Startup::Options options, Prompts* prompts = nullptr);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The start-up sequence, ending with the main panel shown.
    QCoro::Task<> start();

    MainPanel& panel() { return *m_panel; }
    ScopeAcquisition& acquisition() { return *m_scopeAcquisition; }
    frmAbout& about() { return *m_about; }
    AppState& state() { return m_state; }

private:
    void wire();
    void wireFrontEnd();
    void wireDisplay();
    void wireAcquisition();
    void showCommSetup();

    SystemClock m_clock;
    InstrumentLink m_link{m_clock};
    QtPrompts m_prompts;
    AppState m_state;
    LinuxDeviceEnumerator m_enumerator;

    std::unique_ptr<MainPanel> m_panel;
    std::unique_ptr<StartupScreen> m_splash;
    // Tool windows are children of the panel and go with it.
    frmAbout* m_about = nullptr;
    LevelCompensation* m_levelCompensation = nullptr;
    SignalGen* m_signalGen = nullptr;
    ScopeAcquisition* m_scopeAcquisition = nullptr;
    VerticalController* m_vertical = nullptr;
    TriggerController* m_trigger = nullptr;
    TimeBaseController* m_timeBase = nullptr;
    AxisController* m_axis = nullptr;
    PlotController* m_plot = nullptr;
    CursorController* m_cursors = nullptr;
    QPointer<CommSetupForm> m_commSetup;
    std::unique_ptr<Startup> m_startup;
};

} // namespace tavilon
