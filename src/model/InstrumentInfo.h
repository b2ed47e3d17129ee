#pragma once

#include <QString>

namespace tavilon {

// What the start-up learned about the instrument: its port and firmware, and
// the record sizes the firmware fixes. ScopeCommPort is -1 without an instrument.
struct InstrumentInfo {
    int ScopeCommPort = -1;
    QString portName;          // the port as the system names it, for display
    int FirmwareMajor = 0;
    int FirmwareMinor = 0;
    int FirmwareVersion = 0;   // 100 * major + minor
    QString FirmwareText;
    int BlockLength = 220;
    int RecordLength = 880;
    int ValidRecordLength = 880;

    bool present() const { return ScopeCommPort != -1; }

    // Sets the version and the record sizes it fixes (below 1.07: 220/880/880,
    // from 1.07 on: 205/820/810).
    void setFirmware(int major, int minor)
    {
        FirmwareMajor = major;
        FirmwareMinor = minor;
        FirmwareVersion = 100 * major + minor;
        if (FirmwareVersion >= 107) {
            BlockLength = 205;
            ValidRecordLength = 810;
        } else {
            BlockLength = 220;
            ValidRecordLength = 880;
        }
        RecordLength = 4 * BlockLength;
    }
};

// The program-wide flags shared between the windows.
struct RunFlags {
    bool Initializing = true; // from program start to the end of the panel's Init
    bool ScanRunning = false; // while an acquisition loop runs
};

} // namespace tavilon
