// The soak's smoke: a few fixed seeds of random sessions of the whole
// program against the virtual instrument and its faults, every invariant
// checked after every step; and the regression table, one row per fault the
// soak found (its minimal sequence), played in a fresh program each.
#include "soak/Soak.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace tavilon::soak;

namespace {

std::string listing(std::uint64_t seed, const std::vector<Step>& steps, const Outcome& o)
{
    std::string out = "seed " + std::to_string(seed) + ", step " + std::to_string(o.failedAt + 1) + ": "
                      + o.violation.invariant.toStdString() + ": " + o.violation.detail.toStdString() + "\n";
    for (const Step& s : steps)
        out += "  " + s.toString().toStdString() + "\n";
    return out;
}

// Seeds and lengths chosen so the smoke passes every kind of action a few
// times and stays within a couple of minutes on a loaded 2-core machine.
struct SmokeRun {
    std::uint64_t seed;
    int steps;
};
const SmokeRun kSmoke[] = {{1, 150}, {2, 150}, {3, 150}};

TEST(SoakSmoke, FixedSeedsKeepEveryInvariant)
{
    for (const SmokeRun& run : kSmoke) {
        SCOPED_TRACE("seed " + std::to_string(run.seed));
        std::vector<Step> played;
        const Outcome o = playRandom(run.seed, run.steps, played);
        if (!o.failed())
            continue;
        played.resize(static_cast<std::size_t>(o.failedAt) + 1);
        ADD_FAILURE() << listing(run.seed, played, o);
    }
}

// A failing session prints the steps, which parse back into the same steps.
TEST(SoakSmoke, StepsReadBackAsWritten)
{
    std::vector<Step> played;
    playRandom(5, 40, played);
    ASSERT_FALSE(played.empty());
    for (const Step& s : played) {
        const auto back = Step::parse(s.toString());
        ASSERT_TRUE(back) << s.toString().toStdString();
        EXPECT_EQ(*back, s) << s.toString().toStdString();
    }
}

// The generator gives the same numbers on every library: fixed values of
// the raw engine reduced by rejection, not a library distribution.
TEST(SoakSmoke, TheGeneratorDoesNotDependOnTheLibrary)
{
    Random r(42);
    std::vector<std::uint64_t> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(r.below(1000));
    Random again(42);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(again.below(1000), got[static_cast<std::size_t>(i)]);
    std::mt19937_64 engine(42);
    EXPECT_EQ(got[0], engine() % 1000);
}

// One row per fault the soak found: the seed of its instrument and its
// minimal sequence of steps. Each must now keep every invariant.
struct Regression {
    const char* what;
    std::uint64_t seed;
    std::vector<const char*> steps;
};

const std::vector<Regression>& regressions()
{
    static const std::vector<Regression> rows = {
        {"a setup loaded during a run left the spectrum box offered in pre-trigger mode (the saved enabled "
         "states were applied after the modes; the rules are now applied after the load)",
         402,
         {
             "click | MainPanel | SelectAll | log2.csv | yes",
             "select | MainPanel | Coupling(2) | 1 | log1.csv | no",
             "select | MainPanel | AmpGain(2) | 5 | log2.csv | yes",
             "click | MainPanel | UpDownAcqAvg/down | log1.csv | yes",
             "click | MainPanel | Cursors | log1.csv | yes",
             "menu | menuSaveSetupAs | setup1.vrx | yes",
             "wait | 133",
             "menu | menuRestoreDefaults | - | yes",
             "wait | 224",
             "slide | MainPanel | TriggerLevel | 47 | log2.csv | yes",
             "click | MainPanel | TriggerCH2 | log2.csv | no",
             "click | MainPanel | ShowFullRecord | log1.csv | yes",
             "wait | 294",
             "select | MainPanel | Attenuation(1) | 1 | log1.csv | yes",
             "click | MainPanel | RunScan | yes",
             "slide | MainPanel | Offset(2) | 14058 | log1.csv | yes",
             "click | MainPanel | TriggerAuto | log3.csv | yes",
             "select | MainPanel | AcqAvg | 5 | log2.csv | yes",
             "wait | 250",
             "select | MainPanel | AmpGain(2) | 1 | log1.csv | yes",
             "close | ProbeCalibration",
             "select | MainPanel | AmpGain(2) | 6 | log3.csv | yes",
             "menu | menuProbeCalibration | - | yes",
             "click | MainPanel | StopScan | yes",
             "slide | MainPanel | Delay | 307 | log1.csv | yes",
             "close | ProbeCalibration",
             "select | MainPanel | Coupling(1) | 0 | log2.csv | yes",
             "click | MainPanel | PreTriggerMode | log2.csv | yes",
             "click | MainPanel | RunScan | yes",
             "menu | menuLoadSetup | setup1.vrx | yes",
         }},
        {"a run pressed again by the program after Exit (the probe window restarts a run that is still "
         "finishing when it opens) looped for ever on the closed port with the scan flag set; Run now needs an "
         "open port and a closed port ends the loop",
         702,
         {
             "click | MainPanel | RunScan | no",
             "fault | stall | 23 | 1",
             "click | MainPanel | StopScan | yes",
             "menu | menuProbeCalibration | - | yes",
         }},
        {"the same restart in roll mode: the roll loop ignored a wait that ended on the closed port and spun; "
         "such a wait now ends the run",
         607,
         {
             "click | MainPanel | RunScan | no",
             "fault | stall | 23 | 1",
             "click | MainPanel | StopScan | yes",
             "menu | menuProbeCalibration | - | yes",
             "click | MainPanel | RollMode | log1.csv | yes",
         }},
        {"a port lost while the generator was set during a run was told twice: by the acquisition and by the "
         "generator; the generator now leaves a lost port to the program's one report",
         200016,
         {
             "fault | vanish | 64 | 1",
             "menu | menuProbeCalibration | - | yes",
         }},
        {"a port lost while a save read the image back, then Save Values to Scope again: the first save said the "
         "values were written, the second that the save failed at byte 1; Start, Load and Save are now not "
         "offered until the unit is back",
         1014,
         {
             "fault | vanish | 10 | 3",
             "menu | menuLevelCompensation | - | yes",
             "click | LevelCompensation | LevelCompensationLoad | - | yes",
             "click | LevelCompensation | LevelCompensationStart | - | yes",
             "click | LevelCompensation | LevelCompensationStart | - | yes",
             "click | LevelCompensation | LevelCompensationSave | - | yes",
         }},
    };
    return rows;
}

TEST(SoakRegressions, EachFoundFaultStaysFixed)
{
    for (const Regression& r : regressions()) {
        SCOPED_TRACE(r.what);
        std::vector<Step> steps;
        for (const char* line : r.steps) {
            const auto s = Step::parse(QString::fromUtf8(line));
            ASSERT_TRUE(s) << line;
            steps.push_back(*s);
        }
        const Outcome o = replay(r.seed, steps);
        EXPECT_FALSE(o.failed()) << listing(r.seed, steps, o);
    }
}

} // namespace
