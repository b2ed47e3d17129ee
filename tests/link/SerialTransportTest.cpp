#include "link/InstrumentLink.h"
#include "platform/SerialTransport.h"

#include "common/PtyPeer.h"
#include "common/RunTask.h"

#include <gtest/gtest.h>
#include "common/Bytes.h"

using tavilon::test::bytes;

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::PtyPeer;
using tavilon::test::runTask;

namespace {

// The peer's bytes cross a real terminal: the link's time limits are far
// beyond what a loaded machine needs, and each wait ends when its bytes are in.
TEST(SerialTransport, CommandsAndRepliesCrossARealPseudoTerminal)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.valid());
    auto transport = std::make_unique<SerialTransport>();
    ASSERT_TRUE(transport->open(peer.path())) << transport->errorText().toStdString();

    InstantClock clock;
    InstrumentLink link(clock);
    link.attach(std::move(transport));
    link.setTimeouts(test::kHangLimit, test::kHangLimit);

    // The peer acks from a timer, as the instrument would answer.
    QTimer::singleShot(20, &link, [&] { peer.send(bytes({0x5A, 3, 232})); });
    const auto ack = runTask(link.SendCommand(54, 21, 155));
    EXPECT_EQ(peer.receive(3), bytes({54, 21, 155}));
    ASSERT_TRUE(ack.ok());
    EXPECT_EQ(ack.value(), 0x5A);
    EXPECT_EQ(runTask(link.ReadWord()).value(), 1000);
}

TEST(SerialTransport, AHungUpPeerClosesTheLinkInsteadOfSpinning)
{
    auto peer = std::make_unique<PtyPeer>();
    ASSERT_TRUE(peer->valid());
    auto transport = std::make_unique<SerialTransport>();
    ASSERT_TRUE(transport->open(peer->path()));
    InstantClock clock;
    InstrumentLink link(clock);
    link.attach(std::move(transport));
    link.setTimeouts(test::kHangLimit, test::kHangLimit);

    QTimer::singleShot(20, &link, [&] { peer->hangUp(); });
    const auto r = runTask(link.SendCommand(9), 2 * test::kHangLimit);
    EXPECT_EQ(r.status(), LinkStatus::PortLost);
    EXPECT_FALSE(link.IsOpen());
}

TEST(SerialTransport, OpeningAMissingPortFails)
{
    SerialTransport transport;
    EXPECT_FALSE(transport.open("/dev/does-not-exist-tavilon"));
    EXPECT_FALSE(transport.isOpen());
}

} // namespace

namespace {

// A read that found nothing is told apart from a device that has gone by the
// descriptor itself: the terminal answers and reports no hang-up until its
// other side closes.
TEST(SerialTransport, APortIsStillThereUntilItsPeerHangsUp)
{
    auto peer = std::make_unique<PtyPeer>();
    ASSERT_TRUE(peer->valid());
    SerialTransport transport;
    ASSERT_TRUE(transport.open(peer->path()));
    EXPECT_TRUE(serialPortStillThere(transport.nativeHandle()));
    peer->hangUp();
    EXPECT_FALSE(serialPortStillThere(transport.nativeHandle()));
    EXPECT_FALSE(serialPortStillThere(-1));
}

} // namespace
