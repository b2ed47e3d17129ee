#include "platform/SerialTransport.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <termios.h>

namespace tavilon {

bool serialPortStillThere(int fd)
{
    if (fd < 0)
        return false;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

SerialTransport::SerialTransport(QObject* parent)
    : Transport(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        m_transientErrors = 0;
        emit readyRead();
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

SerialTransport::~SerialTransport()
{
    m_port.disconnect(this);
    if (m_port.isOpen())
        m_port.close();
}

bool SerialTransport::open(const QString& portNameOrPath)
{
    if (m_port.isOpen())
        m_port.close();
    m_name = portNameOrPath;
    m_port.setPortName(portNameOrPath);
    m_port.setBaudRate(kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(kReceiveBufferSize);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    m_port.clear();
    return true;
}

int SerialTransport::nativeHandle() const
{
    return m_port.isOpen() ? static_cast<int>(m_port.handle()) : -1;
}

bool SerialTransport::isOpen() const
{
    return m_port.isOpen();
}

void SerialTransport::close()
{
    if (m_port.isOpen())
        m_port.close();
}

void SerialTransport::collectArrived()
{
    if (m_port.isOpen())
        m_port.waitForReadyRead(0);
}

qint64 SerialTransport::bytesAvailable() const
{
    return m_port.isOpen() ? m_port.bytesAvailable() : 0;
}

QByteArray SerialTransport::read(qint64 n)
{
    if (!m_port.isOpen() || n <= 0)
        return {};
    return m_port.read(n);
}

void SerialTransport::discardInput()
{
    if (!m_port.isOpen())
        return;
    m_port.readAll();
    m_port.clear(QSerialPort::Input);
}

bool SerialTransport::write(const QByteArray& bytes)
{
    if (!m_port.isOpen())
        return false;
    if (m_port.write(bytes) != bytes.size())
        return false;
    // The port would hand the bytes to the system when the event loop next
    // turns; they go now, so a command is on its way while the program waits
    // (or is busy) rather than after.
    m_port.flush();
    return true;
}

void SerialTransport::onError(QSerialPort::SerialPortError error)
{
    // Qt 6.4 repeats a read or resource error in a busy loop once the device
    // has gone; close at the first one and report the loss once.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    if (!m_port.isOpen())
        return;
    // A read notification that comes after the receive queue was emptied
    // (the link empties it before each command) finds nothing: read() says
    // EAGAIN, which Qt reports as a resource error and answers by stopping
    // read notifications; or, the port being read without a minimum count,
    // read() returns 0, which Qt reports as a read error carrying whatever
    // errno an earlier call left. When the device is still there (no hang-up,
    // its settings still readable), reading is taken up again. A long run of
    // them with no byte in between means it is not.
    const bool readFoundNothing =
        (error == QSerialPort::ResourceError
         && m_port.errorString() == QString::fromLocal8Bit(std::strerror(EAGAIN)))
        || (error == QSerialPort::ReadError && serialPortStillThere(m_port.handle()));
    if (readFoundNothing && m_transientErrors < kTransientErrorLimit) {
        ++m_transientErrors;
        m_port.clearError();
        m_port.setReadBufferSize(m_port.readBufferSize()); // re-arms the read notifications
        return;
    }
    const QString reason = m_port.errorString();
    m_port.close();
    emit portLost(reason);
}

} // namespace tavilon
