// The remote server's speed, against the paced virtual instrument:
//
// 1. Records per second of a client looping `:SING;*OPC?;:WAV:DATA?` (REAL)
//    against `tavilon-cli serve --simulate`, beside the single records per
//    second `tavilon-cli capture --simulate --count N` takes in the same run
//    (its start-up taken out: the time of --count N less that of --count 1,
//    over N - 1 records). Goal: the server's rate >= 0.95 of capture's.
// 2. The window program's continuous frame rate (offscreen, Auto trigger, no
//    averaging, 0.1 ms/div) with a client polling `:MEAS:FREQ? CHAN1` 100
//    times a second over its remote server, beside the same run without the
//    client, alternated. Goal: the rate with the client >= 0.97 of the rate
//    without.
// 3. The `*IDN?` round trip on loopback (median of 1000). Goal: <= 1 ms.
//
// Arguments: records for part 1 (100), seconds per run of part 2 (5).
#include "BenchEventLoop.h"
#include "app/Program.h"
#include "platform/Launch.h"
#include "remote/ScpiServer.h"
#include "sim/PtyServer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::runFor;
using bench::runUntil;

// A blocking client on a plain socket (it runs beside the event loop, in a
// thread of its own, or before it).
class Client {
public:
    explicit Client(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    void send(const std::string& text) { [[maybe_unused]] auto n = ::write(m_fd, text.data(), text.size()); }
    // One answer line (without its newline).
    std::string line()
    {
        while (true) {
            const auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string out = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return out;
            }
            if (!fill())
                return {};
        }
    }
    // Drops the next n bytes (the "1;" before a block in the same answer).
    void skip(std::size_t n)
    {
        while (m_buffer.size() < n)
            if (!fill())
                return;
        m_buffer.erase(0, n);
    }
    // One definite-length block and its newline; its byte count.
    std::size_t block()
    {
        while (m_buffer.size() < 2)
            if (!fill())
                return 0;
        const std::size_t digits = static_cast<std::size_t>(m_buffer[1] - '0');
        while (m_buffer.size() < 2 + digits)
            if (!fill())
                return 0;
        const std::size_t length = std::stoul(m_buffer.substr(2, digits));
        const std::size_t total = 2 + digits + length + 1;
        while (m_buffer.size() < total)
            if (!fill())
                return 0;
        m_buffer.erase(0, total);
        return length;
    }

private:
    bool fill()
    {
        char chunk[65536];
        const auto n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    int m_fd = -1;
    bool m_ok = false;
    std::string m_buffer;
};

double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

// Seconds a `tavilon-cli capture --simulate --count n` takes, start-up included.
double captureTime(int n)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(TAVILON_CLI_PROGRAM),
            {QStringLiteral("capture"), QStringLiteral("--simulate"), QStringLiteral("--count"), QString::number(n)});
    p.waitForFinished(600000);
    return seconds(t);
}

void headless(int records)
{
    QProcess serve;
    serve.start(QStringLiteral(TAVILON_CLI_PROGRAM),
                {QStringLiteral("serve"), QStringLiteral("--simulate"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    serve.setReadChannel(QProcess::StandardError);
    int port = 0;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray err;
    QElapsedTimer wait;
    wait.start();
    while (port == 0 && wait.elapsed() < 60000 && serve.waitForReadyRead(1000)) {
        err += serve.readAllStandardError();
        const auto m = listening.match(QString::fromLocal8Bit(err));
        if (m.hasMatch())
            port = m.captured(1).toInt();
    }
    if (port == 0) {
        std::printf("tavilon-cli serve did not start\n");
        serve.kill();
        serve.waitForFinished(30000);
        return;
    }
    {
        Client c(port);
        c.send(":WAV:FORM REAL;:WAV:SOUR CHAN1\n");
        c.send(":SING;*OPC?\n"); // the run's first record sends every setting
        c.line();
        QElapsedTimer t;
        t.start();
        std::size_t bytes = 0;
        for (int i = 0; i < records; ++i) {
            // One answer: "1;" (the record is in), then the block.
            c.send(":SING;*OPC?;:WAV:DATA?\n");
            c.skip(2);
            bytes += c.block();
        }
        const double served = records / seconds(t);

        // *IDN? round trips.
        std::vector<double> trips;
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer r;
            r.start();
            c.send("*IDN?\n");
            c.line();
            trips.push_back(r.nsecsElapsed() / 1e6);
        }
        std::sort(trips.begin(), trips.end());

        const double one = captureTime(1);
        const double many = captureTime(records + 1);
        const double captured = records / std::max(1e-9, many - one);
        std::printf("remote, tavilon-cli serve: %6.2f records/s (:SING;*OPC?;:WAV:DATA? REAL, %zu bytes each), "
                    "tavilon-cli capture %6.2f records/s; ratio %.3f (goal >= 0.95) over %d records\n",
                    served, bytes / std::max(1, records), captured, served / captured, records);
        std::printf("remote, *IDN? round trip: median %.3f ms, 90th percentile %.3f ms (goal: median <= 1 ms)\n",
                    trips[trips.size() / 2], trips[trips.size() * 9 / 10]);
    }
    serve.terminate();
    serve.waitForFinished(30000);
}

// The window program's frames in `ms`, with or without the polling client.
std::uint32_t framesFor(tavilon::Program& program, int ms, int port, bool poll, int& polls)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{!poll};
    std::atomic<int> answered{0};
    std::thread client;
    if (poll)
        client = std::thread([&] {
            Client c(port);
            auto next = std::chrono::steady_clock::now();
            while (!stop) {
                c.send(":MEAS:FREQ? CHAN1\n");
                if (c.line().empty())
                    break;
                ++answered;
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
            finished = true;
        });
    const std::uint32_t before = program.panel().FrameCount;
    runFor(ms);
    const std::uint32_t frames = program.panel().FrameCount - before;
    stop = true;
    // The client's last query is answered by the event loop.
    runUntil([&] { return finished.load(); }, 10000);
    if (client.joinable())
        client.join();
    polls = answered;
    return frames;
}

void window(double runSeconds)
{
    tavilon::sim::SimOptions sim;
    sim.firmware = 107;
    sim.paced = true;
    tavilon::sim::PtyServer server(sim);
    if (!server.start()) {
        std::printf("could not start the virtual instrument\n");
        return;
    }
    tavilon::Startup::Options options;
    options.onlyPort = server.portPath();
    tavilon::Program program(options);
    bool started = false;
    tavilon::launch(
        [](tavilon::Program& p, bool& done) -> QCoro::Task<> {
            co_await p.start();
            done = true;
        }(program, started),
        [](const std::string& what) { std::printf("start-up failed: %s\n", what.c_str()); });
    if (!runUntil([&] { return started; }, 20000) || !program.state().instrument.present()) {
        std::printf("no instrument found on %s\n", qPrintable(server.portPath()));
        return;
    }
    tavilon::scpi::ListenAddress where;
    where.port = 0;
    program.remoteServer().listen(where);
    const int port = program.remoteServer().port();
    auto& panel = program.panel();
    panel.findChild<QTimer*>(QStringLiteral("FrameTimer"))->stop();
    panel.findChild<QRadioButton*>(QStringLiteral("TriggerAuto"))->setChecked(true);
    panel.findChild<QComboBox*>(QStringLiteral("AcqAvg"))->setCurrentIndex(0);
    panel.findChild<QRadioButton*>(QStringLiteral("RunCont"))->setChecked(true);
    panel.findChild<QComboBox*>(QStringLiteral("TimeBase"))->setCurrentIndex(8);
    panel.findChild<QPushButton*>(QStringLiteral("RunScan"))->click();
    runFor(1000);

    const int ms = static_cast<int>(runSeconds * 1000);
    std::uint32_t bare = 0, polled = 0;
    int polls = 0;
    // Alternated, so that a slow spell of the machine falls on both.
    for (int round = 0; round < 2; ++round) {
        int none = 0, some = 0;
        bare += framesFor(program, ms / 2, port, false, none);
        polled += framesFor(program, ms / 2, port, true, some);
        polls += some;
    }
    panel.findChild<QPushButton*>(QStringLiteral("StopScan"))->click();
    runFor(200);
    const double s = 2 * (ms / 2) / 1000.0;
    std::printf("remote, window program at 0.1 ms/div: %6.2f frames/s alone, %6.2f frames/s with a client polling "
                ":MEAS:FREQ? CHAN1 (%.1f answers/s); ratio %.3f (goal >= 0.97)\n",
                bare / s, polled / s, polls / s, bare ? double(polled) / bare : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
    const double runSeconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 5;
    headless(records);
    window(runSeconds);
    return 0;
}
