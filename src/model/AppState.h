#pragma once

#include "model/DisplayRecord.h"
#include "model/InstrumentInfo.h"
#include "model/CompensationTables.h"
#include "model/TimingState.h"

#include <optional>

namespace tavilon {

class Clock;
class Prompts;

// The program's shared state that is not held by a control: one instance,
// owned by the composition, handed by reference to every window and
// controller. A test builds a fresh one in one line. The instrument itself is
// not part of it: whoever talks to it is given the device.
struct AppState {
    AppState(Clock& c, Prompts& p) : clock(c), prompts(p) {}

    Clock& clock;
    Prompts& prompts;

    InstrumentInfo instrument;
    RunFlags flags;
    CompensationTables comp;
    TimingState timing;
    DisplayRecord DisplayData;
    // The last record of the time view, kept while records of the spectrum
    // view fill the channels' columns: leaving that view shows it again.
    std::optional<DisplayRecord> LastTimeRecord;
};

} // namespace tavilon
