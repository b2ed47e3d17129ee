#pragma once

#include "platform/Transport.h"
#include "sim/SimTransport.h"

#include <functional>

namespace tavilon::test {

// The virtual instrument behind a port that records what the program sends
// and can fall silent, as an instrument that hangs or loses power does.
class BenchPort final : public Transport {
public:
    explicit BenchPort(sim::SimOptions options) : m_sim(std::move(options))
    {
        connect(&m_sim, &Transport::readyRead, this, &Transport::readyRead);
        connect(&m_sim, &Transport::portLost, this, &Transport::portLost);
    }
    sim::VirtualInstrument& instrument() { return m_sim.instrument(); }
    bool isOpen() const override { return m_sim.isOpen(); }
    void close() override { m_sim.close(); }
    qint64 bytesAvailable() const override { return m_sim.bytesAvailable(); }
    QByteArray read(qint64 n) override { return m_sim.read(n); }
    void discardInput() override { m_sim.discardInput(); }
    bool write(const QByteArray& bytes) override
    {
        written.append(bytes);
        if (onWrite)
            onWrite(bytes);
        return silent || m_sim.write(bytes);
    }
    qint64 inputBufferSize() const override { return m_sim.inputBufferSize(); }

    QByteArray written;
    bool silent = false;
    // Sees every frame as it is written.
    std::function<void(const QByteArray&)> onWrite;

private:
    sim::SimTransport m_sim;
};

} // namespace tavilon::test
