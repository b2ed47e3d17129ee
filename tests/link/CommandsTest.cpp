/*
 * Checks the bytes that command codes and their parameters become on the wire. The code alone
 * decides how many parameters a frame carries, and a value that does not fit its byte yields no
 * frame at all. Values wider than a byte are split before framing, high byte first.
 */
#include "link/Commands.h"

#include <gtest/gtest.h>

#include <vector>
#include "common/Bytes.h"

using tavilon::test::bytes;

using namespace tavilon;

namespace {

struct FrameCase {
    int code, p1, p2, p3, p4;
    QByteArray expected;
};

TEST(Commands, FramesCarryTheParameterCountOfTheirCodeRange)
{
    // The unnamed codes sit on the range edges: 20 carries no parameter, 50 one, 100 two, 101 and
    // 150 three, 151 four. Surplus arguments are dropped.
    const std::vector<FrameCase> cases{
        {cmd::kStop, 9, 9, 9, 9, bytes({6})},
        {cmd::kPollRecord, 220, 0, 0, 0, bytes({23, 220})},
        {cmd::kOffsetDac, 17, 52, 0, 0, bytes({54, 17, 52})},
        {cmd::kTriggerSource, 2, 0, 0, 0, bytes({21, 2})},
        {20, 1, 0, 0, 0, bytes({20})},
        {50, 1, 2, 0, 0, bytes({50, 1})},
        {100, 1, 2, 3, 0, bytes({100, 1, 2})},
        {101, 1, 2, 3, 4, bytes({101, 1, 2, 3})},
        {150, 1, 2, 3, 4, bytes({150, 1, 2, 3})},
        {151, 1, 2, 3, 4, bytes({151, 1, 2, 3, 4})},
        {255, 0, 255, 0, 255, bytes({255, 0, 255, 0, 255})},
    };
    for (const auto& c : cases) {
        const auto frame = cmd::encodeFrame(c.code, c.p1, c.p2, c.p3, c.p4);
        ASSERT_TRUE(frame) << c.code;
        EXPECT_EQ(*frame, c.expected) << "code " << c.code;
    }
}

TEST(Commands, OutOfRangeValuesAreRefusedNotTruncated)
{
    EXPECT_FALSE(cmd::encodeFrame(256));
    EXPECT_FALSE(cmd::encodeFrame(-1));
    EXPECT_FALSE(cmd::encodeFrame(cmd::kPollRecord, 256));
    EXPECT_FALSE(cmd::encodeFrame(cmd::kTriggerLevel, 3, -1));
    // A parameter that does not go on the wire is not checked.
    EXPECT_TRUE(cmd::encodeFrame(cmd::kStop, 999));
}

TEST(Commands, ParameterEncoders)
{
    const auto w = cmd::splitWord(1023);
    EXPECT_EQ(w.hi, 3);
    EXPECT_EQ(w.lo, 255);
    // 1435 is 5 * 256 + 155. The high byte 5 gains 16 for channel 1 and 144 for channel 2.
    const auto ch1 = cmd::offsetDacParams(1, 1435);
    EXPECT_EQ(ch1.hi, 21);
    EXPECT_EQ(ch1.lo, 155);
    const auto ch2 = cmd::offsetDacParams(2, 1435);
    EXPECT_EQ(ch2.hi, 149);
    EXPECT_EQ(ch2.lo, 155);
    // Word 127 occupies byte addresses 254 and 255, and 12345 is 48 * 256 + 57.
    const auto writes = cmd::imageWordWrites(127, 12345);
    EXPECT_EQ(writes[0].address, 254);
    EXPECT_EQ(writes[0].data, 48);
    EXPECT_EQ(writes[1].address, 255);
    EXPECT_EQ(writes[1].data, 57);
}

} // namespace
