/*
 * Turns the bytes of a transferred record into plot heights. The block decoders place raw codes in
 * 1-based rows, ScaleRecord converts them to percent of the plot height, and averageInto blends
 * the result into the display record. Nothing is kept between calls: the tables belong to the
 * caller.
 */
#include "acquisition/RecordProcessing.h"

#include "model/GlobalFunctions.h"

namespace tavilon {

int triggerIndexFromWord(int word)
{
    // The division is done in double to keep the half: word 5 gives 2.5 and so 2, word 7 gives 3.5
    // and so 4.
    return roundHalfEvenToInt(word / 2.0);
}

bool decodeTimeBlock(const QByteArray& block, int b, int blockLength, RecordTable& raw)
{
    if (block.size() != 2 * blockLength || b < 1 || b > 4)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.constData());
    // With blockLength 220, block 2 starts after row 220 and fills rows 221 to 440.
    const int first = (b - 1) * blockLength;
    for (int k = 1; k <= blockLength; ++k) {
        raw(first + k, 2) = bytes[2 * (k - 1)];
        raw(first + k, 4) = bytes[2 * (k - 1) + 1];
    }
    return true;
}

bool decodeSpectrumBlock(const QByteArray& block, int b, int blockLength, std::vector<double>& input)
{
    const int n = 2 * blockLength;
    // Index 0 stays unused, hence the extra element: with blockLength 220, n is 440 and block 4
    // writes up to input[1760], which takes a size of 1761.
    if (block.size() != n || b < 1 || b > 4 || input.size() < static_cast<std::size_t>(4 * n + 1))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.constData());
    const int first = (b - 1) * n;
    for (int m = 1; m <= n; ++m)
        input[first + m] = bytes[m - 1];
    return true;
}

namespace {

// Whether the channel's gain row and compensation column name an entry of
// the correction tables.
bool inTables(const ChannelScale& c)
{
    return c.gainIndex >= 0 && c.gainIndex < CompensationTables::kRows && c.couplingIndex >= 0
           && c.couplingIndex < CompensationTables::kColumns;
}

} // namespace

bool ScaleRecord(const RecordTable& raw, const CompensationTables& comp, const ScaleInputs& in,
                 RecordTable& scaled)
{
    const auto& c1 = in.channel[1];
    const auto& c2 = in.channel[2];
    if (!inTables(c1) || !inTables(c2))
        return false; // no zero level to scale with
    const double zero1 = comp.zeroLevelADC(1, c1.gainIndex, c1.couplingIndex);
    const double zero2 = comp.zeroLevelADC(2, c2.gainIndex, c2.couplingIndex);
    const double f1 = c1.scaleFactorY;
    const double f2 = c2.scaleFactorY;

    if (in.preTrigger && in.triggerSource != 0) {
        const int n = in.recordLength;
        // Checked in 64 bits, where no trigger index or post-trigger count
        // an int holds can overflow.
        const long long first = static_cast<long long>(in.triggerIndex) + 1;
        const long long last = static_cast<long long>(n) - in.postTriggerCount;
        if (first < 1 || first > n || last < 1 || last > n)
            return false;
        // The oldest sample, just after the trigger in the ring, goes to row n - postTriggerCount,
        // and both indices wrap from n to 1. With n = 880, trigger index 600 and post-trigger
        // count 440, raw row 601 lands in row 440 and raw row 600, read last, in row 439. Both
        // starts lie in 1..n, so each row is written once.
        int s = static_cast<int>(first);
        int d = static_cast<int>(last);
        for (int i = 0; i < n; ++i) {
            scaled(d, 2) = (raw(s, 2) - zero1) * f1 + 50;
            scaled(d, 4) = (raw(s, 4) - zero2) * f2 + 50;
            s = s == n ? 1 : s + 1;
            d = d == n ? 1 : d + 1;
        }
        return true;
    }
    // A code equal to the zero level lands at 50, the middle of the plot.
    for (int k = 1; k <= in.validRecordLength; ++k) {
        scaled(k, 2) = (raw(k, 2) - zero1) * f1 + 50;
        scaled(k, 4) = (raw(k, 4) - zero2) * f2 + 50;
    }
    return true;
}

void applyLeadingSkip(RecordTable& scaled, int column, int skip)
{
    if (skip <= 0)
        return;
    // Ascending order reads each source row before it is overwritten. With skip 10, rows 1 to 990
    // take rows 11 to 1000, and rows 991 to 1000 keep their values.
    for (int k = 1; k <= 1000 - skip; ++k)
        scaled(k, column) = scaled(k + skip, column);
}

void averageInto(DisplayRecord& display, const RecordTable& scaled, int n, int validRecordLength,
                 bool xyView)
{
    // For n = 4 the weights are 0.75 and 0.25; for n = 0 or 1 the old content counts nothing and
    // the new record replaces it.
    const double wOld = n > 0 ? (n - 1.0) / n : 0.0;
    const double wNew = n > 0 ? 1.0 / n : 1.0;
    if (xyView) {
        for (int k = 1; k <= validRecordLength; ++k) {
            display(k, 1) = wNew * scaled(k, 2) + wOld * display(k, 1);
            display(k, 2) = wNew * scaled(k, 4) + wOld * display(k, 2);
        }
        return;
    }
    for (int c : {2, 4})
        for (int k = 1; k <= validRecordLength; ++k)
            display(k, c) = wNew * scaled(k, c) + wOld * display(k, c);
}

} // namespace tavilon
