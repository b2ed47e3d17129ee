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
    a.ModeXY.enabled = m.scopeMode;
    a.Persistence.enabled = m.scopeMode;

    const bool xyRun = m.xy && m.running;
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

    a.HorPos.enabled = !m.xy && !m.spectrum;
    a.ShowFullRecord.visible = !m.xy;
    return a;
}

} // namespace tavilon
