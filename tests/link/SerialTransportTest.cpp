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

TEST(SerialTransport, CommandsAndRepliesCrossARealPseudoTerminal)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.valid());
    auto transport = std::make_unique<SerialTransport>();
    ASSERT_TRUE(transport->open(peer.path())) << transport->errorText().toStdString();

    SystemClock clock;
    InstrumentLink link(clock);
    link.attach(std::move(transport));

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
    SystemClock clock;
    InstrumentLink link(clock);
    link.attach(std::move(transport));
    link.setTimeouts(3s, 3s);

    QTimer::singleShot(20, &link, [&] { peer->hangUp(); });
    const auto r = runTask(link.SendCommand(9), 5s);
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(link.IsOpen());
}

TEST(SerialTransport, OpeningAMissingPortFails)
{
    SerialTransport transport;
    EXPECT_FALSE(transport.open("/dev/does-not-exist-tavilon"));
    EXPECT_FALSE(transport.isOpen());
}

} // namespace
