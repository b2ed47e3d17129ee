#pragma once

#include "platform/Transport.h"
#include "sim/VirtualInstrument.h"

#include <functional>

namespace tavilon::sim {

// The virtual instrument as a transport in the program's own process: what
// every such transport shares. It holds the instrument and the bytes the
// instrument has handed over that the program has not read yet; what the
// instrument answers arrives from the event loop (readyRead), never inside
// write(). A subclass says when the instrument gets the bytes written and
// how its time moves.
class InProcessTransport : public tavilon::Transport {
    Q_OBJECT
public:
    VirtualInstrument& instrument() { return m_instrument; }
    const VirtualInstrument& instrument() const { return m_instrument; }

    // Moves the instrument's time on; what it then produces (a roll stream)
    // arrives from the event loop.
    void advance(double seconds);
    void open() { m_open = true; }

    bool isOpen() const override { return m_open; }
    void close() override;
    qint64 bytesAvailable() const override { return m_rx.size(); }
    QByteArray read(qint64 n) override;
    void discardInput() override;
    qint64 inputBufferSize() const override { return 32000; }

    // Told of every read with the number of bytes it took.
    std::function<void(qint64)> onRead;

protected:
    explicit InProcessTransport(SimOptions options, QObject* parent = nullptr);

    // Brings the instrument's time up to the transport's clock (before a
    // discard drops what it sent meanwhile).
    virtual void catchUp() {}
    // What the next turn of the event loop does (see schedule()).
    virtual void process() = 0;
    // Runs process() at the next turn of the event loop (once, however
    // often it is asked for meanwhile).
    void schedule();
    bool scheduled() const { return m_scheduled; }
    // Bytes from the instrument, ready for the program to read.
    void handOver(const QByteArray& bytes);
    // The instrument is gone: after what it sent before, the port fails as
    // a pulled cable makes it fail.
    void lose();

    VirtualInstrument m_instrument;
    bool m_open = true;

private:
    QByteArray m_rx;
    bool m_scheduled = false;
};

} // namespace tavilon::sim
