#include "link/InstrumentLink.h"
#include "platform/Launch.h"
#include "platform/MemoryTransport.h"

#include "common/RunTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include "common/AckingLink.h"

using tavilon::test::bytes;

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runTask;
using tavilon::test::runUntil;

namespace {

// A link on an in-memory port whose instrument acks every frame with 0xAA.
struct LinkFixture : ::testing::Test, tavilon::test::AckingLink {
    bool scanRunning = true;

    LinkFixture() : AckingLink(0xAA, 60ms)
    {
        link.setScanRunningSource([this] { return scanRunning; });
    }
};

TEST_F(LinkFixture, FramesGoOutAsTheCodeRangeSaysAndReturnTheReply)
{
    struct Case {
        int code, p1, p2;
        QByteArray wire;
    };
    const std::vector<Case> cases{
        {23, 220, 0, bytes({23, 220})},
        {54, 17, 52, bytes({54, 17, 52})},
        {6, 0, 0, bytes({6})},
        {51, 3, 255, bytes({51, 3, 255})},
    };
    for (const auto& c : cases) {
        port->writes.clear();
        const auto r = runTask(link.SendCommand(c.code, c.p1, c.p2));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), 0xAA);
        ASSERT_EQ(port->writes.size(), 1);
        EXPECT_EQ(port->writes[0], c.wire);
    }
    EXPECT_EQ(clock.pauses, 4);
    EXPECT_EQ(clock.total, 4ms);
}

TEST_F(LinkFixture, ClosedPortSendsNothingAndReturnsZeroWhateverGetResponse)
{
    port->setOpen(false);
    for (bool getResponse : {true, false}) {
        const auto r = runTask(link.SendCommand(6, 0, 0, 0, 0, getResponse));
        EXPECT_EQ(r.status(), LinkStatus::Closed);
        EXPECT_EQ(r.value(), 0);
    }
    EXPECT_TRUE(port->writes.isEmpty());
    EXPECT_EQ(clock.pauses, 2) << "the pause is taken with the port closed too";
}

TEST_F(LinkFixture, NoResponseReturnsMinusOneAndTheNextCommandDiscardsTheStaleReply)
{
    port->setResponder({});
    const auto first = runTask(link.SendCommand(9, 0, 0, 0, 0, false));
    EXPECT_EQ(first.value(), -1);
    port->feedNow(bytes({0x11}));  // the late ack of command 9
    port->setResponder([](const QByteArray&) { return bytes({0x22}); });
    const auto second = runTask(link.SendCommand(6));
    EXPECT_EQ(second.value(), 0x22);
}

TEST_F(LinkFixture, ReadWordIsHighByteFirstUnsigned)
{
    port->feedNow(bytes({3, 232}));
    EXPECT_EQ(runTask(link.ReadWord()).value(), 1000);
    port->feedNow(bytes({255, 255}));
    EXPECT_EQ(runTask(link.ReadWord()).value(), 65535);
}

TEST_F(LinkFixture, ReadStringTakesExactlyTheLengthAndDropsTheRest)
{
    QByteArray queued;
    for (int i = 0; i < 500; ++i)
        queued.append(static_cast<char>(i % 251));
    port->feedNow(queued);
    const auto r = runTask(link.ReadString(440));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), queued.left(440));
    EXPECT_EQ(link.BytesAvailable(), 0);
}

TEST_F(LinkFixture, ReadStringReturnsZerosWhenStoppedWhileWaiting)
{
    link.setTimeouts(tavilon::test::kHangLimit, tavilon::test::kHangLimit);
    port->feedNow(QByteArray(300, '\x7f'));
    QTimer::singleShot(10, port, [this] { scanRunning = false; });
    const auto r = runTask(link.ReadString(440));
    EXPECT_EQ(r.status(), LinkStatus::Stopped);
    EXPECT_EQ(r.value(), QByteArray(440, '\0'));
    EXPECT_EQ(link.BytesAvailable(), 0);
}

TEST_F(LinkFixture, WaitsThatTimeOutCarryNoValue)
{
    port->setResponder({});
    const auto reply = runTask(link.SendCommand(23, 220));
    EXPECT_EQ(reply.status(), LinkStatus::TimedOut);
    EXPECT_TRUE(reply.failed());
    EXPECT_THROW(reply.value(), LinkFailure);

    port->feedNow(bytes({7}));
    const auto word = runTask(link.ReadWord());
    EXPECT_EQ(word.status(), LinkStatus::TimedOut);

    const auto block = runTask(link.ReadString(440));
    EXPECT_EQ(block.status(), LinkStatus::TimedOut);
    EXPECT_THROW(block.value(), LinkFailure);
}

TEST_F(LinkFixture, ParametersOutsideAByteAreRefusedAndNothingIsSent)
{
    const auto r = runTask(link.SendCommand(51, 4, 256));
    EXPECT_EQ(r.status(), LinkStatus::Refused);
    EXPECT_THROW(r.value(), LinkFailure);
    EXPECT_TRUE(port->writes.isEmpty());
}

TEST_F(LinkFixture, ACommandIssuedWhileReadStringWaitsGoesOutAfterIt)
{
    link.setTimeouts(tavilon::test::kHangLimit, tavilon::test::kHangLimit);
    port->setResponder([](const QByteArray& w) {
        return w == bytes({6}) ? bytes({0x66}) : QByteArray();
    });
    std::optional<LinkResult<QByteArray>> block;
    std::optional<LinkResult<int>> stop;
    auto reader = [&]() -> QCoro::Task<> { block = co_await link.ReadString(4); };
    auto stopper = [&]() -> QCoro::Task<> { stop = co_await link.SendCommand(6); };
    reader();
    stopper();
    // The stop waits: nothing is written while the read is in progress.
    runUntil([] { return false; }, 20ms);
    EXPECT_TRUE(port->writes.isEmpty());
    port->feedNow(bytes({1, 2, 3, 4}));
    ASSERT_TRUE(runUntil([&] { return block && stop; }));
    EXPECT_EQ(block->value(), bytes({1, 2, 3, 4}));
    EXPECT_EQ(stop->value(), 0x66);
    ASSERT_EQ(port->writes.size(), 1);
    EXPECT_EQ(port->writes[0], bytes({6}));
}

TEST_F(LinkFixture, AVanishedPortEndsTheWaitAndClosesTheLink)
{
    link.setTimeouts(tavilon::test::kHangLimit, tavilon::test::kHangLimit);
    port->setResponder({});
    QString lostReason;
    QObject::connect(&link, &InstrumentLink::connectionLost,
                     [&](const QString& why) { lostReason = why; });
    QTimer::singleShot(10, port, [this] { port->fail("unplugged"); });
    const auto r = runTask(link.SendCommand(9));
    EXPECT_EQ(r.status(), LinkStatus::PortLost);
    EXPECT_EQ(lostReason, "unplugged");
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(runTask(link.SendCommand(6)).status(), LinkStatus::Closed);
}

TEST_F(LinkFixture, RawOperations)
{
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.InputBufferSize(), 32000);
    port->setResponder({});
    EXPECT_TRUE(link.WriteBytes(bytes({4})));
    EXPECT_EQ(port->writes.last(), bytes({4}));
    port->feedNow(QByteArray("TAVILON"));
    EXPECT_EQ(link.BytesAvailable(), 7);
    EXPECT_EQ(link.ReadBytes(3), QByteArray("TAV"));
    link.DiscardInput();
    EXPECT_EQ(link.BytesAvailable(), 0);
}

} // namespace

namespace {

// Bytes that arrive just as a wait's time runs out: the wait ends one way or
// the other, exactly once, and the next wait is unharmed.
TEST_F(LinkFixture, ArrivalsRacingTheTimeLimitEndEachWaitOnce)
{
    link.setTimeouts(1ms, 1ms);
    int words = 0;
    int timeouts = 0;
    for (int i = 0; i < 200; ++i) {
        link.DiscardInput();
        // The port is the timer's context: a feed still pending when the test ends is dropped.
        QTimer::singleShot(1, port, [this] { port->feedNow(bytes({3, 232})); });
        const auto r = runTask(link.ReadWord());
        if (r.ok()) {
            EXPECT_EQ(r.value(), 1000);
            ++words;
        } else {
            EXPECT_EQ(r.status(), LinkStatus::TimedOut);
            ++timeouts;
        }
    }
    EXPECT_EQ(words + timeouts, 200);
    // The link still works normally afterwards.
    link.setTimeouts(1s, 1s);
    port->feedNow(bytes({255, 255}));
    EXPECT_EQ(runTask(link.ReadWord()).value(), 65535);
}

// A block arriving in pieces wakes its wait only once it is whole, but the
// time limit still runs from the last piece: a transfer longer than the limit
// that keeps coming is not cut short, and one that stops coming is.
TEST_F(LinkFixture, ABlockThatKeepsArrivingIsNeverCutShort)
{
    link.setTimeouts(400ms, 400ms);
    for (int piece = 1; piece <= 6; ++piece)
        QTimer::singleShot(150 * piece, port, [this, piece] { port->feedNow(QByteArray(10, static_cast<char>(piece))); });
    const auto whole = runTask(link.ReadString(60));
    ASSERT_TRUE(whole.ok()) << linkStatusText(whole.status());
    EXPECT_EQ(whole.value().right(10), QByteArray(10, 6));

    link.DiscardInput();
    QTimer::singleShot(100, port, [this] { port->feedNow(QByteArray(10, 'a')); });
    const auto cut = runTask(link.ReadString(60));
    EXPECT_EQ(cut.status(), LinkStatus::TimedOut);
}

} // namespace

namespace {

// Transactions still waiting when the link is shut down or destroyed end at
// once, so that no caller waits for ever: the one waiting for its reply and
// the ones queued behind it, and one started afterwards.
TEST(LinkShutdown, EveryWaitingTransactionEndsClosed)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "shut down");
        InstantClock clock;
        auto link = std::make_unique<InstrumentLink>(clock);
        auto transport = std::make_unique<MemoryTransport>();
        transport->setResponder([](const QByteArray&) { return QByteArray(); }); // a silent instrument
        link->attach(std::move(transport));

        std::vector<LinkStatus> ended;
        const auto start = [&](QCoro::Task<LinkResult<int>> task) {
            launch(
                [](QCoro::Task<LinkResult<int>> t, std::vector<LinkStatus>& out) -> QCoro::Task<> {
                    out.push_back((co_await std::move(t)).status());
                }(std::move(task), ended),
                {});
        };
        start(link->SendCommand(6));  // waits for its reply
        start(link->SendCommand(9));  // queued
        start(link->ReadWord());      // queued
        runUntil([] { return false; }, 20ms);
        ASSERT_TRUE(ended.empty());

        if (destroy)
            link.reset();
        else
            link->shutdown();
        EXPECT_EQ(ended, (std::vector<LinkStatus>{LinkStatus::Closed, LinkStatus::Closed, LinkStatus::Closed}));
        if (!destroy) {
            const auto later = runTask(link->SendCommand(6));
            EXPECT_EQ(later.status(), LinkStatus::Closed);
        }
    }
}

} // namespace

// The pause before a command runs from the end of the previous transaction,
// so what the program does between two transactions (drawing, measuring)
// counts toward it. The clock is told that moment: when the transaction's
// last bytes arrived, or, when none came after its write, when it finished.
TEST(CommandPause, RunsFromTheEndOfThePreviousTransaction)
{
    using Steady = std::chrono::steady_clock;
    struct RecordingClock final : Clock {
        std::vector<Steady::time_point> since;
        std::function<void()> duringPause;
        QCoro::Task<> pause(std::chrono::milliseconds) override { co_return; }
        QCoro::Task<> pauseSince(std::chrono::milliseconds duration, Steady::time_point from) override
        {
            EXPECT_EQ(duration, InstrumentLink::kCommandPause);
            since.push_back(from);
            if (duringPause)
                duringPause();
            co_return;
        }
        void sleep(std::chrono::milliseconds) override {}
    } clock;
    InstrumentLink link(clock);
    auto transport = std::make_unique<MemoryTransport>();
    MemoryTransport* port = transport.get();
    std::vector<Steady::time_point> written;
    port->setResponder([&](const QByteArray& frame) {
        written.push_back(Steady::now());
        return frame.at(0) == 6 ? QByteArray() : bytes({0xAA});
    });
    const auto attached = Steady::now();
    link.attach(std::move(transport));
    // Connected after the link: sees each arrival just after the link did.
    std::vector<Steady::time_point> arrived;
    QObject::connect(port, &Transport::readyRead, [&] { arrived.push_back(Steady::now()); });

    runTask(link.SendCommand(9));
    const auto ackArrived = arrived.back();
    runTask(link.SendCommand(35, 205));
    port->feedNow(bytes({1, 2, 3, 4}));
    const auto readBegan = Steady::now();
    runTask(link.ReadString(4));
    const auto readEnded = Steady::now();
    runTask(link.SendCommand(34, 205));
    // A byte that comes during the pause, before a command without a reply
    // goes out, is no end of that command.
    clock.duringPause = [&] { port->feedNow(bytes({0x55})); };
    runTask(link.SendCommand(6, 0, 0, 0, 0, false));
    clock.duringPause = nullptr;
    runTask(link.SendCommand(9));

    ASSERT_EQ(clock.since.size(), 5u);
    ASSERT_EQ(written.size(), 5u);
    // The first command after the port was attached waits a whole pause.
    EXPECT_GE(clock.since[0], attached);
    EXPECT_LE(clock.since[0], written[0]);
    // The next runs from its predecessor's ack's arrival, not from when the
    // wait for it resumed.
    EXPECT_GT(clock.since[1], written[0]);
    EXPECT_LE(clock.since[1], ackArrived);
    // A read of bytes that were there before it began ends when it ends.
    EXPECT_GT(clock.since[2], readBegan);
    EXPECT_LE(clock.since[2], readEnded);
    EXPECT_GT(clock.since[4], written[3]) << "the stray byte came before the write";
}
