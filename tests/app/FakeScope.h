#pragma once

#include "common/PtyPeer.h"
#include "device/CommandCodes.h"
#include "link/Framing.h"
#include "calibration/CompensationImage.h"

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>

namespace tavilon::test {

// A scripted instrument on a real pseudo-terminal: answers the byte 4 with
// its identity, the byte 5 with its firmware version and every framed
// command with an ack, and records every byte it receives. With an empty
// identity it answers nothing at all (an adapter that is not an
// oscilloscope).
class FakeScope {
public:
    // `silent`: command codes it takes without answering.
    explicit FakeScope(QByteArray identity = QByteArrayLiteral("TAVILON"), QByteArray firmware = QByteArray("\x01\x07", 2),
                       QByteArray silent = QByteArray())
        : m_identity(std::move(identity)), m_firmware(std::move(firmware)), m_silent(std::move(silent))
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeScope()
    {
        m_stop = true;
        m_thread.join();
    }

    QString path() const { return m_peer.path(); }
    bool valid() const { return m_peer.valid(); }
    QByteArray received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void serve()
    {
        QByteArray pending;
        while (!m_stop) {
            const QByteArray in = m_peer.receive(1, std::chrono::milliseconds(5));
            if (in.isEmpty())
                continue;
            {
                std::lock_guard lock(m_mutex);
                m_received += in;
            }
            if (m_identity.isEmpty())
                continue;
            pending += in;
            while (!pending.isEmpty()) {
                const int code = static_cast<unsigned char>(pending[0]);
                if (code == cmd::kIdentify || code == cmd::kFirmwareVersion) {
                    m_peer.send(code == cmd::kIdentify ? m_identity : m_firmware);
                    pending.remove(0, 1);
                    continue;
                }
                const int length = 1 + cmd::parameterCount(code).value_or(0);
                if (pending.size() < length)
                    break;
                pending.remove(0, length);
                if (m_silent.contains(static_cast<char>(code)))
                    continue;
                m_peer.send(QByteArray(1, '\0'));
                if (code == cmd::kReadImage)
                    m_peer.send(storedImage());
            }
        }
    }

    // A valid compensation image of nominal values, serial number 4711.
    static QByteArray storedImage()
    {
        CompensationCells cells;
        RestoreDefaults(cells, true);
        cells.SerialNumber = QStringLiteral("4711");
        CompensationTables::Image image{};
        CellsToImage(cells, image);
        QByteArray out;
        for (int word : image) {
            out.append(static_cast<char>(word / 256));
            out.append(static_cast<char>(word % 256));
        }
        return out;
    }

    PtyPeer m_peer;
    QByteArray m_identity;
    QByteArray m_firmware;
    QByteArray m_silent;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tavilon::test
