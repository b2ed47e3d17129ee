#pragma once

#include "app/InstrumentFinder.h"
#include "app/MainPanel.h"
#include "app/Program.h"
#include "calibration/LevelCompensation.h"
#include "common/RunTask.h"
#include "link/Commands.h"
#include "platform/FindControl.h"
#include "platform/SerialTransport.h"

#include <QPushButton>

#include <memory>

namespace tavilon::test {

// Connects a started program that found no instrument to the virtual
// instrument's port, the way the start-up connects the instrument it finds:
// the port, Stop and Init, the record sizes of the firmware, and the
// compensation values stored in the instrument. The link's time limits are
// made generous, as the port is a real pseudo-terminal.
//
// The program's own search waits a fixed 30 ms for the instrument's answers
// on the program's real clock, which a loaded machine can overrun; the
// search is tested on its own where the clock can wait for the answers
// (DiscoveryTest). Returns false when the port cannot be opened.
inline bool connectVirtualInstrument(Program& program, const QString& portPath, int firmware)
{
    AppState& state = program.state();
    auto transport = std::make_unique<SerialTransport>();
    if (!transport->open(portPath))
        return false;
    state.link.attach(std::move(transport));
    state.link.setTimeouts(kHangLimit, kHangLimit);
    runTask(state.link.SendCommand(cmd::kStop));
    runTask(state.link.SendCommand(cmd::kInit));

    InstrumentInfo& info = state.instrument;
    info.portName = portPath;
    info.ScopeCommPort = InstrumentFinder::portNumber(portPath);
    info.setFirmware(firmware / 100, firmware % 100);

    auto* levelComp = program.panel().findChild<LevelCompensation*>();
    if (!levelComp)
        return false;
    levelComp->InitialLoad = true;
    runTask(levelComp->LevelCompensationLoad_Click());
    levelComp->InitialLoad = false;

    // The search that found nothing disabled Run.
    findControl<QPushButton>(program.panel(), QStringLiteral("RunScan"))->setEnabled(true);
    return true;
}

} // namespace tavilon::test
