#pragma once

#include "sim/InProcessTransport.h"

#include <QTimer>

#include <chrono>

namespace tavilon::sim {

// The virtual instrument as an in-process transport, without the link's pace.
// Its time follows the steady clock from construction on, or, with a manual
// clock, moves only with advance(). The bytes written reach the instrument at
// the next turn of the event loop, and its answer with them.
class SimTransport final : public InProcessTransport {
    Q_OBJECT
public:
    explicit SimTransport(SimOptions options = {}, QObject* parent = nullptr);

    // Time moves only through advance() from now on.
    void useManualClock();

    void close() override;
    bool write(const QByteArray& bytes) override;

private:
    // Brings the instrument's time up to the steady clock (not with a manual
    // clock).
    void catchUp() override;
    void process() override;
    void deliver();

    bool m_manual = false;
    std::chrono::steady_clock::time_point m_start;
    QByteArray m_written;
    QTimer m_streamTimer;
};

} // namespace tavilon::sim
