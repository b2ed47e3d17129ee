// What a calibrated unit reads in the whole program: units whose gains
// differ from nominal are calibrated with the guided measurement and saved,
// then a DC input is read (the waveform measurements' DC mean) with the
// ground level moved up and down the plot by the offset slider. The gain
// correction and the offset tables together must put the trace where the
// slider and the input say, at every position.

#include "acquisition/ScopeAcquisition.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"
#include "display/PlotController.h"
#include "measure/WaveformMeasurer.h"
#include "platform/VbScrollBar.h"

#include "common/ProgramInProcess.h"
#include "common/RunTask.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <array>

using namespace tavilon;
using tavilon::test::ProgramInProcess;
using tavilon::test::runTask;
using tavilon::test::runUntil;

namespace {

// A unit fresh from the factory whose amplifier gains are `gain` and whose
// offset DACs and converters have zero errors of their own.
sim::SimOptions unitWithGains(std::array<double, 2> gain)
{
    sim::SimOptions o;
    o.factory = sim::SimOptions::Factory::NeverCalibrated;
    o.errors.gain = gain;
    o.errors.eDac[0] = {6.4, -3.7, 11.2};
    o.errors.eDac[1] = {-8.3, 4.6, -5.1};
    o.errors.eAdc[0] = {3.0, -2.5, 4.2};
    o.errors.eAdc[1] = {-3.6, 2.2, -1.7};
    return o;
}

// The program at the bench: the user does what the guided measurement asks.
struct Bench {
    explicit Bench(sim::SimOptions unit) : r(std::move(unit))
    {
        r.prompts.respond = [this](const test::ScriptedPrompts::Message& m) -> std::optional<Prompts::Answer> {
            auto& fe = r.instrument->instrument().frontEnd();
            for (int ch = 1; ch <= 2; ++ch) {
                auto& b = fe.bench(ch);
                if (m.text.startsWith(QStringLiteral("Please short both probes")))
                    b = sim::ChannelBench{sim::ChannelBench::Tip::Ground, 1, {}};
                else if (m.text == QStringLiteral("Please set both probes to 1:10 (10x)"))
                    b.probe = 10;
                else if (m.text == QStringLiteral("Please disconnect both probes from the oscilloscope"))
                    b.tip = sim::ChannelBench::Tip::Open;
            }
            fe.refresh();
            return std::nullopt; // OK, and Yes to saving
        };
    }

    LevelCompensation& window() { return r.program->levelCompensationWindow(); }
    Compensation& compensation() { return r.program->compensation(); }
    const PanelControls& c() { return r.program->controls(); }

    // Utilities > "Level and Timing Compensation", Start, the values saved,
    // the window closed.
    void calibrate()
    {
        c().menuLevelCompensation->trigger();
        ASSERT_TRUE(window().isVisible());
        window().findChild<QPushButton*>(QStringLiteral("LevelCompensationStart"))->click();
        ASSERT_TRUE(runUntil([&] { return !compensation().procedureRunning(); }));
        ASSERT_EQ(r.prompts.texts().last(), QStringLiteral("Compensation values saved into oscilloscope!"));
        window().close();
        ASSERT_FALSE(window().isVisible());
    }

    // The DC mean of both channels, as the measurement window shows it, with
    // `volts` on both probe tips (1:1), DC coupling, gain row `gainIndex` and
    // the ground level `position` divisions above the middle of the plot.
    std::array<double, 2> read(double volts, int gainIndex, int position)
    {
        auto& fe = r.instrument->instrument().frontEnd();
        for (int ch = 1; ch <= 2; ++ch)
            fe.bench(ch) = sim::ChannelBench{sim::ChannelBench::Tip::Source, 1,
                                             {sim::SourceSpec::Shape::Dc, 0.0, volts, 1000.0}};
        fe.refresh();
        for (int ch = 1; ch <= 2; ++ch) {
            c().Attenuation[ch]->setCurrentIndex(0);
            c().Coupling[ch]->setCurrentIndex(0);
            c().AmpGain[ch]->setCurrentIndex(gainIndex);
            // 20 divisions over the slider's 0..32000, 0 at the top.
            c().Offset[ch]->setVbValue(16000 - position * 1600);
        }
        c().TriggerAuto->setChecked(true);
        if (!r.program->measurements().shown())
            c().menuMeasurements->trigger();

        int records = 0;
        const auto counted = QObject::connect(&r.program->plot(), &PlotController::plotUpdated, &r.panel(),
                                              [&] { records = static_cast<int>(r.panel().FrameCount); });
        r.panel().FrameCount = 0;
        r.run();
        const bool arrived = runUntil([&] { return records >= 3; });
        r.stop();
        QObject::disconnect(counted);
        EXPECT_TRUE(arrived);
        EXPECT_TRUE(r.waitUntilIdle());
        const WaveformResult& m = r.program->measurements().results();
        return {m[0][WaveMeasure::DCMean], m[1][WaveMeasure::DCMean]};
    }

    ProgramInProcess r;
};

struct Unit {
    const char* name;
    std::array<double, 2> gain;
    // Both channels are held to the input; otherwise only their mean is
    // (each channel's own gain differs from the average the program uses).
    bool eachChannel;
};
const Unit kUnits[] = {
    {"both gains 1.04", {1.04, 1.04}, true},
    {"both gains 0.96", {0.96, 0.96}, true},
    {"gains 1.05 and 1.01", {1.05, 1.01}, false},
};

// 1.5 V at 1 V/div within 30 mV, and 0.3 V at 0.2 V/div within 8 mV, with
// the ground level three divisions down, in the middle and three up.
void expectTheInputAtEveryPosition(Bench& bench, const Unit& unit)
{
    const struct {
        int gainIndex;
        double volts;
        double tolerance;
    } ranges[] = {{0, 1.5, 0.030}, {2, 0.3, 0.008}};
    for (const auto& range : ranges) {
        if (!unit.eachChannel && range.gainIndex != 0)
            continue;
        for (int position : {-3, 0, 3}) {
            SCOPED_TRACE(testing::Message() << range.volts << " V at gain row " << range.gainIndex << ", ground "
                                            << position << " div");
            const auto v = bench.read(range.volts, range.gainIndex, position);
            if (unit.eachChannel) {
                EXPECT_NEAR(v[0], range.volts, range.tolerance) << "CH1";
                EXPECT_NEAR(v[1], range.volts, range.tolerance) << "CH2";
            } else {
                EXPECT_NEAR((v[0] + v[1]) / 2, range.volts, range.tolerance)
                    << "CH1 " << v[0] << ", CH2 " << v[1];
            }
        }
    }
}

} // namespace

// Calibrated and saved, then loaded again as at the next start: the input
// reads true wherever the ground level stands. (The offset scale once
// divided by the gain correction as well, so a unit of gain 1.04 showed
// 1.387 V for 1.5 V three divisions up.)
TEST(CalibratedReadings, EveryOffsetPositionReadsTheInputOnceLoaded)
{
    for (const Unit& unit : kUnits) {
        SCOPED_TRACE(unit.name);
        Bench bench(unitWithGains(unit.gain));
        bench.calibrate();
        bench.compensation().InitialLoad = true;
        runTask(bench.compensation().load());
        bench.compensation().InitialLoad = false;
        expectTheInputAtEveryPosition(bench, unit);
    }
}

// Right after the guided measurement, without opening the window again or
// loading: the new zero codes and readings are in force along with the new
// gain correction.
TEST(CalibratedReadings, TheMeasuredValuesApplyAsSoonAsTheProcedureEnds)
{
    for (const Unit& unit : kUnits) {
        SCOPED_TRACE(unit.name);
        Bench bench(unitWithGains(unit.gain));
        bench.calibrate();
        expectTheInputAtEveryPosition(bench, unit);
    }
}
