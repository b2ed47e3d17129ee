#pragma once

#include "app/InstrumentFinder.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace tavilon {

struct AppState;
class DeviceEnumerator;
class MainPanel;
class StartupScreen;
class frmAbout;

// The program's start: splash, compensation defaults, the search for the
// instrument, the link, firmware and record sizes, the stored compensation
// values, the generator's power-on values, the panel's Init, and the panel
// shown. Runs as a coroutine on the event loop, so that the 30 ms waits of
// the identification let the port deliver its bytes while the splash
// repaints.
class Startup {
public:
    static constexpr const char* kLookingForScope = "Looking for scope...";
    static constexpr const char* kReadingCalValues = "Found scope, reading cal values...";
    static constexpr const char* kInitializingGui = "Initializing GUI...";
    static constexpr const char* kNoInstrumentText =
        "Could not find any instrument attached to the computer. Please make sure the unit is "
        "connected to the computer and the status light on the fron is turned on.";

    // Calls into the windows of other concerns; an unset hook is skipped.
    struct Hooks {
        // The level-compensation window's restore-defaults (asks nothing
        // while Initializing).
        std::function<void()> LevelCompensationClear_Click;
        std::function<void(bool)> setInitialLoad;
        std::function<QCoro::Task<>()> LevelCompensationLoad_Click;
        std::function<QString()> serialNumber;
        // The signal generator: FreqVal, DutyVal, then UpdateFrequencyAndDuty(false).
        std::function<QCoro::Task<>(int freqHz, int dutyPercent)> setGenerator;
    };

    struct Options {
        QString preferredPort; // tried first (the virtual instrument)
        QString onlyPort;      // when set, the only port tried
    };

    Startup(AppState& state, DeviceEnumerator& enumerator, MainPanel& panel, frmAbout& about,
            StartupScreen& splash);

    Hooks hooks;
    Options options;

    // The whole start, up to the panel shown.
    QCoro::Task<> Tavilon_Startup();
    // Finds and connects the instrument, or takes the failure path.
    QCoro::Task<> FindInstrument();

private:
    QCoro::Task<> connectInstrument(const InstrumentFinder::Found& found);
    void noInstrument();

    AppState& m_state;
    InstrumentFinder m_finder;
    MainPanel& m_panel;
    frmAbout& m_about;
    StartupScreen& m_splash;
};

} // namespace tavilon
