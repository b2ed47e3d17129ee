// The roll stream's shared pieces: the time of each point through changes
// of rate, the queue's overrun limit and a packet's volts.
#include "acquisition/DataLog.h"
#include "acquisition/RollStream.h"

#include <QList>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tavilon;

TEST(RollRunTime, WithoutAChangeOfRateTheTimesArePointsTimesInterval)
{
    // The log's bytes stay those of a run timed as points x interval.
    for (const double interval : {0.001, 0.002, 0.1, 1.0 / 3, 360.0}) {
        RollRunTime time;
        for (qint64 n = 0; n < 5000; ++n) {
            const double expected = static_cast<double>(n) * interval;
            const double t = time.next(interval);
            ASSERT_EQ(DataLog::formatLine(t, 0, 0), DataLog::formatLine(expected, 0, 0)) << interval << " " << n;
        }
        EXPECT_EQ(time.points(), 5000);
    }
}

TEST(RollRunTime, EachPointAddsTheIntervalItWasTakenWith)
{
    struct Stretch {
        int points;
        double interval;
    };
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
    } cases[] = {
        {"the rate raised twice", {{30, 0.1}, {25, 0.01}, {40, 0.001}}},
        {"the rate lowered", {{40, 0.001}, {3, 1.0}}},
        {"raised, lowered, raised again", {{7, 0.05}, {1, 0.001}, {9, 0.5}, {2, 0.002}}},
        {"a change at the first point", {{1, 0.2}, {5, 0.02}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollRunTime time;
        double expected = 0;
        double previous = -1;
        bool first = true;
        for (const Stretch& s : c.stretches)
            for (int k = 0; k < s.points; ++k) {
                if (!first)
                    expected += s.interval;
                first = false;
                const double t = time.next(s.interval);
                EXPECT_NEAR(t, expected, 1e-9);
                EXPECT_GT(DataLog::formatLine(t, 0, 0).split(',')[0].toDouble(), previous) << "rising";
                previous = t;
            }
    }
}

TEST(RollStream, TheQueueOverrunsOneByteBeyondItsReserve)
{
    EXPECT_FALSE(RollStream::overrun(31900, 32000));
    EXPECT_TRUE(RollStream::overrun(31901, 32000));
}

// A packet's volts, worked out by hand: code = first byte + second / 256,
// level = (code - zero level) x scale + 50, volts = (level - (100 - ground
// position)) x volts per unit. The window's level-then-volts steps give the
// same numbers.
TEST(RollStream, APacketTurnsIntoEachChannelsVolts)
{
    RollStreamScale scale;
    scale.channel[1] = {128, 0.5, 50, 0.02};
    scale.channel[2] = {100, 1.0, 25, 0.1};
    struct Case {
        std::array<char, 4> bytes;
        double ch1;
        double ch2;
    };
    for (const Case& c : {Case{{char(128), 0, char(100), 0}, 0.0, -2.5},
                          Case{{char(148), char(128), char(90), char(64)}, 0.205, -3.475},
                          Case{{0, 0, char(255), char(255)}, -1.28, 13.099609375}}) {
        const QByteArrayView packet(c.bytes.data(), RollStream::kPacketBytes);
        const auto volts = scale.volts(packet);
        EXPECT_NEAR(volts[1], c.ch1, 1e-12);
        EXPECT_NEAR(volts[2], c.ch2, 1e-12);
        const auto code = RollStream::codes(packet);
        for (int ch : {1, 2}) {
            const RollChannelScale& s = scale.channel[static_cast<std::size_t>(ch)];
            EXPECT_EQ(volts[static_cast<std::size_t>(ch)], s.volts(s.level(code[static_cast<std::size_t>(ch)])));
        }
    }
}
