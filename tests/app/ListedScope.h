#pragma once

#include "FakeScope.h"
#include "FakeSysfs.h"
#include "platform/DeviceEnumerator.h"

namespace tavilon::test {

// A fake scope that the system lists as the USB serial port ttyUSB7 (latency
// timer 16 ms), with the clock whose answer waits last until it has answered:
// what the program's own search finds at its start.
struct ListedScope {
    explicit ListedScope(QByteArray identity = QByteArrayLiteral("TAVILON")) : scope(std::move(identity))
    {
        clock.scopes = {&scope};
        sys.addDevice(QStringLiteral("ttyUSB7"), QStringLiteral("usb1/1-1"), scope.path(), 16);
    }
    bool valid() const { return scope.valid(); }

    FakeScope scope;
    ScopeClock clock;
    FakeSysfs sys;
    LinuxDeviceEnumerator enumerator{sys.roots()};
};

} // namespace tavilon::test
