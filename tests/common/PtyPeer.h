#pragma once

#include "common/PortAlias.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace tavilon::test {

// The far end of a real pseudo-terminal, for tests that open the slave side
// with the serial transport: what the program writes can be read here, and
// bytes written here arrive at the program. path() is a name of the slave
// side that no other test uses (see PortAlias).
class PtyPeer {
public:
    PtyPeer()
    {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0)
            return;
        m_device = QString::fromLocal8Bit(ptsname(m_fd));
        m_alias = std::make_unique<PortAlias>(m_device);
        m_path = m_alias->path();
        termios tio{};
        if (tcgetattr(m_fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~PtyPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool valid() const { return m_fd >= 0 && !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The terminal's own name (/dev/pts/N).
    QString devicePath() const { return m_device; }

    void send(const QByteArray& bytes) { (void)!::write(m_fd, bytes.constData(), bytes.size()); }

    // Reads what has arrived so far, waiting up to `wait` for at least `atLeast` bytes.
    QByteArray receive(int atLeast = 1, std::chrono::milliseconds wait = std::chrono::seconds(30))
    {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (true) {
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                out.append(buf, static_cast<int>(n));
            if (out.size() >= atLeast || std::chrono::steady_clock::now() > end)
                return out;
            if (n <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Closes the master side: the slave then reports an error, as a pulled plug does.
    void hangUp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    QString m_device;
    std::unique_ptr<PortAlias> m_alias;
    QString m_path;
};

} // namespace tavilon::test
