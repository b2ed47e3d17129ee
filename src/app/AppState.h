#pragma once

#include "acquisition/DisplayRecord.h"
#include "app/InstrumentInfo.h"
#include "calibration/CompensationTables.h"
#include "frontend/TimingState.h"

namespace tavilon {

class Clock;
class InstrumentLink;
class Prompts;

// The program's shared state that is not held by a control: one instance,
// owned by the start-up code, handed by reference to every window and
// controller. A test builds a fresh one in one line.
struct AppState {
    AppState(InstrumentLink& l, Clock& c, Prompts& p) : link(l), clock(c), prompts(p) {}

    InstrumentLink& link;
    Clock& clock;
    Prompts& prompts;

    InstrumentInfo instrument;
    RunFlags flags;
    CompensationTables comp;
    TimingState timing;
    DisplayRecord DisplayData;
};

} // namespace tavilon
