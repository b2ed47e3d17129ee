#include "link/InstrumentLink.h"
#include "platform/SerialTransport.h"
#include "sim/PtyServer.h"
#include "sim/SimTransport.h"
#include "sim/SteppedSimTransport.h"

#include "common/PortAlias.h"
#include "common/RunTask.h"
#include "SimTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace tavilon;
using namespace tavilon::sim;
using namespace std::chrono_literals;
using tavilon::sim::test::bytes;
using tavilon::test::runTask;
using tavilon::test::runUntil;

namespace {

// Reads one two-channel record through the link as the scope loop does and
// returns the number of data bytes received. The instrument's time runs on
// the steady clock: the polls go on until the record is ready, however many
// a fast machine gets through meanwhile.
QCoro::Task<int> fetchRecord(InstrumentLink& link, int blockLength)
{
    co_await link.SendCommand(9);
    int status = 0;
    QElapsedTimer polling;
    polling.start();
    while (status == 0 && polling.elapsed() < tavilon::test::kHangLimit.count())
        status = (co_await link.SendCommand(23, blockLength)).value();
    if (status == 0)
        co_return -1;
    (co_await link.ReadWord()).value();
    int received = (co_await link.ReadString(2 * blockLength)).value().size();
    for (int code : {34, 35, 36}) {
        co_await link.SendCommand(code, blockLength);
        received += (co_await link.ReadString(2 * blockLength)).value().size();
    }
    co_return received;
}

TEST(SimTransport, RepliesArriveFromTheEventLoop)
{
    SimTransport transport;
    ASSERT_TRUE(transport.write(bytes({4})));
    EXPECT_EQ(transport.bytesAvailable(), 0); // never inside write()
    ASSERT_TRUE(runUntil([&] { return transport.bytesAvailable() >= 7; }));
    EXPECT_EQ(transport.read(7), QByteArray("TAVILON"));

    transport.close();
    EXPECT_FALSE(transport.write(bytes({4})));
}

TEST(SimTransport, TheLinkReadsARecordOnTheSteadyClock)
{
    InstantClock clock;
    InstrumentLink link(clock);
    link.attach(std::make_unique<SimTransport>());
    EXPECT_EQ(runTask(link.SendCommand(6)).value(), 6);
    EXPECT_EQ(runTask(fetchRecord(link, 205)), 1640);
}

TEST(SimTransport, AManualClockDrivesTheRollStream)
{
    SimTransport transport;
    transport.useManualClock();
    transport.write(bytes({30, 0, 61, 195, 80, 63, 0, 1})); // 1 ms a point
    ASSERT_TRUE(runUntil([&] { return transport.bytesAvailable() >= 3; }));
    EXPECT_EQ(transport.read(3), bytes({30, 61, 63}));
    QCoreApplication::processEvents();
    EXPECT_EQ(transport.bytesAvailable(), 0);
    transport.advance(0.0105);
    ASSERT_TRUE(runUntil([&] { return transport.bytesAvailable() >= 40; }));
    EXPECT_EQ(transport.bytesAvailable(), 40);
    transport.advance(0.002);
    transport.discardInput(); // also drops what the driver still held
    QCoreApplication::processEvents();
    EXPECT_EQ(transport.bytesAvailable(), 0);
}

// Only a record poll moves the stepped instrument's time, by one draw each,
// and the write hook sees each write before the instrument does; replies
// come from the event loop, and a vanished instrument fails the port.
TEST(SteppedSimTransport, RecordPollsStepTheInstrumentAndTheHookSeesWritesFirst)
{
    int draws = 0;
    SteppedSimTransport transport({}, [&] {
        ++draws;
        return 0.25;
    });
    std::vector<double> writtenAt; // the instrument's time as each write is seen
    transport.onWrite = [&](const QByteArray&) { writtenAt.push_back(transport.instrument().now()); };
    ASSERT_TRUE(transport.write(bytes({4})));
    ASSERT_TRUE(transport.write(bytes({23, 205})));
    ASSERT_TRUE(transport.write(bytes({23, 205})));
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(writtenAt, (std::vector<double>{0.0, 0.0, 0.25}));
    EXPECT_DOUBLE_EQ(transport.instrument().now(), 0.5);
    EXPECT_EQ(transport.bytesAvailable(), 0); // never inside write()
    EXPECT_FALSE(transport.quiet());
    ASSERT_TRUE(runUntil([&] { return transport.bytesAvailable() >= 9; }));
    EXPECT_EQ(transport.read(64), QByteArray("TAVILON") + bytes({0, 0})); // nothing armed: no record
    EXPECT_TRUE(transport.quiet());

    FaultSpec vanish;
    vanish.kind = FaultSpec::Kind::Vanish;
    vanish.code = 4;
    transport.instrument().setFault(vanish);
    QString lost;
    QObject::connect(&transport, &Transport::portLost, [&](const QString& why) { lost = why; });
    ASSERT_TRUE(transport.write(bytes({4})));
    ASSERT_TRUE(runUntil([&] { return !lost.isEmpty(); }));
    EXPECT_FALSE(transport.isOpen());
    EXPECT_EQ(transport.read(64), QByteArray("TAV")); // what came before the cut
    EXPECT_FALSE(transport.write(bytes({4})));
}

TEST(SteppedSimTransport, ASeedGivesTheSameStepsEveryTime)
{
    auto a = SteppedSimTransport::uniformSteps(7);
    auto b = SteppedSimTransport::uniformSteps(7);
    auto other = SteppedSimTransport::uniformSteps(8);
    bool differs = false;
    for (int i = 0; i < 20; ++i) {
        const double step = a();
        EXPECT_EQ(step, b());
        EXPECT_GE(step, 20e-6);
        EXPECT_LT(step, 3e-3);
        differs = differs || other() != step;
    }
    EXPECT_TRUE(differs);
}

// The program's own serial transport on the server's pseudo-terminal:
// identification opens, closes and reopens the port.
TEST(PtyServer, TheSerialTransportIdentifiesAndReopensThePort)
{
    PtyServer server;
    ASSERT_TRUE(server.start());
    ASSERT_FALSE(server.portPath().isEmpty());
    const tavilon::test::PortAlias alias(server.portPath());
    for (int round = 0; round < 3; ++round) {
        SerialTransport port;
        ASSERT_TRUE(port.open(alias.path())) << port.errorText().toStdString();
        port.discardInput();
        port.write(bytes({4}));
        ASSERT_TRUE(runUntil([&] { return port.bytesAvailable() >= 7; }));
        EXPECT_EQ(port.read(64), QByteArray("TAVILON"));
        port.write(bytes({5}));
        ASSERT_TRUE(runUntil([&] { return port.bytesAvailable() >= 2; }));
        EXPECT_EQ(port.read(64), bytes({1, 7}));
        port.close();
    }
    server.stop();
}

// At 1,000,000 baud and 10 bits a byte the 1640 bytes of a record cannot
// arrive in less than 16.4 ms.
TEST(PtyServer, RepliesLeaveAtTheLinksPace)
{
    SimOptions options;
    options.firmware = 107;
    PtyServer server(options);
    ASSERT_TRUE(server.start());
    const tavilon::test::PortAlias alias(server.portPath());
    auto transport = std::make_unique<SerialTransport>();
    ASSERT_TRUE(transport->open(alias.path()));
    InstantClock clock;
    InstrumentLink link(clock);
    link.attach(std::move(transport));
    link.setTimeouts(tavilon::test::kHangLimit, tavilon::test::kHangLimit);
    runTask(link.SendCommand(24, 0)); // equivalent time: the record itself is ready in 0.41 ms

    QElapsedTimer timer;
    timer.start();
    const int received = runTask(fetchRecord(link, 205));
    const double ms = timer.nsecsElapsed() / 1e6;
    EXPECT_EQ(received, 1640);
    EXPECT_GE(ms, 16.4);
    std::printf("record over the pseudo-terminal: %.1f ms\n", ms);
}

// The bridge hands bytes over in USB packets: a reader that waits for each
// piece of a long reply gets it in whole packets of 62 bytes, the reply's
// last bytes apart, and never sooner than their time on the wire. (Pieces of
// a few bytes would wake the reader, and the server, ten times as often.)
TEST(PtyServer, ALongReplyArrivesInWholePacketsOfTheBridge)
{
    SimOptions options;
    options.firmware = 107;
    PtyServer server(options);
    ASSERT_TRUE(server.start());
    const int fd = ::open(server.portPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);

    const QByteArray command = bytes({10}); // the image: an ack and 256 bytes
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::write(fd, command.constData(), 1), 1);
    std::vector<ssize_t> pieces;
    qsizetype received = 0;
    while (received < 257 && clock.elapsed() < tavilon::test::kHangLimit.count()) {
        char buffer[1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            pieces.push_back(n);
            received += n;
            // No byte before its ten bit times (with a bit-time's slack).
            EXPECT_GE(clock.nsecsElapsed() / 1e3, received * 10.0 - 10.0);
        } else {
            std::this_thread::sleep_for(50us);
        }
    }
    ::close(fd);
    ASSERT_EQ(received, 257);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_GE(pieces[i], 62) << "piece " << i << " of " << pieces.size();
}

// One sped-up roll stream read from the terminal as a program would: the
// bytes read, the server's tally and how many bytes the server had to drop
// because the reader fell behind.
struct SpedUpStream {
    QByteArray received;
    qsizetype receivedBeforeStop = 0; // read in the first second, before 6
    double secondsBeforeStop = 0.0;
    StreamTally tally;
    qint64 dropped = 0;
};

SpedUpStream readSpedUpStream()
{
    SimOptions options;
    options.rollSpeedup = 40; // 40,000 points/s asked, 25,000 possible
    PtyServer server(options);
    SpedUpStream result;
    if (!server.start())
        return result;
    const int fd = ::open(server.portPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return result;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    QByteArray& received = result.received;
    auto readAvailable = [&] {
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<qsizetype>(n));
        else
            std::this_thread::sleep_for(200us);
    };
    auto writeBytes = [&](std::initializer_list<int> values) {
        const QByteArray b = bytes(values);
        return ::write(fd, b.constData(), static_cast<size_t>(b.size())) == b.size();
    };

    QElapsedTimer clock;
    clock.start();
    writeBytes({30, 0, 61, 50000 / 256, 50000 % 256, 63, 0, 1}); // 1000 points/s, sped up
    while (clock.elapsed() < 1000)
        readAvailable();
    result.secondsBeforeStop = clock.nsecsElapsed() / 1e9;
    result.receivedBeforeStop = received.size();

    writeBytes({6});
    const auto finished = [&] {
        const bool streaming = server.withInstrument([](const VirtualInstrument& i) { return i.streaming(); });
        return server.droppedBytes() > 0
               || (!streaming && received.size() >= 3 + 4 * server.streamTally().packets + 1);
    };
    while (!finished() && clock.elapsed() < tavilon::test::kHangLimit.count())
        readAvailable();
    ::close(fd);
    result.tally = server.streamTally();
    result.dropped = server.droppedBytes();
    return result;
}

// Sped up beyond what the link carries, the roll stream still reaches the
// reader at no more than 1,000,000 baud, and the server's tally is exactly
// the packet bytes read between the ack of 63 and the ack of 6. A reader
// that falls behind (a loaded machine scheduling the test away for a moment)
// makes the server drop bytes as the real bridge would; such a run says
// nothing about the server and is read again, a few times at most.
TEST(PtyServer, ASpedUpStreamKeepsToTheLinkAndMatchesItsTally)
{
    SpedUpStream run;
    for (int attempt = 0; attempt < 4; ++attempt) {
        run = readSpedUpStream();
        if (run.dropped == 0)
            break;
    }
    const QByteArray& received = run.received;
    // Nothing could leave before the commands were written; after that, at
    // most one byte per 10 us.
    EXPECT_LE(run.receivedBeforeStop, static_cast<qsizetype>(run.secondsBeforeStop / 10e-6) + 2);
    EXPECT_EQ(run.dropped, 0);
    EXPECT_EQ(run.tally.lost, 0);
    EXPECT_GT(run.tally.packets, 0);
    ASSERT_EQ(received.size(), 3 + 4 * run.tally.packets + 1);
    EXPECT_EQ(received.left(3), bytes({30, 61, 63}));
    EXPECT_EQ(received.back(), 6);
    EXPECT_EQ(run.tally.hash, StreamTally::hashBytes(StreamTally::kHashStart, received.mid(3, received.size() - 4)));
}

} // namespace
