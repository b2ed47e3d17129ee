#include "sim/VirtualInstrument.h"

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace tavilon::sim;
using namespace tavilon::sim::test;

namespace {

double thresholdCode(int level)
{
    return 128.0 + (level / 1023.0 - 0.5) * 231.8181;
}

// A record is ready only once all its samples have been taken: Auto
// triggers at once, so the wait is the record's own duration.
TEST(Acquisition, ARecordIsReadyAfterTheDurationOfItsSamples)
{
    struct Case {
        int index, prescaler, period;
        double duration;
    };
    const Case cases[] = {
        {8, 0, 500, 820 * 1e-5},
        {14, 0, 50000, 820 * 1e-3},
        {20, 3, 19531, 820 * 0.1},
        {6, 0, 99, 820 * 2e-6},
        {0, 0, 500, 820 * 5e-7}, // equivalent time: as long as a 2 MSample/s record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        VirtualInstrument instrument(quietOptions());
        send(instrument, {30, c.prescaler});
        send(instrument, {61, c.period / 256, c.period % 256});
        send(instrument, {24, c.index});
        send(instrument, {9});
        instrument.advance(c.duration * 0.999);
        EXPECT_EQ(send(instrument, {23, 205}), bytes({0}));
        instrument.advance(c.duration * 0.002);
        EXPECT_EQ(send(instrument, {23, 205}).size(), 3 + 410);
    }
}

// With a channel as source the record waits for its edge: a 10 Hz sine that
// has just passed the level when armed triggers one period later.
TEST(Acquisition, ARecordWaitsForItsTrigger)
{
    SimOptions options = quietOptions();
    options.bench[0] = source(SourceSpec::Shape::Sine, 3.0, 0.0, 10.0);
    VirtualInstrument instrument(options);
    send(instrument, {21, 1});
    send(instrument, {22, 0});
    send(instrument, {51, 1, 255});
    send(instrument, {9});
    const Record r = readRecord(instrument, 1e-4);
    ASSERT_EQ(r.status, 1);
    EXPECT_NEAR(r.readyAt, 0.1 + 820 * 1e-5, 2e-4);

    // A steady input never triggers a channel source.
    instrument.frontEnd().bench(1) = ChannelBench{ChannelBench::Tip::Ground, 1, {}};
    instrument.frontEnd().refresh();
    send(instrument, {9});
    instrument.advance(30.0);
    EXPECT_EQ(send(instrument, {23, 205}), bytes({0}));
    // Waiting "until it is ready" moves nothing: the model's time stays usable.
    instrument.advance(instrument.recordReadyAt() - instrument.now());
    EXPECT_TRUE(std::isfinite(instrument.now()));

    // A source far above any sample rate still finds its edge at once.
    instrument.frontEnd().bench(1) = source(SourceSpec::Shape::Sine, 3.0, 0.0, 1e12);
    instrument.frontEnd().refresh();
    send(instrument, {9});
    EXPECT_EQ(readRecord(instrument).status, 1);
}

// The record starts at the trigger: its first valid point is the first
// sample past the level on the chosen slope.
TEST(Acquisition, TheTriggerFallsOnTheChosenSlopeAtTheLevel)
{
    struct Case {
        int source, slope, mode, level;
    };
    const Case cases[] = {
        {1, 0, 3, 511}, {1, 0, 3, 400}, {1, 1, 3, 650}, {1, 1, 3, 400}, {2, 0, 3, 600}, {2, 1, 5, 511},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " slope " << c.slope << " level " << c.level);
        SimOptions options = quietOptions();
        options.bench[0] = source(SourceSpec::Shape::Sine, 4.0, 0.0, 1000.0);
        options.bench[1] = source(SourceSpec::Shape::Triangle, 4.0, 0.0, 700.0);
        VirtualInstrument instrument(options);
        send(instrument, {54, 0x15, 0x9B}); // both at the 1:1 zero code
        send(instrument, {54, 0x95, 0x9B});
        send(instrument, {21, c.source});
        send(instrument, {22, c.slope});
        send(instrument, {41, c.mode});
        send(instrument, {51, c.level / 256, c.level % 256});
        for (int round = 0; round < 3; ++round) {
            send(instrument, {9});
            const Record r = readRecord(instrument);
            ASSERT_EQ(r.status, 1);
            const auto& v = c.source == 1 ? r.ch1 : r.ch2;
            const double th = thresholdCode(c.level);
            const int first = v[2]; // after the two stale points
            if (c.slope == 0) {
                EXPECT_GE(first, th - 0.5);
                EXPECT_LE(first, th + 3.5);
                EXPECT_GT(v[4], first);
            } else {
                EXPECT_LE(first, th + 0.5);
                EXPECT_GE(first, th - 3.5);
                EXPECT_LT(v[4], first);
            }
            EXPECT_EQ(r.word, 2 * 3); // the trigger sample is point 3
            instrument.advance(0.0123);
        }
    }
}

// Noise rejection adds hysteresis: a small signal wandering around the level
// triggers without it and never with it.
TEST(Acquisition, NoiseRejectionIgnoresSmallWiggles)
{
    for (const bool reject : {false, true}) {
        SimOptions options = quietOptions();
        options.bench[0] = source(SourceSpec::Shape::Sine, 0.25, 0.0, 1000.0); // about 3 codes peak
        VirtualInstrument instrument(options);
        send(instrument, {54, 0x15, 0x9B});
        send(instrument, {21, 1});
        send(instrument, {51, 1, 255});
        send(instrument, {25, reject ? 1 : 0});
        send(instrument, {9});
        instrument.advance(0.5);
        EXPECT_EQ(send(instrument, {23, 205}).size(), reject ? 1 : 413) << reject;
    }
}

// Pre-trigger: the memory is a circular buffer of RecordLength points, the
// trigger word points at the trigger sample, PostTriggerCount samples follow
// it, and read from the one after the newest the buffer is in time order.
TEST(Acquisition, PreTriggerRecordsAreCircularAroundTheTriggerWord)
{
    for (const int post : {17, 300, 717}) {
        SCOPED_TRACE(post);
        SimOptions options = quietOptions();
        // A slow triangle: rising for 20 ms, longer than the 8.2 ms record.
        options.bench[0] = source(SourceSpec::Shape::Triangle, 8.0, 0.0, 25.0);
        VirtualInstrument instrument(options);
        send(instrument, {54, 0x15, 0x9B});
        send(instrument, {29, 1});
        send(instrument, {62, post / 256, post % 256});
        send(instrument, {21, 1});
        send(instrument, {22, 0});
        send(instrument, {51, 1, 255});
        instrument.advance(0.0137);
        send(instrument, {9});
        const Record r = readRecord(instrument);
        ASSERT_EQ(r.status, 1);
        const int n = 820;
        ASSERT_EQ(r.word % 2, 0);
        const int trigger = r.word / 2; // 1-based
        ASSERT_GE(trigger, 1);
        ASSERT_LE(trigger, n);
        auto at = [&](int index1) { return r.ch1[static_cast<std::size_t>(((index1 - 1) % n + n) % n)]; };
        const double th = thresholdCode(511);
        // The level is crossed at the trigger sample (the ramp climbs 1.5
        // codes in 16 samples).
        EXPECT_NEAR(at(trigger), th, 0.6);
        EXPECT_LT(at(trigger - 16), th - 1);
        EXPECT_GT(at(trigger + 16), th + 1);
        // Oldest sample right after the newest one (trigger + post).
        const int oldest = trigger + post + 1;
        for (int k = 1; k < n; ++k)
            ASSERT_LE(at(oldest + k - 1), at(oldest + k)) << "circular order breaks at " << k;
        EXPECT_GT(at(oldest - 1), at(oldest) + 20); // the newest sample is far above the oldest
    }
}

// The first points of each channel's record keep what the memory held: as
// many as the program's leading skip drops at that time base and firmware.
TEST(Acquisition, TheLeadingPointsHoldStaleValues)
{
    struct Case {
        int firmware, index, skip1, skip2;
    };
    const Case cases[] = {
        {107, 0, 4, 2}, {107, 1, 3, 2}, {107, 2, 2, 2}, {107, 3, 2, 2}, {107, 8, 2, 2},
        {106, 0, 78, 75}, {106, 1, 26, 25}, {106, 2, 11, 10}, {106, 3, 5, 5}, {106, 4, 2, 2}, {106, 12, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firmware << " index " << c.index);
        SimOptions options = quietOptions();
        options.firmware = c.firmware;
        options.bench[0] = source(SourceSpec::Shape::Dc, 0.0, 2.0, 0.0);
        options.bench[1] = source(SourceSpec::Shape::Dc, 0.0, -2.0, 0.0);
        VirtualInstrument instrument(options);
        send(instrument, {54, 0x15, 0x9B});
        send(instrument, {54, 0x95, 0x9B});
        // A first record at 10 us a point fills the memory from point 3 on.
        send(instrument, {24, 8});
        send(instrument, {9});
        const Record first = readRecord(instrument);
        ASSERT_EQ(first.status, 1);
        EXPECT_EQ(first.ch1[0], 0);
        EXPECT_EQ(first.ch1[2], 151);
        // The second, at a new level and the time base under test.
        send(instrument, {52, 1, 1});
        send(instrument, {52, 2, 1});
        send(instrument, {24, c.index});
        send(instrument, {9});
        const Record second = readRecord(instrument, 1e-3, 10.0);
        ASSERT_EQ(second.status, 1);
        for (int p = 0; p < c.skip1; ++p)
            ASSERT_EQ(second.ch1[p], first.ch1[p]) << p;
        for (int p = 0; p < c.skip2; ++p)
            ASSERT_EQ(second.ch2[p], first.ch2[p]) << p;
        EXPECT_EQ(second.ch1[c.skip1], 174);
        EXPECT_EQ(second.ch2[c.skip2], 82);
    }
}

// The sweep delay: the panel's delay, split into the coarse and fine
// commands as the time base prescribes, is recovered exactly, and a delayed
// record is the undelayed one moved on by that many points.
TEST(Acquisition, TheSweepDelayMovesTheRecordByItsPoints)
{
    struct Split {
        int divisor, modulus, step;
    };
    const Split splits[] = {{25, 50, 1}, {25, 25, 2}, {5, 10, 5}, {5, 5, 10}, {1, 2, 25}, {1, 1, 0}, {1, 1, 0}};
    VirtualInstrument instrument(quietOptions());
    for (int index = 0; index <= 6; ++index) {
        send(instrument, {24, index});
        const auto& s = splits[index];
        for (int delay = 0; delay <= 2000; delay += 7) {
            const int coarse = delay / s.divisor;
            send(instrument, {59, coarse / 256, coarse % 256});
            send(instrument, {26, (delay % s.modulus) * s.step});
            ASSERT_EQ(instrument.sweepDelayPoints(), delay) << "index " << index;
        }
    }

    SimOptions options = quietOptions();
    options.bench[0] = source(SourceSpec::Shape::Triangle, 4.0, 0.0, 300.0);
    VirtualInstrument scope(options);
    send(scope, {54, 0x15, 0x9B});
    send(scope, {21, 1});
    send(scope, {51, 1, 255});
    send(scope, {24, 8});
    send(scope, {9});
    const Record plain = readRecord(scope);
    send(scope, {59, 0, 100});
    send(scope, {26, 0});
    send(scope, {9});
    const Record delayed = readRecord(scope);
    ASSERT_EQ(plain.status, 1);
    ASSERT_EQ(delayed.status, 1);
    // Equal up to where the trigger fell between two samples.
    for (std::size_t p = 2; p + 100 < plain.ch1.size(); ++p)
        ASSERT_NEAR(delayed.ch1[p], plain.ch1[p + 100], 1) << p;
}

// A single-channel record holds 8 x BlockLength points of the armed channel.
TEST(Acquisition, ASingleChannelRecordHoldsOneChannel)
{
    for (const int firmware : {106, 107}) {
        SimOptions options = quietOptions();
        options.firmware = firmware;
        options.bench[0] = source(SourceSpec::Shape::Dc, 0.0, 2.0, 0.0);
        options.bench[1] = source(SourceSpec::Shape::Dc, 0.0, -2.0, 0.0);
        VirtualInstrument instrument(options);
        send(instrument, {54, 0x15, 0x9B});
        send(instrument, {54, 0x95, 0x9B});
        send(instrument, {37, 2});
        const Record r = readRecord(instrument, 1e-4, 5.0, true);
        ASSERT_EQ(r.status, 1);
        ASSERT_EQ(static_cast<int>(r.single.size()), 8 * instrument.blockLength());
        EXPECT_TRUE(std::all_of(r.single.begin() + 2, r.single.end(), [](int v) { return v == 105; }));
    }
}

// The roll stream: one 4-byte packet per logged point at the rate of the
// timer and the points parameter, counted over a simulated minute.
TEST(Acquisition, TheRollStreamKeepsItsRateOverAMinute)
{
    struct Case {
        int prescaler, period, points;
        int packets; // in 60 s
    };
    const Case cases[] = {
        {0, 50000, 1, 60000}, // 1000 samples/s
        {1, 31250, 1, 12000}, // 200 samples/s
        {2, 7812, 1, 6000},   // 100 samples/s (9.99936 ms)
        {2, 39062, 2, 600},   // 10 samples/s
        {2, 39062, 120, 10},  // 10 samples/min
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " x " << c.points);
        VirtualInstrument instrument(quietOptions());
        send(instrument, {30, c.prescaler});
        send(instrument, {61, c.period / 256, c.period % 256});
        EXPECT_EQ(send(instrument, {63, c.points / 256, c.points % 256}), bytes({63}));
        qsizetype total = 0;
        for (int second = 0; second < 60; ++second) {
            instrument.advance(1.0);
            total += instrument.takeOutput().size();
        }
        // Half a point more, so that a packet due right at the minute counts.
        const double pointTime = std::array{1, 8, 64, 256}[c.prescaler] * c.period * 20e-9 * c.points;
        instrument.advance(pointTime / 2);
        total += instrument.takeOutput().size();
        EXPECT_EQ(total % 4, 0);
        EXPECT_EQ(total / 4, c.packets);
    }
}

// The speed-up multiplies the packet rate, up to the firmware's one packet
// per 40 us, counted over ten simulated seconds.
TEST(Acquisition, TheRollSpeedUpMultipliesThePacketRateUpToTheLinksLimit)
{
    struct Case {
        double speedup;
        int prescaler, period, points;
        int packets; // in 10 s
        long long limit = 0;
    };
    const Case cases[] = {
        {1, 0, 50000, 1, 10000},   // 1000 points/s as programmed
        {10, 0, 50000, 1, 100000},
        {25, 0, 50000, 1, 250000}, // the link's limit
        {40, 0, 50000, 1, 250000}, // asks for more: still one packet per 40 us
        {0.5, 0, 50000, 1, 5000},
        {10, 2, 39062, 2, 1000},   // 10 points/s of two samples each
        {25, 0, 50000, 1, 1234, 1234}, // a run of an exact length
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speedup << "x, " << c.period << " x " << c.points);
        SimOptions options = quietOptions();
        options.rollSpeedup = c.speedup;
        options.rollPacketLimit = c.limit;
        VirtualInstrument instrument(options);
        send(instrument, {30, c.prescaler});
        send(instrument, {61, c.period / 256, c.period % 256});
        EXPECT_EQ(send(instrument, {63, c.points / 256, c.points % 256}), bytes({63}));
        const double packetTime = instrument.streamPacketInterval();
        qsizetype total = 0;
        for (int step = 0; step < 100; ++step) {
            instrument.advance(0.1);
            total += instrument.takeOutput().size();
        }
        instrument.advance(packetTime / 2); // a packet due right at 10 s counts
        total += instrument.takeOutput().size();
        EXPECT_EQ(total % 4, 0);
        EXPECT_EQ(total / 4, c.packets);
        EXPECT_EQ(instrument.streamTally().packets, c.packets);
        EXPECT_TRUE(instrument.streaming());
        EXPECT_EQ(send(instrument, {6}), bytes({6}));
    }
}

// Sped up, the stream is the one a timer that much faster would give, byte
// for byte (noise included): only the spacing of the packets changes, and
// each packet holds the readings of its own interval.
TEST(Acquisition, ASpedUpStreamIsTheStreamOfAFasterTimer)
{
    struct Case {
        double speedup;
        int period, points;
        int fasterPeriod;
    };
    const Case cases[] = {
        {4, 50000, 1, 12500},
        {2, 50000, 3, 25000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speedup);
        auto stream = [](double speedup, int period, int points) {
            SimOptions options; // the default bench, with noise
            options.rollSpeedup = speedup;
            VirtualInstrument instrument(options);
            send(instrument, {30, 0});
            send(instrument, {61, period / 256, period % 256});
            send(instrument, {63, 0, points});
            instrument.advance(0.5);
            return instrument.takeOutput();
        };
        const QByteArray sped = stream(c.speedup, c.period, c.points);
        EXPECT_GT(sped.size(), 400);
        EXPECT_EQ(sped, stream(1.0, c.fasterPeriod, c.points));
    }
}

// The tally describes exactly the packet bytes a reader gets between the ack
// of 63 and the ack of 6; the observer sees the same packets, and packets
// lost to a full output are counted apart.
TEST(Acquisition, TheStreamTallyMatchesThePacketsPutOut)
{
    SimOptions options; // noise: every packet differs
    options.rollSpeedup = 25;
    VirtualInstrument instrument(options);
    std::vector<RollPacket> seen;
    instrument.setStreamObserver([&](const RollPacket& p) { seen.push_back(p); });
    send(instrument, {30, 0});
    send(instrument, {61, 50000 / 256, 50000 % 256});

    QByteArray received = send(instrument, {63, 0, 1});
    for (int step = 0; step < 200; ++step) {
        instrument.advance(0.01);
        received.append(instrument.takeOutput());
    }
    instrument.advance(20e-6); // half a packet: the one due at 2 s counts
    received.append(send(instrument, {6}));
    ASSERT_EQ(u8(received, 0), 63);
    ASSERT_EQ(u8(received, received.size() - 1), 6);
    const QByteArray packets = received.mid(1, received.size() - 2);
    ASSERT_EQ(packets.size() % 4, 0);
    const StreamTally tally = instrument.streamTally();
    EXPECT_EQ(tally.packets, 50000); // 2 s at 25,000 packets/s
    EXPECT_EQ(tally.packets, packets.size() / 4);
    EXPECT_EQ(tally.lost, 0);
    EXPECT_EQ(tally.hash, StreamTally::hashBytes(StreamTally::kHashStart, packets));
    EXPECT_NE(tally.hash, StreamTally::hashBytes(StreamTally::kHashStart, packets.left(packets.size() - 4)));
    ASSERT_EQ(static_cast<qsizetype>(seen.size()), packets.size() / 4);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].index, static_cast<long long>(i) + 1);
        ASSERT_NEAR(seen[i].time, static_cast<double>(i + 1) * 40e-6, 1e-9);
        ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(seen[i].bytes.data()), 4), packets.mid(4 * static_cast<qsizetype>(i), 4));
    }

    // A new stream starts a new tally. Unread for 12 s, the output keeps
    // 1 MiB (the ack of 63 and 262143 packets); the rest is lost.
    seen.clear();
    instrument.advance(0.001);
    instrument.receive(bytes({63, 0, 1}));
    EXPECT_EQ(instrument.streamTally().packets, 0);
    instrument.advance(12.0 + 20e-6);
    const QByteArray kept = send(instrument, {6});
    const StreamTally full = instrument.streamTally();
    EXPECT_EQ(full.packets, 262143);
    EXPECT_EQ(full.packets + full.lost, 300000);
    ASSERT_EQ(kept.size(), 4 * full.packets + 2);
    EXPECT_EQ(full.hash, StreamTally::hashBytes(StreamTally::kHashStart, kept.mid(1, kept.size() - 2)));
    EXPECT_EQ(static_cast<long long>(seen.size()), full.packets);
}

// Each packet carries the mean of its interval's readings in 8-bit code
// units with 8 fractional bits.
TEST(Acquisition, RollPacketsCarryTheMeanWithEightFractionalBits)
{
    SimOptions options = quietOptions();
    options.bench[0] = source(SourceSpec::Shape::Dc, 0.0, 1.0, 0.0);
    options.bench[1] = source(SourceSpec::Shape::Square, 2.0, 0.0, 1.0);
    VirtualInstrument instrument(options);
    send(instrument, {54, 0x15, 0x9B});
    send(instrument, {54, 0x95, 0x9B});
    send(instrument, {30, 2});
    send(instrument, {61, 39062 / 256, 39062 % 256});
    send(instrument, {63, 0, 40}); // 2 s a point: two whole periods of the 1 Hz square
    instrument.advance(2.01);
    const QByteArray p = instrument.takeOutput();
    ASSERT_EQ(p.size(), 4);
    // 1 V at 1 V/div: 512 + 46.36 counts, read as 558 counts, 139.5 codes.
    EXPECT_EQ(u8(p, 0), 139);
    EXPECT_EQ(u8(p, 1), 128);
    // The square's halves average to mid-scale: 128 codes.
    EXPECT_NEAR(u8(p, 2) + u8(p, 3) / 256.0, 128.0, 0.3);
}

} // namespace
