#pragma once

#include "model/DisplayRecord.h"
#include "model/CompensationTables.h"

#include <QByteArray>

namespace tavilon {

// The record tables have the display record's shape: 2000 x 8, 1-based, CH1
// in column 2 and CH2 in column 4.
// A record table of the transfer (RawRecord, ScaledRecord): the display
// record's layout, holding no data until a record arrives.
struct RecordTable : DisplayRecord {
    RecordTable() : DisplayRecord(kNoData) {}
};

// Half the trigger word, halves to even: the record point of the trigger.
int triggerIndexFromWord(int word);

// Puts block b (1..4) of a two-channel record into RawRecord columns 2 and 4:
// bytes alternate CH1, CH2, one pair per record point. A block whose length
// is not 2 * blockLength is skipped; returns whether it was decoded.
bool decodeTimeBlock(const QByteArray& block, int b, int blockLength, RecordTable& raw);

// Puts block b (1..4) of a single-channel record into `input` (1-based, at
// least 8 * blockLength + 1 long). Returns whether it was decoded.
bool decodeSpectrumBlock(const QByteArray& block, int b, int blockLength, std::vector<double>& input);

// What scaling needs to know about one channel.
struct ChannelScale {
    int gainIndex = 0;         // the gain row last sent (AmpGain_old)
    int couplingIndex = 0;     // compensation column: 0 1:1, 1 1:10, 3 AC
    double scaleFactorY = 100.0 / 231.8181; // percent of plot height per code step
};

struct ScaleInputs {
    bool preTrigger = false;   // PreTrigger_old non-zero
    int triggerSource = 0;     // TriggerSource_old: 0 auto, 1 CH1, 2 CH2
    int triggerIndex = 0;
    int postTriggerCount = 0;
    int recordLength = 880;
    int validRecordLength = 880;
    ChannelScale channel[3];   // 1 and 2 used
};

// Converts raw codes to percent of the plot height around each channel's
// zero level. Pre-trigger records with a channel trigger are placed in time
// order around the trigger point (circular placement); all others linearly.
// Returns false, writing nothing, when the trigger index lies outside the
// record: such a record cannot be placed and is discarded. The same for a
// gain index outside 0..6 or a coupling index outside 0..3, which have no
// zero level in the tables.
bool ScaleRecord(const RecordTable& raw, const CompensationTables& comp, const ScaleInputs& in,
                 RecordTable& scaled);

// Drops the first `skip` points of a column by shifting rows up (k = 1..1000-skip).
void applyLeadingSkip(RecordTable& scaled, int column, int skip);

// Folds the scaled record into the display record. n is the number of
// acquisitions counted before this one: the new record gets weight 1/n (1
// when n is 0), the old average (n-1)/n. In X/Y view CH1 goes to column 1 and
// CH2 to column 2.
void averageInto(DisplayRecord& display, const RecordTable& scaled, int n, int validRecordLength,
                 bool xyView);

} // namespace tavilon
