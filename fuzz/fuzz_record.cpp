// Record decoding and scaling: the four blocks of a record as the
// instrument sends them, with arbitrary trigger words, post-trigger counts,
// gain and coupling indices and block bytes, scaled with the tables of an
// arbitrary compensation image, then shifted by the leading skip and folded
// into the display record.
//
// Input: a flag byte (bit 0 firmware 1.07 sizes, bit 1 pre-trigger, bits 2-3
// trigger source, bit 4 X/Y view, bit 5 spectrum view), the trigger word (2
// bytes), the post-trigger count (4 bytes, signed), gain and coupling index
// of CH1 and CH2 (2 bytes each, signed), the leading skip of CH1 and CH2 (2
// bytes each, signed), the count of records averaged before (1 byte), the
// 256 image bytes, then the four blocks: for each a length byte (below 0xF0
// the block has its proper length, else a wrong one) and its bytes.
//
// Properties:
// - a block is decoded exactly when it has its length, and then fills its
//   rows with codes 0..255 and nothing else;
// - scaling either refuses the record, writing nothing, or gives finite
//   values; it refuses exactly the records whose trigger cannot be placed or
//   whose gain or coupling index lies outside the tables;
// - a pre-trigger record with a channel trigger is placed as a rotation:
//   every record point lands on one display point, the trigger point on
//   n - postTriggerCount;
// - the leading skip and the averaging keep every value finite, and a
//   record averaged with weight 1 replaces what the display held.
#include "acquisition/RecordProcessing.h"
#include "calibration/CompensationImage.h"
#include "frontend/FrontEndTables.h"
#include "model/InstrumentInfo.h"

#include "FuzzSupport.h"

#include <cmath>
#include <vector>

using namespace tavilon;

namespace {

constexpr int kCh1 = DisplayRecord::kCh1Y;
constexpr int kCh2 = DisplayRecord::kCh2Y;

bool indexInTables(const ChannelScale& c)
{
    return c.gainIndex >= 0 && c.gainIndex < CompensationTables::kRows && c.couplingIndex >= 0
           && c.couplingIndex < CompensationTables::kColumns;
}

// The rotation of a pre-trigger record, seen with a record whose point k
// holds k and a scale of one code per percent around zero: every display
// point 1..n shows a different record point, and the trigger point lands
// where the post-trigger count puts it.
void checkRotation(const ScaleInputs& in)
{
    static RecordTable raw, scaled; // every point 1..n is written each time
    const int n = in.recordLength;
    for (int k = 1; k <= n; ++k)
        raw(k, kCh1) = raw(k, kCh2) = k;
    ScaleInputs unit = in;
    for (int ch : {1, 2})
        unit.channel[ch] = {0, 0, 1.0};
    CompensationTables flat; // zero levels 0
    FUZZ_CHECK(ScaleRecord(raw, flat, unit, scaled));
    std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
    for (int d = 1; d <= n; ++d) {
        const double v = scaled(d, kCh1) - 50;
        FUZZ_CHECK(v == std::floor(v) && v >= 1 && v <= n);
        FUZZ_CHECK(!seen[static_cast<std::size_t>(v)]);
        seen[static_cast<std::size_t>(v)] = 1;
        FUZZ_CHECK(scaled(d, kCh2) == scaled(d, kCh1));
    }
    FUZZ_CHECK(scaled(n - in.postTriggerCount, kCh1) - 50 == in.triggerIndex + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    const std::uint8_t flags = in.u8();
    InstrumentInfo info;
    info.setFirmware(1, (flags & 1) ? 7 : 6);
    const bool xyView = flags & 0x10;
    const bool spectrumView = flags & 0x20;

    ScaleInputs scale;
    scale.preTrigger = flags & 2;
    scale.triggerSource = (flags >> 2) & 3; // 3 is no source the panel has: counts as a channel trigger
    const int word = in.u16();
    scale.triggerIndex = triggerIndexFromWord(word);
    FUZZ_CHECK(2 * scale.triggerIndex - word >= -1 && 2 * scale.triggerIndex - word <= 1);
    scale.postTriggerCount = in.s32();
    scale.recordLength = info.RecordLength;
    scale.validRecordLength = info.ValidRecordLength;
    for (int ch : {1, 2}) {
        scale.channel[ch].gainIndex = in.s16();
        scale.channel[ch].couplingIndex = in.s16();
    }
    const int skip[3] = {0, in.s16(), in.s16()};
    const int averagedBefore = in.u8();

    const auto stored = compensationFromImage(fuzz::imageFromBytes<CompensationTables::Image>(in.take(kImageBytes)));
    for (int ch : {1, 2})
        scale.channel[ch].scaleFactorY = scaleFactorY(stored.tables.GainCorrection);

    // The blocks.
    const int blockLength = info.BlockLength;
    RecordTable raw;
    std::vector<double> spectrumInput(8 * 220 + 2, 0.0); // as RecordBuffers holds it
    for (int b = 1; b <= 4; ++b) {
        const int selector = in.u8();
        const int length = selector < 0xF0 ? 2 * blockLength : (selector - 0xF0) * 29;
        QByteArray block = in.take(static_cast<std::size_t>(length));
        block.resize(length, '\0');
        // The rows around the block, which it must leave alone.
        const int first = (b - 1) * blockLength;
        const double before[2][2] = {{raw(first + 1, kCh1 - 1), raw(first + blockLength, kCh2 + 1)},
                                     {first > 0 ? raw(first, kCh1) : 0.0, raw(first + blockLength + 1, kCh2)}};
        const bool time = decodeTimeBlock(block, b, blockLength, raw);
        FUZZ_CHECK(time == (block.size() == 2 * blockLength));
        const bool spectrum = decodeSpectrumBlock(block, b, blockLength, spectrumInput);
        FUZZ_CHECK(spectrum == time);
        FUZZ_CHECK(raw(first + 1, kCh1 - 1) == before[0][0] && raw(first + blockLength, kCh2 + 1) == before[0][1]);
        FUZZ_CHECK((first > 0 ? raw(first, kCh1) : 0.0) == before[1][0]);
        FUZZ_CHECK(raw(first + blockLength + 1, kCh2) == before[1][1]);
        if (!time)
            continue;
        for (int k = first + 1; k <= first + blockLength; ++k)
            for (int c : {kCh1, kCh2})
                FUZZ_CHECK(raw(k, c) >= 0 && raw(k, c) <= 255 && raw(k, c) == std::floor(raw(k, c)));
    }
    for (double v : spectrumInput)
        FUZZ_CHECK(v >= 0 && v <= 255);
    if (spectrumView)
        return 0;

    RecordTable scaled;
    const bool placed = ScaleRecord(raw, stored.tables, scale, scaled);
    const bool channelTrigger = scale.preTrigger && scale.triggerSource != 0;
    const long long n = scale.recordLength;
    const long long s = static_cast<long long>(scale.triggerIndex) + 1;
    const long long d = n - scale.postTriggerCount;
    const bool placeable = !channelTrigger || (s >= 1 && s <= n && d >= 1 && d <= n);
    FUZZ_CHECK(placed == (placeable && indexInTables(scale.channel[1]) && indexInTables(scale.channel[2])));
    if (!placed) {
        for (int k = 1; k <= n; ++k)
            FUZZ_CHECK(scaled(k, kCh1) == DisplayRecord::kNoData && scaled(k, kCh2) == DisplayRecord::kNoData);
        return 0;
    }
    const int rows = channelTrigger ? scale.recordLength : scale.validRecordLength;
    for (int k = 1; k <= rows; ++k)
        for (int c : {kCh1, kCh2})
            FUZZ_CHECK(std::isfinite(scaled(k, c)));
    if (channelTrigger)
        checkRotation(scale);

    for (int ch : {1, 2})
        applyLeadingSkip(scaled, DisplayRecord::channelY(ch), skip[ch]);
    for (int k = 1; k <= rows; ++k)
        for (int c : {kCh1, kCh2})
            FUZZ_CHECK(std::isfinite(scaled(k, c)) || scaled(k, c) == DisplayRecord::kNoData);

    DisplayRecord display(0.0);
    averageInto(display, scaled, averagedBefore, scale.validRecordLength, xyView);
    for (int k = 1; k <= scale.validRecordLength; ++k) {
        const double first = display(k, xyView ? 1 : kCh1);
        const double second = display(k, xyView ? 2 : kCh2);
        FUZZ_CHECK(std::isfinite(first) && std::isfinite(second));
        if (averagedBefore <= 1) {
            FUZZ_CHECK(first == scaled(k, kCh1));
            FUZZ_CHECK(second == scaled(k, kCh2));
        }
    }
    return 0;
}
