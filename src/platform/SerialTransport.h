#pragma once

#include "platform/Transport.h"

#include <QSerialPort>

namespace tavilon {

// The instrument's serial port: 1,000,000 baud, 8N1, no flow control, a
// receive buffer of 32000 bytes. Works on real ports and on pseudo-terminals.
// True when the open descriptor of a serial port still leads to a device:
// its settings can be read and it reports no hang-up or error.
bool serialPortStillThere(int fd);

class SerialTransport final : public Transport {
    Q_OBJECT
public:
    static constexpr qint64 kReceiveBufferSize = 32000;
    static constexpr qint32 kBaudRate = 1000000;

    explicit SerialTransport(QObject* parent = nullptr);
    ~SerialTransport() override;

    // Opens the port by name ("ttyUSB0") or path ("/dev/pts/3") and empties
    // its buffers. Returns false (port closed) when it cannot be opened.
    bool open(const QString& portNameOrPath);
    QString portName() const { return m_name; }
    QString errorText() const { return m_port.errorString(); }
    // The native descriptor, for driver tweaks such as low latency; -1 when closed.
    int nativeHandle() const;
    // Takes into the port's buffer what the system has already received,
    // without waiting: the event loop does that when it turns, but a fixed
    // wait that ends while the loop was busy would otherwise look before it.
    void collectArrived();

    bool isOpen() const override;
    void close() override;
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 n) override;
    void discardInput() override;
    bool write(const QByteArray& bytes) override;
    qint64 inputBufferSize() const override { return kReceiveBufferSize; }

private:
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QString m_name;
    // Transient "try again" errors since the last byte arrived.
    static constexpr int kTransientErrorLimit = 100;
    int m_transientErrors = 0;
};

} // namespace tavilon
