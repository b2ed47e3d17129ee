#pragma once

#include "model/CompensationTables.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace tavilon {

// The compensation image and the values of the compensation window that it
// is built from, as plain data: the window copies its controls into a
// CompensationCells, and the routines below work on that copy.

inline constexpr int kValidityMark = 12345;     // word 127 of a valid image
inline constexpr int kImageBytes = 256;         // 128 big-endian words
inline constexpr int kCellGroups = 14;          // cell columns of both channels
inline constexpr int kNominalRow = 7;           // the row of expected values
inline constexpr int kClockAdjustEntries = 5;   // "-3" .. "+1"
inline constexpr int kClockAdjustDefault = 2;   // shows "-1"
inline constexpr int kDefaultOffsetMaximum = 32000; // the Offset scroll bars' maximum

// Word layout of the image.
inline constexpr int kWordGainCorrection = 98;  // average gain correction x 20000
inline constexpr int kWordAvgCount = 99;
inline constexpr int kWordCompYear = 100;       // 100..104: year, month, day, hour, minute
inline constexpr int kWordSerialNumber = 105;
inline constexpr int kWordGainTolerance = 106;  // 106..108: gain, DAC, ADC tolerance in %
inline constexpr int kWordClockAdjust = 109;    // ClockAdjust list index 0..4
inline constexpr int kWordTimebaseFactor = 110; // clock correction factor x 50000
inline constexpr int kWordFirstReserved = 111;  // 111..126 carried through unchanged
inline constexpr int kWordValidity = 127;

// One cell column of the window: group k of a gain row is image word 14 r + k.
struct CellGroupInfo {
    const char* name;  // the cell array's control name, e.g. "CH1_DAC_DC_x1"
    int channel;       // 1 or 2
    int column;        // compensation column 0 DC 1x, 1 DC 10x, 2 DC inf, 3 AC
    bool dac;          // offset-DAC code (true) or ADC reading (false)
};
inline constexpr std::array<CellGroupInfo, kCellGroups> kCellGroupInfo{{
    {"CH1_DAC_DC_x1", 1, 0, true},  {"CH1_ADC_DC_x1", 1, 0, false},
    {"CH1_DAC_DC_x10", 1, 1, true}, {"CH1_ADC_DC_x10", 1, 1, false},
    {"CH1_DAC_DC_inf", 1, 2, true}, {"CH1_ADC_DC_inf", 1, 2, false},
    {"CH1_ADC_AC", 1, 3, false},
    {"CH2_DAC_DC_x1", 2, 0, true},  {"CH2_ADC_DC_x1", 2, 0, false},
    {"CH2_DAC_DC_x10", 2, 1, true}, {"CH2_ADC_DC_x10", 2, 1, false},
    {"CH2_DAC_DC_inf", 2, 2, true}, {"CH2_ADC_DC_inf", 2, 2, false},
    {"CH2_ADC_AC", 2, 3, false},
}};

// The group index of a channel's DAC or ADC cells in a column; -1 where
// there is none (the AC column has no DAC cells).
int cellGroup(int channel, int column, bool dac);

// Everything the image is built from, as the window shows it. Texts stay
// texts, so that what the user typed is judged exactly as the window holds it.
struct CompensationCells {
    // cells[k][r]: group k (kCellGroupInfo), gain row r 0..6, row 7 nominal.
    std::array<std::array<QString, kNominalRow + 1>, kCellGroups> cells;
    QString GainCorrCH1 = QStringLiteral("1");
    QString GainCorrCH2 = QStringLiteral("1");
    QString GainCorrAvg = QStringLiteral("1");
    QString TimebaseFactor = QStringLiteral("1");
    int ClockAdjust = -1; // list index; -1 while nothing is selected
    QString SerialNumber = QStringLiteral("12345");
    QString GainTolerance = QStringLiteral("3");
    QString DACTolerance = QStringLiteral("3");
    QString ADCTolerance = QStringLiteral("3");
    int AvgCount = 20;
    int CompYear = 1900;
    int CompMonth = 0;
    int CompDay = 0;
    int CompHour = 0;
    int CompMinute = 0;

    QString& cell(int group, int row) { return cells[group][row]; }
    const QString& cell(int group, int row) const { return cells[group][row]; }
};

// The number a text holds, or nothing when it is not a finite number.
std::optional<double> parseNumber(const QString& text);
// The number a text holds; a text that is not a number counts as 0.
double textValue(const QString& text);
// A number in its shortest decimal form: 1 -> "1", 1.01 -> "1.01".
QString shortestText(double value);

// The gain correction the program computes with: the number in GainCorrAvg,
// or 1 when that is 0 (or not a number) or larger than 1e7 in magnitude, so
// that no division by it can blow up. The sanity check flags such a value.
double usableGainCorrection(const QString& gainCorrAvg);
// A measured mean gain correction on the image's grid of 1/20000 (rounded
// halves to even), so that storing it and loading it back changes nothing:
// 0.99973 -> 0.99975.
double storableGainCorrection(double mean);

// Recomputes the nominal row (7) from the average gain correction. Without an
// instrument the gain and clock factors are first reset to "1".
void UpdateNominalValues(CompensationCells& cells, bool instrumentPresent);

// Restores the default values (date, tolerances "5", factors "1.00000",
// nominal values in every row, ClockAdjust index 2). SerialNumber and the
// averaging box are left as they are.
void RestoreDefaults(CompensationCells& cells, bool instrumentPresent);

// Builds the image from the cells. Words 111..126 keep what `image` holds.
// A value too large to convert leaves its word unchanged; every word ends
// up clipped to 0..65535 and word 127 holds the validity mark.
void CellsToImage(const CompensationCells& cells, CompensationTables::Image& image);

// Shows the image in the cells (rows 0..6 and the single values). A
// ClockAdjust word outside 0..4 selects index 2 and the word becomes 2; a
// clock factor outside 0.99..1.01 shows as "1". The nominal row is not touched.
void ImageToCells(CompensationTables::Image& image, CompensationCells& cells);

// The compensation date and time as shown: "1900-00-00" and "0:00".
QString CompDateText(const CompensationCells& cells);
QString CompTimeText(const CompensationCells& cells);

// True when |nominal| > 1e-10 and the text's number lies within the relative
// tolerance of the nominal value (a nominal of 0 always fails).
bool WithinTolerance(const QString& text, double nominal, double tolerance);

// What the sanity check found; true flags a value outside its tolerance.
struct ToleranceReport {
    bool GainCorrCH1 = false;
    bool GainCorrCH2 = false;
    bool GainCorrAvg = false;
    bool TimebaseFactor = false;
    std::array<std::array<bool, kNominalRow>, kCellGroups> cells{};
    bool passed() const;
};

// Recomputes the nominal row, then tests every value: the gain corrections
// against 1 with the gain tolerance, the clock factor against 1 with 1 %,
// each cell against its nominal with the DAC or ADC tolerance (four times
// that in the open-input column).
ToleranceReport CheckTolerances(CompensationCells& cells, bool instrumentPresent);

// Rebuilds the correction tables from the cells. offsetMaximum(n) is the
// current maximum of the main panel's Offset(n) scroll bar.
void UpdateCompensationTable(const CompensationCells& cells,
                             const std::function<int(int channel)>& offsetMaximum,
                             CompensationTables& tables);

// What the program makes of an image read from the instrument: the
// defaults, then, when the image carries the validity mark, its values (an
// image without it is replaced by the defaults' image, its reserved words
// kept), the nominal row and the tables, with the image in force.
struct StoredCompensation {
    CompensationTables tables;
    CompensationCells cells;
    bool calibrated = false; // the image carried the validity mark
};
StoredCompensation compensationFromImage(const CompensationTables::Image& image,
                                         int offsetMaximum = kDefaultOffsetMaximum);

// Correction tables and image of a nominal instrument (the window's defaults).
CompensationTables nominalCompensationTables(int offsetMaximum = kDefaultOffsetMaximum);

// The oscillator-trim code of command 42 for the ClockAdjust index held in
// word 109: 61, 62, 63, 0, 1 for indices 0..4, 0 for anything else.
int GetOsctune(const CompensationTables::Image& image);
int GetOsctune(const CompensationTables& tables);

// The factor the time base uses for a TimebaseFactor text: its number when
// that is positive, else 1.
double timebaseFactorValue(const QString& text);

} // namespace tavilon
