#pragma once

#include "platform/DeviceEnumerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace tavilon::test {

// A sysfs tree in a temporary directory, shaped as the kernel lays out
// usb-serial ports: devices/<bus path>/<interface>/<tty> under a USB device
// with idVendor/idProduct, a bus/usb-serial/devices/<tty> link to it holding
// latency_timer, and a dev/<tty> link to the port that the program opens
// (a pseudo-terminal in the tests).
class FakeSysfs {
public:
    FakeSysfs() { QDir(m_dir.path()).mkpath(QStringLiteral("sys/bus/usb-serial/devices")); QDir(m_dir.path()).mkpath(QStringLiteral("dev")); }

    QString sysfs() const { return m_dir.path() + QStringLiteral("/sys"); }
    QString dev() const { return m_dir.path() + QStringLiteral("/dev"); }

    LinuxDeviceEnumerator::Roots roots() const { return {sysfs(), dev(), false}; }

    // usbPath such as "usb1/1-2": the USB device; the port hangs below it.
    void addDevice(const QString& tty, const QString& usbPath, const QString& portTarget,
                   std::optional<int> latency = 16, const QString& vendor = QStringLiteral("0403"),
                   const QString& product = QStringLiteral("6015"))
    {
        const QString usbDir = sysfs() + QStringLiteral("/devices/pci0000:00/") + usbPath;
        const QString portDir = usbDir + QLatin1Char('/') + usbPath.section(QLatin1Char('/'), -1)
                                + QStringLiteral(":1.0/") + tty;
        QDir().mkpath(portDir);
        write(usbDir + QStringLiteral("/idVendor"), vendor);
        write(usbDir + QStringLiteral("/idProduct"), product);
        if (latency)
            write(portDir + QStringLiteral("/latency_timer"), QString::number(*latency));
        QFile::link(portDir, sysfs() + QStringLiteral("/bus/usb-serial/devices/") + tty);
        QFile::link(portTarget, dev() + QLatin1Char('/') + tty);
    }

    // The latency timer as the file now holds it; empty when there is none.
    QString latency(const QString& tty) const
    {
        QFile file(sysfs() + QStringLiteral("/bus/usb-serial/devices/") + tty + QStringLiteral("/latency_timer"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).trimmed();
    }

    void makeLatencyReadOnly(const QString& tty)
    {
        QFile::setPermissions(sysfs() + QStringLiteral("/bus/usb-serial/devices/") + tty + QStringLiteral("/latency_timer"),
                              QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }

private:
    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toLatin1() + '\n');
    }

    QTemporaryDir m_dir;
};

} // namespace tavilon::test
