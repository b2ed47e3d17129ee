#pragma once

#include "common/PtyPeer.h"
#include "calibration/CompensationImage.h"
#include "device/CommandCodes.h"
#include "link/Framing.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/ioctl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tavilon::test {

// A scripted instrument on a real pseudo-terminal: answers the byte 4 with
// its identity, the byte 5 with its firmware version and every framed
// command with an ack (command 10 also with a stored image of nominal values,
// serial number 4711), except the codes it is told to keep silent on, and
// records every byte it receives. With an empty
// identity it answers nothing at all (an adapter that is not an
// oscilloscope). Or every command goes to a given instrument, which answers
// as it likes.
//
// The program reads the answers to the bytes 4 and 5 after a fixed pause
// instead of waiting for them. Those answers are held back until the test's
// clock takes them out in that pause (takeAnswers, see ScopeClock), so that
// they are on the program's side when the pause ends however slow the
// machine is. Everything else is answered at once.
class FakeScope {
public:
    // The instrument: one command (a single byte, or a frame with its
    // parameters) in, its answer out.
    using Instrument = std::function<QByteArray(const QByteArray& command)>;

    explicit FakeScope(QByteArray identity = QByteArrayLiteral("TAVILON"), QByteArray firmware = QByteArray("\x01\x07", 2),
                       QByteArray silent = QByteArray())
        : FakeScope(scripted(std::move(identity), std::move(firmware), std::move(silent)))
    {
    }
    explicit FakeScope(Instrument instrument) : m_instrument(std::move(instrument))
    {
        // A second handle on the program's side tells how much of an answer
        // is waiting there.
        if (m_peer.valid())
            m_programSide = ::open(m_peer.devicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeScope()
    {
        m_stop = true;
        m_thread.join();
        if (m_programSide >= 0)
            ::close(m_programSide);
    }
    FakeScope(const FakeScope&) = delete;
    FakeScope& operator=(const FakeScope&) = delete;

    QString path() const { return m_peer.path(); }
    bool valid() const { return m_peer.valid() && m_programSide >= 0; }
    QByteArray received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    enum class Answers {
        None,      // no query came in since the last answer was read
        Underway,  // an answer is on its way to the program
        Delivered, // the program has read the answer to the last query
    };
    // Called by the clock while the program pauses: sends the held answers and
    // tells once the program has read them. Returns Delivered once per
    // query, at once for a query that gets no answer.
    Answers takeAnswers()
    {
        if (m_answerUnread) {
            if (waitingAtProgram() > 0)
                return Answers::Underway;
            m_answerUnread = false;
            return Answers::Delivered;
        }
        QByteArray held;
        {
            std::lock_guard lock(m_mutex);
            if (m_queries == m_queriesAnswered)
                return Answers::None;
            m_queriesAnswered = m_queries;
            held.swap(m_held);
        }
        if (held.isEmpty())
            return Answers::Delivered;
        // The program reads only from its event loop, which does not run
        // here: the answer stays in the terminal until it is all there.
        const int before = waitingAtProgram();
        m_peer.send(held);
        QElapsedTimer timer;
        timer.start();
        while (waitingAtProgram() < before + held.size() && timer.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        m_answerUnread = true;
        return Answers::Underway;
    }

private:
    static Instrument scripted(QByteArray identity, QByteArray firmware, QByteArray silent)
    {
        return [identity, firmware, silent](const QByteArray& command) -> QByteArray {
            if (identity.isEmpty() || silent.contains(command[0]))
                return {};
            switch (static_cast<unsigned char>(command[0])) {
            case cmd::kIdentify: return identity;
            case cmd::kFirmwareVersion: return firmware;
            case cmd::kReadImage: return QByteArray(1, '\0') + storedImage();
            default: return QByteArray(1, '\0');
            }
        };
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

    static bool readAfterPause(const QByteArray& command)
    {
        const int code = static_cast<unsigned char>(command[0]);
        return command.size() == 1 && (code == cmd::kIdentify || code == cmd::kFirmwareVersion);
    }

    int waitingAtProgram() const
    {
        int n = 0;
        return ::ioctl(m_programSide, FIONREAD, &n) == 0 ? n : 0;
    }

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
            pending += in;
            while (!pending.isEmpty()) {
                const int code = static_cast<unsigned char>(pending[0]);
                const bool raw = code == cmd::kIdentify || code == cmd::kFirmwareVersion;
                const int length = raw ? 1 : 1 + cmd::parameterCount(code).value_or(0);
                if (pending.size() < length)
                    break;
                const QByteArray command = pending.left(length);
                pending.remove(0, length);
                const QByteArray answer = m_instrument(command);
                if (readAfterPause(command)) {
                    std::lock_guard lock(m_mutex);
                    m_held += answer;
                    ++m_queries;
                } else if (!answer.isEmpty()) {
                    m_peer.send(answer);
                }
            }
        }
    }

    PtyPeer m_peer;
    Instrument m_instrument;
    int m_programSide = -1;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    QByteArray m_held;      // answers to queries, until the clock takes them
    int m_queries = 0;
    int m_queriesAnswered = 0;
    bool m_answerUnread = false; // main thread only
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The clock of a start-up against fake scopes. The pause before each command
// passes at once. A longer pause is one of the program's waits for an answer
// that it reads afterwards without waiting for it: it lasts until one of the
// scopes has been asked, and the program's side holds that scope's whole
// answer. A pause that sees no query for half a minute gives up.
class ScopeClock final : public Clock {
public:
    std::vector<FakeScope*> scopes;
    std::chrono::milliseconds total{0};
    int answerWaits = 0;

    QCoro::Task<> pause(std::chrono::milliseconds duration) override
    {
        total += duration;
        if (duration <= InstrumentLink::kCommandPause)
            co_return;
        ++answerWaits;
        QElapsedTimer timer;
        timer.start();
        while (!answered() && timer.elapsed() < 30000) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(1);
            co_await tick;
        }
    }
    void sleep(std::chrono::milliseconds duration) override { total += duration; }

private:
    bool answered()
    {
        bool delivered = false;
        for (FakeScope* scope : scopes) {
            switch (scope->takeAnswers()) {
            case FakeScope::Answers::Underway: return false;
            case FakeScope::Answers::Delivered: delivered = true; break;
            case FakeScope::Answers::None: break;
            }
        }
        return delivered;
    }
};

} // namespace tavilon::test
