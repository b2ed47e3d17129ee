#pragma once

#include <array>

namespace tavilon {

// The correction tables derived from the compensation image. Indexed as the
// program reads them: channel 1..2, gain row 0..6 (the AmpGain list index),
// compensation column 0..3 (DC 1:1, DC 1:10, DC open input, AC).
struct CompensationTables {
    static constexpr int kRows = 7;
    static constexpr int kColumns = 4;
    static constexpr int kImageWords = 128;
    using Table = std::array<std::array<std::array<double, kColumns>, kRows>, 3>;
    // The instrument's stored image: 128 words of 0..65535, index 0..127.
    using Image = std::array<int, kImageWords>;

    double GainCorrection = 1.0;            // average gain correction in force
    std::array<double, kColumns> OffsetRatio{150.0 / 1150.0, 1500.0 / 10150.0, 0, 0};
    Table OffsetScale{};   // offset-DAC codes per unit of the Offset scroll bar
    Table ZeroOffsetDAC{}; // DAC code that puts a grounded input at mid-scale
    Table ZeroLevelADC{};  // 8-bit sample code of a grounded input

    // The image as last loaded from the instrument or built from the
    // compensation window. Word 109 (the sample-clock adjust index) is written
    // as soon as the selection changes, so the next Run sends the new trim.
    Image CompensationImage{};
    // The clock correction factor the time base divides the sample interval
    // by (and multiplies the spectrum's Hz per division with). Always a
    // positive number; 1 while the window holds no usable factor.
    double TimebaseFactor = 1.0;

    double& offsetScale(int ch, int row, int col) { return OffsetScale[ch][row][col]; }
    double offsetScale(int ch, int row, int col) const { return OffsetScale[ch][row][col]; }
    double& zeroOffsetDAC(int ch, int row, int col) { return ZeroOffsetDAC[ch][row][col]; }
    double zeroOffsetDAC(int ch, int row, int col) const { return ZeroOffsetDAC[ch][row][col]; }
    double& zeroLevelADC(int ch, int row, int col) { return ZeroLevelADC[ch][row][col]; }
    double zeroLevelADC(int ch, int row, int col) const { return ZeroLevelADC[ch][row][col]; }
};

} // namespace tavilon
