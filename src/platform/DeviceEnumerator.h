#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tavilon {

// One USB-serial device of the instrument's bridge type that the system
// knows: where it sits, how its port is named and opened, and its driver
// latency timer.
struct DeviceCandidate {
    QString devicePath;          // the device's place in the system; candidates are tried in its order
    QString portName;            // the port as the system names it ("ttyUSB3"), for display
    QString portPath;            // what the serial port opens ("/dev/ttyUSB3")
    std::optional<int> latencyMs; // the driver latency timer; unset when it cannot be read
};

// Lists the candidate devices and reads or changes their latency timers. One
// implementation per platform; the discovery sees nothing else of the system.
class DeviceEnumerator {
public:
    static constexpr int kVendorId = 0x0403;
    static constexpr int kProductId = 0x6015;

    virtual ~DeviceEnumerator() = default;
    // The devices of vendor 0403, product 6015, in a stable order.
    virtual std::vector<DeviceCandidate> candidates() = 0;
    // Sets the latency timer; false when it cannot be set (no such setting,
    // no rights), which the caller may ignore.
    virtual bool setLatency(const DeviceCandidate& device, int milliseconds) = 0;
};

// Linux: the devices are read from sysfs (and from the serial-port
// enumeration of Qt when it is allowed), the latency timer is the file
// <sysfs>/bus/usb-serial/devices/<tty>/latency_timer. The roots are
// injectable so that a test can stand up a fake tree.
class LinuxDeviceEnumerator final : public DeviceEnumerator {
public:
    struct Roots {
        QString sysfs = QStringLiteral("/sys");
        QString dev = QStringLiteral("/dev");
        // Also ask QSerialPortInfo (udev); off for a fake tree.
        bool useSerialPortInfo = true;
    };

    LinuxDeviceEnumerator() = default;
    explicit LinuxDeviceEnumerator(Roots roots) : m_roots(std::move(roots)) {}

    std::vector<DeviceCandidate> candidates() override;
    bool setLatency(const DeviceCandidate& device, int milliseconds) override;

private:
    std::optional<DeviceCandidate> fromSysfs(const QString& tty) const;
    QString latencyFile(const QString& tty) const;
    std::optional<int> readLatency(const QString& tty) const;

    Roots m_roots;
};

// The serial driver's low-latency setting of an open port (ASYNC_LOW_LATENCY:
// received bytes are delivered at once), the fallback when the latency timer
// cannot be set. Needs no special rights. Unset / false where the driver has
// no such setting (a pseudo-terminal), which the caller ignores.
std::optional<bool> lowLatency(int fileDescriptor);
bool setLowLatency(int fileDescriptor, bool on);

} // namespace tavilon
