#include "device/InstrumentFinder.h"

#include "device/CommandCodes.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/SerialTransport.h"

#include <QFileInfo>

namespace tavilon {
namespace {

// The display name of a port path: the part after /dev/ ("pts/3"), or the
// file name.
QString nameOfPath(const QString& path)
{
    static const QString dev = QStringLiteral("/dev/");
    if (path.startsWith(dev))
        return path.mid(dev.size());
    return QFileInfo(path).fileName();
}

DeviceCandidate bareCandidate(const QString& path)
{
    DeviceCandidate device;
    device.devicePath = path;
    device.portName = nameOfPath(path);
    device.portPath = path;
    return device;
}

bool isPseudoTerminal(const QString& path)
{
    static const QString pts = QStringLiteral("/dev/pts/");
    return path.startsWith(pts) || QFileInfo(path).canonicalFilePath().startsWith(pts);
}

bool samePort(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

int InstrumentFinder::portNumber(const QString& portName)
{
    int start = portName.size();
    while (start > 0 && portName.at(start - 1).isDigit())
        --start;
    // Nine digits at most: a port number always fits.
    const QString digits = portName.mid(start).right(9);
    return digits.isEmpty() ? 0 : digits.toInt();
}

std::vector<DeviceCandidate> InstrumentFinder::candidates(const QString& preferredPort,
                                                          const QString& onlyPort)
{
    std::vector<DeviceCandidate> listed = m_enumerator.candidates();
    const auto bare = bareCandidate;
    auto find = [&listed](const QString& path) -> std::optional<DeviceCandidate> {
        for (const DeviceCandidate& d : listed)
            if (samePort(d.portPath, path))
                return d;
        return std::nullopt;
    };
    if (!onlyPort.isEmpty())
        return {find(onlyPort).value_or(bare(onlyPort))};
    if (preferredPort.isEmpty())
        return listed;
    std::vector<DeviceCandidate> ordered{find(preferredPort).value_or(bare(preferredPort))};
    for (const DeviceCandidate& d : listed)
        if (!samePort(d.portPath, preferredPort))
            ordered.push_back(d);
    return ordered;
}

std::unique_ptr<SerialTransport> InstrumentFinder::openPort(const DeviceCandidate& device,
                                                            bool latencySet)
{
    auto port = std::make_unique<SerialTransport>();
    if (port->open(device.portPath) && !latencySet) {
        // The driver keeps its own latency; ask it to deliver at once instead.
        // Drivers without that setting (a pseudo-terminal) refuse, which is fine.
        setLowLatency(port->nativeHandle(), true);
    }
    return port;
}

std::unique_ptr<SerialTransport> InstrumentFinder::takePort(Found& found)
{
    std::unique_ptr<SerialTransport> port = std::move(found.port);
    if (port && port->isOpen()) {
        port->discardInput();
        return port;
    }
    return openPort(found.device, found.latencySet);
}

QCoro::Task<std::unique_ptr<SerialTransport>> InstrumentFinder::answersIdentity(const DeviceCandidate& device,
                                                                                bool latencySet)
{
    auto port = std::make_unique<SerialTransport>();
    if (!port->open(device.portPath))
        co_return std::unique_ptr<SerialTransport>();
    // Without the 2 ms timer the driver is asked for low latency instead; a
    // device that turns out not to be the instrument gets its setting back.
    const std::optional<bool> wasLow = latencySet ? std::nullopt : lowLatency(port->nativeHandle());
    const bool raised = wasLow == false && setLowLatency(port->nativeHandle(), true);
    port->discardInput();
    port->write(QByteArray(1, static_cast<char>(cmd::kIdentify)));
    if (replyWait == kReplyWait) {
        co_await m_clock.pause(kReplyWait);
    } else {
        // A longer patience ends as soon as the whole answer is there.
        constexpr std::chrono::milliseconds kStep{10};
        for (std::chrono::milliseconds waited{0};
             waited < replyWait && port->bytesAvailable() < kIdentity.size(); waited += kStep)
            co_await m_clock.pause(kStep);
    }
    port->collectArrived();
    const QByteArray reply = port->read(port->bytesAvailable());
    if (reply == kIdentity)
        co_return port; // kept open for the link: closing and opening it again costs time
    if (raised)
        setLowLatency(port->nativeHandle(), false);
    port->close();
    co_return std::unique_ptr<SerialTransport>();
}

QCoro::Task<std::optional<InstrumentFinder::Found>>
InstrumentFinder::find(const QString& preferredPort, const QString& onlyPort)
{
    if (!onlyPort.isEmpty() || preferredPort.isEmpty() || !isPseudoTerminal(preferredPort))
        co_return co_await identify(candidates(preferredPort, onlyPort));
    std::vector<DeviceCandidate> preferred;
    preferred.push_back(bareCandidate(preferredPort));
    if (auto found = co_await identify(std::move(preferred)))
        co_return found;
    std::vector<DeviceCandidate> rest;
    for (DeviceCandidate& d : m_enumerator.candidates())
        if (!samePort(d.portPath, preferredPort))
            rest.push_back(std::move(d));
    co_return co_await identify(std::move(rest));
}

QCoro::Task<std::optional<InstrumentFinder::Found>>
InstrumentFinder::identify(std::vector<DeviceCandidate> candidates)
{
    for (const DeviceCandidate& device : candidates) {
        const bool latencySet = m_enumerator.setLatency(device, kLatencyMs);
        if (auto port = co_await answersIdentity(device, latencySet))
            co_return Found{device, latencySet, std::move(port)};
        // Not the instrument: its latency timer gets the value it had.
        if (latencySet && device.latencyMs)
            m_enumerator.setLatency(device, *device.latencyMs);
    }
    co_return std::nullopt;
}

} // namespace tavilon
