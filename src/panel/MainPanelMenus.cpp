// The main panel's menus: their entries, and the handlers of the entries the
// panel answers itself (the calibrations' instrument test, Comm Setup's stop,
// Exit).

#include "panel/MainPanel.h"

#include "model/AppState.h"
#include "platform/Prompts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace tavilon {

void MainPanel::buildMenus()
{
    struct Entry {
        const char* name;
        const char* text;
        QKeySequence shortcut;
        bool separatorBefore;
        std::function<void()> MenuHooks::*hook;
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
            if (e.hook) {
                auto hook = e.hook;
                connect(action, &QAction::triggered, this, [this, hook] { call(menuHooks.*hook); });
            }
        }
        return menu;
    };
    addMenu("menuFile", "&File",
            {{"menuLoadSetup", "Load Setup", QKeySequence(Qt::CTRL | Qt::Key_L), false, &MenuHooks::loadSetup},
             {"menuSaveSetupAs", "Save Setup As", QKeySequence(Qt::CTRL | Qt::Key_S), false, &MenuHooks::saveSetupAs},
             {"menuRestoreDefaults", "Restore Defaults", QKeySequence(), false, &MenuHooks::restoreDefaults},
             {"menuExportData", "Export Data", QKeySequence(Qt::CTRL | Qt::Key_E), true, &MenuHooks::exportData},
             {"menuSaveWaveforms", "Save Waveforms", QKeySequence(), false, &MenuHooks::saveWaveforms},
             {"menuOpenWaveform", "Open Waveform", QKeySequence(), false, &MenuHooks::openWaveform},
             {"menuSavePicture", "Save Picture...", QKeySequence(), false, &MenuHooks::savePicture},
             {"menuCopyPicture", "Copy Picture", QKeySequence(), false, &MenuHooks::copyPicture},
             {"menuExit", "Exit", QKeySequence(), true, nullptr}});
    addMenu("menuMeasure", "&Measure",
            {{"menuMeasurements", "Measurements", QKeySequence(), false, &MenuHooks::showMeasurements},
             {"menuFFTMeasurements", "Spectrum Analysis", QKeySequence(), false, &MenuHooks::showFFTMeasurements},
             {"menuDMM_Display", "DMM Display", QKeySequence(), false, &MenuHooks::showDMMDisplay}});
    addMenu("menuGenerator", "&Generator",
            {{"menuSignalGen", "Signal Generator", QKeySequence(), false, &MenuHooks::showSignalGen}});
    addMenu("menuCalibration", "&Calibration",
            {{"menuProbeCalibration", "Probe Compensation", QKeySequence(), false, nullptr},
             {"menuLevelCompensation", "Level and Timing Compensation", QKeySequence(), false, nullptr}});
    addMenu("menuUtilities", "&Utilities",
            {{"menuCommSetup", "Comm Setup", QKeySequence(), false, nullptr},
             {"menuRemoteControl", "Remote Control\u2026", QKeySequence(), false, &MenuHooks::showRemoteControl}});
    addMenu("menuHelp", "&Help", {{"menuAbout", "About", QKeySequence(), false, &MenuHooks::showAbout}});

    // The picture entries are offered once the program has the picture
    // export (Init).
    for (const char* name : {"menuSavePicture", "menuCopyPicture", "menuSaveWaveforms", "menuOpenWaveform",
                             "menuRestoreDefaults", "menuRemoteControl"})
        findChild<QAction*>(QString::fromLatin1(name))->setVisible(false);

    connect(findChild<QAction*>(QStringLiteral("menuExit")), &QAction::triggered, this, &MainPanel::menuExit_Click);
    connect(findChild<QAction*>(QStringLiteral("menuProbeCalibration")), &QAction::triggered, this,
            &MainPanel::menuProbeCalibration_Click);
    connect(findChild<QAction*>(QStringLiteral("menuLevelCompensation")), &QAction::triggered, this,
            &MainPanel::menuLevelCompensation_Click);
    connect(findChild<QAction*>(QStringLiteral("menuCommSetup")), &QAction::triggered, this,
            &MainPanel::menuCommSetup_Click);
}

void MainPanel::menuProbeCalibration_Click()
{
    // Until the compensation window is part of the program the entry does
    // nothing: a run without its window would be no probe compensation.
    if (!menuHooks.showProbeCalibration)
        return;
    if (!m_state.instrument.present()) {
        m_state.prompts.message(QString::fromLatin1(kNotConnectedText),
                                QString::fromLatin1(kProbeCompensationRefusalTitle), Prompts::Buttons::Ok);
        return;
    }
    menuHooks.showProbeCalibration();
    // Then an acquisition starts exactly as from the Run button.
    m_runScan->click();
}

void MainPanel::menuLevelCompensation_Click()
{
    if (!m_state.instrument.present()) {
        m_state.prompts.message(QString::fromLatin1(kNotConnectedText),
                                QString::fromLatin1(kLevelCompensationRefusalTitle), Prompts::Buttons::Ok);
        return;
    }
    call(menuHooks.showLevelCompensation);
}

void MainPanel::menuCommSetup_Click()
{
    // A running acquisition is stopped first, as the Stop button stops it.
    if (m_state.flags.ScanRunning)
        m_stopScan->click();
    call(menuHooks.showCommSetup);
}

void MainPanel::menuExit_Click()
{
    close();
}

} // namespace tavilon
