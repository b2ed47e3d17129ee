#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tavilon {

// A byte pipe to the instrument: the serial port in the program, an in-memory
// double in tests, the virtual instrument in process. The receive queue is the
// transport's own buffer; readyRead fires whenever bytes were added to it.
class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Transport() override = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual qint64 bytesAvailable() const = 0;
    // Removes and returns up to n bytes from the receive queue.
    virtual QByteArray read(qint64 n) = 0;
    // Empties the receive queue, including bytes the driver still holds.
    virtual void discardInput() = 0;
    // Queues bytes for transmission; returns false when they could not be queued.
    virtual bool write(const QByteArray& bytes) = 0;
    virtual qint64 inputBufferSize() const = 0;

signals:
    void readyRead();
    // The port failed (unplugged, I/O error); the transport has closed itself.
    void portLost(const QString& reason);
};

} // namespace tavilon
