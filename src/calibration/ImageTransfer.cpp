/*
 * Moves the compensation image between the program and the instrument, one coroutine for each
 * direction, and words link failures for the user. A save sends its bytes one at a time, awaiting
 * each acknowledgement, then reads the image back through the load routine and compares the two. A
 * link failure ends either coroutine early, and its status travels in the returned result.
 */
#include "calibration/ImageTransfer.h"

#include "calibration/CompensationImage.h"
#include "device/Instrument.h"

namespace tavilon {

QString failureReason(LinkStatus status)
{
    switch (status) {
    case LinkStatus::TimedOut: return QStringLiteral("the oscilloscope did not answer in time");
    case LinkStatus::PortLost: return QStringLiteral("the connection to the oscilloscope was lost");
    case LinkStatus::Closed: return QStringLiteral("the oscilloscope is not connected");
    case LinkStatus::Refused: return QStringLiteral("a value could not be sent");
    // These two have no sentence of their own and leave the switch for the general status text.
    case LinkStatus::Stopped:
    case LinkStatus::Ok: break;
    }
    return QString::fromLatin1(linkStatusText(status));
}

QCoro::Task<LinkResult<CompensationTables::Image>> ReadCompensationImage(Instrument& device)
{
    using Result = LinkResult<CompensationTables::Image>;
    // A closed port sends nothing: that is no image either.
    const auto read = co_await device.readImage();
    if (!read.ok())
        co_return Result::failure(read.status());
    const QByteArray& bytes = read.value();
    CompensationTables::Image image{};
    for (int i = 0; i < CompensationTables::kImageWords; ++i) {
        // A plain char may be signed: without the cast a stored 200 could arrive as -56. With it,
        // bytes 3 and 200 give 3 * 256 + 200 = 968.
        const int hi = static_cast<unsigned char>(bytes.at(2 * i));
        const int lo = static_cast<unsigned char>(bytes.at(2 * i + 1));
        image[i] = hi * 256 + lo;
    }
    co_return Result::of(image);
}

QCoro::Task<SaveOutcome> SaveCompensationImage(Instrument& device,
                                               CompensationTables::Image image)
{
    SaveOutcome outcome;
    // The first failed write ends the save. The bytes before it have already been sent, so the
    // instrument may then hold a mix of old and new values.
    for (int i = 0; i < CompensationTables::kImageWords; ++i) {
        for (const auto& write : imageWordWrites(i, image[i])) {
            const auto ack = co_await device.writeImageByte(write.address, write.data);
            if (!ack.ok()) {
                outcome.result = SaveOutcome::Result::WriteFailed;
                outcome.status = ack.status();
                outcome.address = write.address;
                co_return outcome;
            }
        }
    }

    const auto readBack = co_await ReadCompensationImage(device);
    if (!readBack.ok()) {
        outcome.result = SaveOutcome::Result::ReadBackFailed;
        outcome.status = readBack.status();
        co_return outcome;
    }
    const auto& stored = readBack.value();
    for (int i = 0; i < CompensationTables::kImageWords; ++i) {
        // Both words are split by the function that made the writes, so byte order and addresses
        // agree. Expected 258 (1, 2) against stored 259 (1, 3) counts as one differing byte, at
        // address 2 * i + 1.
        const auto expected = imageWordWrites(i, image[i]);
        const auto got = imageWordWrites(i, stored[i]);
        for (int b = 0; b < 2; ++b) {
            if (expected[b].data != got[b].data) {
                if (outcome.differing == 0)
                    outcome.address = expected[b].address;
                ++outcome.differing;
            }
        }
    }
    if (outcome.differing > 0)
        outcome.result = SaveOutcome::Result::Mismatch;
    co_return outcome;
}

} // namespace tavilon
