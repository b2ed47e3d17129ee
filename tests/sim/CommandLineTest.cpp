/*
 * Checks how command-line text turns into simulator settings, without running an instrument. One
 * test hands single bench descriptions to parseBench, which returns an empty optional for text it
 * rejects. The other passes whole argument lists to parseSimCommandLine, whose result carries the
 * options, a help flag and an error text that stays empty on success.
 */
#include "sim/SimCommandLine.h"

#include <gtest/gtest.h>

using namespace tavilon::sim;

namespace {

TEST(SimCommandLine, BenchDescriptions)
{
    using Tip = ChannelBench::Tip;
    using Shape = SourceSpec::Shape;
    // The last four columns count only for Tip::Source, and the frequency is not compared for
    // Shape::Dc, so the zeros in the other rows are just filler.
    struct Case {
        const char* text;
        bool ok;
        Tip tip;
        Shape shape;
        double amplitude, offset, frequency;
    };
    // A missing offset becomes 0 and a missing frequency 1000, so "sine:2" means amplitude 2,
    // offset 0, frequency 1000. The number after "dc" is an offset, not an amplitude. The rejected
    // rows are a non-number, a zero frequency, a fifth field, dc without a level, an unknown shape
    // and empty text.
    const Case cases[] = {
        {"ground", true, Tip::Ground, Shape::Sine, 0, 0, 0},
        {"open", true, Tip::Open, Shape::Sine, 0, 0, 0},
        {"generator", true, Tip::Generator, Shape::Sine, 0, 0, 0},
        {"dc:1.5", true, Tip::Source, Shape::Dc, 0, 1.5, 0},
        {"sine:2", true, Tip::Source, Shape::Sine, 2, 0, 1000},
        {"square:0.5:1:250", true, Tip::Source, Shape::Square, 0.5, 1, 250},
        {"Triangle:3:-1", true, Tip::Source, Shape::Triangle, 3, -1, 1000},
        {"sine:x", false, Tip::Ground, Shape::Sine, 0, 0, 0},
        {"sine:1:0:0", false, Tip::Ground, Shape::Sine, 0, 0, 0},
        {"sine:1:0:5:7", false, Tip::Ground, Shape::Sine, 0, 0, 0},
        {"dc", false, Tip::Ground, Shape::Sine, 0, 0, 0},
        {"noise:1", false, Tip::Ground, Shape::Sine, 0, 0, 0},
        {"", false, Tip::Ground, Shape::Sine, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto bench = parseBench(QString::fromLatin1(c.text), 10);
        // Has to be an ASSERT: after a mismatch the lines below would dereference an empty
        // optional.
        ASSERT_EQ(bench.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(bench->tip, c.tip);
        EXPECT_EQ(bench->probe, 10);
        if (c.tip == Tip::Source) {
            EXPECT_EQ(bench->source.shape, c.shape);
            EXPECT_DOUBLE_EQ(bench->source.amplitude, c.amplitude);
            EXPECT_DOUBLE_EQ(bench->source.offset, c.offset);
            if (c.shape != Shape::Dc) {
                EXPECT_DOUBLE_EQ(bench->source.frequency, c.frequency);
            }
        }
    }
}

TEST(SimCommandLine, OptionsReachTheInstrumentSettings)
{
    // --probe2 stands before --ch2 to show that describing the tip keeps a probe factor set
    // earlier. The -7 must be taken as the value of --edac2 although it starts with a dash.
    const auto line = parseSimCommandLine({"tavilon-sim", "--firmware", "106", "--ch1", "ground", "--probe2", "10",
                                           "--ch2", "sine:5:0:50", "--gain2", "1.02", "--eadc1", "1,2,3", "--edac2",
                                           "-7", "--clock-error", "0.001", "--noise", "0", "--factory",
                                           "uncalibrated", "--image", "/tmp/x.img", "--unpaced", "--roll-speedup", "12.5"});
    ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    const auto& o = line.options;
    EXPECT_EQ(o.firmware, 106);
    EXPECT_EQ(o.bench[0].tip, ChannelBench::Tip::Ground);
    EXPECT_EQ(o.bench[0].probe, 1);
    EXPECT_EQ(o.bench[1].probe, 10);
    EXPECT_DOUBLE_EQ(o.bench[1].source.frequency, 50);
    EXPECT_DOUBLE_EQ(o.errors.gain[1], 1.02);
    EXPECT_DOUBLE_EQ(o.errors.eAdc[0][2], 3);
    // A single number fills all three entries of the row, whereas --eadc1 sets them one by one
    // from its list.
    EXPECT_DOUBLE_EQ(o.errors.eDac[1][0], -7);
    EXPECT_DOUBLE_EQ(o.errors.eDac[1][2], -7);
    EXPECT_DOUBLE_EQ(o.errors.clockError, 0.001);
    EXPECT_EQ(o.noise, 0.0);
    EXPECT_EQ(o.factory, SimOptions::Factory::NeverCalibrated);
    EXPECT_EQ(o.imageFile, QStringLiteral("/tmp/x.img"));
    EXPECT_FALSE(o.paced);
    EXPECT_DOUBLE_EQ(o.rollSpeedup, 12.5);
    EXPECT_DOUBLE_EQ(parseSimCommandLine({"tavilon-sim"}).options.rollSpeedup, 1.0);

    EXPECT_TRUE(parseSimCommandLine({"tavilon-sim", "--help"}).help);
    // The first element is the program name. A list of two values fails because only one or three
    // are accepted.
    for (const QStringList& bad : {QStringList{"s", "--firmware", "108"}, QStringList{"s", "--probe1", "5"},
                                   QStringList{"s", "--eadc1", "1,2"}, QStringList{"s", "--gain1", "0"},
                                   QStringList{"s", "--ch2", "saw:1"}, QStringList{"s", "--bogus"},
                                   QStringList{"s", "extra"}, QStringList{"s", "--noise", "-1"},
                                   QStringList{"s", "--roll-speedup", "0"}, QStringList{"s", "--roll-speedup", "x"},
                                   QStringList{"s", "--roll-speedup", "inf"}})
        EXPECT_FALSE(parseSimCommandLine(bad).error.isEmpty()) << bad.join(' ').toStdString();
}

} // namespace
