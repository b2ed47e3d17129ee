#include "app/Program.h"

#include "acquisition/ScopeAcquisition.h"
#include "app/CommSetupForm.h"
#include "app/MainPanel.h"
#include "app/StartupScreen.h"
#include "app/frmAbout.h"
#include "calibration/LevelCompensation.h"
#include "display/CursorController.h"
#include "display/PlotController.h"
#include "display/Plot_Display.h"
#include "frontend/AxisController.h"
#include "frontend/TimeBaseController.h"
#include "frontend/TriggerController.h"
#include "frontend/VerticalController.h"
#include "platform/FindControl.h"
#include "platform/VbScrollBar.h"
#include "siggen/SignalGen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <array>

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

// The trigger settings a pass of the scope loop pushes, in their order.
QCoro::Task<> updateTriggers(TriggerController& trigger, ScopeLoopState& s)
{
    co_await trigger.UpdateTriggerPolarity(s.TriggerPol_old, s.SetupChanged);
    co_await trigger.UpdateTriggerSource(s.TriggerSource_old, s.SetupChanged);
    co_await trigger.UpdateTriggerLevel(s.TriggerLevel_old, s.SetupChanged);
    co_await trigger.UpdateNoiseReject(s.NoiseReject_old, s.SetupChanged);
    co_await trigger.UpdateTriggerHoldoff(s.TriggerHoldoff_old, s.SetupChanged);
}

void showTool(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

Program::Program(Startup::Options options, Prompts* prompts)
    : m_state(m_link, m_clock, prompts ? *prompts : static_cast<Prompts&>(m_prompts))
    , m_panel(std::make_unique<MainPanel>(m_state))
    , m_splash(std::make_unique<StartupScreen>())
{
    m_prompts.setParent(m_panel.get());
    m_link.setScanRunningSource([this] { return m_state.flags.ScanRunning; });

    m_about = new frmAbout(m_panel.get());
    m_levelCompensation = new LevelCompensation(m_state, m_panel.get());
    m_signalGen = new SignalGen(m_state, m_panel.get());
    m_scopeAcquisition = new ScopeAcquisition(*m_panel, m_state, m_panel.get());
    m_vertical = new VerticalController(*m_panel, m_state, m_panel.get());
    m_trigger = new TriggerController(*m_panel, m_state, m_panel.get());
    m_timeBase = new TimeBaseController(*m_panel, m_state, m_panel.get());
    m_axis = new AxisController(*m_panel, m_state, m_panel.get());
    Plot_Display::installInto(*m_panel);
    m_plot = new PlotController(*m_panel, m_state, m_panel.get());
    m_cursors = new CursorController(*m_panel, m_state, m_panel.get());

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

    // The spectrum view and the data-logger mode are not part of this
    // program yet: their switches stay out of reach rather than lead to a
    // view or a run that does nothing.
    findControl<QCheckBox>(panel, QStringLiteral("DoFFT"))->hide();
    findControl<QRadioButton>(panel, QStringLiteral("RollMode"))->hide();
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
    std::array<VbScrollBar*, 3> offsetBar{};
    for (int ch : {1, 2})
        offsetBar[ch] = findControl<VbScrollBar>(panel, controlName("Offset", ch));
    levelComp->setOffsetMaximumSource([offsetBar](int channel) {
        return channel == 1 || channel == 2 ? offsetBar[static_cast<std::size_t>(channel)]->vbMax() : 0;
    });
    levelComp->setStopAcquisition([acquisition, &state] { return stopAcquisition(*acquisition, state); });

    wireFrontEnd();
    wireDisplay();
    wireAcquisition();

    // Main panel.
    MainPanel::InitHooks& init = panel.initHooks;
    VerticalController* vertical = m_vertical;
    TimeBaseController* timeBase = m_timeBase;
    AxisController* axis = m_axis;
    PlotController* plot = m_plot;
    CursorController* cursors = m_cursors;
    init.fillSkipTable = [timeBase] { timeBase->InitSkipTable(); };
    init.ShowFullRecord_Click = [timeBase] { timeBase->ShowFullRecord_Click(); };
    init.UpdatePlot = [plot] { plot->UpdatePlot(); };
    init.InitGain_Combo = [vertical](int channel, int gain) { vertical->InitGain_Combo(channel, gain); };
    init.SetHorAxisUnits = [timeBase](int units) { timeBase->SetHorAxisUnits(units); };
    init.scale_x_axis = [axis](int lo, int hi) { axis->scale_x_axis(lo, hi); };
    init.scale_y_axis = [axis] { axis->scale_y_axis(); };
    init.ScopeMode_Click = [acquisition] { acquisition->ScopeMode_Click(); };
    init.Cursors_Click = [cursors] { cursors->Cursors_Click(); };
    init.HorPos_Change = [timeBase] { timeBase->HorPos_Change(); };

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

void Program::wireFrontEnd()
{
    PlotController* plot = m_plot;
    TriggerController* trigger = m_trigger;
    AxisController* axis = m_axis;
    CursorController* cursors = m_cursors;
    LevelCompensation* levelComp = m_levelCompensation;
    const auto redraw = [plot] { plot->UpdatePlot(); };
    m_vertical->UpdatePlot = redraw;
    m_trigger->UpdatePlot = redraw;
    m_timeBase->UpdatePlot = redraw;
    m_axis->UpdatePlot = redraw;
    m_timeBase->TimebaseFactor = [levelComp] { return levelComp->timebaseFactor(); };
    m_timeBase->scale_x_axis = [axis](int lo, int hi) { axis->scale_x_axis(lo, hi); };
    m_timeBase->UpdateTriggerPolarity = [trigger](int& old, bool& changed) {
        return trigger->UpdateTriggerPolarity(old, changed);
    };
    m_axis->VertCursorScrollbar_Change = [cursors](int bar) { cursors->VertCursorScrollbar_Change(bar); };
    m_axis->HorCursorScrollbar_Change = [cursors](int bar) { cursors->HorCursorScrollbar_Change(bar); };
}

void Program::wireDisplay()
{
    VerticalController* vertical = m_vertical;
    connectDisplayControllers(*m_plot, *m_cursors);
    m_cursors->VoltsPerUnitOf = [vertical](int channel) { return vertical->VoltsPerUnit(channel); };
}

void Program::wireAcquisition()
{
    MainPanel& panel = *m_panel;
    AppState& state = m_state;
    LevelCompensation* levelComp = m_levelCompensation;
    SignalGen* generator = m_signalGen;
    VerticalController* vertical = m_vertical;
    TriggerController* trigger = m_trigger;
    TimeBaseController* timeBase = m_timeBase;
    AxisController* axis = m_axis;
    PlotController* plot = m_plot;

    ScopeAcquisition::Hooks& acq = m_scopeAcquisition->hooks;
    acq.UpdateSampling = [timeBase](ScopeLoopState& s) {
        return timeBase->UpdateSampling(s.PreTrigger_old, s.TriggerLevel_old, s.PostTrigger_old, s.Prescaler_old,
                                        s.Period_old, s.DelayPoints, s.PostTriggerCount, s.SetupChanged);
    };
    acq.ApplyTimeBase = [timeBase](int index, ScopeLoopState&) { return timeBase->ApplyTimeBase(index); };
    acq.UpdateCouplingIndex = [vertical] { vertical->UpdateCouplingIndex(); };
    // The lists are looked up once here: the loop reads them on every poll.
    std::array<QComboBox*, 3> gainList{};
    std::array<QComboBox*, 3> couplingList{};
    for (int ch : {1, 2}) {
        gainList[ch] = findControl<QComboBox>(panel, controlName("AmpGain", ch));
        couplingList[ch] = findControl<QComboBox>(panel, controlName("Coupling", ch));
    }
    acq.UpdateGain = [vertical, gainList](int ch, ScopeLoopState& s) {
        return vertical->UpdateGain(ch, gainList[ch]->currentIndex(), s.AmpGain_old[ch], s.ScaleFactorY[ch],
                                    s.SetupChanged);
    };
    acq.UpdateCoupling = [vertical, couplingList](int ch, ScopeLoopState& s) {
        return vertical->UpdateCoupling(ch, couplingList[ch]->currentIndex(), s.Coupling_old[ch], s.SetupChanged);
    };
    acq.UpdateOffset = [vertical](int ch, ScopeLoopState& s) {
        return vertical->UpdateOffset(ch, s.Offset_old[ch], s.SetupChanged);
    };
    acq.UpdateTriggers = [trigger](ScopeLoopState& s) { return updateTriggers(*trigger, s); };
    acq.UpdateDelay = [timeBase](ScopeLoopState& s) { return timeBase->UpdateDelay(s.Delay_old, s.SetupChanged); };
    acq.CouplingIndex = [&state](int ch) { return state.timing.CouplingIndex[static_cast<std::size_t>(ch)]; };
    acq.LeadingSkip = [&state](int ch) { return state.timing.LeadingSkip[static_cast<std::size_t>(ch)]; };
    acq.SetHorAxisUnits = [timeBase] { timeBase->SetHorAxisUnits(1); };
    acq.TimeBase_Click = [timeBase] { timeBase->TimeBase_Click(); };
    acq.scale_x_axis = [axis, &state] { axis->scale_x_axis(state.timing.TimeMinIdx, state.timing.TimeMaxIdx); };
    acq.scale_y_axis = [axis] { axis->scale_y_axis(); };
    acq.scale_x_axis_for_xy_mode = [axis] { axis->scale_x_axis_for_xy_mode(); };
    acq.UpdatePlot = [plot] { plot->UpdatePlot(); };
    acq.RefreshSignalGen = [generator](ScopeLoopState& s) {
        return RefreshSignalGen(*generator, s.GenFreq_old, s.GenDuty_old);
    };
    acq.GetOsctune = [levelComp] { return levelComp->GetOsctune(); };
    acq.LockDisplayControls = [&panel](bool lock) { panel.LockDisplayControls(lock); };
    acq.CountFrame = [&panel] { ++panel.FrameCount; };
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
