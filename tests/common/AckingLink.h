#pragma once

#include "common/Bytes.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/MemoryTransport.h"

#include <chrono>
#include <memory>

namespace tavilon::test {

// A link on an in-memory port whose instrument acknowledges every frame with
// one byte; everything the program writes is recorded in port->writes.
// Pauses are instant and the time limits short, so a wait that fails does so
// quickly.
struct AckingLink {
    explicit AckingLink(int ack = 0xAA, std::chrono::milliseconds limit = std::chrono::milliseconds(50))
    {
        auto t = std::make_unique<MemoryTransport>();
        port = t.get();
        port->setResponder([ack](const QByteArray&) { return bytes({ack}); });
        link.attach(std::move(t));
        link.setTimeouts(limit, limit);
    }

    // What was written since the last call, as one byte string.
    QByteArray takeWritten()
    {
        const QByteArray all = port->allWritten();
        port->writes.clear();
        return all;
    }

    InstantClock clock;
    InstrumentLink link{clock};
    Instrument device{link};
    MemoryTransport* port = nullptr;
};

} // namespace tavilon::test
