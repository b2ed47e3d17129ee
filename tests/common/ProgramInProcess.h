#pragma once

#include "acquisition/ScopeAcquisition.h"
#include "app/Program.h"
#include "calibration/Compensation.h"
#include "device/CommandCodes.h"
#include "device/Instrument.h"
#include "display/PlotController.h"
#include "link/InstrumentLink.h"
#include "panel/MainPanel.h"
#include "platform/Clock.h"
#include "platform/FindControl.h"
#include "platform/Transport.h"
#include "sim/SteppedSimTransport.h"

#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QPushButton>
#include <QTimer>

#include <memory>

namespace tavilon::test {

// The whole program with instant pauses, started without finding an
// instrument and then connected to the virtual instrument in process (a
// SteppedSimTransport, its record polls' steps drawn from a generator seeded
// with `stepSeed`) the way the start-up connects the instrument it finds
// (Stop, Init, the firmware's record sizes, the compensation values stored in
// the instrument).
struct ProgramInProcess {
    explicit ProgramInProcess(sim::SimOptions sim, std::uint32_t stepSeed = 1)
    {
        options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
        program = std::make_unique<Program>(options, Program::Environment{&prompts, &clock, nullptr});
        runTask(program->start());
        prompts.messages.clear(); // that no instrument was found

        const int firmware = sim.firmware;
        auto t = std::make_unique<sim::SteppedSimTransport>(std::move(sim),
                                                            sim::SteppedSimTransport::uniformSteps(stepSeed));
        instrument = t.get();
        Instrument& device = program->device();
        device.link().attach(std::move(t));
        device.link().setTimeouts(kHangLimit, kHangLimit);
        runTask(device.stop());
        runTask(device.initialize());
        InstrumentInfo& info = program->state().instrument;
        info.portName = QStringLiteral("/dev/ttyUSB1");
        info.ScopeCommPort = 1;
        info.setFirmware(firmware / 100, firmware % 100);
        Compensation& levelComp = program->compensation();
        levelComp.InitialLoad = true;
        runTask(levelComp.load());
        levelComp.InitialLoad = false;
        program->controls().RunScan->setEnabled(true);

        MainPanel& p = program->panel();
        p.unloadHooks.endProgram = [] {};
        // FrameCount counts the records of a run, not those of the last second.
        control<QTimer>("FrameTimer")->stop();
        started = true;
    }

    MainPanel& panel() { return program->panel(); }
    AppState& state() { return program->state(); }
    template <typename T>
    T* control(const char* name)
    {
        return findControl<T>(panel(), QString::fromLatin1(name));
    }
    void run() { control<QPushButton>("RunScan")->click(); }
    void stop() { control<QPushButton>("StopScan")->click(); }
    bool waitUntilIdle() { return runUntil([&] { return !program->acquisition().running(); }); }

    InstantClock clock;
    ScriptedPrompts prompts;
    Startup::Options options;
    std::unique_ptr<Program> program;
    sim::SteppedSimTransport* instrument = nullptr;
    bool started = false;
};

} // namespace tavilon::test
