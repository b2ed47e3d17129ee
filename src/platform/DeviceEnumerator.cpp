/*
 * Finds the instrument's USB-serial ports on Linux and adjusts their driver latency. The sysfs
 * listing is walked first, each port being accepted by the ids of the USB device above it; ports
 * that only Qt's enumeration reports are then added, and the merged list is sorted by device path.
 * A candidate's port name later leads back to the latency_timer file that is read and written
 * here. The two free functions at the end work on an open descriptor and share no state with the
 * enumerator.
 */
#include "platform/DeviceEnumerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace tavilon {
namespace {

// A sysfs attribute file as trimmed text; empty when it cannot be read.
QString readAttribute(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(64)).trimmed();
}

// Takes the ids as sysfs prints them, without a prefix: "0403" gives 0x0403. Empty text, as from
// an unreadable file, fails the conversion and gives an unset value.
std::optional<int> parseHex(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QString LinuxDeviceEnumerator::latencyFile(const QString& tty) const
{
    return m_roots.sysfs + QStringLiteral("/bus/usb-serial/devices/") + tty + QStringLiteral("/latency_timer");
}

std::optional<int> LinuxDeviceEnumerator::readLatency(const QString& tty) const
{
    bool ok = false;
    const int value = readAttribute(latencyFile(tty)).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The usb-serial port <tty>: its canonical device directory, and the vendor
// and product of the USB device it hangs from (the nearest ancestor that has
// them).
std::optional<DeviceCandidate> LinuxDeviceEnumerator::fromSysfs(const QString& tty) const
{
    // A name from the directory listing never holds a path separator, but a
    // port name from elsewhere must not lead out of the tree either.
    if (tty.isEmpty() || tty.contains(QLatin1Char('/')) || tty.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString portDir = m_roots.sysfs + QStringLiteral("/bus/usb-serial/devices/") + tty;
    // The listing's entries are links; resolving one gives the real place in the device tree,
    // whose parents lead to the USB device. A missing port resolves to an empty string.
    const QString canonical = QFileInfo(portDir).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    QDir dir(canonical);
    std::optional<int> vendor;
    std::optional<int> product;
    // Climbs at most four levels. From .../1-2/1-2:1.0/ttyUSB3 the first step reaches the
    // interface, which has no ids, and the second the device 1-2, which has them; stopping there
    // keeps a hub further up from being taken for the device.
    for (int depth = 0; depth < 4 && dir.cdUp(); ++depth) {
        vendor = parseHex(readAttribute(dir.filePath(QStringLiteral("idVendor"))));
        product = parseHex(readAttribute(dir.filePath(QStringLiteral("idProduct"))));
        if (vendor && product)
            break;
    }
    // An unset optional differs from any value, so a port without ids is rejected here too.
    if (vendor != kVendorId || product != kProductId)
        return std::nullopt;
    DeviceCandidate device;
    device.devicePath = canonical;
    device.portName = tty;
    device.portPath = m_roots.dev + QLatin1Char('/') + tty;
    device.latencyMs = readLatency(tty);
    return device;
}

std::vector<DeviceCandidate> LinuxDeviceEnumerator::candidates()
{
    std::vector<DeviceCandidate> found;
    auto known = [&found](const QString& portName) {
        return std::any_of(found.begin(), found.end(),
                           [&](const DeviceCandidate& d) { return d.portName == portName; });
    };

    const QDir usbSerial(m_roots.sysfs + QStringLiteral("/bus/usb-serial/devices"));
    const QStringList ttys = usbSerial.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& tty : ttys) {
        if (auto device = fromSysfs(tty))
            found.push_back(*device);
    }

    // Devices the serial-port enumeration knows that the usb-serial listing
    // did not give (another driver layout).
    if (m_roots.useSerialPortInfo) {
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& info : ports) {
            if (!info.hasVendorIdentifier() || !info.hasProductIdentifier()
                || info.vendorIdentifier() != kVendorId || info.productIdentifier() != kProductId
                || known(info.portName()))
                continue;
            DeviceCandidate device;
            const QString classDevice =
                QFileInfo(m_roots.sysfs + QStringLiteral("/class/tty/") + info.portName()
                          + QStringLiteral("/device"))
                    .canonicalFilePath();
            // The resolved link is a sysfs path like those from fromSysfs(), so both sources sort
            // together; without it the port's own location stands in.
            device.devicePath = classDevice.isEmpty() ? info.systemLocation() : classDevice;
            device.portName = info.portName();
            device.portPath = info.systemLocation();
            device.latencyMs = readLatency(info.portName());
            found.push_back(device);
        }
    }

    // Compares text, not numbers: a path with 1-10 comes before one with 1-2.
    std::sort(found.begin(), found.end(), [](const DeviceCandidate& a, const DeviceCandidate& b) {
        return a.devicePath < b.devicePath;
    });
    return found;
}

bool LinuxDeviceEnumerator::setLatency(const DeviceCandidate& device, int milliseconds)
{
    if (device.portName.contains(QLatin1Char('/')))
        return false;
    QFile file(latencyFile(device.portName));
    // Only an existing setting is changed; a missing file is never created.
    if (!file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
        return false;
    const QByteArray text = QByteArray::number(milliseconds) + '\n';
    const bool written = file.write(text) == text.size();
    file.close();
    // The write is buffered, so a value the driver refuses may show only when close() flushes it;
    // hence the error check after closing.
    return written && file.error() == QFileDevice::NoError;
}

std::optional<bool> lowLatency(int fileDescriptor)
{
    serial_struct serial{};
    if (fileDescriptor < 0 || ::ioctl(fileDescriptor, TIOCGSERIAL, &serial) != 0)
        return std::nullopt;
    return (serial.flags & ASYNC_LOW_LATENCY) != 0;
}

bool setLowLatency(int fileDescriptor, bool on)
{
    // The current settings are read first because TIOCSSERIAL takes the whole structure; only the
    // one flag is changed.
    serial_struct serial{};
    if (fileDescriptor < 0 || ::ioctl(fileDescriptor, TIOCGSERIAL, &serial) != 0)
        return false;
    if (on)
        serial.flags |= ASYNC_LOW_LATENCY;
    else
        serial.flags &= ~ASYNC_LOW_LATENCY;
    return ::ioctl(fileDescriptor, TIOCSSERIAL, &serial) == 0;
}

} // namespace tavilon
