#include "app/Program.h"

#include "acquisition/ScopeAcquisition.h"
#include "app/CommSetupForm.h"
#include "app/MainPanel.h"
#include "app/StartupScreen.h"
#include "app/frmAbout.h"
#include "calibration/LevelCompensation.h"
#include "platform/FindControl.h"
#include "platform/VbScrollBar.h"
#include "siggen/SignalGen.h"

namespace tavilon {
namespace {

QCoro::Task<> setGeneratorValues(SignalGen& generator, int freqHz, int dutyPercent)
{
    generator.FreqVal = freqHz;
    generator.DutyVal = dutyPercent;
    co_await generator.UpdateFrequencyAndDuty(false);
}

QCoro::Task<> stopAcquisition(ScopeAcquisition& acquisition, AppState& state)
{
    if (state.flags.ScanRunning)
        acquisition.StopScan_Click();
    co_return;
}

void showTool(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

Program::Program(Startup::Options options)
    : m_panel(std::make_unique<MainPanel>(m_state))
    , m_splash(std::make_unique<StartupScreen>())
{
    m_prompts.setParent(m_panel.get());
    m_link.setScanRunningSource([this] { return m_state.flags.ScanRunning; });

    m_about = new frmAbout(m_panel.get());
    m_levelCompensation = new LevelCompensation(m_state, m_panel.get());
    m_signalGen = new SignalGen(m_state, m_panel.get());
    m_scopeAcquisition = new ScopeAcquisition(*m_panel, m_state, m_panel.get());

    m_startup = std::make_unique<Startup>(m_state, m_enumerator, *m_panel, *m_about, *m_splash);
    m_startup->options = std::move(options);
    wire();
}

Program::~Program()
{
    // The link's port is closed by the unload; whatever is still open goes here.
    m_link.close();
}

QCoro::Task<> Program::start()
{
    co_await m_startup->Tavilon_Startup();
}

void Program::wire()
{
    MainPanel& panel = *m_panel;
    LevelCompensation* levelComp = m_levelCompensation;
    SignalGen* generator = m_signalGen;
    ScopeAcquisition* acquisition = m_scopeAcquisition;
    AppState& state = m_state;

    // Start-up.
    Startup::Hooks& start = m_startup->hooks;
    start.LevelCompensationClear_Click = [levelComp] { levelComp->LevelCompensationClear_Click(); };
    start.setInitialLoad = [levelComp](bool on) { levelComp->InitialLoad = on; };
    start.LevelCompensationLoad_Click = [levelComp] { return levelComp->LevelCompensationLoad_Click(); };
    start.serialNumber = [levelComp] { return levelComp->serialNumber(); };
    start.setGenerator = [generator](int freqHz, int dutyPercent) {
        return setGeneratorValues(*generator, freqHz, dutyPercent);
    };

    // Calibration.
    levelComp->setOffsetMaximumSource([&panel](int channel) {
        return findControl<VbScrollBar>(panel, QStringLiteral("Offset(%1)").arg(channel))->vbMax();
    });
    levelComp->setStopAcquisition([acquisition, &state] { return stopAcquisition(*acquisition, state); });

    // Scope acquisition.
    ScopeAcquisition::Hooks& acq = acquisition->hooks;
    acq.LockDisplayControls = [&panel](bool lock) { panel.LockDisplayControls(lock); };
    acq.CountFrame = [&panel] { ++panel.FrameCount; };
    acq.GetOsctune = [levelComp] { return levelComp->GetOsctune(); };
    acq.RefreshSignalGen = [generator](ScopeLoopState& s) {
        return RefreshSignalGen(*generator, s.GenFreq_old, s.GenDuty_old);
    };

    // Main panel.
    MainPanel::InitHooks& init = panel.initHooks;
    init.ScopeMode_Click = [acquisition] { acquisition->ScopeMode_Click(); };

    MainPanel::MenuHooks& menu = panel.menuHooks;
    menu.showSignalGen = [generator] { showTool(generator); };
    menu.showLevelCompensation = [levelComp] {
        levelComp->setModal(true);
        showTool(levelComp);
    };
    menu.showAbout = [this] { showTool(m_about); };
    menu.showCommSetup = [this] { showCommSetup(); };

    panel.unloadHooks.hideToolWindows = [this] {
        if (m_commSetup)
            m_commSetup->close();
    };
}

void Program::showCommSetup()
{
    // Rebuilt on every opening, so it shows the ports as they are now.
    if (m_commSetup)
        m_commSetup->close();
    m_commSetup = new CommSetupForm(CommSetupForm::systemPortNames(), m_state.instrument.portName,
                                    m_panel.get());
    showTool(m_commSetup);
}

} // namespace tavilon
