/*
 * Fetches a record block by block as a coroutine, handing each block to the decoder of the current
 * view. A link failure or a stop ends the loop early, and blocks decoded until then stay in the
 * buffers.
 */
#include "acquisition/RecordTransfer.h"

#include "device/Instrument.h"

namespace tavilon {

QCoro::Task<LinkStatus> ReadRecord(Instrument& device, int blockLength, bool spectrumView,
                                   RecordBuffers& buffers)
{
    for (int b = 1; b <= 4; ++b) {
        const auto block = co_await device.readBlock(blockLength);
        if (block.failed())
            co_return block.status();
        // Tested before the next request, so a stop seen here asks for no further block. Block 4
        // has no successor to request.
        if (block.status() == LinkStatus::Stopped)
            co_return LinkStatus::Stopped;
        if (!spectrumView && b < 4) {
            const auto ack = co_await device.requestBlock(b + 1, blockLength);
            if (ack.failed())
                co_return ack.status();
        }
        if (spectrumView)
            decodeSpectrumBlock(block.value(), b, blockLength, buffers.FFTInput);
        else
            decodeTimeBlock(block.value(), b, blockLength, buffers.RawRecord);
        if (spectrumView && b < 4) {
            const auto ack = co_await device.requestBlock(b + 1, blockLength);
            if (ack.failed())
                co_return ack.status();
        }
    }
    co_return LinkStatus::Ok;
}

} // namespace tavilon
