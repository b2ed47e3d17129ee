#pragma once

#include "panel/PanelAvailability.h"
#include "panel/PanelControls.h"

#include "platform/VbScrollBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

namespace tavilon {

// Every control of the panel the availability rules govern, with its rule:
// the one list the panel applies and a checker compares against. Each
// control comes with its own type (a button's rule may set its check); the
// three position controls come as plain widgets (enabled and shown only).
template <typename Visit>
void forEachRuledControl(const PanelControls& c, const PanelAvailability& a, Visit&& visit)
{
    visit(c.RunScan, a.RunScan);
    visit(c.StopScan, a.StopScan);
    visit(c.ScopeMode, a.ScopeMode);
    visit(c.RollMode, a.RollMode);
    visit(c.DoFFT, a.DoFFT);
    visit(c.ModeXY, a.ModeXY);
    visit(c.PreTriggerMode, a.PreTriggerMode);
    visit(c.Persistence, a.Persistence);
    for (int ch = 1; ch <= 2; ++ch) {
        visit(c.ShowChan[ch], a.ShowChan[ch]);
        visit(c.ShowRef[ch], a.ShowRef[ch]);
        visit(c.SaveToRef[ch], a.SaveToRef[ch]);
    }
    visit(c.Cursors, a.Cursors);
    visit(static_cast<QWidget*>(c.HorPos), a.HorPos);
    visit(static_cast<QWidget*>(c.HorPosFine), a.HorPos);
    visit(static_cast<QWidget*>(c.HorPosDisplay), a.HorPos);
    visit(c.ShowFullRecord, a.ShowFullRecord);
    visit(c.RunCont, a.RunCont);
    visit(c.RunSingle, a.RunSingle);
    visit(c.LogToFile, a.LogToFile);
}

} // namespace tavilon
