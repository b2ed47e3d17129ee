#pragma once

#include "sim/VirtualInstrument.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace tavilon::sim {

// Serves a virtual instrument on a pseudo-terminal from a background thread.
// The program opens portPath() like a serial port (any line settings are
// accepted). Replies leave at the link's pace (by default 1,000,000 baud with
// 10 bits a byte) unless the options turn pacing off. The server keeps the
// terminal's slave side open itself, so the program can close and reopen the
// port as often as it likes.
class PtyServer {
public:
    explicit PtyServer(SimOptions options = {});
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal and starts serving; false when no terminal
    // could be had.
    bool start();
    QString portPath() const { return m_path; }
    void stop();
    bool running() const { return m_thread.joinable(); }

    // Runs f on the instrument while the server thread is held off.
    template <typename F>
    auto withInstrument(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return f(*m_instrument);
    }

    // Everything the program wrote since the last call (at most the last
    // MiB), for tests that check what reached the instrument.
    QByteArray takeReceived();

    // What the instrument's roll stream has put out since the last command
    // 63 (see StreamTally); with droppedBytes() unchanged meanwhile, it is
    // exactly what the program's side of the terminal was given.
    StreamTally streamTally()
    {
        return withInstrument([](const VirtualInstrument& i) { return i.streamTally(); });
    }
    // Bytes lost so far because the program's side took no more and the
    // bridge's buffer was full.
    long long droppedBytes() const { return m_droppedBytes.load(); }

private:
    void serve();
    void closeTerminal();

    SimOptions m_options;
    std::unique_ptr<VirtualInstrument> m_instrument;
    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_droppedBytes{0};
    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1;
    QString m_path;
    QByteArray m_received;
};

} // namespace tavilon::sim
