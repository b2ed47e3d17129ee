/*
 * Checks how panelAvailability() turns the panel's modes into rules for its controls. The tests
 * start from idleScope(), change the modes they are about and compare the returned rules. A rule
 * says whether a control is enabled and may also force its check mark or visibility; an empty
 * optional there means that nothing is forced and the user's choice stands. The result is a
 * snapshot, so it has to be computed again after a mode changes.
 */
#include "panel/PanelAvailability.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tavilon;

namespace {

// Fields not set here keep their defaults, and the tests count on those meaning scope mode, not
// running, with X/Y, spectrum, pre-trigger and full record off.
PanelModes idleScope()
{
    PanelModes m;
    m.instrumentPresent = true;
    m.timeBaseIndex = 8;
    return m;
}

TEST(PanelAvailability, RunStopAndTheModeSwitchFollowTheLockAndTheInstrument)
{
    struct Case {
        bool running, present;
        bool run, stop, modes;
    };
    // Run needs an instrument and no run going on, while Stop and the mode switch look at the run
    // alone. In the last row the instrument is gone during a run: Stop stays enabled so that the
    // run can still be ended.
    const Case cases[] = {
        {false, true, true, false, true},
        {true, true, false, true, false},
        {false, false, false, false, true}, // no instrument: Run stays off after a run
        {true, false, false, true, false},
    };
    for (const Case& c : cases) {
        PanelModes m = idleScope();
        m.running = c.running;
        m.instrumentPresent = c.present;
        const PanelAvailability a = panelAvailability(m);
        SCOPED_TRACE(testing::Message() << "running " << c.running << " present " << c.present);
        EXPECT_EQ(a.RunScan.enabled, c.run);
        EXPECT_EQ(a.StopScan.enabled, c.stop);
        EXPECT_EQ(a.ScopeMode.enabled, c.modes);
        EXPECT_EQ(a.RollMode.enabled, c.modes);
    }
}

TEST(PanelAvailability, TheSpectrumViewIsOfferedOnlyInTheScopeTimeViewWithoutPreTrigger)
{
    struct Case {
        const char* name;
        bool scope, xy, preTrigger, running;
        bool offered;
    };
    // A run changes nothing here: rows that differ only in running expect the same answer.
    // Disabling the box is not enough either: for X/Y, checked must be exactly false, and an empty
    // optional does not equal false.
    const Case cases[] = {
        {"time view", true, false, false, false, true},
        {"time view, running", true, false, false, true, true},
        {"X/Y", true, true, false, false, false},
        {"pre-trigger", true, false, true, false, false},
        {"pre-trigger, running", true, false, true, true, false},
        {"roll mode", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        PanelModes m = idleScope();
        m.scopeMode = c.scope;
        m.xy = c.xy;
        m.preTrigger = c.preTrigger;
        m.running = c.running;
        const ControlRule fft = panelAvailability(m).DoFFT;
        EXPECT_EQ(fft.enabled, c.offered) << c.name;
        // Where it is not offered it is switched off; elsewhere the user decides.
        EXPECT_EQ(fft.checked, c.offered ? std::nullopt : std::optional<bool>(false)) << c.name;
    }
}

TEST(PanelAvailability, AnXYRunShowsBothChannelsAndTakesReferencesAndCursorsAway)
{
    PanelModes m = idleScope();
    m.xy = true;
    m.running = true;
    const PanelAvailability a = panelAvailability(m);
    for (int ch : {1, 2}) {
        EXPECT_FALSE(a.ShowChan[ch].enabled);
        EXPECT_EQ(a.ShowChan[ch].checked, std::optional<bool>(true));
        EXPECT_EQ(a.ShowRef[ch].checked, std::optional<bool>(false));
    }
    // Enabled and checked are separate: reference 1 is switched off by the X/Y run yet still
    // offered, while reference 2 is locked as well.
    EXPECT_TRUE(a.ShowRef[1].enabled);
    EXPECT_TRUE(a.SaveToRef[1].enabled);
    EXPECT_FALSE(a.ShowRef[2].enabled);
    EXPECT_FALSE(a.SaveToRef[2].enabled);
    EXPECT_FALSE(a.Cursors.enabled);
    EXPECT_EQ(a.Cursors.checked, std::optional<bool>(false));
    EXPECT_FALSE(a.HorPos.enabled);
    EXPECT_EQ(a.ShowFullRecord.visible, std::optional<bool>(false));

    // Once the run ends the channels, references and cursors are offered
    // again, the X/Y view still on.
    m.running = false;
    const PanelAvailability idle = panelAvailability(m);
    EXPECT_TRUE(idle.ShowChan[1].enabled && idle.ShowChan[2].enabled);
    EXPECT_TRUE(idle.ShowRef[2].enabled && idle.SaveToRef[2].enabled && idle.Cursors.enabled);
    EXPECT_FALSE(idle.ShowChan[1].checked.has_value());
    EXPECT_FALSE(idle.Cursors.checked.has_value());
    // The position depends on the X/Y view and not on the run, so it stays disabled here.
    EXPECT_FALSE(idle.HorPos.enabled);
}

TEST(PanelAvailability, PositionFullRecordPersistenceAndXYFollowTheView)
{
    PanelModes m = idleScope();
    PanelAvailability a = panelAvailability(m);
    EXPECT_TRUE(a.HorPos.enabled);
    EXPECT_EQ(a.ShowFullRecord.visible, std::optional<bool>(true));
    EXPECT_TRUE(a.Persistence.enabled && a.ModeXY.enabled);

    // The spectrum view takes the position, "full record" (hidden, keeping
    // its state), the X/Y view and pre-trigger mode away.
    m.spectrum = true;
    a = panelAvailability(m);
    EXPECT_FALSE(a.HorPos.enabled);
    EXPECT_EQ(a.ShowFullRecord.visible, std::optional<bool>(false));
    EXPECT_FALSE(a.ShowFullRecord.checked.has_value());
    EXPECT_FALSE(a.ModeXY.enabled);
    EXPECT_EQ(a.ModeXY.checked, std::optional<bool>(false));
    EXPECT_FALSE(a.PreTriggerMode.enabled);
    EXPECT_EQ(a.PreTriggerMode.checked, std::optional<bool>(false));

    // Left checked together (a setup file, a handler), pre-trigger mode wins:
    // the spectrum view goes, pre-trigger mode stays.
    m.preTrigger = true;
    // The spectrum view alone forced pre-trigger mode off above. If that still held with both set,
    // each would switch the other off and both would be lost.
    a = panelAvailability(m);
    EXPECT_EQ(a.DoFFT.checked, std::optional<bool>(false));
    EXPECT_FALSE(a.PreTriggerMode.checked.has_value());
    EXPECT_TRUE(a.PreTriggerMode.enabled);

    // The full record shows all points: no position to choose.
    m = idleScope();
    m.fullRecord = true;
    a = panelAvailability(m);
    EXPECT_FALSE(a.HorPos.enabled);
    // Unlike in the spectrum view, the box stays visible, so the user can still leave the full
    // record with it.
    EXPECT_EQ(a.ShowFullRecord.visible, std::optional<bool>(true));

    m = idleScope();
    m.scopeMode = false;
    a = panelAvailability(m);
    EXPECT_FALSE(a.Persistence.enabled);
    EXPECT_FALSE(a.ModeXY.enabled);
}

TEST(PanelAvailability, RollModeUnchecksTheScopeViewsAndKeepsTheCursorsOffered)
{
    // Left checked from scope mode (or a setup file), idle or running.
    for (const bool running : {false, true}) {
        PanelModes m = idleScope();
        m.scopeMode = false;
        m.xy = true;
        m.preTrigger = true;
        m.running = running;
        const PanelAvailability a = panelAvailability(m);
        SCOPED_TRACE(running ? "running" : "idle");
        for (const ControlRule* rule : {&a.Persistence, &a.DoFFT, &a.ModeXY, &a.PreTriggerMode}) {
            EXPECT_FALSE(rule->enabled);
            EXPECT_EQ(rule->checked, std::optional<bool>(false));
        }
        // In scope mode a run with xy set switches the cursors off and locks reference 2. Here xy
        // is only left over, so it must not count, even while running.
        EXPECT_TRUE(a.Cursors.enabled);
        EXPECT_FALSE(a.Cursors.checked.has_value());
        EXPECT_TRUE(a.ShowChan[1].enabled && a.ShowChan[2].enabled);
        EXPECT_TRUE(a.ShowRef[2].enabled && a.SaveToRef[2].enabled);
    }
}

} // namespace
