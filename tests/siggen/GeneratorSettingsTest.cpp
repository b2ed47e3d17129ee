/*
 * Checks the arithmetic that turns a frequency and duty into timer values, then the commands that
 * carry those values to the instrument. The first test feeds computed values straight into the
 * send and compares the frames recorded by an in-memory port. The later link tests pass fixed
 * values, so they exercise only the sequence: one command at a time, the next going out after the
 * reply to the last.
 */
#include "siggen/GeneratorSettings.h"

#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "link/LinkResult.h"
#include "platform/MemoryTransport.h"

#include "common/RunTask.h"

#include <gtest/gtest.h>

#include <vector>
#include "common/AckingLink.h"

using tavilon::test::bytes;

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runTask;

namespace {

struct GeneratorLink : ::testing::Test, tavilon::test::AckingLink {
    GeneratorLink() : AckingLink(0) {}
};

TEST_F(GeneratorLink, FrequencyAndDutyBecomeTheTimerValuesAndTheirThreeCommands)
{
    struct Case {
        int freq, duty;
        GeneratorSettings expected;
        QList<QByteArray> wire;
    };
    // Each prescaler step halves the period count, so 250 Hz, an eighth of 2000 Hz, keeps 59186
    // and moves from 3 to 6. Counts travel high byte first: 59186 = 231 * 256 + 50. On-time is the
    // rounded duty share of the period: 1 % of 57798 is 577.98, giving 578.
    const std::vector<Case> cases{
        {2000, 50, {3, 59186, 29593}, {bytes({38, 3}), bytes({64, 231, 50}), bytes({65, 115, 153})}},
        {250, 50, {6, 59186, 29593}, {bytes({38, 6}), bytes({64, 231, 50}), bytes({65, 115, 153})}},
        // 236.5 goes to the even neighbour.
        {2000000, 50, {0, 473, 236}, {bytes({38, 0}), bytes({64, 1, 217}), bytes({65, 0, 236})}},
        {1000000, 99, {0, 947, 938}, {bytes({38, 0}), bytes({64, 3, 179}), bytes({65, 3, 170})}},
        {300, 10, {6, 49321, 4932}, {bytes({38, 6}), bytes({64, 192, 169}), bytes({65, 19, 68})}},
        // Either side of the largest period that fits 16 bits without a prescaler.
        {14450, 50, {0, 65534, 32767}, {bytes({38, 0}), bytes({64, 255, 254}), bytes({65, 127, 255})}},
        {14449, 50, {1, 32769, 16384}, {bytes({38, 1}), bytes({64, 128, 1}), bytes({65, 64, 0})}},
        // The lowest frequency the timer can make still fits.
        {1, 1, {14, 57798, 578}, {bytes({38, 14}), bytes({64, 225, 198}), bytes({65, 2, 66})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz, " << c.duty << " %");
        const auto s = generatorSettings(c.freq, c.duty);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->k, c.expected.k);
        EXPECT_EQ(s->Period, c.expected.Period);
        EXPECT_EQ(s->OnTime, c.expected.OnTime);

        // The port is shared by all cases, so frames left from the previous one would break the
        // exact comparison below.
        port->writes.clear();
        runTask(sendGeneratorSettings(device, *s));
        EXPECT_EQ(port->writes, c.wire);
    }
}

TEST(GeneratorSettings, ValuesNoTimerCanRepresentGiveNothing)
{
    // A zero frequency would divide by zero and never find a prescaler.
    EXPECT_FALSE(generatorSettings(0, 50).has_value());
    EXPECT_FALSE(generatorSettings(-2000, 50).has_value());
    EXPECT_FALSE(generatorSettings(2000, -1).has_value());
    EXPECT_FALSE(generatorSettings(2000, 101).has_value());
    // Both ends of the duty range are accepted: 0 gives no on-time, 100 the whole period.
    EXPECT_EQ(generatorSettings(2000, 0)->OnTime, 0);
    EXPECT_EQ(generatorSettings(2000, 100)->OnTime, 59186);
}

TEST_F(GeneratorLink, AMissingReplyEndsTheSequenceWithAFailure)
{
    // The instrument acks the prescaler and then falls silent.
    port->setResponder([](const QByteArray& w) {
        return w.at(0) == 38 ? bytes({0}) : QByteArray();
    });
    try {
        runTask(sendGeneratorSettings(device, {3, 59186, 29593}));
        FAIL() << "a timed-out reply was taken for success";
    } catch (const LinkFailure& e) {
        EXPECT_EQ(e.status(), LinkStatus::TimedOut);
    }
    // The period frame is recorded because it is written before its reply is awaited.
    EXPECT_EQ(port->writes, (QList<QByteArray>{bytes({38, 3}), bytes({64, 231, 50})}))
        << "the on-time must not follow a period the instrument did not confirm";
}

TEST_F(GeneratorLink, AClosedLinkDropsTheCommandsQuietly)
{
    port->setOpen(false);
    EXPECT_NO_THROW(runTask(sendGeneratorSettings(device, {3, 59186, 29593})));
    // Unlike a silent open link, a closed one raises no LinkFailure.
    EXPECT_TRUE(port->writes.isEmpty());
}

} // namespace
