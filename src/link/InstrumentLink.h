#pragma once

#include "link/LinkResult.h"
#include "platform/Clock.h"
#include "platform/Transport.h"

#include <QByteArray>
#include <QObject>
#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

namespace tavilon {

// The program's one connection to the instrument: command framing on top of a
// transport. Operations that wait are coroutines on the event loop; every wait
// has a time limit; transactions run one at a time in the order they were
// started, so one started while another waits (Stop during a record transfer)
// goes out after it and never takes its reply.
class InstrumentLink final : public QObject {
    Q_OBJECT
public:
    // Every command goes out at least this long after the previous
    // transaction ended; what the program did in between counts toward it.
    static constexpr std::chrono::milliseconds kCommandPause{1};
    static constexpr std::chrono::milliseconds kReplyTimeout{1000};
    static constexpr std::chrono::milliseconds kDataTimeout{1000};
    static constexpr int kInputBufferSize = 32000;

    explicit InstrumentLink(Clock& clock, QObject* parent = nullptr);
    ~InstrumentLink() override;

    // Takes over a transport (open or closed). Replaces and deletes the old one.
    void attach(std::unique_ptr<Transport> transport);
    Transport* transport() const { return m_transport.get(); }
    void close();
    // Closes the port and ends every transaction still waiting (queued, or
    // waiting for bytes) at once with status Closed, so that no caller waits
    // for ever; later transactions end Closed at once. Called by the
    // destructor; an owner whose coroutines await the link calls it first
    // from its own destructor, while what they go on to touch still exists.
    void shutdown();

    // ReadString ends early while this says the acquisition is not running.
    // Without a source, the acquisition counts as running.
    void setScanRunningSource(std::function<bool()> source) { m_scanRunning = std::move(source); }
    // Shorter limits for tests of the time-out paths.
    void setTimeouts(std::chrono::milliseconds reply, std::chrono::milliseconds data);

    // Framed operations.
    // The reply byte when GetResponse is true; -1 when it is false; 0 with the
    // port closed (nothing sent).
    QCoro::Task<LinkResult<int>> SendCommand(int Command, int Param1 = 0, int Param2 = 0,
                                             int Param3 = 0, int Param4 = 0,
                                             bool GetResponse = true);
    // One transaction for a command whose acknowledge is followed by a fixed
    // amount of data: the frame, its reply byte (reply limit), then exactly
    // DataLength bytes (data limit). Nothing can queue between the two.
    QCoro::Task<LinkResult<QByteArray>> SendCommandThenRead(int Command, int DataLength,
                                                            int Param1 = 0, int Param2 = 0);
    // Exactly DataLength bytes, the rest of the queue discarded; DataLength
    // zero bytes (status Stopped) when the acquisition stops while waiting.
    QCoro::Task<LinkResult<QByteArray>> ReadString(int DataLength);
    // Two bytes, high first: 0..65535.
    QCoro::Task<LinkResult<int>> ReadWord();
    // Waits until at least n bytes are queued (for the raw readers); the
    // result is the count then queued. A negative limit means the data limit.
    QCoro::Task<LinkResult<int>> WaitForBytes(int n,
                                              std::chrono::milliseconds limit = std::chrono::milliseconds{-1});

    // Raw operations.
    bool IsOpen() const;
    int BytesAvailable() const;
    QByteArray ReadBytes(int n);
    void DiscardInput();
    bool WriteBytes(const QByteArray& bytes);
    int InputBufferSize() const { return kInputBufferSize; }

    // A lost port is told to the user once, by whoever meets it first (a
    // run, the generator): true for the first caller after the port of the
    // attached transport was lost, false for every later one.
    bool claimLossReport()
    {
        const bool first = !m_lossReported;
        m_lossReported = true;
        return first;
    }

signals:
    // The port failed while open; the link is closed from now on.
    void connectionLost(const QString& reason);

private:
    class TransactionLock;
    struct Guard;
    struct ArrivalAwaiter;
    QCoro::Task<LinkStatus> waitFor(qint64 count, std::chrono::milliseconds limit,
                                    bool watchScan);
    bool scanRunning() const { return !m_scanRunning || m_scanRunning(); }
    // Ends the current wait for bytes: on arrival, on a lost port or when the
    // wait's timer runs out, whichever comes first. The waiting coroutine is
    // resumed from the event loop, exactly once.
    void wake();
    // Bytes arrived: wakes the wait once it has all it waits for (the wait's
    // own timer looks in between, for growth, Stop and the time limit).
    void onArrival();

    Clock& m_clock;
    std::unique_ptr<Transport> m_transport;
    std::function<bool()> m_scanRunning;
    std::chrono::milliseconds m_replyTimeout = kReplyTimeout;
    std::chrono::milliseconds m_dataTimeout = kDataTimeout;
    std::shared_ptr<TransactionLock> m_lock; // shared with the transactions holding it
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::coroutine_handle<> m_waiter;
    qint64 m_waitingFor = 0; // bytes the suspended wait needs queued
    std::coroutine_handle<> m_waking; // woken, its resumption queued on the event loop
    QTimer m_wakeTimer;
    bool m_lossReported = false; // of the attached transport's port
};

} // namespace tavilon
