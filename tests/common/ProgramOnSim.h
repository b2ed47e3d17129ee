#pragma once

#include "app/Program.h"
#include "calibration/Compensation.h"
#include "common/RunTask.h"
#include "device/Instrument.h"
#include "device/InstrumentFinder.h"
#include "link/InstrumentLink.h"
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
// The program's own search waits a fixed 30 ms for the instrument's answers,
// which a loaded machine can overrun; the search is tested on its own where
// the clock can wait for the answers (DiscoveryTest). Returns false when the
// port cannot be opened.
inline bool connectVirtualInstrument(Program& program, const QString& portPath, int firmware)
{
    AppState& state = program.state();
    Instrument& device = program.device();
    auto transport = std::make_unique<SerialTransport>();
    if (!transport->open(portPath))
        return false;
    device.link().attach(std::move(transport));
    device.link().setTimeouts(kHangLimit, kHangLimit);
    runTask(device.stop());
    runTask(device.initialize());

    InstrumentInfo& info = state.instrument;
    info.portName = portPath;
    info.ScopeCommPort = InstrumentFinder::portNumber(portPath);
    info.setFirmware(firmware / 100, firmware % 100);

    Compensation& levelComp = program.compensation();
    levelComp.InitialLoad = true;
    runTask(levelComp.load());
    levelComp.InitialLoad = false;

    // The search that found nothing disabled Run.
    program.controls().RunScan->setEnabled(true);
    return true;
}

} // namespace tavilon::test
