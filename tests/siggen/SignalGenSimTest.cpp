#include "device/Instrument.h"
#include "siggen/SignalGen.h"
#include "siggen/SignalGenerator.h"

#include "model/AppState.h"
#include "link/InstrumentLink.h"
#include "platform/FindControl.h"
#include "siggen/GeneratorSettings.h"
#include "sim/SimTransport.h"

#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runTask;
using tavilon::test::runUntil;

namespace {

// Frequency and duty of a square wave, measured from the voltage at a probe
// tip: rising edges over twenty periods, and the share of time spent high
// between the first and the last of them.
struct Measured {
    double frequency = 0;
    double duty = 0;
};

Measured measure(const sim::AnalogFrontEnd& frontEnd, int channel, double nominalHz)
{
    constexpr long kPerPeriod = 400;
    constexpr long kPeriods = 20;
    const double dt = 1.0 / (nominalHz * kPerPeriod);
    const auto isHigh = [&](long n) {
        return frontEnd.tipVolts(channel, n * dt) > sim::AnalogFrontEnd::kGeneratorHigh / 2;
    };
    std::vector<long> rises;
    for (long n = 1; n <= kPerPeriod * kPeriods; ++n) {
        if (isHigh(n) && !isHigh(n - 1))
            rises.push_back(n);
    }
    if (rises.size() < 2)
        return {};
    long high = 0;
    for (long n = rises.front(); n < rises.back(); ++n)
        high += isHigh(n) ? 1 : 0;
    const long span = rises.back() - rises.front();
    return {static_cast<double>(rises.size() - 1) / (span * dt), static_cast<double>(high) / span};
}

// The generator window on the virtual instrument, whose channel 2 probe sits
// on the generator output.
struct SignalGenOnSim : ::testing::Test {
    InstantClock clock;
    InstrumentLink link{clock};
    test::ScriptedPrompts prompts;
    Instrument device{link};
    AppState app{clock, prompts};
    sim::SimTransport* instrument = nullptr;
    SignalGenerator generator{app, device};
    std::unique_ptr<SignalGen> gen;

    void SetUp() override
    {
        sim::SimOptions options;
        options.bench[1] = sim::ChannelBench{sim::ChannelBench::Tip::Generator, 1, {}};
        auto t = std::make_unique<sim::SimTransport>(options);
        instrument = t.get();
        link.attach(std::move(t));
        gen = std::make_unique<SignalGen>(generator);
    }

    void click(const char* name)
    {
        QTest::mouseClick(findControl<QAbstractButton>(*gen, QString::fromLatin1(name)), Qt::LeftButton);
    }

    // Waits until the instrument's generator holds the timer values for the
    // window's frequency and duty.
    bool instrumentFollows()
    {
        const auto want = generatorSettings(generator.FreqVal(), generator.DutyVal());
        const auto& fe = instrument->instrument().frontEnd();
        return runUntil([&] {
            return fe.generatorPrescalerExponent() == want->k && fe.generatorPeriod() == want->Period
                && fe.generatorOnTime() == want->OnTime;
        });
    }
};

TEST_F(SignalGenOnSim, TheOutputHasTheFrequencyAndDutyAskedFor)
{
    // Start-up values first, then what a user sets with the buttons.
    runTask(generator.UpdateFrequencyAndDuty(false));

    struct Step {
        std::vector<const char*> clicks;
        int freq, duty;
    };
    const std::vector<Step> steps{
        {{}, 2000, 50},
        {{"kHz_x100(5)", "Duty_x10(2)"}, 500000, 20},
        {{"MHz_x1(2)"}, 2000000, 20},
        {{"Hz_x100(3)", "Duty_x10(9)", "DutyUp(0)"}, 300, 91},
        {{"kHz_x1(7)", "DigitUp(2)", "DutyDown(1)"}, 7100, 81},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.freq << " Hz " << step.duty << " %");
        for (const char* name : step.clicks) {
            click(name);
            ASSERT_TRUE(instrumentFollows()) << "after " << name;
        }
        ASSERT_EQ(generator.FreqVal(), step.freq);
        ASSERT_EQ(generator.DutyVal(), step.duty);

        const Measured m = measure(instrument->instrument().frontEnd(), 2, step.freq);
        // The timer's 16-bit period count limits the match to one part in
        // 2 x Period (0.11 % at 2 MHz); the duty to half a count.
        EXPECT_NEAR(m.frequency / step.freq, 1.0, 0.002);
        EXPECT_NEAR(m.duty * 100, step.duty, 0.6);
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

} // namespace
