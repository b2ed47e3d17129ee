#pragma once

#include "model/CompensationTables.h"
#include "link/LinkResult.h"

#include <QCoroTask>
#include <QString>

#include <array>

namespace tavilon {

class Instrument;

// Why a talk with the instrument failed, as the compensation messages say
// it: "the oscilloscope did not answer in time" and the like.
QString failureReason(LinkStatus status);

// Reads the image stored in the instrument: command 10, then its 256 bytes
// (word i = byte 2i x 256 + byte 2i+1). The bytes are waited for with the
// link's data limit; a silent or vanished instrument gives a failed result.
QCoro::Task<LinkResult<CompensationTables::Image>> ReadCompensationImage(Instrument& device);

// The two writes (byte address, data) that store image word `index`: high
// byte at 2 * index, low byte at 2 * index + 1.
struct ImageByteWrite {
    int address;
    int data;
};
constexpr std::array<ImageByteWrite, 2> imageWordWrites(int index, int word)
{
    return {{{2 * index, word / 256}, {2 * index + 1, word % 256}}};
}

// How a save ended.
struct SaveOutcome {
    enum class Result {
        Saved,          // all 256 bytes written, read back and found equal
        WriteFailed,    // a write got no reply; `address` is its byte address
        ReadBackFailed, // the writes went out but the image could not be read back
        Mismatch,       // the image read back differs; `address` is the first byte that does
    };
    Result result = Result::Saved;
    LinkStatus status = LinkStatus::Ok; // why a write or the read-back failed
    int address = -1;
    int differing = 0;                  // number of bytes that differ
    bool saved() const { return result == Result::Saved; }
};

// Writes the image into the instrument with 256 commands 67 in ascending
// byte address order (high byte of each word first), each waiting for its
// reply, then reads it back with command 10 and compares every byte.
QCoro::Task<SaveOutcome> SaveCompensationImage(Instrument& device,
                                               CompensationTables::Image image);

} // namespace tavilon
