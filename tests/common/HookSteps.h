/*
 * Lets a test stand in for the work that the panel's Init hands to other parts of the program.
 * Each override forwards its arguments to the std::function member of matching name, so a test
 * sets just the steps it wants to observe.
 */
#pragma once

#include "panel/MainPanel.h"

#include <functional>

namespace tavilon::test {

// The steps of the panel's Init as functions a test sets; an unset step does
// nothing. For tests of the panel on its own.
struct HookSteps : PanelInitSteps {
    // These steps take no arguments; the two groups below carry the integers their overrides
    // receive.
    std::function<void()> fillSkipTableStep, resetMeasurementSelectionStep, resetDMMSettingsStep,
        ShowFullRecordStep, UpdatePlotStep, scale_y_axisStep, setSpectrumDefaultsStep, ScopeModeStep,
        CursorsStep, HorPosStep, clearLogFileNameStep;
    std::function<void(int, int)> InitGain_ComboStep, scale_x_axisStep;
    std::function<void(int)> SetHorAxisUnitsStep;

    // Calling an empty std::function throws std::bad_function_call, so an unset step is skipped
    // here. Arguments are passed by value, which suits the plain integers used.
    template <typename F, typename... A>
    static void run(const F& f, A... args)
    {
        if (f)
            f(args...);
    }
    void fillSkipTable() override { run(fillSkipTableStep); }
    void resetMeasurementSelection() override { run(resetMeasurementSelectionStep); }
    void resetDMMSettings() override { run(resetDMMSettingsStep); }
    void ShowFullRecord_Click() override { run(ShowFullRecordStep); }
    void UpdatePlot() override { run(UpdatePlotStep); }
    void InitGain_Combo(int channel, int gain) override { run(InitGain_ComboStep, channel, gain); }
    void SetHorAxisUnits(int units) override { run(SetHorAxisUnitsStep, units); }
    void scale_x_axis(int lo, int hi) override { run(scale_x_axisStep, lo, hi); }
    void scale_y_axis() override { run(scale_y_axisStep); }
    void setSpectrumDefaults() override { run(setSpectrumDefaultsStep); }
    void ScopeMode_Click() override { run(ScopeModeStep); }
    void Cursors_Click() override { run(CursorsStep); }
    void HorPos_Change() override { run(HorPosStep); }
    void clearLogFileName() override { run(clearLogFileNameStep); }
};

} // namespace tavilon::test
