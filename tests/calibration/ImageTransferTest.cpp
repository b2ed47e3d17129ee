/*
 * Runs the compensation image read and save tasks against an in-memory store that answers command
 * frames as the instrument would. The fixture wires store, port, link and device together, and
 * each test then checks both the returned status and the exact frames that reached the port.
 * Faults are set on the store or the port before a task runs.
 */
#include "calibration/CompensationImage.h"
#include "calibration/ImageTransfer.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"

#include "FakeImageStore.h"
#include "common/RunTask.h"

#include <gtest/gtest.h>
#include "common/Bytes.h"

using tavilon::test::bytes;

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::FakeImageStore;
using tavilon::test::runTask;

namespace {

CompensationTables::Image patternImage()
{
    CompensationTables::Image image{};
    // 517 is 2 * 256 + 5, so neighbouring words differ in both bytes and a swapped or shifted byte
    // shows up: word 1 is 520, stored as 2, 8.
    for (int i = 0; i < 128; ++i)
        image[i] = (i * 517 + 3) & 0xFFFF;
    image[127] = kValidityMark;
    return image;
}

struct TransferFixture : ::testing::Test {
    InstantClock clock;
    InstrumentLink link{clock};
    Instrument device{link};
    MemoryTransport* port = nullptr;
    FakeImageStore store;

    void SetUp() override
    {
        auto t = std::make_unique<MemoryTransport>();
        // The link takes ownership of the transport below, so the raw pointer is kept first; it is
        // valid only while the link holds that transport.
        port = t.get();
        store.attachTo(*port);
        link.attach(std::move(t));
        link.setTimeouts(50ms, 50ms);
    }
};

} // namespace

TEST_F(TransferFixture, ReadSendsCommandTenAndDecodesBigEndianWords)
{
    store.setImage(patternImage());
    // Raw bytes set past setImage() pin the byte order independently of the helper: 0xAB, 0xCD
    // must decode to 0xABCD.
    store.memory[0] = 0xAB;
    store.memory[1] = 0xCD;
    const auto result = runTask(ReadCompensationImage(device));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(port->allWritten(), bytes({10}));
    auto expected = patternImage();
    expected[0] = 0xABCD;
    EXPECT_EQ(result.value(), expected);
}

TEST_F(TransferFixture, ReadFailsWhenTheInstrumentStallsOrIsAbsent)
{
    store.imageBytesSent = 100; // ack, then only part of the image
    auto partial = runTask(ReadCompensationImage(device));
    EXPECT_EQ(partial.status(), LinkStatus::TimedOut);
    EXPECT_THROW(partial.value(), LinkFailure);

    store.imageBytesSent = 256;
    // The frame counter already stands past the first read, so the stall starts with the very next
    // frame.
    store.stallFrom = store.commands; // no ack at all
    EXPECT_EQ(runTask(ReadCompensationImage(device)).status(), LinkStatus::TimedOut);

    // The stall is still set, so Closed instead of TimedOut shows that the port's state decides
    // here.
    port->setOpen(false);
    EXPECT_EQ(runTask(ReadCompensationImage(device)).status(), LinkStatus::Closed);
}

TEST_F(TransferFixture, SaveWritesEveryByteInAddressOrderThenVerifies)
{
    const auto image = patternImage();
    const SaveOutcome outcome = runTask(SaveCompensationImage(device, image));
    EXPECT_TRUE(outcome.saved());
    EXPECT_EQ(store.image(), image);

    // 256 single-byte writes plus one read command; asserted first because the loop indexes up to
    // 255.
    ASSERT_EQ(port->writes.size(), 257);
    for (int a = 0; a < 256; ++a) {
        const int word = image[a / 2];
        const int data = a % 2 == 0 ? word / 256 : word % 256;
        ASSERT_EQ(port->writes[a], bytes({67, a, data})) << "address " << a;
    }
    EXPECT_EQ(port->writes[254], bytes({67, 254, 48})) << "12345 high byte";
    EXPECT_EQ(port->writes[255], bytes({67, 255, 57})) << "12345 low byte";
    EXPECT_EQ(port->writes[256], bytes({10})) << "the save is read back";
}

TEST_F(TransferFixture, SaveReportsWhatWentWrong)
{
    struct Case {
        const char* what;
        int stallFrom;
        int corruptAddress;
        SaveOutcome::Result result;
        LinkStatus status;
        int address;
        int differing;
        qsizetype frames;
    };
    // Frames count from 0: with stallFrom 40, writes 0 to 39 are acked and the 41st goes
    // unanswered, at address 40. Frame 256 is the read-back, which has no single address, hence
    // -1.
    const std::vector<Case> cases{
        {"a byte reads back different", -1, 77, SaveOutcome::Result::Mismatch, LinkStatus::Ok, 77, 1, 257},
        {"the instrument stops answering writes", 40, -1, SaveOutcome::Result::WriteFailed,
         LinkStatus::TimedOut, 40, 0, 41},
        {"the read-back gets no answer", 256, -1, SaveOutcome::Result::ReadBackFailed,
         LinkStatus::TimedOut, -1, 0, 257},
    };
    for (const auto& c : cases) {
        // Assigned in place, since the port's responder holds a pointer to this object; it also
        // restarts the frame count that stallFrom is compared with.
        store = FakeImageStore{};
        store.stallFrom = c.stallFrom;
        store.corruptAddress = c.corruptAddress;
        port->writes.clear();
        const SaveOutcome outcome = runTask(SaveCompensationImage(device, patternImage()));
        EXPECT_FALSE(outcome.saved()) << c.what;
        EXPECT_EQ(outcome.result, c.result) << c.what;
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.address, c.address) << c.what;
        EXPECT_EQ(outcome.differing, c.differing) << c.what;
        EXPECT_EQ(port->writes.size(), c.frames) << c.what << ": nothing is sent after a failed write";
    }
}

TEST_F(TransferFixture, SaveOnAClosedPortFailsAtTheFirstByte)
{
    port->setOpen(false);
    const SaveOutcome outcome = runTask(SaveCompensationImage(device, patternImage()));
    EXPECT_EQ(outcome.result, SaveOutcome::Result::WriteFailed);
    EXPECT_EQ(outcome.status, LinkStatus::Closed);
    EXPECT_EQ(outcome.address, 0);
}

TEST(ImageTransferWords, AWordIsStoredHighByteFirstAtTwiceItsIndex)
{
    // 2 * 127 = 254, and 12345 = 48 * 256 + 57.
    const auto writes = imageWordWrites(127, 12345);
    EXPECT_EQ(writes[0].address, 254);
    EXPECT_EQ(writes[0].data, 48);
    EXPECT_EQ(writes[1].address, 255);
    EXPECT_EQ(writes[1].data, 57);
}
