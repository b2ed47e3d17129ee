#include "panel/PanelAvailability.h"

namespace tavilon {

PanelAvailability panelAvailability(const PanelModes& m)
{
    PanelAvailability a;
    a.RunScan.enabled = !m.running && m.instrumentPresent;
    a.StopScan.enabled = m.running;
    a.ScopeMode.enabled = !m.running;
    a.RollMode.enabled = !m.running;

    const bool spectrumOffered = m.scopeMode && !m.xy && !m.preTrigger;
    a.DoFFT.enabled = spectrumOffered;
    if (!spectrumOffered)
        a.DoFFT.checked = false;
    // The X/Y view and pre-trigger mode win over the spectrum view when a
    // setup or a handler leaves both checked.
    const bool spectrumOn = m.spectrum && spectrumOffered;
    a.ModeXY.enabled = m.scopeMode && !spectrumOn;
    a.PreTriggerMode.enabled = m.scopeMode && !spectrumOn;
    if (spectrumOn) {
        a.ModeXY.checked = false;
        a.PreTriggerMode.checked = false;
    }
    a.Persistence.enabled = m.scopeMode;
    // Roll mode draws a scrolling time trace: no X/Y view, no pre-trigger,
    // no persistence, and none of them left checked behind the greyed box.
    if (!m.scopeMode) {
        a.ModeXY.checked = false;
        a.PreTriggerMode.checked = false;
        a.Persistence.checked = false;
    }

    const bool xyRun = m.scopeMode && m.xy && m.running;
    for (int ch = 1; ch <= 2; ++ch) {
        a.ShowChan[ch].enabled = !xyRun;
        if (xyRun) {
            a.ShowChan[ch].checked = true;
            a.ShowRef[ch].checked = false;
        }
    }
    a.ShowRef[2].enabled = !xyRun;
    a.SaveToRef[2].enabled = !xyRun;
    a.Cursors.enabled = !xyRun;
    if (xyRun)
        a.Cursors.checked = false;

    a.HorPos.enabled = m.scopeMode && !m.xy && !spectrumOn && !m.fullRecord;
    a.ShowFullRecord.visible = m.scopeMode && !m.xy && !spectrumOn;

    a.RunCont.enabled = m.scopeMode;
    a.RunSingle.enabled = m.scopeMode;
    if (!m.scopeMode)
        a.RunCont.checked = true;
    a.LogToFile.enabled = !m.scopeMode;
    if (m.scopeMode)
        a.LogToFile.checked = false;
    return a;
}

} // namespace tavilon
