#pragma once

#include "device/InstrumentFinder.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>

#include <functional>

namespace tavilon {

struct AppState;
class DeviceEnumerator;
class Instrument;
class Compensation;
class MainPanel;
class PanelInitSteps;
class SignalGenerator;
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

    struct Options {
        QString preferredPort; // tried first (the virtual instrument)
        QString onlyPort;      // when set, the only port tried
        bool defaults = false; // the factory panel, not the setup saved at the last exit
    };

    // The windows the start-up works with besides the panel and the splash:
    // the compensation values (defaults, the stored values, the serial
    // number), the generator (its power-on values) and the About window.
    struct Windows {
        MainPanel& panel;
        PanelInitSteps& init;
        frmAbout& about;
        StartupScreen& splash;
        Compensation& compensation;
        SignalGenerator& generator;
    };

    using Search = QCoro::Task<std::optional<InstrumentFinder::Found>>;

    Startup(AppState& state, Instrument& device, InstrumentFinder& finder, Windows windows);

    // A search for the instrument begun before the windows were made, so
    // that its reply wait passes while they are built: the start takes its
    // result instead of searching again.
    void takeSearchBegun(Search search) { m_searchBegun.emplace(std::move(search)); }
    // Whether such a search is still waiting for the instrument's answer.
    bool searchBegunPending() const { return m_searchBegun && !m_searchBegun->isReady(); }

    Options options;
    static constexpr std::chrono::milliseconds kWatchInterval{1000};
    static constexpr const char* kLostText =
        "The connection to the oscilloscope was lost. Waiting for it to come back...";
    static constexpr const char* kReconnectedText = "The oscilloscope is connected again (%1).";

    // The whole start, up to the panel shown.
    QCoro::Task<> Tavilon_Startup();
    // Finds and connects the instrument, or takes the failure path.
    QCoro::Task<> FindInstrument();

    // After a lost port: about once a second the same search and
    // identification as at the start (only `onlyPort` when it is set), in
    // the background; the instrument found is started as at the start (its
    // compensation values loaded again, the generator set to its kept
    // values), Run returns and the status line says so.
    void watchForInstrument();
    bool watching() const { return m_watch.isActive() || m_searching; }
    // One look (the watch's tick); for tests.
    QCoro::Task<bool> lookForInstrument();

private:
    QCoro::Task<> connectInstrument(InstrumentFinder::Found& found);
    void noInstrument();
    void setStatus(const QString& text);

    AppState& m_state;
    Instrument& m_device;
    InstrumentFinder& m_finder;
    std::optional<Search> m_searchBegun;
    Windows m_with;
    MainPanel& m_panel;
    frmAbout& m_about;
    StartupScreen& m_splash;
    QTimer m_watch;
    bool m_searching = false;
};

} // namespace tavilon
