#pragma once

#include "platform/DeviceEnumerator.h"
#include "platform/SerialTransport.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tavilon {

class Clock;
class InstrumentLink;

// Finds the instrument among the candidate devices and opens the link to it.
// Each candidate in turn gets the 2 ms latency timer, is opened, receives the
// single byte 4 and has 30 ms to answer "TAVILON"; one that does not answer
// is closed and gets its latency timer back. The first that answers wins and
// the candidates after it are never touched; its port stays open for the
// link (takePort).
class InstrumentFinder {
public:
    static constexpr std::chrono::milliseconds kReplyWait{30};
    static constexpr int kLatencyMs = 2;
    static inline const QByteArray kIdentity = QByteArrayLiteral("TAVILON");

    struct Found {
        DeviceCandidate device;
        bool latencySet = false; // the 2 ms timer is in force; else the port asks for low latency
        std::unique_ptr<SerialTransport> port; // the port it answered on, still open
    };

    InstrumentFinder(DeviceEnumerator& enumerator, Clock& clock)
        : m_enumerator(enumerator), m_clock(clock) {}

    // How long a candidate has to answer. The window program gives the
    // fixed 30 ms; a longer wait (the command-line program on a loaded
    // machine) ends as soon as the seven bytes are there.
    std::chrono::milliseconds replyWait = kReplyWait;

    // The enumerator's candidates with a preferred port (the virtual
    // instrument) put first, or only the given port when onlyPort is set.
    std::vector<DeviceCandidate> candidates(const QString& preferredPort = QString(),
                                            const QString& onlyPort = QString());

    QCoro::Task<std::optional<Found>> identify(std::vector<DeviceCandidate> candidates);

    // identify(candidates(preferredPort, onlyPort)), with one saving: a
    // preferred pseudo-terminal (the virtual instrument) is tried before the
    // system's devices are listed, and they are listed only when it does not
    // answer. A pseudo-terminal is never one of the bridge's devices, so it
    // is tried first and as it is either way; the listing (the serial-port
    // enumeration of the whole system) takes longer than the try.
    QCoro::Task<std::optional<Found>> find(const QString& preferredPort, const QString& onlyPort);

    // Opens the found instrument's port for the link (line settings of the
    // instrument, low latency), or returns a closed transport when it cannot.
    std::unique_ptr<SerialTransport> openPort(const DeviceCandidate& device, bool latencySet);

    // The port the instrument answered on, as openPort would give it (its
    // input discarded), without closing and opening it again; openPort when
    // it was already taken or has closed meanwhile.
    std::unique_ptr<SerialTransport> takePort(Found& found);

    // The port number of a port name: the number at its end ("ttyUSB3" -> 3,
    // "pts/12" -> 12), 0 when it ends in no digits.
    static int portNumber(const QString& portName);

private:
    // The open port when the device answers the identification, else null.
    QCoro::Task<std::unique_ptr<SerialTransport>> answersIdentity(const DeviceCandidate& device,
                                                                   bool latencySet);

    DeviceEnumerator& m_enumerator;
    Clock& m_clock;
};

} // namespace tavilon
