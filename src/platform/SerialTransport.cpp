#include "platform/SerialTransport.h"

namespace tavilon {

SerialTransport::SerialTransport(QObject* parent)
    : Transport(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &Transport::readyRead);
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
    return m_port.write(bytes) == bytes.size();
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
    const QString reason = m_port.errorString();
    m_port.close();
    emit portLost(reason);
}

} // namespace tavilon
