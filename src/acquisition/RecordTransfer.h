#pragma once

#include "acquisition/RecordProcessing.h"
#include "link/LinkResult.h"

#include <QCoroTask>

#include <vector>

namespace tavilon {

class Instrument;

// The last record as it came from the instrument and as scaled, and the
// single-channel input of the spectrum view (1-based, 8 * BlockLength points).
struct RecordBuffers {
    RecordTable RawRecord;
    RecordTable ScaledRecord;
    std::vector<double> FFTInput = std::vector<double>(8 * 220 + 2, 0.0);
};

// Reads the four blocks of a ready record (block 1 follows the poll's status
// and trigger word; blocks 2..4 are requested with commands 34..36). In the
// time view the next block is requested before the current one is decoded,
// so decoding overlaps the transfer. Returns Ok for a complete record,
// Stopped when the acquisition was stopped during the transfer (the record is
// incomplete and must not be shown), or the link failure that ended it.
QCoro::Task<LinkStatus> ReadRecord(Instrument& device, int blockLength, bool spectrumView,
                                   RecordBuffers& buffers);

} // namespace tavilon
