/*
 * Pins the frame encoder to literal code numbers, so a changed command constant cannot shift the
 * expected bytes. It covers the parameter count for each code range and the refusal of values
 * outside 0 to 255.
 */
#include "link/Framing.h"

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

TEST(Framing, FramesCarryTheParameterCountOfTheirCodeRange)
{
    const std::vector<FrameCase> cases{
        {6, 9, 9, 9, 9, bytes({6})},
        {23, 220, 0, 0, 0, bytes({23, 220})},
        {54, 17, 52, 0, 0, bytes({54, 17, 52})},
        {21, 2, 0, 0, 0, bytes({21, 2})},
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
        // The frame is dereferenced next, so a refusal ends the test here and later cases do not
        // run.
        ASSERT_TRUE(frame) << c.code;
        EXPECT_EQ(*frame, c.expected) << "code " << c.code;
    }
}

TEST(Framing, OutOfRangeValuesAreRefusedNotTruncated)
{
    EXPECT_FALSE(cmd::encodeFrame(256));
    EXPECT_FALSE(cmd::encodeFrame(-1));
    EXPECT_FALSE(cmd::encodeFrame(23, 256));
    // Code 51 carries two parameters, so the bad second one must be refused although the first is
    // valid.
    EXPECT_FALSE(cmd::encodeFrame(51, 3, -1));
    // A parameter that does not go on the wire is not checked.
    EXPECT_TRUE(cmd::encodeFrame(6, 999));
}

} // namespace
