#include "panel/MainPanel.h"
#include "app/Program.h"
#include "panel/frmAbout.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"
#include "platform/FindControl.h"
#include "sim/PtyServer.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavilon {
namespace {

// The whole program against the virtual instrument: found first, identified,
// the panel filled by the real controllers, an acquisition counted, and the
// unload from File > Exit.
TEST(Program, StartsAgainstTheVirtualInstrumentRunsAndUnloads)
{
    sim::PtyServer server;
    ASSERT_TRUE(server.start());
    test::ScriptedPrompts prompts;
    Startup::Options options;
    options.preferredPort = server.portPath();
    Program program(options, Program::Environment{&prompts, nullptr, nullptr});
    MainPanel& panel = program.panel();
    bool ended = false;
    panel.unloadHooks.endProgram = [&] { ended = true; };

    test::runTask(program.start(), std::chrono::seconds(20));

    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(panel.isVisible());
    const InstrumentInfo& info = program.state().instrument;
    EXPECT_EQ(info.portName, server.portPath().mid(5));
    EXPECT_NE(info.ScopeCommPort, -1);
    EXPECT_EQ(info.FirmwareVersion, 107);
    EXPECT_EQ(program.about().firmwareText(), QStringLiteral("Scope Firmware Version V1.7"));
    EXPECT_EQ(program.about().serialText(), QStringLiteral("Scope Serial# 10417"));
    EXPECT_EQ(findControl<QComboBox>(panel, QStringLiteral("AmpGain(1)"))->currentText(), QStringLiteral("1 V/div"));
    EXPECT_EQ(findControl<QComboBox>(panel, QStringLiteral("TimeBase"))->currentText(), QStringLiteral("0.1 ms/div"));
    auto* run = findControl<QPushButton>(panel, QStringLiteral("RunScan"));
    EXPECT_TRUE(run->isEnabled());

    run->click();
    EXPECT_TRUE(test::runUntil([&] { return panel.FrameCount >= 2; }, std::chrono::seconds(10)));
    panel.FrameTimer_Timer();
    EXPECT_GE(findControl<QLineEdit>(panel, QStringLiteral("FrameRate"))->text().toInt(), 2);

    // Exit in the middle of the run: the loop ends, the instrument is stopped
    // and the port closed.
    findControl<QAction>(panel, QStringLiteral("menuExit"))->trigger();
    EXPECT_TRUE(test::runUntil([&] { return ended; }, std::chrono::seconds(10)));
    EXPECT_FALSE(program.device().isOpen());
    EXPECT_FALSE(program.state().flags.ScanRunning);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    server.stop();
}

} // namespace
} // namespace tavilon
