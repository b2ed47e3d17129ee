#include "panel/MainPanel.h"
#include "app/Program.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"
#include "panel/frmAbout.h"
#include "measure/DMM_Display.h"
#include "measure/FFT_Measurements.h"
#include "measure/Measurements.h"
#include "siggen/SignalGen.h"
#include "spectrum/FFTSetupPanel.h"
#include "spectrum/SpectrumController.h"
#include "ListedScope.h"
#include "common/PortAlias.h"
#include "common/ProgramInProcess.h"
#include "common/ProgramOnSim.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"
#include "platform/FindControl.h"
#include "sim/PtyServer.h"

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QScreen>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace tavilon {
namespace {

// The whole program against the virtual instrument: started, the panel
// filled by the real controllers, the instrument connected (see
// connectVirtualInstrument), an acquisition counted, and the unload from
// File > Exit.
TEST(Program, RunsAgainstTheVirtualInstrumentAndUnloads)
{
    sim::PtyServer server;
    ASSERT_TRUE(server.start());
    const test::PortAlias port(server.portPath());
    test::ScriptedPrompts prompts;
    Startup::Options options;
    options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
    Program program(options, Program::Environment{&prompts, nullptr, nullptr});
    MainPanel& panel = program.panel();
    bool ended = false;
    panel.unloadHooks.endProgram = [&] { ended = true; };

    test::runTask(program.start());

    EXPECT_EQ(prompts.texts(), QStringList{QString::fromLatin1(Startup::kNoInstrumentText)});
    prompts.messages.clear();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(program.about().firmwareText(), QStringLiteral("Scope Firmware Version n/a"));
    EXPECT_EQ(findControl<QComboBox>(panel, QStringLiteral("AmpGain(1)"))->currentText(), QStringLiteral("1 V/div"));
    EXPECT_EQ(findControl<QComboBox>(panel, QStringLiteral("TimeBase"))->currentText(), QStringLiteral("0.1 ms/div"));
    auto* run = findControl<QPushButton>(panel, QStringLiteral("RunScan"));
    EXPECT_FALSE(run->isEnabled());

    ASSERT_TRUE(test::connectVirtualInstrument(program, port.path(), 107));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(run->isEnabled());

    // The frame rate is read by hand below: the timer that shows it every
    // second would clear the count while a loaded machine gathers it.
    findControl<QTimer>(panel, QStringLiteral("FrameTimer"))->stop();
    run->click();
    EXPECT_TRUE(test::runUntil([&] { return panel.FrameCount >= 2; }));
    panel.FrameTimer_Timer();
    EXPECT_GE(findControl<QLineEdit>(panel, QStringLiteral("FrameRate"))->text().toInt(), 2);

    // Exit in the middle of the run: the loop ends, the instrument is stopped
    // and the port closed.
    findControl<QAction>(panel, QStringLiteral("menuExit"))->trigger();
    EXPECT_TRUE(test::runUntil([&] { return ended; }));
    EXPECT_FALSE(program.device().isOpen());
    EXPECT_FALSE(program.state().flags.ScanRunning);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    server.stop();
}

// The program's own search, through to the panel: it finds the scope,
// loads the values stored in it (serial number 4711, no word said) and gives
// the generator its power-on values. The clock lets the search's waits last
// until the scope's answers are in.
TEST(Program, StartsWithTheInstrumentItFinds)
{
    test::ListedScope listed;
    ASSERT_TRUE(listed.valid());
    test::FakeScope& scope = listed.scope;
    test::ScriptedPrompts prompts;
    Program program(Startup::Options{}, Program::Environment{&prompts, &listed.clock, &listed.enumerator});
    // The search began while the windows were made: the identification is
    // on its way before the start runs, without the event loop turning.
    QElapsedTimer waited;
    waited.start();
    while (scope.received().isEmpty() && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(scope.received(), QByteArray("\x04", 1));
    program.device().link().setTimeouts(test::kHangLimit, test::kHangLimit);
    program.panel().unloadHooks.endProgram = [] {};

    test::runTask(program.start());

    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(program.panel().isVisible());
    EXPECT_EQ(program.state().instrument.ScopeCommPort, 7);
    EXPECT_EQ(program.about().firmwareText(), QStringLiteral("Scope Firmware Version V1.7"));
    EXPECT_EQ(program.about().serialText(), QStringLiteral("Scope Serial# 4711"));
    EXPECT_TRUE(program.controls().RunScan->isEnabled());
    // Identify; stop, init, firmware; the stored image; the generator.
    EXPECT_TRUE(test::runUntil([&] { return scope.received().size() >= 13; }));
    EXPECT_EQ(scope.received(), QByteArray("\x04\x06\x01\x05\x0a\x26\x03\x40\xe7\x32\x41\x73\x99", 13));
    // The stored values are the program's without the compensation window:
    // the menu's first opening makes it, and it shows them.
    EXPECT_FALSE(program.levelCompensationWindowMade());
    EXPECT_EQ(program.compensation().serialNumber(), QStringLiteral("4711"));
    program.controls().menuLevelCompensation->trigger();
    ASSERT_TRUE(program.levelCompensationWindowMade());
    LevelCompensation& window = program.levelCompensationWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(findControl<QLineEdit>(window, QStringLiteral("SerialNumber"))->text(), QStringLiteral("4711"));
    window.close();
    // The generator was set up with its window not made; so was the
    // spectrum view's setup window.
    EXPECT_EQ(program.signalGen(), nullptr);
    EXPECT_EQ(program.spectrum().setupPanel(), nullptr);
    program.device().close();
}

// A program made and closed without being started: the search begun with
// its windows still waits for the device's answer, and ends before the
// finder it runs in goes (the sanitizer build sees any use afterwards).
TEST(Program, DestroyedBeforeItsStartEndsTheSearchItBegan)
{
    // Another device: the search gives it its latency setting back afterwards.
    test::ListedScope listed(QByteArrayLiteral("ADAPTER"));
    ASSERT_TRUE(listed.valid());
    test::ScriptedPrompts prompts;
    {
        Program program(Startup::Options{}, Program::Environment{&prompts, &listed.clock, &listed.enumerator});
        EXPECT_TRUE(program.startup().searchBegunPending());
    }
    EXPECT_EQ(listed.clock.answerWaits, 1);
    test::runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(listed.scope.received(), QByteArray("\x04", 1));
}

// A program closed while a run is going (in scope mode between polls, in
// roll mode between points) ends the run before its parts go: nothing runs
// on afterwards in a freed window (the sanitizer build sees any such use).
TEST(Program, DestroyedDuringARunEndsTheRunFirst)
{
    for (const bool roll : {false, true}) {
        SCOPED_TRACE(roll ? "roll mode" : "scope mode");
        sim::SimOptions sim;
        test::ProgramInProcess r(sim);
        ASSERT_TRUE(r.started);
        if (roll) {
            r.control<QRadioButton>("RollMode")->setChecked(true);
            r.control<QComboBox>("TimeBase")->setCurrentIndex(0);
        }
        r.run();
        ASSERT_TRUE(test::runUntil([&] { return r.program->state().flags.ScanRunning; }));
        const QPointer<MainPanel> panel(&r.panel());
        r.program.reset();
        EXPECT_TRUE(panel.isNull());
        // Whatever the run left queued is delivered now.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The program started with no instrument to find.
struct StartedWithoutInstrument {
    static Startup::Options noPort()
    {
        Startup::Options options;
        options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
        return options;
    }
    StartedWithoutInstrument()
    {
        program.panel().unloadHooks.endProgram = [] {};
        test::runTask(program.start());
    }

    test::ScriptedPrompts prompts;
    Program program{noPort(), Program::Environment{&prompts, nullptr, nullptr}};
};

// The tool windows open beside the panel or below its menu bar, each at a
// place of its own, none at the screen's corner, and reopen where the user
// moved them, also a window that is built anew at each opening.
TEST(Program, ToolWindowsOpenClearOfTheMenusCascadedAndReopenWhereTheyWere)
{
    StartedWithoutInstrument started;
    Program& program = started.program;
    MainPanel& panel = program.panel();
    const QRect menus(panel.menuBar()->mapToGlobal(QPoint(0, 0)), panel.menuBar()->size());
    const QPoint corner = panel.screen()->availableGeometry().topLeft();

    for (const char* entry : {"menuMeasurements", "menuFFTMeasurements", "menuDMM_Display", "menuSignalGen"})
        findControl<QAction>(panel, QString::fromLatin1(entry))->trigger();
    findControl<QCheckBox>(panel, QStringLiteral("DoFFT"))->setChecked(true); // FFT Setup
    const std::vector<QWidget*> windows{&program.measurementsWindow(), &program.fftMeasurementsWindow(),
                                        program.dmm().window(), program.signalGen(),
                                        program.spectrum().setupPanel()};
    std::set<std::pair<int, int>> places;
    for (QWidget* window : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        ASSERT_TRUE(window->isVisible());
        const QRect frame = window->frameGeometry();
        EXPECT_FALSE(frame.intersects(menus)) << frame.x() << ", " << frame.y();
        EXPECT_NE(frame.topLeft(), corner);
        EXPECT_TRUE(places.insert({frame.x(), frame.y()}).second) << "at the place of another window";
    }

    // Moved by the user, closed, opened again.
    const QPoint movedTo = corner + QPoint(7, 60);
    program.measurementsWindow().move(movedTo);
    program.measurementsWindow().close();
    program.dmm().window()->move(movedTo + QPoint(20, 20));
    program.dmm().window()->close();
    EXPECT_TRUE(test::runUntil([&] { return program.dmm().window() == nullptr; }));
    findControl<QAction>(panel, QStringLiteral("menuMeasurements"))->trigger();
    findControl<QAction>(panel, QStringLiteral("menuDMM_Display"))->trigger();
    EXPECT_EQ(program.measurementsWindow().pos(), movedTo);
    ASSERT_NE(program.dmm().window(), nullptr);
    EXPECT_EQ(program.dmm().window()->pos(), movedTo + QPoint(20, 20));
}

// Help > About reaches the program's About window through the panel's menu
// signal.
TEST(Program, AboutEntryOpensTheAboutWindow)
{
    StartedWithoutInstrument started;
    MainPanel& panel = started.program.panel();

    findControl<QAction>(panel, QStringLiteral("menuAbout"))->trigger();
    auto* about = panel.findChild<QWidget*>(QStringLiteral("frmAbout"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
}

} // namespace
} // namespace tavilon
