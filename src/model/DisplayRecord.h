#pragma once

#include "model/TraceScale.h"

#include <array>
#include <vector>

namespace tavilon {

// The display record: 2000 rows by 10 columns, CH1, CH2, REF1, REF2 and the
// math trace as (x, y) column pairs (columns 1..2 CH1, 3..4 CH2, 5..6 REF1,
// 7..8 REF2, 9..10 math). y is in percent of the plot height (0 bottom, 100
// top), the math trace's on its own scale; kNoData marks no data. The math
// pair is computed from the two channels for each picture (MathTrace.h);
// nothing stores or exports it.
// Rows and columns are 1-based, as every formula that reads it is written.
// A new record holds 0 in the columns of the channels and references (before
// the first acquisition every trace sits in the bottom-left corner) and no
// math trace; a cleared trace holds kNoData.
// The record keeps what it was taken with: each trace's scale (a reference
// the one of the channel it was saved from), the time between the channels'
// points, and whether the channels' columns hold a spectrum rather than
// levels over time.
class DisplayRecord {
public:
    static constexpr int kRows = 2000;
    static constexpr int kColumns = 10;
    static constexpr double kNoData = -1000.0;

    // Column pairs.
    static constexpr int kCh1X = 1;
    static constexpr int kCh1Y = 2;
    static constexpr int kCh2X = 3;
    static constexpr int kCh2Y = 4;
    static constexpr int kRef1X = 5;
    static constexpr int kRef1Y = 6;
    static constexpr int kRef2X = 7;
    static constexpr int kRef2Y = 8;
    static constexpr int kMathX = 9;
    static constexpr int kMathY = 10;
    // The x and y columns of a channel (1, 2) or reference (1, 2).
    static constexpr int channelX(int ch) { return 2 * ch - 1; }
    static constexpr int channelY(int ch) { return 2 * ch; }
    static constexpr int refX(int ref) { return 2 * ref + 3; }
    static constexpr int refY(int ref) { return 2 * ref + 4; }
    static constexpr std::array<int, 4> kXColumns{kCh1X, kCh2X, kRef1X, kRef2X};

    // The math trace holds no data until it is computed from the channels.
    explicit DisplayRecord(double fill = 0.0) : m_data(static_cast<std::size_t>(kRows) * kColumns, fill)
    {
        fillColumn(kMathY, kNoData);
    }

    double& operator()(int row, int column) { return m_data[index(row, column)]; }
    double operator()(int row, int column) const { return m_data[index(row, column)]; }

    // The scale of CH1, CH2 (trace 1, 2), REF1, REF2 (trace 3, 4): not known
    // until a record is taken or a reference saved or loaded.
    static constexpr int kTraces = 4;
    static constexpr int refTrace(int ref) { return ref + 2; }
    TraceScale& scale(int trace) { return m_scales[static_cast<std::size_t>(trace - 1)]; }
    const TraceScale& scale(int trace) const { return m_scales[static_cast<std::size_t>(trace - 1)]; }
    // Seconds between the channels' points of the record taken; 0 when none was.
    double sampleInterval = 0;
    // Whether the channels' columns hold a spectrum (bins) rather than levels.
    bool holdsSpectrum = false;

    // Fills one column with a value (kNoData clears it).
    void fillColumn(int column, double value)
    {
        for (int r = 1; r <= kRows; ++r)
            (*this)(r, column) = value;
    }

private:
    static std::size_t index(int row, int column)
    {
        return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1);
    }
    std::vector<double> m_data;
    std::array<TraceScale, kTraces> m_scales{};
};

} // namespace tavilon
