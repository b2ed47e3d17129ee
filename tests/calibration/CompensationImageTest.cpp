/*
 * Checks how compensation values move between three forms: text cells as edited, the integer words
 * of the stored image, and the tables used for measuring. Cells start from the defaults, get a few
 * values changed, and are then converted, checked against tolerances or turned into tables. The
 * converters work in place: they change the cells, image or tables passed in, so what those held
 * beforehand can matter, and several tests fill them with marker values first. Nominal values
 * depend on the average gain correction and must be computed again after it changes.
 */
#include "calibration/CompensationImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace tavilon;

namespace {

// The flag says whether an instrument is present. Without one, the nominal computation that is
// part of restoring defaults rewrites two of the factors, so most tests use the default of true.
CompensationCells defaults(bool present = true)
{
    CompensationCells cells;
    RestoreDefaults(cells, present);
    return cells;
}

// A valid image with a distinct value in every word.
CompensationTables::Image sampleImage()
{
    CompensationTables::Image image{};
    for (int i = 0; i < 98; ++i)
        image[i] = 1000 + 7 * i;
    // The gain correction is stored times 20000, so this word reads back as 20123 / 20000 =
    // 1.00615.
    image[kWordGainCorrection] = 20123;
    image[kWordAvgCount] = 37;
    image[100] = 2024;
    image[101] = 3;
    image[102] = 9;
    image[103] = 7;
    image[104] = 5;
    image[kWordSerialNumber] = 4711;
    image[106] = 4;
    image[107] = 6;
    image[108] = 8;
    image[kWordClockAdjust] = 4;
    // The clock factor is stored times 50000: 50250 / 50000 = 1.005, inside the accepted 0.99 to
    // 1.01, so loading does not replace it.
    image[kWordTimebaseFactor] = 50250;
    // The mask keeps each filler value within 16 bits. A larger one would be clipped to 65535 on
    // saving and the round trip could not return it unchanged.
    for (int i = kWordFirstReserved; i < kWordValidity; ++i)
        image[i] = (i * 40503) & 0xFFFF;
    image[kWordValidity] = kValidityMark;
    return image;
}

} // namespace

TEST(CompensationDefaults, EveryRowHoldsTheNominalValuesAndTheFixedDefaults)
{
    const CompensationCells cells = defaults();
    for (int k = 0; k < kCellGroups; ++k) {
        const auto& g = kCellGroupInfo[k];
        // The DAC nominals come from 3300 / 2 = 1650 at gain 1: times 1000/1150 is 1434.8, rounded
        // to 1435, and times 10000/10150 is 1625.6, rounded to 1626. Columns 2 and 3 take 1650 as
        // it is.
        const QString expected = !g.dac ? "512" : g.column == 0 ? "1435" : g.column == 1 ? "1626" : "1650";
        for (int r = 0; r <= kNominalRow; ++r)
            EXPECT_EQ(cells.cell(k, r), expected) << g.name << " row " << r;
    }
    // Tolerances are text in percent, so "5" allows 5 % either side of the nominal.
    EXPECT_EQ(cells.GainTolerance, "5");
    EXPECT_EQ(cells.DACTolerance, "5");
    EXPECT_EQ(cells.ADCTolerance, "5");
    for (const QString& t : {cells.GainCorrCH1, cells.GainCorrCH2, cells.GainCorrAvg, cells.TimebaseFactor})
        EXPECT_EQ(t, "1.00000");
    EXPECT_EQ(cells.ClockAdjust, 2);
    EXPECT_EQ(cells.AvgCount, 20);
    EXPECT_EQ(CompDateText(cells), "1900-00-00");
    EXPECT_EQ(CompTimeText(cells), "0:00");

    // Without an instrument the nominal computation resets the factors to "1".
    const CompensationCells offline = defaults(false);
    EXPECT_EQ(offline.GainCorrAvg, "1");
    EXPECT_EQ(offline.TimebaseFactor, "1");
    EXPECT_EQ(offline.GainCorrCH1, "1.00000");
}

TEST(CompensationDefaults, NominalDacValuesFollowTheGainCorrection)
{
    CompensationCells cells = defaults();
    cells.GainCorrAvg = "1.1";
    // Assigning the gain text alone leaves the nominal row at its old values; this call brings it
    // up to date.
    UpdateNominalValues(cells, true);
    // 3300 / 1.1 / 2 = 1500, times 1000/1150, 10000/10150 and 1.
    EXPECT_EQ(cells.cell(cellGroup(1, 0, true), kNominalRow), "1304");
    EXPECT_EQ(cells.cell(cellGroup(2, 1, true), kNominalRow), "1478");
    EXPECT_EQ(cells.cell(cellGroup(1, 2, true), kNominalRow), "1500");
    // ADC nominals stay at 512 whatever the gain correction is.
    EXPECT_EQ(cells.cell(cellGroup(2, 3, false), kNominalRow), "512");
}

TEST(CompensationDefaults, AGainCorrectionNearZeroGivesTheIntLimitAsNominalAndFailsTheCheck)
{
    // 3300 / g / 2 lies beyond any int for these: the DAC nominals hold the
    // int limit on the side of g, and every DAC cell and the gain correction
    // fail the check.
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // 3300 / 1e-9 / 2 is 1.65e12, far above the int maximum of about 2.1e9. Converting such a
    // double to int directly is undefined in C++, so the value has to be limited first.
    const std::vector<std::pair<const char*, int>> cases{{"1e-9", kMax}, {"2e-10", kMax}, {"-1e-9", kMin}};
    for (const auto& [gain, limit] : cases) {
        CompensationCells cells = defaults();
        cells.GainCorrAvg = gain;
        // The check recomputes the nominal row itself. That is why the limits show up in the cells
        // below without a call to UpdateNominalValues.
        const ToleranceReport report = CheckTolerances(cells, true);
        EXPECT_TRUE(report.GainCorrAvg) << gain;
        for (int k = 0; k < kCellGroups; ++k) {
            const auto& g = kCellGroupInfo[k];
            EXPECT_EQ(cells.cell(k, kNominalRow), QString::number(g.dac ? limit : 512)) << g.name << " " << gain;
            if (g.dac) {
                // Row 0 still holds its default, such as 1435, which is nowhere near the int
                // limit, so even the column with the wider tolerance fails.
                EXPECT_TRUE(report.cells[k][0]) << g.name << " " << gain;
            }
        }
    }
}

TEST(CompensationDate, MonthDayAndMinuteGetALeadingZeroTheHourNever)
{
    CompensationCells cells;
    cells.CompYear = 2025;
    cells.CompMonth = 11;
    cells.CompDay = 4;
    cells.CompHour = 7;
    cells.CompMinute = 9;
    EXPECT_EQ(CompDateText(cells), "2025-11-04");
    EXPECT_EQ(CompTimeText(cells), "7:09");
}

TEST(CellsToImage, PutsEveryValueInItsWord)
{
    CompensationCells cells = defaults();
    // With 14 groups, 100 * r + k is different for every cell, so a swapped row and group would be
    // noticed. Seven rows of 14 fill words 0 to 97.
    for (int r = 0; r < 7; ++r)
        for (int k = 0; k < kCellGroups; ++k)
            cells.cell(k, r) = QString::number(100 * r + k);
    cells.GainCorrAvg = "0.99";
    cells.AvgCount = 33;
    cells.CompYear = 2026;
    cells.CompMonth = 12;
    cells.CompDay = 15;
    cells.CompHour = 13;
    cells.CompMinute = 59;
    cells.SerialNumber = "31337";
    cells.GainTolerance = "2";
    cells.DACTolerance = "4.5";
    cells.ADCTolerance = "7";
    cells.ClockAdjust = 0;
    cells.TimebaseFactor = "0.995";

    CompensationTables::Image image{};
    // The words that no cell supplies keep what the image held, apart from clipping. Starting at
    // -1 makes that clipping visible in word 111 below.
    image.fill(-1);
    CellsToImage(cells, image);
    for (int r = 0; r < 7; ++r)
        for (int k = 0; k < kCellGroups; ++k)
            EXPECT_EQ(image[14 * r + k], 100 * r + k) << "row " << r << " group " << k;
    // Words 98 to 110 in order. The scaled ones are 0.99 * 20000 = 19800 and 0.995 * 50000 =
    // 49750; the DAC tolerance 4.5 is a half and goes to the even 4.
    const std::vector<int> tail{19800, 33, 2026, 12, 15, 13, 59, 31337, 2, 4, 7, 0, 49750};
    for (int i = 0; i < static_cast<int>(tail.size()); ++i)
        EXPECT_EQ(image[98 + i], tail[i]) << "word " << 98 + i;
    // Saving writes the validity mark itself; the caller does not have to set it.
    EXPECT_EQ(image[127], 12345);
    EXPECT_EQ(image[111], 0) << "a word below 0 is clipped to 0";
}

TEST(CellsToImage, RoundsHalvesToEvenAndClipsEveryWord)
{
    struct Case {
        const char* what;
        std::function<void(CompensationCells&)> set;
        int word;
        int expected;
    };
    // Row 3, group 5 is word 47.
    const int cell = 14 * 3 + 5; // row 3, CH1 ADC DC inf
    // Halves go to the even neighbour: 1.000025 * 20000 = 20000.5 gives 20000, while 1.000075 *
    // 20000 = 20001.5 gives 20002. Text that is no number counts as 0, but a number too large to
    // convert leaves the word untouched instead of being clipped.
    const std::vector<Case> cases{
        {"gain 1.00002", [](auto& c) { c.GainCorrAvg = "1.00002"; }, 98, 20000},
        {"gain 1.000025 (a half)", [](auto& c) { c.GainCorrAvg = "1.000025"; }, 98, 20000},
        {"gain 1.000075 (a half)", [](auto& c) { c.GainCorrAvg = "1.000075"; }, 98, 20002},
        {"clock factor 1.01", [](auto& c) { c.TimebaseFactor = "1.01"; }, 110, 50500},
        {"cell 70000", [&](auto& c) { c.cell(5, 3) = "70000"; }, cell, 65535},
        {"cell -3", [&](auto& c) { c.cell(5, 3) = "-3"; }, cell, 0},
        {"cell 2.5", [&](auto& c) { c.cell(5, 3) = "2.5"; }, cell, 2},
        {"cell 3.5", [&](auto& c) { c.cell(5, 3) = "3.5"; }, cell, 4},
        {"cell not a number", [&](auto& c) { c.cell(5, 3) = "abc"; }, cell, 0},
        {"empty cell", [&](auto& c) { c.cell(5, 3) = ""; }, cell, 0},
        {"cell too large to convert keeps its word", [&](auto& c) { c.cell(5, 3) = "1e12"; }, cell, 777},
        {"tolerance 5.5", [](auto& c) { c.DACTolerance = "5.5"; }, 107, 6},
        {"serial number with blanks", [](auto& c) { c.SerialNumber = " 123 "; }, 105, 123},
    };
    for (const auto& c : cases) {
        CompensationCells cells = defaults();
        c.set(cells);
        CompensationTables::Image image{};
        // A marker unlike any expected result, so that a word left alone can be told from one
        // written as 0 or 65535.
        image[cell] = 777;
        CellsToImage(cells, image);
        EXPECT_EQ(image[c.word], c.expected) << c.what;
    }
}

TEST(ImageToCells, ShowsTheImageAndCarriesTheReservedWordsThroughUnchanged)
{
    const CompensationTables::Image original = sampleImage();
    // Loading may correct the timing word inside the image it is given, so it works on a copy and
    // the original stays as the reference.
    CompensationTables::Image image = original;
    CompensationCells cells = defaults();
    ImageToCells(image, cells);

    EXPECT_EQ(cells.cell(0, 0), "1000");
    EXPECT_EQ(cells.cell(13, 6), QString::number(1000 + 7 * 97));
    EXPECT_EQ(cells.GainCorrAvg, "1.00615");
    // The image has a single gain word, so after loading both channels show the average; their
    // separate values are not stored.
    EXPECT_EQ(cells.GainCorrCH1, "1.00615");
    EXPECT_EQ(cells.GainCorrCH2, "1.00615");
    EXPECT_EQ(cells.AvgCount, 37);
    EXPECT_EQ(CompDateText(cells), "2024-03-09");
    EXPECT_EQ(CompTimeText(cells), "7:05");
    EXPECT_EQ(cells.SerialNumber, "4711");
    EXPECT_EQ(cells.DACTolerance, "6");
    EXPECT_EQ(cells.ClockAdjust, 4);
    EXPECT_EQ(cells.TimebaseFactor, "1.005");

    // The cells have no place for the reserved words. A save must therefore start from the loaded
    // image, as here; starting from an empty one would lose them.
    CompensationTables::Image rebuilt = image;
    CellsToImage(cells, rebuilt);
    EXPECT_EQ(rebuilt, original) << "a load followed by a save writes back every word as it came";
}

TEST(ImageToCells, OutOfRangeTimingWordsFallBack)
{
    struct Case {
        int word109, word110;
        int clockAdjust;
        int word109After;
        const char* factor;
    };
    // A clock adjust index is valid from 0 to 4, and anything above becomes 2. The factor is word
    // / 50000 with both limits included: 49500 gives 0.99 and is kept, while 49400 gives 0.988 and
    // falls back to 1.
    const std::vector<Case> cases{
        {3, 50000, 3, 3, "1"},
        {7, 50000, 2, 2, "1"},
        {65535, 50000, 2, 2, "1"},
        {0, 49400, 0, 0, "1"},       // 0.988: below 0.99
        {1, 50500, 1, 1, "1.01"},
        {1, 49500, 1, 1, "0.99"},
        {1, 50550, 1, 1, "1"},       // 1.011: above 1.01
        {1, 0, 1, 1, "1"},
    };
    for (const auto& c : cases) {
        CompensationTables::Image image = sampleImage();
        image[109] = c.word109;
        image[110] = c.word110;
        CompensationCells cells;
        ImageToCells(image, cells);
        EXPECT_EQ(cells.ClockAdjust, c.clockAdjust) << c.word109;
        // The correction goes back into the image as well. GetOsctune reads this word, and an
        // uncorrected 7 would give code 0 where the fallback index 2 gives 63.
        EXPECT_EQ(image[109], c.word109After) << c.word109;
        EXPECT_EQ(cells.TimebaseFactor, c.factor) << c.word110;
    }
}

TEST(GetOsctune, MapsTheClockAdjustIndexToTheTrimCode)
{
    // The index stands for a step of index - 3, written as a six-bit two's complement number:
    // index 0 is step -3, code 64 - 3 = 61, and index 4 is step 1, code 1. An index out of range
    // gives code 0, the same as no step.
    const std::vector<std::pair<int, int>> cases{{0, 61}, {1, 62}, {2, 63}, {3, 0}, {4, 1},
                                                 {5, 0}, {7, 0}, {65535, 0}};
    for (const auto& [index, code] : cases) {
        CompensationTables::Image image{};
        image[109] = index;
        EXPECT_EQ(GetOsctune(image), code) << index;
    }
    EXPECT_EQ(GetOsctune(nominalCompensationTables()), 63) << "the defaults run with step -1";
}

TEST(Tolerances, WithinToleranceIsRelativeToTheNominal)
{
    struct Case {
        const char* text;
        double nominal, tolerance;
        bool within;
    };
    // The limits themselves count as within. In doubles 1.05 - 1 comes out slightly above 0.05, so
    // a bare comparison of the difference would reject the first case. A nominal of 0 fails even
    // for an equal value, since nothing can be relative to it. 1549 / 1435 is 1.0794 and passes at
    // 8 %; 1550 / 1435 is 1.0801 and does not.
    const std::vector<Case> cases{
        {"1.05", 1, 0.05, true},   {"1.0501", 1, 0.05, false}, {"0.95", 1, 0.05, true},
        {"1.01", 1, 0.01, true},   {"1.005", 1, 0.01, true},   {"1.02", 1, 0.01, false},
        {"0", 0, 0.5, false},      {"5", 1e-11, 1e6, false},   {"abc", 1, 0.5, false},
        {"-1435", -1435, 0, true}, {"1549", 1435, 0.08, true}, {"1550", 1435, 0.08, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithinTolerance(c.text, c.nominal, c.tolerance), c.within)
            << c.text << " vs " << c.nominal << " +- " << c.tolerance;
}

TEST(Tolerances, OpenInputColumnsAllowFourTimesTheTolerance)
{
    CompensationCells cells = defaults();
    // Every DAC cell of row 2 lies 8 % above its nominal; the DAC tolerance is 5 %.
    for (int k = 0; k < kCellGroups; ++k)
        if (kCellGroupInfo[k].dac)
            cells.cell(k, 2) = QString::number(std::round(cells.cell(k, kNominalRow).toDouble() * 1.08));
    const ToleranceReport report = CheckTolerances(cells, true);
    EXPECT_FALSE(report.passed());
    for (int k = 0; k < kCellGroups; ++k) {
        const auto& g = kCellGroupInfo[k];
        // Column 2 may be off by 4 * 5 = 20 %, so 8 % passes there and fails in the other DAC
        // columns. The ADC cells were not changed.
        const bool shouldFail = g.dac && g.column != 2;
        EXPECT_EQ(report.cells[k][2], shouldFail) << g.name;
        EXPECT_FALSE(report.cells[k][1]) << g.name;
    }

    CompensationCells adc = defaults();
    adc.cell(cellGroup(2, 2, false), 0) = "600"; // 17 % above 512: within 4 x 5 %
    adc.cell(cellGroup(2, 3, false), 0) = "540"; // 5.5 % above: outside 5 %
    const ToleranceReport adcReport = CheckTolerances(adc, true);
    EXPECT_FALSE(adcReport.cells[cellGroup(2, 2, false)][0]);
    EXPECT_TRUE(adcReport.cells[cellGroup(2, 3, false)][0]);
}

TEST(Tolerances, GainAndClockFactorsAreCheckedAgainstOne)
{
    struct Case {
        const char* what;
        std::function<void(CompensationCells&)> set;
        std::function<bool(const ToleranceReport&)> flagged;
    };
    // A null flagged function marks a case that must pass as a whole; otherwise it picks the one
    // report field that must be set. The gain 0.94 is 6 % low against a tolerance of 5 %.
    const std::vector<Case> cases{
        {"clock factor 1.005", [](auto& c) { c.TimebaseFactor = "1.005"; }, nullptr},
        {"clock factor 1.02", [](auto& c) { c.TimebaseFactor = "1.02"; },
         [](const auto& r) { return r.TimebaseFactor; }},
        {"CH2 gain 0.94", [](auto& c) { c.GainCorrCH2 = "0.94"; },
         [](const auto& r) { return r.GainCorrCH2; }},
        {"average gain 0", [](auto& c) { c.GainCorrAvg = "0"; },
         [](const auto& r) { return r.GainCorrAvg; }},
        {"average gain not a number", [](auto& c) { c.GainCorrAvg = "x"; },
         [](const auto& r) { return r.GainCorrAvg; }},
    };
    for (const auto& c : cases) {
        CompensationCells cells = defaults();
        c.set(cells);
        const ToleranceReport report = CheckTolerances(cells, true);
        EXPECT_EQ(report.passed(), !c.flagged) << c.what;
        if (c.flagged) {
            EXPECT_TRUE(c.flagged(report)) << c.what;
        }
    }
    CompensationCells plain = defaults();
    EXPECT_TRUE(CheckTolerances(plain, true).passed()) << "the defaults pass";
}

TEST(CompensationTable, IsBuiltFromTheCellsAndTheOffsetRange)
{
    CompensationCells cells = defaults();
    cells.GainCorrAvg = "1.25";
    cells.cell(cellGroup(2, 2, true), 4) = "1700";
    cells.cell(cellGroup(2, 1, false), 4) = "530";
    cells.cell(cellGroup(2, 3, false), 4) = "498";
    CompensationTables tables;
    // The offset range is asked for by channel, and the scale is inversely proportional to it:
    // channel 2 with half the range gets twice the factor, 1.25 instead of 0.625.
    UpdateCompensationTable(cells, [](int ch) { return ch == 1 ? 32000 : 16000; }, tables);

    EXPECT_DOUBLE_EQ(tables.GainCorrection, 1.25);
    // The offset scale does not follow the gain correction (the display's
    // scale factor alone divides by it).
    EXPECT_DOUBLE_EQ(tables.offsetScale(1, 0, 0), 20000.0 / 32000 * (150.0 / 1150));
    // The scale also shrinks with the gain row: row 0 is undivided, row 3 is divided by 10 and row
    // 6 by 100.
    EXPECT_DOUBLE_EQ(tables.offsetScale(2, 3, 1), 20000.0 / 16000 * (1500.0 / 10150) / 10);
    EXPECT_DOUBLE_EQ(tables.offsetScale(1, 6, 0), 20000.0 / 32000 * (150.0 / 1150) / 100);
    // Columns 2 and 3 have no offset scale of their own and hold 0.
    EXPECT_EQ(tables.offsetScale(1, 2, 2), 0);
    EXPECT_EQ(tables.offsetScale(2, 2, 3), 0);
    EXPECT_EQ(tables.zeroOffsetDAC(1, 4, 0), 1435);
    EXPECT_EQ(tables.zeroOffsetDAC(2, 4, 1), 1626);
    EXPECT_EQ(tables.zeroOffsetDAC(2, 4, 2), 1700);
    EXPECT_EQ(tables.zeroOffsetDAC(2, 4, 3), 1700) << "AC uses the open-input code";
    // The zero level is the ADC cell divided by 4 with the fraction kept: 530 / 4 = 132.5, and the
    // default 512 gives 128.
    EXPECT_DOUBLE_EQ(tables.zeroLevelADC(2, 4, 1), 132.5);
    EXPECT_DOUBLE_EQ(tables.zeroLevelADC(2, 4, 3), 124.5);
    EXPECT_DOUBLE_EQ(tables.zeroLevelADC(1, 0, 0), 128);
}

TEST(CompensationTable, AnUnusableGainCorrectionKeepsOne)
{
    for (const char* text : {"0", "abc", "", "2e7", "-2e7", "1e-11"}) {
        CompensationCells cells = defaults();
        cells.GainCorrAvg = text;
        CompensationTables tables;
        // A stale value from earlier use, to show that the fallback really writes 1 and does not
        // just leave the field alone.
        tables.GainCorrection = 5;
        // An empty range function is accepted and must still give a finite scale.
        UpdateCompensationTable(cells, nullptr, tables);
        EXPECT_EQ(tables.GainCorrection, 1.0) << text;
        EXPECT_TRUE(std::isfinite(tables.offsetScale(1, 0, 0))) << text;
        // The nominal computation refuses the same texts and uses 1. Small values such as 2e-10
        // are still accepted, and those end at the int limit.
        UpdateNominalValues(cells, true);
        EXPECT_EQ(cells.cell(0, kNominalRow), "1435") << text;
    }
}

TEST(TimebaseFactorValue, UsesOneForTextThatIsNotAPositiveNumber)
{
    // Infinity needs its own refusal, because it is greater than 0 and would pass a test of the
    // sign alone.
    const std::vector<std::pair<const char*, double>> cases{
        {"1.005", 1.005}, {"0.99", 0.99}, {"0", 1}, {"-1", 1}, {"abc", 1}, {"", 1}, {"inf", 1}};
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(timebaseFactorValue(text), value) << text;
}

// A measured gain correction is put on the image's grid before it is shown,
// so that the value saved and loaded back is the value measured.
TEST(StorableGainCorrection, LandsOnTheImagesGridAndSurvivesStorage)
{
    // The grid step is 1 / 20000 = 0.00005. For 0.99973 the word is 19994.6, rounded to 19995,
    // which is 0.99975. Halves go to even as they do on saving, or the two roundings could
    // disagree.
    const struct {
        double mean;
        double expected;
    } cases[] = {{0.99973, 0.99975}, {0.98878, 0.9888}, {1.000025, 1.0}, {1.000075, 1.0001}, {0.0, 0.0}};
    for (const auto& c : cases) {
        const double g = storableGainCorrection(c.mean);
        EXPECT_NEAR(g, c.expected, 1e-12) << c.mean;
        CompensationCells cells = defaults();
        // Five decimals are enough to write any multiple of 0.00005 exactly, so the text adds no
        // rounding error of its own.
        cells.GainCorrAvg = QString::number(g, 'f', 5);
        CompensationTables::Image image{};
        CellsToImage(cells, image);
        ImageToCells(image, cells);
        EXPECT_NEAR(textValue(cells.GainCorrAvg), g, 1e-12) << c.mean;
    }
}
