#pragma once

#include "platform/Transport.h"

#include <functional>

namespace tavilon {

// An in-memory transport for tests: records what is written, and answers
// through a responder (or bytes fed by hand). Replies are delivered from the
// event loop, as a real port would deliver them.
class MemoryTransport final : public Transport {
    Q_OBJECT
public:
    using Responder = std::function<QByteArray(const QByteArray& written)>;

    explicit MemoryTransport(QObject* parent = nullptr);

    void setOpen(bool open) { m_open = open; }
    // Called for every write; what it returns arrives in the receive queue.
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // Adds bytes to the receive queue from the event loop (or at once).
    void feed(const QByteArray& bytes);
    void feedNow(const QByteArray& bytes);
    // Simulates an unplugged device.
    void fail(const QString& reason = QStringLiteral("device removed"));

    // Everything written so far, one entry per write() call.
    QList<QByteArray> writes;
    QByteArray allWritten() const;

    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }
    qint64 bytesAvailable() const override { return m_rx.size(); }
    QByteArray read(qint64 n) override;
    void discardInput() override { m_rx.clear(); }
    bool write(const QByteArray& bytes) override;
    qint64 inputBufferSize() const override { return 32000; }

private:
    bool m_open = true;
    QByteArray m_rx;
    Responder m_responder;
};

} // namespace tavilon
