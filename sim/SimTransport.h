#pragma once

#include "platform/Transport.h"
#include "sim/VirtualInstrument.h"

#include <QTimer>

#include <chrono>

namespace tavilon::sim {

// The virtual instrument as an in-process transport, without the link's pace.
// Its time follows the steady clock from construction on, or, with a manual
// clock, moves only with advance(). What the instrument answers arrives from
// the event loop (readyRead), never inside write().
class SimTransport final : public tavilon::Transport {
    Q_OBJECT
public:
    explicit SimTransport(SimOptions options = {}, QObject* parent = nullptr);

    VirtualInstrument& instrument() { return m_instrument; }
    const VirtualInstrument& instrument() const { return m_instrument; }

    // Time moves only through advance() from now on.
    void useManualClock();
    // Moves the instrument's time on; what it then produces (a roll stream)
    // arrives from the event loop.
    void advance(double seconds);
    void open();

    bool isOpen() const override { return m_open; }
    void close() override;
    qint64 bytesAvailable() const override { return m_rx.size(); }
    QByteArray read(qint64 n) override;
    void discardInput() override;
    bool write(const QByteArray& bytes) override;
    qint64 inputBufferSize() const override { return 32000; }

private:
    void syncClock();
    void process();
    void deliver();
    void schedule();

    VirtualInstrument m_instrument;
    bool m_open = true;
    bool m_manual = false;
    bool m_scheduled = false;
    std::chrono::steady_clock::time_point m_start;
    QByteArray m_written;
    QByteArray m_rx;
    QTimer m_streamTimer;
};

} // namespace tavilon::sim
