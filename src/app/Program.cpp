#include "app/Program.h"

#include "acquisition/ScopeAcquisition.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"
#include "calibration/ProbeCalibration.h"
#include "display/CursorController.h"
#include "display/PlotController.h"
#include "display/Plot_Display.h"
#include "frontend/AxisController.h"
#include "frontend/TimeBaseController.h"
#include "frontend/TriggerController.h"
#include "frontend/VerticalController.h"
#include "panel/CommSetupForm.h"
#include "panel/StartupScreen.h"
#include "panel/ToolWindowPlacer.h"
#include "panel/frmAbout.h"
#include "platform/FindControl.h"
#include "platform/VbScrollBar.h"
#include "siggen/SignalGen.h"
#include "siggen/SignalGenerator.h"
#include "files/ExportController.h"
#include "files/LastSetup.h"
#include "files/PictureExport.h"
#include "files/SetupController.h"
#include "files/WaveformController.h"
#include "measure/DMM_Display.h"
#include "measure/FFT_Measurements.h"
#include "measure/Measurements.h"
#include "measure/SpectrumMeasurer.h"
#include "measure/WaveformMeasurer.h"
#include "remote/PanelScope.h"
#include "remote/RemoteControlWindow.h"
#include "remote/ScpiServer.h"
#include "spectrum/SpectrumController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

namespace tavilon {
namespace {

void showTool(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void Program::setUpApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("tavilon"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tavilon.Tavilon"));
}

Program::Program(Startup::Options options)
    : Program(std::move(options), Environment{nullptr, nullptr, nullptr, true})
{
}

Program::Program(Startup::Options options, Environment environment)
    : m_clock(environment.clock ? *environment.clock : static_cast<Clock&>(m_systemClock))
    , m_prompts(environment.prompts ? *environment.prompts : static_cast<Prompts&>(m_qtPrompts))
    , m_enumerator(environment.enumerator ? *environment.enumerator
                                          : static_cast<DeviceEnumerator&>(m_systemDevices))
    , m_link(m_clock)
    , m_state(m_clock, m_prompts)
    , m_searchBegun(m_finder.find(options.preferredPort, options.onlyPort))
    , m_panel(std::make_unique<MainPanel>(m_state, m_device))
    , m_splash(std::make_unique<StartupScreen>())
{
    MainPanel& panel = *m_panel;
    const PanelControls& c = panel.controls();
    m_qtPrompts.setParent(&panel);
    m_link.setScanRunningSource([this] { return m_state.flags.ScanRunning; });

    // Bottom-up: every object is made after the ones it calls.
    m_about = new frmAbout(&panel);
    m_compensation = new Compensation(m_state, m_device, &panel);
    m_generator = new SignalGenerator(m_state, m_device, &panel);
    m_plotDisplay = Plot_Display::installInto(c);
    m_plot = new PlotController(c, m_state, *m_plotDisplay, &panel);
    m_cursors = new CursorController(c, m_state, *m_plotDisplay, *m_plot, &panel);
    m_vertical = new VerticalController(c, m_state, m_device, *m_plot, &panel);
    m_trigger = new TriggerController(c, m_state, m_device, *m_plot, &panel);
    m_axis = new AxisController(c, m_state, *m_plot, *m_cursors, &panel);
    m_timeBase = new TimeBaseController(c, m_state, m_device, *m_plot, *m_axis, *m_trigger, &panel);
    m_spectrum = new SpectrumController(c, m_state, *m_timeBase, panel, &panel);
    m_cursors->FFTScaleVal = [this] { return m_spectrum->settings.FFTScaleVal; };
    m_dmm = new DmmReadout(panel, &panel);
    m_fftMeasurements = new SpectrumMeasurer(c, m_state, *m_spectrum, *m_dmm, &panel);
    m_measurements = new WaveformMeasurer(c, m_state, *m_plot, *m_dmm, *m_fftMeasurements, &panel);
    m_export = new ExportController(c, m_state, *m_plot, m_spectrum->settings, &panel);
    m_picture = new PictureExport(m_prompts, *m_plotDisplay, &panel);
    m_setup = new SetupController(c, m_state, *m_spectrum, &panel);
    m_waveforms = new WaveformController(c, m_state, *m_plot, &panel);
    m_lastSetup = std::make_unique<LastSetup>(*m_setup, c);
    // The math trace and the statistics are kept with the last setup, beside
    // the setup file.
    m_lastSetup->keep(c.ShowMath);
    m_lastSetup->keep(c.MathOp);
    m_lastSetup->keep(c.MathScale);
    m_lastSetup->keep(c.MathPos);
    m_lastSetup->keep({QStringLiteral("Statistics"),
                       [this] {
                           return m_measurements->statisticsOn() ? QStringLiteral("true") : QStringLiteral("false");
                       },
                       [this](const QString& text) {
                           if (text == QLatin1String("true") || text == QLatin1String("false"))
                               m_measurements->setStatisticsOn(text == QLatin1String("true"));
                       }});
    m_lastSetup->keep({QStringLiteral("DMM_Mean"),
                       [this] { return m_dmm->settings.DMM_Mean ? QStringLiteral("true") : QStringLiteral("false"); },
                       [this](const QString& text) { m_dmm->settings.DMM_Mean = text == QLatin1String("true"); }});
    keepBesideTheSetup();
    m_userFolders = environment.userFolders;
    m_waveforms->userFolders = m_userFolders;
    m_scopeAcquisition = new ScopeAcquisition(
        c, m_state, m_device,
        {panel, *m_vertical, *m_trigger, *m_timeBase, *m_axis, *m_plot, *m_generator, *m_spectrum}, &panel);

    m_remoteScope = std::make_unique<PanelScope>(PanelScope::Parts{
        panel, m_state, *m_scopeAcquisition, *m_plot, *m_generator, *m_measurements, *m_spectrum,
        *m_compensation, [this] { restoreDefaults(); }});
    m_remoteServer = std::make_unique<scpi::Server>(*m_remoteScope, QCoreApplication::applicationVersion());

    m_startup = std::make_unique<Startup>(
        m_state, m_device, m_finder,
        Startup::Windows{panel, *this, *m_about, *m_splash, *m_compensation, *m_generator});
    m_startup->options = std::move(options);
    m_startup->takeSearchBegun(std::move(m_searchBegun));
    wireWindows();
}

Program::~Program()
{
    // The link's port is closed by the unload; whatever is still open goes
    // here, and a transaction still waiting ends while the windows and
    // controllers its caller goes back to still exist.
    m_link.shutdown();
    // A run still going is suspended between two polls or points, to resume
    // on the next turn of the event loop inside the controllers destroyed
    // here. It is stopped and let end first: with the link shut every wait
    // ends at once, so this takes a few turns.
    if (m_scopeAcquisition && m_scopeAcquisition->running()) {
        m_state.flags.ScanRunning = false;
        QDeadlineTimer limit(5000);
        while (m_scopeAcquisition->running() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    // A search begun at construction and never taken by a start still
    // waits for its answer, inside the finder destroyed here: it ends first
    // (one short reply wait per port it tries).
    if (m_startup) {
        QDeadlineTimer limit(5000);
        while (m_startup->searchBegunPending() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
}

QCoro::Task<> Program::start()
{
    co_await m_startup->Tavilon_Startup();
    // The panel as the start-up leaves it is the factory panel.
    m_lastSetup->rememberFactory();
    if (!m_userFolders)
        co_return;
    // With no saved setup nothing is applied and nothing sent: the start-up
    // is the factory one.
    const bool factory = m_startup->options.defaults;
    if (!factory && m_lastSetup->applySaved())
        m_panel->applyAvailability();
    // After the setup, whose time base switches the references off; those
    // the setup had hidden stay hidden.
    m_waveforms->restoreReferences(!factory);
    for (int ref = 1; ref <= 2; ++ref) {
        QCheckBox* shown = m_panel->controls().ShowRef[static_cast<std::size_t>(ref)];
        if (!factory && !m_lastSetup->referenceShown(ref) && shown->isChecked())
            shown->setChecked(false);
    }
}

void Program::keepBesideTheSetup()
{
    const PanelControls& c = m_panel->controls();
    LastSetup& kept = *m_lastSetup;
    // Before the setup file: the probe and coupling the gains and offsets
    // are read against, and the full-record view, which sets the time base
    // list and the cursor bars' ranges the file's values belong to.
    for (int ch = 1; ch <= 2; ++ch) {
        kept.keep(c.Attenuation[ch], {}, true);
        kept.keep(c.Coupling[ch], {}, true);
    }
    kept.keep(c.ShowFullRecord, {}, true);
    // After it: the offset an AC-coupled channel goes back to at DC, the
    // trigger and horizontal choices the file does not hold and the cursors
    // on the math trace.
    for (int ch = 1; ch <= 2; ++ch) {
        const auto n = static_cast<std::size_t>(ch);
        kept.keep({controlName("DCOffset", ch),
                   [this, n] { return QString::number(m_state.timing.SavedOffset[n]); },
                   [this, n, bar = c.Offset[n]](const QString& text) {
                       bool ok = false;
                       const int value = text.toInt(&ok);
                       if (ok && value >= 0 && value <= bar->vbMax())
                           m_state.timing.SavedOffset[n] = value;
                   }});
    }
    kept.keep(c.TriggerBoth);
    kept.keep(c.Holdoff);
    kept.keep(c.HorPosFine);
    kept.keep(c.HorPos);
    kept.keep(c.CursorMath);

    // The tool windows' choices, under the window's name: the measurement
    // windows' check boxes, option buttons and lists (the statistics are
    // kept above), FFT Setup's vector averaging (its other options are in
    // the setup file), the multimeter's choices and the generator.
    // A switch is kept as "true" or "false", a list as its index.
    const auto keepChoices = [&kept](const char* window, const std::vector<MeasurementChoice>& choices) {
        const QString prefix = QString::fromLatin1(window) + QLatin1Char('/');
        for (const MeasurementChoice& choice : choices) {
            if (choice.count == 0)
                kept.keep({prefix + choice.name,
                           [get = choice.get] { return get() ? QStringLiteral("true") : QStringLiteral("false"); },
                           [set = choice.set](const QString& text) {
                               if (text == QLatin1String("true") || text == QLatin1String("false"))
                                   set(text == QLatin1String("true") ? 1 : 0);
                           }});
            else
                kept.keep({prefix + choice.name, [get = choice.get] { return QString::number(get()); },
                           [set = choice.set, count = choice.count](const QString& text) {
                               bool ok = false;
                               const int index = text.toInt(&ok);
                               if (ok && index >= 0 && index < count)
                                   set(index);
                           }});
        }
    };
    keepChoices(WaveformMeasurer::kWindowName, m_measurements->keptChoices());
    keepChoices(SpectrumMeasurer::kWindowName, m_fftMeasurements->keptChoices());
    SpectrumOptions& fft = m_spectrum->options();
    kept.keep({QStringLiteral("FFTSetupPanel/VectorAverage"),
               [&fft] { return fft.values().VectorAverage ? QStringLiteral("true") : QStringLiteral("false"); },
               [&fft](const QString& text) {
                   if (text == QLatin1String("true") || text == QLatin1String("false"))
                       fft.setVectorAverage(text == QLatin1String("true"));
               }});
    const auto number = [&kept](const QString& key, int* value, int first, int last) {
        kept.keep({key, [value] { return QString::number(*value); },
                   [value, first, last](const QString& text) {
                       bool ok = false;
                       const int v = text.toInt(&ok);
                       if (ok && v >= first && v <= last)
                           *value = v;
                   }});
    };
    DmmSettings& dmm = m_dmm->settings;
    number(QStringLiteral("DMM_Display/DMM_Measurement"), &dmm.DMM_Measurement_ListIndex, 0,
           DMM_Display::kMeasurementCount - 1);
    number(QStringLiteral("DMM_Display/DMM_Update_Rate"), &dmm.DMM_UpdateRate_ListIndex, 0,
           static_cast<int>(std::size(DMM_Display::kIntervalMs)) - 1);
    number(QStringLiteral("DMM_Display/DMM_Chan"), &dmm.DMM_Chan, 1, 2);
    // The generator's frequency and duty cycle, sent once both are in.
    kept.keep({QStringLiteral("SignalGen/FrequencyAndDuty"),
               [this] { return QStringLiteral("%1 %2").arg(m_generator->FreqVal()).arg(m_generator->DutyVal()); },
               [this](const QString& text) {
                   const QStringList parts = text.split(QLatin1Char(' '));
                   bool freqOk = false;
                   bool dutyOk = false;
                   const int freq = parts.size() == 2 ? parts[0].toInt(&freqOk) : 0;
                   const int duty = parts.size() == 2 ? parts[1].toInt(&dutyOk) : 0;
                   if (freqOk && dutyOk)
                       m_generator->setFrequencyAndDuty(freq, duty);
               }});
}

void Program::restoreDefaults()
{
    if (m_state.flags.ScanRunning)
        m_scopeAcquisition->StopScan_Click();
    m_lastSetup->applyFactory();
    m_panel->Init(*this);
}

void Program::initPanel()
{
    m_panel->Init(*this);
}

void Program::fillSkipTable() { m_timeBase->InitSkipTable(); }
void Program::ShowFullRecord_Click() { m_timeBase->ShowFullRecord_Click(); }
void Program::UpdatePlot() { m_plot->UpdatePlot(); }
void Program::InitGain_Combo(int channel, int gain) { m_vertical->InitGain_Combo(channel, gain); }
void Program::SetHorAxisUnits(int units) { m_timeBase->SetHorAxisUnits(units); }
void Program::scale_x_axis(int timeMinIdx, int timeMaxIdx) { m_axis->scale_x_axis(timeMinIdx, timeMaxIdx); }
void Program::scale_y_axis() { m_axis->scale_y_axis(); }
void Program::ScopeMode_Click() { m_scopeAcquisition->ScopeMode_Click(); }
void Program::Cursors_Click() { m_cursors->Cursors_Click(); }
void Program::HorPos_Change() { m_timeBase->HorPos_Change(); }
void Program::setSpectrumDefaults() { m_spectrum->setSpectrumDefaults(); }
void Program::resetMeasurementSelection() { m_measurements->resetThresholds(); }
void Program::resetDMMSettings() { m_dmm->resetSettings(); }

bool Program::measurementsShown() const
{
    return m_measurements->shown();
}

Measurements& Program::measurementsWindow()
{
    if (!m_measurementsWindow)
        m_measurementsWindow = new Measurements(*m_measurements, m_panel.get());
    return *m_measurementsWindow;
}

FFT_Measurements& Program::fftMeasurementsWindow()
{
    if (!m_fftMeasurementsWindow)
        m_fftMeasurementsWindow = new FFT_Measurements(*m_fftMeasurements, m_panel.get());
    return *m_fftMeasurementsWindow;
}

LevelCompensation& Program::levelCompensationWindow()
{
    if (!m_levelCompensation)
        m_levelCompensation = new LevelCompensation(*m_compensation, m_state, m_panel.get());
    return *m_levelCompensation;
}

SignalGen* Program::signalGen() const
{
    return m_signalGen;
}

void Program::wireWindows()
{
    MainPanel& panel = *m_panel;
    const PanelControls& c = panel.controls();

    // The compensation tables follow the offset bars' ranges, and a running
    // acquisition is stopped as the Stop button stops it.
    m_compensation->setOffsetMaximumSource([c](int channel) {
        return channel == 1 || channel == 2 ? c.Offset[static_cast<std::size_t>(channel)]->vbMax() : 0;
    });
    // The guided measurement selects in the panel what it sets in the
    // instrument, so the panel shows the coupling and gain it leaves behind.
    LevelCompensationProcedure& procedure = m_compensation->procedure();
    QObject::connect(&procedure, &LevelCompensationProcedure::couplingSelected, &panel,
                     [c](int channel, int index) { c.Coupling[static_cast<std::size_t>(channel)]->setCurrentIndex(index); });
    QObject::connect(&procedure, &LevelCompensationProcedure::gainSelected, &panel,
                     [c](int channel, int row) { c.AmpGain[static_cast<std::size_t>(channel)]->setCurrentIndex(row); });
    m_compensation->setStopAcquisition([this]() -> QCoro::Task<> {
        if (m_state.flags.ScanRunning)
            m_scopeAcquisition->StopScan_Click();
        co_return;
    });
    // Nothing else may talk to the instrument between the guided
    // measurement's steps: the panel, its menus (and their shortcuts) and the
    // generator stay locked for as long as it runs, also after its window
    // was closed.
    QObject::connect(&procedure, &LevelCompensationProcedure::panelLocked, &panel, [this](bool locked) {
        m_panel->centralWidget()->setEnabled(!locked);
        m_panel->menuBar()->setEnabled(!locked);
        m_generator->setLocked(locked);
    });

    // The measurements: run by the plot after each record while their
    // windows are shown (its annotations come back to it), by each spectrum
    // frame, and emptied when the spectrum or X/Y view is switched on.
    QObject::connect(m_plot, &PlotController::measurementTraceOffered, m_plot,
                     [this](int channel, bool offered) { m_measurements->setChannelOffered(channel, offered); });
    m_plot->Annotations = [this]() -> std::optional<PlotAnnotations> {
        if (!measurementsShown())
            return std::nullopt;
        m_measurements->UpdateMeasurements();
        return m_measurements->annotations();
    };
    const auto clearMeasurements = [this] {
        if (measurementsShown())
            m_measurements->ClearMeasurements();
    };
    QObject::connect(m_plot, &PlotController::clearMeasurementsRequested, m_plot, clearMeasurements);
    QObject::connect(m_spectrum, &SpectrumController::clearMeasurementsRequested, m_spectrum, clearMeasurements);
    QObject::connect(m_scopeAcquisition, &ScopeAcquisition::frameReady, m_fftMeasurements, [this](const Frame& frame) {
        if (frame.view == FrameView::Spectrum && m_fftMeasurements->shown())
            m_fftMeasurements->UpdateValues();
    });
    // Each record of the time view counts once in the waveform statistics.
    QObject::connect(m_scopeAcquisition, &ScopeAcquisition::frameReady, m_measurements, [this](const Frame& frame) {
        if (frame.view == FrameView::Time)
            m_measurements->recordArrived();
    });

    QObject::connect(&panel, &MainPanel::exportDataRequested, &panel, [this] { m_export->menuExportData_Click(); });
    QObject::connect(&panel, &MainPanel::savePictureRequested, &panel, [this] { m_picture->menuSavePicture_Click(); });
    QObject::connect(&panel, &MainPanel::copyPictureRequested, &panel, [this] { m_picture->menuCopyPicture_Click(); });
    QObject::connect(&panel, &MainPanel::saveWaveformsRequested, &panel,
                     [this] { m_waveforms->menuSaveWaveforms_Click(); });
    QObject::connect(&panel, &MainPanel::openWaveformRequested, &panel,
                     [this] { m_waveforms->menuOpenWaveform_Click(); });
    QObject::connect(&panel, &MainPanel::restoreDefaultsRequested, &panel, [this] { restoreDefaults(); });
    QObject::connect(&panel, &MainPanel::saveSetupAsRequested, &panel, [this] { m_setup->menuSaveSetupAs_Click(); });
    // A setup restores each control's enabled state as it was saved, which
    // the modes it also restores may no longer allow: the rules are applied
    // once all of it is in.
    QObject::connect(&panel, &MainPanel::loadSetupRequested, &panel, [this] {
        m_setup->menuLoadSetup_Click();
        m_panel->applyAvailability();
    });
    QObject::connect(m_setup, &SetupController::stopAcquisitionRequested, m_setup,
                     [this] { m_scopeAcquisition->StopScan_Click(); });
    QObject::connect(&panel, &MainPanel::showMeasurementsRequested, &panel,
                     [this] { showTool(&measurementsWindow()); });
    QObject::connect(&panel, &MainPanel::showFFTMeasurementsRequested, &panel,
                     [this] { showTool(&fftMeasurementsWindow()); });
    QObject::connect(&panel, &MainPanel::showDMMDisplayRequested, &panel, [this] { m_dmm->show(); });
    QObject::connect(&panel, &MainPanel::showSignalGenRequested, &panel, [this] {
        if (!m_signalGen)
            m_signalGen = new SignalGen(*m_generator, m_panel.get());
        showTool(m_signalGen);
    });
    QObject::connect(&panel, &MainPanel::showLevelCompensationRequested, &panel, [this] {
        LevelCompensation& window = levelCompensationWindow();
        window.setModal(true);
        showTool(&window);
    });
    QObject::connect(&panel, &MainPanel::showAboutRequested, &panel, [this] { showTool(m_about); });
    QObject::connect(&panel, &MainPanel::showCommSetupRequested, &panel, [this] { showCommSetup(); });
    QObject::connect(&panel, &MainPanel::showRemoteControlRequested, &panel, [this] {
        if (!m_remoteWindow)
            m_remoteWindow = new RemoteControlWindow(*m_remoteServer, m_panel.get());
        showTool(m_remoteWindow);
    });
    // Probe compensation, one window at a time: its creation sets the panel
    // up (stopping a running acquisition), then the panel presses Run. A loop
    // that was stopped is still finishing its last wait at that moment and
    // ignores that press, so Run is pressed again once the loop has ended
    // (every wait of the loop has a time limit, so it does end).
    QObject::connect(&panel, &MainPanel::showProbeCalibrationRequested, &panel,
                     [this, window = QPointer<ProbeCalibration>()]() mutable {
        if (window)
            window->close();
        window = new ProbeCalibration(m_panel->controls(), m_state.flags,
                                      *m_generator,
                                      m_panel.get());
        showTool(window);
        if (!m_scopeAcquisition->running())
            return;
        QObject::connect(
            m_scopeAcquisition, &ScopeAcquisition::runEnded, m_panel.get(),
            [this] {
                // An acquisition started meanwhile needs no second Run.
                if (!m_state.flags.ScanRunning)
                    m_panel->controls().RunScan->click();
            },
            Qt::SingleShotConnection);
    });

    // Every tool window opens beside the panel, the next ones cascaded, and
    // where the user last had it.
    new ToolWindowPlacer(panel);

    // Leaving the program follows the rule of closing the compensation
    // window: a guided measurement stops as at Cancel, a save is let finish.
    panel.unloadHooks.finishInstrumentWork = [this] { return m_compensation->finishForExit(); };
    QObject::connect(&panel, &MainPanel::closeLogRequested, &panel, [this] { m_scopeAcquisition->closeLog(); });
    QObject::connect(&panel, &MainPanel::saveStateRequested, &panel, [this] {
        if (!m_userFolders)
            return;
        QStringList failures;
        if (const QString why = m_lastSetup->save(); !why.isEmpty())
            failures << QString::fromLatin1(LastSetup::kNotSavedStatus).arg(why);
        if (const QString why = m_waveforms->keepUnkeptReferences(); !why.isEmpty())
            failures << QString::fromLatin1(WaveformController::kReferencesNotKept).arg(why);
        // The window is closing: its status line would not be read.
        if (!failures.isEmpty())
            m_prompts.message(failures.join(QLatin1Char('\n')), QString::fromLatin1(MainPanel::kCaption),
                              Prompts::Buttons::Ok, Prompts::Icon::Warning);
    });
    QObject::connect(&panel, &MainPanel::hideToolWindowsRequested, &panel, [this] {
        if (m_commSetup)
            m_commSetup->close();
        m_spectrum->showSetup(false);
    });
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
