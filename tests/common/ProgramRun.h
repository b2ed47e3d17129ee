#pragma once

#include "acquisition/ScopeAcquisition.h"
#include "app/Program.h"
#include "device/CommandCodes.h"
#include "display/PlotController.h"
#include "panel/MainPanel.h"
#include "platform/FindControl.h"
#include "sim/PtyServer.h"

#include "common/PortAlias.h"
#include "common/ProgramOnSim.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace tavilon::test {

// The whole program, started without finding an instrument, then connected
// to a virtual instrument on a pseudo-terminal, unpaced (see
// connectVirtualInstrument). With a clock, the program's pauses go through
// it (the link's time limits stay on the steady clock). With `userFolders`
// the program keeps its last setup and references in the user's folders as
// the window program does (the test points them somewhere temporary).
struct ProgramRun {
    explicit ProgramRun(sim::SimOptions sim = {}, Clock* clock = nullptr, bool userFolders = false)
        : server(withoutPace(sim))
    {
        if (!server.start())
            return;
        port = std::make_unique<PortAlias>(server.portPath());
        options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
        program = std::make_unique<Program>(options, Program::Environment{&prompts, clock, nullptr, userFolders});
        runTask(program->start());
        prompts.messages.clear(); // that no instrument was found
        started = connectVirtualInstrument(*program, port->path(), sim.firmware);
        if (!started)
            return;
        MainPanel& p = program->panel();
        p.unloadHooks.endProgram = [] {};
        // The frame-rate display clears FrameCount every second; without it
        // FrameCount counts the records of a run, however long they take.
        control<QTimer>("FrameTimer")->stop();
        QObject::connect(&program->plot(), &PlotController::plotUpdated, &p, [this] { ++redraws; });
        server.takeReceived(); // what connecting sent is not part of a run
    }
    static sim::SimOptions withoutPace(sim::SimOptions sim)
    {
        sim.paced = false;
        return sim;
    }
    MainPanel& panel() { return program->panel(); }
    AppState& state() { return program->state(); }
    template <typename T>
    T* control(const QString& name) { return findControl<T>(panel(), name); }
    QString acqCount() { return control<QLabel>("AcqCount")->text(); }
    void run() { control<QPushButton>("RunScan")->click(); }
    void stop() { control<QPushButton>("StopScan")->click(); }
    bool waitForRecords(std::uint32_t n)
    {
        return runUntil([&] { return panel().FrameCount >= n; });
    }
    bool waitUntilIdle() { return runUntil([&] { return !program->acquisition().running(); }); }
    // What reached the instrument until the stop that ends a run (it may
    // still be queued behind the loop's last transaction when the loop ends).
    QByteArray receivedThroughStop()
    {
        QByteArray all;
        runUntil([&] {
            all += server.takeReceived();
            return !all.isEmpty() && static_cast<unsigned char>(all.back()) == cmd::kStop;
        });
        return all;
    }

    sim::PtyServer server;
    std::unique_ptr<PortAlias> port;
    bool started = false;
    ScriptedPrompts prompts;
    Startup::Options options;
    std::unique_ptr<Program> program;
    int redraws = 0;
};

} // namespace tavilon::test
