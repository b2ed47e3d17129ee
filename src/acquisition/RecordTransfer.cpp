#include "acquisition/RecordTransfer.h"

#include "link/Commands.h"
#include "link/InstrumentLink.h"

namespace tavilon {

QCoro::Task<LinkStatus> ReadRecord(InstrumentLink& link, int blockLength, bool spectrumView,
                                   RecordBuffers& buffers)
{
    static constexpr int kNextBlock[4] = {cmd::kFetchBlock2, cmd::kFetchBlock3, cmd::kFetchBlock4, 0};
    for (int b = 1; b <= 4; ++b) {
        const auto block = co_await link.ReadString(2 * blockLength);
        if (block.failed())
            co_return block.status();
        if (block.status() == LinkStatus::Stopped)
            co_return LinkStatus::Stopped;
        if (!spectrumView && b < 4) {
            const auto ack = co_await link.SendCommand(kNextBlock[b - 1], blockLength);
            if (ack.failed())
                co_return ack.status();
        }
        if (spectrumView)
            decodeSpectrumBlock(block.value(), b, blockLength, buffers.FFTInput);
        else
            decodeTimeBlock(block.value(), b, blockLength, buffers.RawRecord);
        if (spectrumView && b < 4) {
            const auto ack = co_await link.SendCommand(kNextBlock[b - 1], blockLength);
            if (ack.failed())
                co_return ack.status();
        }
    }
    co_return LinkStatus::Ok;
}

} // namespace tavilon
