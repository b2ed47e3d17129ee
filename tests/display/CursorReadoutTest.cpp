/*
 * Checks the cursor texts and the cursor hit test without a window: each test fills a plain input
 * struct, calls one function and compares the result with a literal. Wording, spacing, digits and
 * units are therefore all fixed here. The hit test takes the press as fractions of the plot's
 * width and height, together with the values of the cursor bars.
 */
#include "display/CursorReadout.h"

#include "model/GlobalFunctions.h"

#include <gtest/gtest.h>

using namespace tavilon;

namespace {

struct TimeCase {
    const char* name;
    TimeReadout in;
    const char* expected;
};

// Takes the levels (percent of the height) before the instants (divisions), but the cursor
// aggregate wants the instants first. All four are doubles, so a swapped pair would still compile.
TimeReadout timeReadout(double h1, double h2, double v1, double v2, double k, double gnd,
                        double si, int ppd, bool full)
{
    TimeReadout r;
    r.cursor = {v1, v2, h1, h2};
    r.voltsPerUnit = k;
    r.gndPosFromTop = gnd;
    r.SampleInterval = si;
    r.PointsPerDiv = ppd;
    r.fullRecord = full;
    return r;
}

TEST(CursorReadout, TimeViewTexts)
{
    const double k1V = VoltsPerUnit(0, 1.0); // "1 V/div", 1:1 probe: 0.2 V per percent
    // First case: ground at 50 %, so 75 % reads (75 - 50) * 0.2 = 5 V, and 18 divisions * 10
    // points * 10 us = 1.8 ms. Third case: ground at 100 - 25 = 75 %, so 60 % at 2 V per percent
    // reads -30 V. Full record: 16 * 50 = 800 points span 20 units, 40 points each, so 15 * 40 *
    // 10 us = 6 ms.
    const TimeCase cases[] = {
        {"levels about mid-scale ground, 1 to 19 divisions at 10 us per point",
         timeReadout(75, 25, 1, 19, k1V, 50, 1e-5, 10, false),
         "Cursors: dV: 10.000 V   (5.000 V) (-5.000 V)      dt: 1.800 ms      1/dt: 555.6 Hz"},
        {"cursors on the same instant and level",
         timeReadout(50, 50, 7, 7, k1V, 50, 1e-5, 10, false),
         "Cursors: dV: 0.000 V   (0.000 V) (0.000 V)      dt: 0 s      1/dt: ---"},
        {"ground moved up: levels measured from it, 1:10 probe",
         timeReadout(80, 60, 19, 1, VoltsPerUnit(0, 10.0), 25, 1e-5, 10, false),
         "Cursors: dV: 40.000 V   (10.000 V) (-30.000 V)      dt: 1.800 ms      1/dt: 555.6 Hz"},
        {"full record: 16-division grid, lines on the 20-division scale",
         timeReadout(75, 25, 1, 16, k1V, 50, 1e-5, 50, true),
         "Cursors: dV: 10.000 V   (5.000 V) (-5.000 V)      dt: 6.000 ms      1/dt: 166.7 Hz"},
        {"dt below the limit of 9.9e-10 s",
         timeReadout(75, 25, 0, 0.098, k1V, 50, 1e-9, 10, false),
         "Cursors: dV: 10.000 V   (5.000 V) (-5.000 V)      dt: 0.980 ns      1/dt: ---"},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(timeCursorText(c.in, QLocale::c()).toStdString(), c.expected) << c.name;
}

TEST(CursorReadout, LevelDigitsFollowTheScale)
{
    // Steps of at most a tenth of a division: three decimals for every
    // channel scale, more for the math trace's finer ones.
    const auto levels = [](double perDiv, double h1, double h2, double gnd, const char* unit) {
        // The full height is 20 divisions or 100 %, so 0.01 V/div becomes 0.002 V per percent.
        TimeReadout r = timeReadout(h1, h2, 1, 19, perDiv * 20 / 100, gnd, 1e-5, 10, false);
        r.unit = QString::fromUtf8(unit);
        const std::string text = timeCursorText(r, QLocale::c()).toStdString();
        return text.substr(0, text.find("      dt"));
    };
    EXPECT_EQ(levels(0.01, 75, 25, 50, "V"), "Cursors: dV: 0.100 V   (0.050 V) (-0.050 V)");
    EXPECT_EQ(levels(10, 75, 25, 50, "V"), "Cursors: dV: 100.000 V   (50.000 V) (-50.000 V)");
    // A product at 0.0001 V²/div: 0.0018 V² is 18 divisions above a zero at
    // the bottom edge.
    EXPECT_EQ(levels(0.0001, 90, 10, 100, "V\u00b2"),
              "Cursors: dV: 0.00160 V\u00b2   (0.00180 V\u00b2) (0.00020 V\u00b2)");
    // A tenth of 0.001 V is 0.0001 V, hence four decimals; 0.0001 per division needs five, and the
    // coarse scales stay at three.
    EXPECT_EQ(levels(0.001, 75, 25, 50, "V"), "Cursors: dV: 0.0100 V   (0.0050 V) (-0.0050 V)");
    EXPECT_EQ(levels(1000, 75, 25, 50, "V\u00b2"),
              "Cursors: dV: 10000.000 V\u00b2   (5000.000 V\u00b2) (-5000.000 V\u00b2)");
}

TEST(CursorReadout, SpectrumTexts)
{
    struct Case {
        const char* name;
        double h1, h2, v1, v2, perDiv;
        int scale;
        const char* expected;
    };
    // On scale 2 one percent of the height counts as 1 dB. On scale 1 the smaller level is divided
    // by the larger, so 20 and 80 give 25 % in either order, and two zeros give dashes. A
    // frequency is the division times perDiv: 24 * 200 Hz = 4.8 kHz.
    const Case cases[] = {
        {"logarithmic, 90 % and 60 %", 90, 60, 1, 19, 2000, 2,
         "Cursors: level ratio: 30.00 dB      f1: 2.000 kHz      f2: 38.00 kHz"},
        {"linear, 80 % and 20 %", 80, 20, 1, 24, 200, 1,
         "Cursors: level ratio: 25.0 %      f1: 200.0 Hz      f2: 4.800 kHz"},
        {"linear, lower cursor first", 20, 80, 0, 25, 2000, 1,
         "Cursors: level ratio: 25.0 %      f1: 0 Hz      f2: 50.00 kHz"},
        {"linear, one cursor at 0", 0, 50, 1, 2, 1000, 1,
         "Cursors: level ratio: 0.0 %      f1: 1000.0 Hz      f2: 2.000 kHz"},
        {"linear, both cursors at 0", 0, 0, 1, 2, 1000, 1,
         "Cursors: level ratio: --- %      f1: 1000.0 Hz      f2: 2.000 kHz"},
    };
    for (const Case& c : cases) {
        SpectrumReadout r;
        r.cursor = {c.v1, c.v2, c.h1, c.h2};
        r.FFTFreqPerDiv = c.perDiv;
        r.FFTScaleVal = c.scale;
        EXPECT_EQ(spectrumCursorText(r, QLocale::c()).toStdString(), c.expected) << c.name;
    }
}

TEST(CursorReadout, FixedFormatUsesTheLocaleSeparator)
{
    EXPECT_EQ(formatFixed(-5.0, 3, QLocale(QLocale::German)), QStringLiteral("-5,000"));
    EXPECT_EQ(formatFixed(12345.678, 1, QLocale(QLocale::German)), QStringLiteral("12345,7"));
    // A negative value that rounds to zero must lose its minus sign.
    EXPECT_EQ(formatFixed(-0.0004, 3, QLocale::c()), QStringLiteral("0.000"));
}

TEST(CursorReadout, HitTestTolerancesAndPrecedence)
{
    // Horizontal cursors at 75 % and 72 % of the height (less than 4 % apart),
    // vertical cursors at 1 and 19 of 20 divisions.
    CursorBars bars;
    bars.hor1Value = 7500;
    bars.hor2Value = 7200;
    bars.vert1Value = 500;
    bars.vert2Value = 9500;
    bars.vertScale = 10000;
    struct Case {
        const char* name;
        double fx, fy;
        CursorDrag expected;
    };
    // fy counts from the top, so 75 % and 72 % lie at 0.25 and 0.28. The tolerance is 0.02: 0.30
    // still hits, 0.301 does not. At 0.265 both are 0.015 away and cursor 1 wins; at a crossing
    // the horizontal cursor goes first.
    const Case cases[] = {
        {"on horizontal cursor 1", 0.5, 0.25, CursorDrag::Hor1},
        {"2 % below horizontal cursor 2", 0.5, 0.30, CursorDrag::Hor2},
        {"just beyond the tolerance of both", 0.5, 0.301, CursorDrag::None},
        {"exactly between the two horizontal cursors", 0.5, 0.265, CursorDrag::Hor1},
        {"crossing of horizontal and vertical cursor", 0.05, 0.28, CursorDrag::Hor2},
        {"on vertical cursor 1", 0.06, 0.6, CursorDrag::Vert1},
        {"on vertical cursor 2", 0.94, 0.6, CursorDrag::Vert2},
        {"between the vertical cursors", 0.5, 0.6, CursorDrag::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitTestCursors(c.fx, c.fy, bars), c.expected) << c.name;

    // Vertical cursor 2 overlapping cursor 1: cursor 1 wins.
    bars.vert2Value = 600;
    EXPECT_EQ(hitTestCursors(0.055, 0.6, bars), CursorDrag::Vert1);

    // A bar without a range gives no meaningful test: the press does nothing.
    bars.hor1Min = 0;
    // The point lies on vertical cursor 2, yet one bar without a range voids the whole test.
    // nullopt differs from None, which is a valid test that found no cursor.
    EXPECT_EQ(hitTestCursors(0.06, 0.6, bars), std::nullopt);
}

} // namespace
