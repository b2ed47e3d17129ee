// The main panel's menus: their entries, and the handlers of the entries the
// panel answers itself (the calibrations' instrument test, Comm Setup's stop,
// Exit).

#include "panel/MainPanel.h"

#include "model/AppState.h"
#include "platform/Prompts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPushButton>

namespace tavilon {

// Builds the menu bar from tables of entries and answers the entries that need more than a plain
// request. An entry with a signal in its table makes the panel emit that signal. One with a null
// signal is connected by object name to a _Click handler, which may check the instrument or press
// the panel's own Run or Stop button before it emits or closes. The object names also serve
// collectControls, which ends the program when an action is missing, so the menus must be built
// before it runs.
void MainPanel::buildMenus()
{
    struct Entry {
        const char* name;
        const char* text;
        QKeySequence shortcut;
        bool separatorBefore;
        // Null means that the entry gets no connection from the table and needs one of its own at
        // the end of buildMenus.
        void (MainPanel::*signal)(); // emitted when the entry is chosen
    };
    auto addMenu = [this](const char* name, const char* title, std::initializer_list<Entry> entries) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(title));
        menu->setObjectName(QString::fromLatin1(name));
        for (const Entry& e : entries) {
            if (e.separatorBefore)
                menu->addSeparator();
            QAction* action = menu->addAction(QString::fromUtf8(e.text));
            action->setObjectName(QString::fromLatin1(e.name));
            if (!e.shortcut.isEmpty())
                action->setShortcut(e.shortcut);
            // Signal to signal: the checked flag of triggered is dropped because the panel's
            // signals take no argument. The connection keeps its own copy of the member pointer,
            // so the entry list may go away afterwards.
            if (e.signal)
                connect(action, &QAction::triggered, this, e.signal);
        }
        return menu;
    };
    // The two separators split the entries into groups of three, five and one.
    addMenu("menuFile", "&File",
            {{"menuLoadSetup", "Load Setup", QKeySequence(Qt::CTRL | Qt::Key_L), false, &MainPanel::loadSetupRequested},
             {"menuSaveSetupAs", "Save Setup As", QKeySequence(Qt::CTRL | Qt::Key_S), false, &MainPanel::saveSetupAsRequested},
             {"menuRestoreDefaults", "Restore Defaults", QKeySequence(), false, &MainPanel::restoreDefaultsRequested},
             {"menuExportData", "Export Data", QKeySequence(Qt::CTRL | Qt::Key_E), true, &MainPanel::exportDataRequested},
             {"menuSaveWaveforms", "Save Waveforms", QKeySequence(), false, &MainPanel::saveWaveformsRequested},
             {"menuOpenWaveform", "Open Waveform", QKeySequence(), false, &MainPanel::openWaveformRequested},
             {"menuSavePicture", "Save Picture...", QKeySequence(), false, &MainPanel::savePictureRequested},
             {"menuCopyPicture", "Copy Picture", QKeySequence(), false, &MainPanel::copyPictureRequested},
             {"menuExit", "Exit", QKeySequence(), true, nullptr}});
    addMenu("menuMeasure", "&Measure",
            {{"menuMeasurements", "Measurements", QKeySequence(), false, &MainPanel::showMeasurementsRequested},
             {"menuFFTMeasurements", "Spectrum Analysis", QKeySequence(), false, &MainPanel::showFFTMeasurementsRequested},
             {"menuDMM_Display", "DMM Display", QKeySequence(), false, &MainPanel::showDMMDisplayRequested}});
    addMenu("menuGenerator", "&Generator",
            {{"menuSignalGen", "Signal Generator", QKeySequence(), false, &MainPanel::showSignalGenRequested}});
    addMenu("menuCalibration", "&Calibration",
            {{"menuProbeCalibration", "Probe Compensation", QKeySequence(), false, nullptr},
             {"menuLevelCompensation", "Level and Timing Compensation", QKeySequence(), false, nullptr}});
    addMenu("menuUtilities", "&Utilities",
            {{"menuCommSetup", "Comm Setup", QKeySequence(), false, nullptr},
             {"menuRemoteControl", "Remote Control\u2026", QKeySequence(), false, &MainPanel::showRemoteControlRequested}});
    addMenu("menuHelp", "&Help", {{"menuAbout", "About", QKeySequence(), false, &MainPanel::showAboutRequested}});

    // The picture entries are offered once the program has the picture
    // export (Init).
    for (const char* name : {"menuSavePicture", "menuCopyPicture", "menuSaveWaveforms", "menuOpenWaveform",
                             "menuRestoreDefaults", "menuRemoteControl"})
        findChild<QAction*>(QString::fromLatin1(name))->setVisible(false);

    // The names must match the tables above exactly. With a misspelt one findChild returns null,
    // connect only prints a warning, and the entry does nothing when chosen.
    connect(findChild<QAction*>(QStringLiteral("menuExit")), &QAction::triggered, this, &MainPanel::menuExit_Click);
    connect(findChild<QAction*>(QStringLiteral("menuProbeCalibration")), &QAction::triggered, this,
            &MainPanel::menuProbeCalibration_Click);
    connect(findChild<QAction*>(QStringLiteral("menuLevelCompensation")), &QAction::triggered, this,
            &MainPanel::menuLevelCompensation_Click);
    connect(findChild<QAction*>(QStringLiteral("menuCommSetup")), &QAction::triggered, this,
            &MainPanel::menuCommSetup_Click);
}

bool MainPanel::offered(void (MainPanel::*signal)()) const
{
    // True as soon as one receiver is connected. isSignalConnected is a protected member of
    // QObject, so the question has to be asked from inside the panel.
    return isSignalConnected(QMetaMethod::fromSignal(signal));
}

void MainPanel::menuProbeCalibration_Click()
{
    // Until the compensation window is part of the program the entry does
    // nothing: a run without its window would be no probe compensation.
    if (!offered(&MainPanel::showProbeCalibrationRequested))
        return;
    // Checked before the request goes out, so that a refusal neither opens the window nor starts
    // an acquisition.
    if (!m_state.instrument.present()) {
        m_state.prompts.message(QString::fromLatin1(kNotConnectedText),
                                QString::fromLatin1(kProbeCompensationRefusalTitle), Prompts::Buttons::Ok);
        return;
    }
    // Directly connected receivers have finished before Run is clicked. The click has no effect
    // while the button is disabled, so the panel's rules for Run still apply.
    emit showProbeCalibrationRequested();
    // Then an acquisition starts exactly as from the Run button.
    m_runScan->click();
}

void MainPanel::menuLevelCompensation_Click()
{
    // No test for a receiver here: without one the emit below does nothing, and no acquisition
    // follows it that would have to be held back.
    if (!m_state.instrument.present()) {
        m_state.prompts.message(QString::fromLatin1(kNotConnectedText),
                                QString::fromLatin1(kLevelCompensationRefusalTitle), Prompts::Buttons::Ok);
        return;
    }
    emit showLevelCompensationRequested();
}

void MainPanel::menuCommSetup_Click()
{
    // A running acquisition is stopped first, as the Stop button stops it.
    if (m_state.flags.ScanRunning)
        m_stopScan->click();
    // Sent whether or not an acquisition was running.
    emit showCommSetupRequested();
}

void MainPanel::menuExit_Click()
{
    // Goes through the window's close event, just as closing it from the title bar does, so a
    // close handler can still refuse.
    close();
}

} // namespace tavilon
