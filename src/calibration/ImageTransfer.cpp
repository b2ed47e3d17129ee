#include "calibration/ImageTransfer.h"

#include "calibration/CompensationImage.h"
#include "link/Commands.h"
#include "link/InstrumentLink.h"

namespace tavilon {

QCoro::Task<LinkResult<CompensationTables::Image>> ReadCompensationImage(InstrumentLink& link)
{
    using Result = LinkResult<CompensationTables::Image>;
    const auto ack = co_await link.SendCommand(cmd::kReadImage);
    // A closed port answers 0 without sending anything: that is no image either.
    if (!ack.ok())
        co_return Result::failure(ack.status());
    const auto queued = co_await link.WaitForBytes(kImageBytes);
    if (!queued.ok())
        co_return Result::failure(queued.status());
    const QByteArray bytes = link.ReadBytes(kImageBytes);
    if (bytes.size() != kImageBytes)
        co_return Result::failure(LinkStatus::PortLost);
    CompensationTables::Image image{};
    for (int i = 0; i < CompensationTables::kImageWords; ++i) {
        const int hi = static_cast<unsigned char>(bytes.at(2 * i));
        const int lo = static_cast<unsigned char>(bytes.at(2 * i + 1));
        image[i] = hi * 256 + lo;
    }
    co_return Result::of(image);
}

QCoro::Task<SaveOutcome> SaveCompensationImage(InstrumentLink& link,
                                               CompensationTables::Image image)
{
    SaveOutcome outcome;
    for (int i = 0; i < CompensationTables::kImageWords; ++i) {
        for (const auto& write : cmd::imageWordWrites(i, image[i])) {
            const auto ack = co_await link.SendCommand(cmd::kWriteImageByte, write.address, write.data);
            if (!ack.ok()) {
                outcome.result = SaveOutcome::Result::WriteFailed;
                outcome.status = ack.status();
                outcome.address = write.address;
                co_return outcome;
            }
        }
    }

    const auto readBack = co_await ReadCompensationImage(link);
    if (!readBack.ok()) {
        outcome.result = SaveOutcome::Result::ReadBackFailed;
        outcome.status = readBack.status();
        co_return outcome;
    }
    const auto& stored = readBack.value();
    for (int i = 0; i < CompensationTables::kImageWords; ++i) {
        const auto expected = cmd::imageWordWrites(i, image[i]);
        const auto got = cmd::imageWordWrites(i, stored[i]);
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
