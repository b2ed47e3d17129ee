#pragma once

#include <array>
#include <vector>

namespace tavilon {

// The display record: 2000 rows by 8 columns, CH1, CH2, REF1, REF2 as (x, y)
// column pairs (columns 1..2 CH1, 3..4 CH2, 5..6 REF1, 7..8 REF2). y is in
// percent of the plot height (0 bottom, 100 top); kNoData marks no data.
// Rows and columns are 1-based, as every formula that reads it is written.
class DisplayRecord {
public:
    static constexpr int kRows = 2000;
    static constexpr int kColumns = 8;
    static constexpr double kNoData = -1000.0;

    DisplayRecord() : m_data(static_cast<std::size_t>(kRows) * kColumns, kNoData) {}

    double& operator()(int row, int column) { return m_data[index(row, column)]; }
    double operator()(int row, int column) const { return m_data[index(row, column)]; }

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
};

} // namespace tavilon
