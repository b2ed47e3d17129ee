#pragma once

#include <optional>

namespace tavilon {

// The mode flags of the main panel that decide which controls are offered.
struct PanelModes {
    bool scopeMode = true;          // false: roll mode
    bool xy = false;                // ModeXY checked
    bool spectrum = false;          // DoFFT checked
    bool preTrigger = false;        // PreTriggerMode checked
    bool fullRecord = false;        // ShowFullRecord checked
    bool running = false;           // an acquisition holds the panel locked
    bool instrumentPresent = false;
    int timeBaseIndex = 0;

    friend bool operator==(const PanelModes&, const PanelModes&) = default;
};

// What the rules say about one control: whether it is enabled, whether it is
// shown (none: the rules do not decide it), and a value its check state is
// forced to (none: the user's choice stands).
struct ControlRule {
    bool enabled = true;
    std::optional<bool> visible;
    std::optional<bool> checked;

    friend bool operator==(const ControlRule&, const ControlRule&) = default;
};

// Every rule of the panel's availability, for the controls whose state
// depends on the modes.
struct PanelAvailability {
    ControlRule RunScan;
    ControlRule StopScan;
    ControlRule ScopeMode;
    ControlRule RollMode;
    ControlRule DoFFT;
    ControlRule ModeXY;
    ControlRule PreTriggerMode;
    ControlRule Persistence;
    ControlRule ShowChan[3];
    ControlRule ShowRef[3];
    ControlRule SaveToRef[3];
    ControlRule Cursors;
    ControlRule HorPos;      // also HorPosFine and HorPosDisplay
    ControlRule ShowFullRecord;
    ControlRule RunCont;
    ControlRule RunSingle;
    ControlRule LogToFile;

    friend bool operator==(const PanelAvailability&, const PanelAvailability&) = default;
};

// The rules, as one function of the modes:
// - Run is offered while idle with an instrument; Stop while running; the
//   scope/roll switch while idle.
// - The spectrum view is not offered in the X/Y view, in pre-trigger mode or
//   in roll mode (it is unchecked there); in the spectrum view the X/Y view
//   and pre-trigger mode are not offered (they are unchecked).
// - The X/Y view, pre-trigger mode and persistence belong to scope mode;
//   roll mode unchecks them.
// - During an acquisition in the X/Y view (scope mode) both channels are shown and cannot
//   be switched off, the references and cursors are off, and the second
//   reference, its copy button and the cursors are not offered.
// - The horizontal position has no meaning in roll mode, in the X/Y and
//   spectrum views or with the full record shown; "full record" is hidden in
//   roll mode and in the X/Y and spectrum views (keeping its state).
// - Roll mode runs continuously (single shot is not offered) and is the only
//   mode that logs to a file; scope mode unchecks the log box.
PanelAvailability panelAvailability(const PanelModes& modes);

} // namespace tavilon
