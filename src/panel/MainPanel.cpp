// The main panel's life: its construction (the frames themselves are built
// in MainPanelFrames.cpp, the menus in MainPanelMenus.cpp), Init, the rules
// of which controls a mode offers, the frame rate and the unload.

#include "panel/MainPanel.h"
#include "panel/RuledControls.h"

#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "model/AppState.h"
#include "model/MathTrace.h"
#include "platform/AccessibleNames.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavilon {

MainPanel::MainPanel(AppState& state, Instrument& device, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_device(device)
{
    setObjectName(QStringLiteral("MainPanel"));
    setWindowTitle(QString::fromLatin1(kCaption));

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("MainPanelClient"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);

    row->addWidget(buildPlotBlock(), 1);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(6);
    middle->addWidget(buildAcquisitionFrame());
    middle->addWidget(buildLevelsFrame(), 1);
    row->addLayout(middle, 0);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(buildDisplayFrame());
    right->addWidget(buildVerticalFrame());
    right->addWidget(buildHorizontalFrame());
    right->addWidget(buildTriggerFrame());
    right->addStretch(1);
    row->addLayout(right, 0);

    setCentralWidget(central);
    buildMenus();
    buildStatusBar();

    m_frameTimer = new QTimer(this);
    m_frameTimer->setObjectName(QStringLiteral("FrameTimer"));
    m_frameTimer->setInterval(1000);
    connect(m_frameTimer, &QTimer::timeout, this, &MainPanel::FrameTimer_Timer);
    m_frameTimer->start();
    collectControls();
    // Every change of a mode brings the controls it governs in line, before
    // the handlers of the switch itself run.
    for (QAbstractButton* mode : std::initializer_list<QAbstractButton*>{
             m_controls.ScopeMode, m_controls.RollMode, m_controls.ModeXY, m_controls.DoFFT,
             m_controls.PreTriggerMode, m_controls.ShowFullRecord})
        connect(mode, &QAbstractButton::toggled, this, &MainPanel::applyAvailability);
    connect(&m_device.link(), &InstrumentLink::connectionLost, this, [this] {
        m_portLost = true;
        applyAvailability();
    });

    // exit, not quit: quit first asks every window to close and gives up the
    // end when one says no, and the tool windows say no (they hide instead,
    // to keep their values); the program would stay with its port closed.
    unloadHooks.endProgram = [] { QCoreApplication::exit(0); };
    fillAccessibleNames(*this);
}

MainPanel::~MainPanel() = default;
void MainPanel::fillHoldoffList()
{
    QComboBox* holdoff = m_controls.Holdoff;
    QStringList entries;
    const auto decades = [&entries](const QString& unit, int lastDecade) {
        for (int scale = 1; scale <= lastDecade; scale *= 10)
            for (int digit = (scale == 1 && unit == QLatin1String(" us")) ? 0 : 1; digit <= 9; ++digit)
                entries << QString::number(digit * scale) + unit;
    };
    decades(QStringLiteral(" us"), 100);
    decades(QStringLiteral(" ms"), 100);
    decades(QStringLiteral(" s"), 1);
    // Building the list is no choice of an entry: nothing is selected and no
    // handler runs.
    {
        const QSignalBlocker blocker(holdoff);
        holdoff->clear();
        holdoff->addItems(entries);
        holdoff->setCurrentIndex(-1);
    }
    UpDown* upDownHoldoff = m_controls.UpDownHoldoff;
    upDownHoldoff->setRange(0, static_cast<int>(entries.size()) - 1);
    upDownHoldoff->setValue(0);
}

void MainPanel::Init(PanelInitSteps& h)
{
    const PanelControls& c = m_controls;
    // 1. Skip table of the time base.
    h.fillSkipTable();
    // 2. Selections of the measurement windows.
    h.resetMeasurementSelection();
    h.resetDMMSettings();
    // 3. Full record off, and its handling run; redraw.
    c.ShowFullRecord->setChecked(false);
    h.ShowFullRecord_Click();
    h.UpdatePlot();
    // 4. Probe 1:1 and DC on both channels; gain lists for probe 1:1.
    for (int ch = 1; ch <= 2; ++ch) {
        c.Attenuation[ch]->setCurrentIndex(0);
        c.Coupling[ch]->setCurrentIndex(0);
    }
    h.InitGain_Combo(1, 1);
    h.InitGain_Combo(2, 1);
    // 5. Steps of the cursor bars.
    for (int bar = 1; bar <= 2; ++bar) {
        c.HorCursorScrollbar[bar]->setSmallChange(50);
        c.HorCursorScrollbar[bar]->setLargeChange(250);
        c.VertCursorScrollbar[bar]->setSmallChange(50);
        c.VertCursorScrollbar[bar]->setLargeChange(200);
    }
    // 6. Horizontal axis range.
    m_state.timing.TimeMinIdx = 0;
    m_state.timing.TimeMaxIdx = m_state.timing.HorDivisions;
    // 7. No averaging.
    c.AcqAvg->setCurrentIndex(0);
    c.AcqCount->setText(QStringLiteral("0"));
    // 8. Cursors off, referring to channel 1.
    c.Cursor[1]->setChecked(true);
    c.Cursor[2]->setChecked(false);
    c.Cursors->setChecked(false);
    // 9. Trigger on Auto, rising slope.
    c.TriggerAuto->setChecked(true);
    c.TriggerRising->setChecked(true);
    // 10. Hold-off list.
    fillHoldoffList();
    // 11. Time-base labels for scope mode, time base 8.
    h.SetHorAxisUnits(1);
    if (c.TimeBase->count() > 8)
        c.TimeBase->setCurrentIndex(8);
    // 12. Least sensitive gain on both channels.
    for (int ch = 1; ch <= 2; ++ch) {
        if (c.AmpGain[ch]->count() > 0)
            c.AmpGain[ch]->setCurrentIndex(0);
    }
    // 13. Offsets and trigger level to the centre, through their reset buttons.
    c.ResetOffset[1]->click();
    c.ResetOffset[2]->click();
    c.ResetTriggerLevel->click();
    // The math trace off, its first operation, the channels' scale and its
    // zero at the middle.
    c.ShowMath->setChecked(false);
    c.MathOp->setCurrentIndex(0);
    c.MathScale->setCurrentIndex(kMathScaleDefault);
    c.MathPos->setVbValue((c.MathPos->vbMin() + c.MathPos->vbMax()) / 2);
    // 14. No sweep delay, time view.
    c.Delay->setVbValue(0);
    c.DoFFT->setChecked(false);
    // 15. Axis scales.
    h.scale_x_axis(m_state.timing.TimeMinIdx, m_state.timing.TimeMaxIdx);
    h.scale_y_axis();
    // 16. Spectrum options.
    h.setSpectrumDefaults();
    // 17. From here on handlers draw and ask.
    m_state.flags.Initializing = false;
    // 18. Mode, cursors, plot and position as the settings now stand.
    h.ScopeMode_Click();
    h.Cursors_Click();
    h.UpdatePlot();
    h.HorPos_Change();
    // 19. No roll-mode log open.
    h.clearLogFileName();
    applyAvailability();
    // Menu entries whose feature the program has.
    c.menuSavePicture->setVisible(offered(&MainPanel::savePictureRequested));
    c.menuCopyPicture->setVisible(offered(&MainPanel::copyPictureRequested));
    c.menuSaveWaveforms->setVisible(offered(&MainPanel::saveWaveformsRequested));
    c.menuOpenWaveform->setVisible(offered(&MainPanel::openWaveformRequested));
    c.menuRestoreDefaults->setVisible(offered(&MainPanel::restoreDefaultsRequested));
    c.menuRemoteControl->setVisible(offered(&MainPanel::showRemoteControlRequested));
}

void MainPanel::instrumentReturned()
{
    m_portLost = false;
    applyAvailability();
}

void MainPanel::LockDisplayControls(bool LockFlag)
{
    m_locked = LockFlag;
    applyAvailability();
}

PanelModes MainPanel::modes() const
{
    const PanelControls& c = m_controls;
    PanelModes m;
    m.scopeMode = c.ScopeMode->isChecked();
    m.xy = c.ModeXY->isChecked();
    m.spectrum = c.DoFFT->isChecked();
    m.preTrigger = c.PreTriggerMode->isChecked();
    m.fullRecord = c.ShowFullRecord->isChecked();
    m.running = m_locked;
    // After the port failed there is no instrument to run any more.
    m.instrumentPresent = m_state.instrument.present() && !m_portLost;
    m.timeBaseIndex = c.TimeBase->currentIndex();
    return m;
}

namespace {

void apply(QWidget* control, const ControlRule& rule)
{
    control->setEnabled(rule.enabled);
    if (rule.visible)
        control->setVisible(*rule.visible);
}

void apply(QAbstractButton* control, const ControlRule& rule)
{
    // The value first: a forced check state runs the control's handler.
    if (rule.checked)
        control->setChecked(*rule.checked);
    apply(static_cast<QWidget*>(control), rule);
}

} // namespace

void MainPanel::applyAvailability()
{
    // A forced check state runs its handlers, which may come back here: the
    // inner call only asks for another pass, so no pass finishes with rules
    // computed from modes that have changed under it.
    if (m_applyingAvailability) {
        m_availabilityChanged = true;
        return;
    }
    m_applyingAvailability = true;
    do {
        m_availabilityChanged = false;
        applyAvailabilityOnce();
    } while (m_availabilityChanged);
    m_applyingAvailability = false;
}

void MainPanel::applyAvailabilityOnce()
{
    const PanelControls& c = m_controls;
    forEachRuledControl(c, panelAvailability(modes()),
                        [](auto* control, const ControlRule& rule) { apply(control, rule); });
}

void MainPanel::FrameTimer_Timer()
{
    m_frameRate->setText(QString::number(FrameCount));
    FrameCount = 0;
}
void MainPanel::closeEvent(QCloseEvent* event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    // The unload talks to the instrument, which takes event-loop time; the
    // window goes when it has finished.
    event->ignore();
    if (m_unloading)
        return;
    launch(Form_Unload(), [this](const std::string& what) {
        m_state.prompts.message(QString::fromStdString(what), QString::fromLatin1(kCaption));
    });
}

QCoro::Task<> MainPanel::Form_Unload()
{
    if (m_unloading)
        co_return;
    m_unloading = true;
    // File > Exit and the close box alike: whatever else talks to the
    // instrument ends first, so that nothing is cut off in mid-step.
    if (unloadHooks.finishInstrumentWork)
        co_await unloadHooks.finishInstrumentWork();
    m_frameTimer->stop();
    // A running loop ends at its next test instead of waiting on a closed port.
    m_state.flags.ScanRunning = false;
    if (m_device.isOpen()) {
        // The reply is not examined; a missing one ends the wait at its time limit.
        co_await m_device.stop();
        m_device.close();
    }
    emit closeLogRequested();
    // Before the tool windows go: whether FFT Setup is shown is part of it.
    emit saveStateRequested();
    emit hideToolWindowsRequested();
    m_unloaded = true;
    if (unloadHooks.endProgram)
        unloadHooks.endProgram();
}

} // namespace tavilon
