/*
 * Converts compensation data between three forms: the texts of a CompensationCells, the image of
 * integer words, and the correction tables. A load runs from image to cells to nominal row to
 * tables; a save turns the cells back into words. The routines keep no state and work only on
 * their arguments, so the caller is responsible for the order. The nominal row depends on
 * GainCorrAvg and has to be recomputed after that changes, before anything compares with it or
 * copies from it.
 */
#include "calibration/CompensationImage.h"

#include "model/GlobalFunctions.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavilon {
namespace {

// Relative amplification of the gain rows 0..6.
constexpr std::array<double, CompensationTables::kRows> kRowGain{1, 2, 5, 10, 20, 50, 100};
// Oscillator-trim codes for the ClockAdjust entries "-3", "-2", "-1", "0", "+1".
constexpr std::array<int, kClockAdjustEntries> kOsctune{61, 62, 63, 0, 1};

// A word from a number: rounded, halves to even. Nothing when the number is
// too large to convert at all; the caller then keeps the word it had.
std::optional<int> toWord(double value)
{
    // The range is tested on the rounded double, before the cast, because converting a double that
    // does not fit into an int is undefined behaviour.
    const double r = roundHalfEven(value);
    if (!std::isfinite(r) || r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(r);
}

void setWord(CompensationTables::Image& image, int index, double value)
{
    if (const auto w = toWord(value))
        image[index] = *w;
}

QString twoDigits(int value)
{
    return value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
}

} // namespace

int cellGroup(int channel, int column, bool dac)
{
    // A caller that may ask for DAC cells in the AC column must handle the -1 or avoid it, since
    // it would index outside the cell array. UpdateCompensationTable avoids it by limiting the
    // column to 2.
    for (int k = 0; k < kCellGroups; ++k) {
        const auto& g = kCellGroupInfo[k];
        if (g.channel == channel && g.column == column && g.dac == dac)
            return k;
    }
    return -1;
}

std::optional<double> parseNumber(const QString& text)
{
    bool ok = false;
    // The C locale keeps the decimal point a point whatever the system's language settings are.
    // The finite test below is needed as well, because the conversion can accept words such as
    // "inf" and "nan".
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double textValue(const QString& text)
{
    return parseNumber(text).value_or(0.0);
}

QString shortestText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

double usableGainCorrection(const QString& gainCorrAvg)
{
    const double g = textValue(gainCorrAvg);
    if (std::abs(g) > 1e7 || std::abs(g) <= 1e-10)
        return 1.0;
    return g;
}

double storableGainCorrection(double mean)
{
    // Traced for 0.99973: times 20000 is 19994.6, rounded 19995, divided again 0.99975.
    // CellsToImage then multiplies by the same 20000 and gets back the whole number 19995.
    return roundHalfEven(mean * 20000.0) / 20000.0;
}

void UpdateNominalValues(CompensationCells& cells, bool instrumentPresent)
{
    // The reset has to come before the gain is read below, so that without an instrument the
    // nominal row is the one for a gain of 1.
    if (!instrumentPresent) {
        cells.GainCorrAvg = QStringLiteral("1");
        cells.TimebaseFactor = QStringLiteral("1");
    }
    const double g = usableGainCorrection(cells.GainCorrAvg);
    // With g = 1 half is 1650, and the DAC codes become 1435, 1626 and 1650 for columns 0, 1 and
    // 2. A larger gain correction lowers them in proportion, while the ADC cells expect 512 at any
    // gain. Three entries are enough because no DAC group has column 3.
    const double half = 3300.0 / g / 2.0;
    const std::array<double, 3> dacNominal{half * 1000.0 / 1150.0, half * 10000.0 / 10150.0, half};
    for (int k = 0; k < kCellGroups; ++k) {
        const auto& group = kCellGroupInfo[k];
        const int value = group.dac ? roundHalfEvenToInt(dacNominal[group.column]) : 512;
        cells.cell(k, kNominalRow) = QString::number(value);
    }
}

void RestoreDefaults(CompensationCells& cells, bool instrumentPresent)
{
    cells.AvgCount = 20;
    cells.CompYear = 1900;
    cells.CompMonth = cells.CompDay = cells.CompHour = cells.CompMinute = 0;
    const QString five = QStringLiteral("5");
    cells.GainTolerance = cells.DACTolerance = cells.ADCTolerance = five;
    const QString one = QStringLiteral("1.00000");
    cells.GainCorrCH1 = cells.GainCorrCH2 = cells.GainCorrAvg = cells.TimebaseFactor = one;
    // The factors must already be set here, as the nominal row is computed from GainCorrAvg, and
    // the loop below then copies that row into rows 0..6 of each group.
    UpdateNominalValues(cells, instrumentPresent);
    for (auto& group : cells.cells)
        std::fill(group.begin(), group.begin() + kNominalRow, group[kNominalRow]);
    cells.ClockAdjust = kClockAdjustDefault;
}

void CellsToImage(const CompensationCells& cells, CompensationTables::Image& image)
{
    // The cells fill words 0..97, ending just before the gain correction. For example, row 2 of
    // group 3 goes to word 31. A text that is not a number is stored as 0.
    for (int r = 0; r < CompensationTables::kRows; ++r)
        for (int k = 0; k < kCellGroups; ++k)
            setWord(image, 14 * r + k, textValue(cells.cell(k, r)));
    setWord(image, kWordGainCorrection, textValue(cells.GainCorrAvg) * 20000.0);
    image[kWordAvgCount] = cells.AvgCount;
    image[kWordCompYear] = cells.CompYear;
    image[kWordCompYear + 1] = cells.CompMonth;
    image[kWordCompYear + 2] = cells.CompDay;
    image[kWordCompYear + 3] = cells.CompHour;
    image[kWordCompYear + 4] = cells.CompMinute;
    setWord(image, kWordSerialNumber, textValue(cells.SerialNumber));
    setWord(image, kWordGainTolerance, textValue(cells.GainTolerance));
    setWord(image, kWordGainTolerance + 1, textValue(cells.DACTolerance));
    setWord(image, kWordGainTolerance + 2, textValue(cells.ADCTolerance));
    image[kWordClockAdjust] = cells.ClockAdjust;
    setWord(image, kWordTimebaseFactor, textValue(cells.TimebaseFactor) * 50000.0);
    image[kWordValidity] = kValidityMark;
    // Clipping comes last so that it also covers the words assigned directly and the reserved
    // ones. A cell of 70000 is stored as 65535, a negative one as 0.
    for (int& word : image)
        word = std::clamp(word, 0, 65535);
}

// The image is not const because a ClockAdjust word out of range is corrected in it too, which
// keeps GetOsctune in step with the index shown.
void ImageToCells(CompensationTables::Image& image, CompensationCells& cells)
{
    for (int r = 0; r < CompensationTables::kRows; ++r)
        for (int k = 0; k < kCellGroups; ++k)
            cells.cell(k, r) = QString::number(image[14 * r + k]);
    // Only the average is stored in the image, so after a load both channel texts show the average
    // too.
    const QString gain = shortestText(image[kWordGainCorrection] / 20000.0);
    cells.GainCorrAvg = cells.GainCorrCH1 = cells.GainCorrCH2 = gain;
    cells.AvgCount = image[kWordAvgCount];
    cells.CompYear = image[kWordCompYear];
    cells.CompMonth = image[kWordCompYear + 1];
    cells.CompDay = image[kWordCompYear + 2];
    cells.CompHour = image[kWordCompYear + 3];
    cells.CompMinute = image[kWordCompYear + 4];
    cells.SerialNumber = QString::number(image[kWordSerialNumber]);
    cells.GainTolerance = QString::number(image[kWordGainTolerance]);
    cells.DACTolerance = QString::number(image[kWordGainTolerance + 1]);
    cells.ADCTolerance = QString::number(image[kWordGainTolerance + 2]);
    const int adjust = image[kWordClockAdjust];
    cells.ClockAdjust = adjust >= 0 && adjust < kClockAdjustEntries ? adjust : kClockAdjustDefault;
    image[kWordClockAdjust] = cells.ClockAdjust;
    const double factor = image[kWordTimebaseFactor] / 50000.0;
    // Words 49500..50500 are accepted, both ends included, the same 1 % that CheckTolerances
    // allows. For a word outside them only the text becomes "1"; the word itself stays as it was.
    cells.TimebaseFactor = factor < 0.99 || factor > 1.01 ? QStringLiteral("1") : shortestText(factor);
}

QString CompDateText(const CompensationCells& cells)
{
    return QStringLiteral("%1-%2-%3")
        .arg(cells.CompYear)
        .arg(twoDigits(cells.CompMonth), twoDigits(cells.CompDay));
}

QString CompTimeText(const CompensationCells& cells)
{
    return QStringLiteral("%1:%2").arg(cells.CompHour).arg(twoDigits(cells.CompMinute));
}

bool WithinTolerance(const QString& text, double nominal, double tolerance)
{
    // Rejecting a nominal near 0 first keeps the division below from blowing up.
    if (!(std::abs(nominal) > 1e-10))
        return false;
    // The small allowance keeps a value exactly on the limit (a clock factor
    // of 1.01 against 1 %) from failing on the last bit of a division.
    constexpr double kSlack = 1e-12;
    // With a nominal of 512 and 5 %, whole readings from 487 to 537 pass. A text that is not a
    // number counts as 0 and so deviates by 100 %.
    return std::abs(textValue(text) / nominal - 1.0) <= tolerance + kSlack;
}

bool ToleranceReport::passed() const
{
    if (GainCorrCH1 || GainCorrCH2 || GainCorrAvg || TimebaseFactor)
        return false;
    for (const auto& group : cells)
        for (bool failed : group)
            if (failed)
                return false;
    return true;
}

ToleranceReport CheckTolerances(CompensationCells& cells, bool instrumentPresent)
{
    const double gainTol = textValue(cells.GainTolerance) / 100.0;
    const double dacTol = textValue(cells.DACTolerance) / 100.0;
    const double adcTol = textValue(cells.ADCTolerance) / 100.0;
    // This must run before the tests, since the cells are compared with the row it writes. Without
    // an instrument it also resets GainCorrAvg and TimebaseFactor in the caller's cells, so the
    // values tested below are the reset ones.
    UpdateNominalValues(cells, instrumentPresent);

    ToleranceReport report;
    report.GainCorrCH1 = !WithinTolerance(cells.GainCorrCH1, 1.0, gainTol);
    report.GainCorrCH2 = !WithinTolerance(cells.GainCorrCH2, 1.0, gainTol);
    report.GainCorrAvg = !WithinTolerance(cells.GainCorrAvg, 1.0, gainTol);
    report.TimebaseFactor = !WithinTolerance(cells.TimebaseFactor, 1.0, 0.01);
    for (int k = 0; k < kCellGroups; ++k) {
        const auto& group = kCellGroupInfo[k];
        double tol = group.dac ? dacTol : adcTol;
        if (group.column == 2)
            tol *= 4; // the open input drifts more
        const double nominal = textValue(cells.cell(k, kNominalRow));
        for (int r = 0; r < kNominalRow; ++r)
            report.cells[k][r] = !WithinTolerance(cells.cell(k, r), nominal, tol);
    }
    return report;
}

void UpdateCompensationTable(const CompensationCells& cells,
                             const std::function<int(int channel)>& offsetMaximum,
                             CompensationTables& tables)
{
    tables.GainCorrection = usableGainCorrection(cells.GainCorrAvg);
    tables.OffsetRatio = {150.0 / 1150.0, 1500.0 / 10150.0, 0, 0};
    // The offset scale is not divided by the gain correction. The gain
    // correction is what the guided measurement finds from the offset DAC to
    // the converter: a channel of gain g moves its reading g times the
    // nominal counts per DAC code, and the display divides every reading by
    // the correction in force (the vertical scale factor). A slider position
    // of p divisions therefore already shows as p divisions; dividing the
    // DAC step by the correction too would show it at p x g / correction^2.
    for (int n = 1; n <= 2; ++n) {
        // An empty function selects the default maximum. The value is a divisor below, so a
        // supplied function must not return 0.
        const double m = offsetMaximum ? offsetMaximum(n) : kDefaultOffsetMaximum;
        for (int r = 0; r < CompensationTables::kRows; ++r) {
            for (int c = 0; c < CompensationTables::kColumns; ++c) {
                // For a maximum of 32000, column 0 and row 0 this gives 0.625 x 0.1304 = 0.0815,
                // and a hundredth of that in row 6. Columns 2 and 3 have ratio 0, hence scale 0.
                tables.offsetScale(n, r, c) = 20000.0 / m * tables.OffsetRatio[c] / kRowGain[r];
                const int adc = cellGroup(n, c, false);
                tables.zeroLevelADC(n, r, c) = textValue(cells.cell(adc, r)) / 4.0;
                // The AC column has no DAC cells of its own and takes the codes of column 2.
                const int dac = cellGroup(n, std::min(c, 2), true);
                tables.zeroOffsetDAC(n, r, c) = textValue(cells.cell(dac, r));
            }
        }
    }
}

CompensationTables nominalCompensationTables(int offsetMaximum)
{
    CompensationCells cells;
    RestoreDefaults(cells, true);
    CompensationTables tables;
    CellsToImage(cells, tables.CompensationImage);
    UpdateCompensationTable(cells, [offsetMaximum](int) { return offsetMaximum; }, tables);
    // UpdateCompensationTable does not set the clock factor, so each caller that needs it in the
    // tables sets it separately.
    tables.TimebaseFactor = timebaseFactorValue(cells.TimebaseFactor);
    return tables;
}

int GetOsctune(const CompensationTables::Image& image)
{
    const int index = image[kWordClockAdjust];
    return index >= 0 && index < kClockAdjustEntries ? kOsctune[index] : 0;
}

int GetOsctune(const CompensationTables& tables)
{
    return GetOsctune(tables.CompensationImage);
}

double timebaseFactorValue(const QString& text)
{
    const auto v = parseNumber(text);
    // Zero and negative numbers are replaced by 1 too, so the result is always positive.
    return v && *v > 0 ? *v : 1.0;
}

StoredCompensation compensationFromImage(const CompensationTables::Image& image, int offsetMaximum)
{
    StoredCompensation out;
    RestoreDefaults(out.cells, true);
    // Work goes on in a copy because both conversions below may change words, and the caller's
    // image must stay as read.
    CompensationTables::Image taken = image;
    out.calibrated = image[kWordValidity] == kValidityMark;
    if (!out.calibrated)
        CellsToImage(out.cells, taken);
    // Both cases pass through here, so default values also get the text form a load gives:
    // "1.00000" becomes "1".
    ImageToCells(taken, out.cells);
    // Needed again because ImageToCells leaves row 7 alone, and it still holds the values for the
    // default gain of 1.
    UpdateNominalValues(out.cells, true);
    UpdateCompensationTable(out.cells, [offsetMaximum](int) { return offsetMaximum; }, out.tables);
    out.tables.TimebaseFactor = timebaseFactorValue(out.cells.TimebaseFactor);
    // The tables receive the adjusted copy, so the image in force agrees with the cells on the
    // ClockAdjust index.
    out.tables.CompensationImage = taken;
    return out;
}

} // namespace tavilon
