#pragma once

#include <array>

namespace tavilon::cmd {

// The instrument's command codes. The number of parameter bytes that follow a
// code is fixed by the range the code lies in (link/Framing.h, parameterCount).
// Outside the virtual instrument only the device layer uses them.
enum Code : int {
    kInit = 1,              // ack; sent once after the link is opened
    kIdentify = 4,          // written raw; reply "TAVILON" after 30 ms
    kFirmwareVersion = 5,   // written raw; reply major, minor after 30 ms
    kStop = 6,              // ack; ends a record acquisition or roll stream
    kReadConverters = 7,    // ack, then ch1 hi, lo, ch2 hi, lo
    kArmRecord = 9,         // ack; arm a two-channel record
    kReadImage = 10,        // ack, then the 256-byte compensation image
    kTriggerSource = 21,    // 0 auto, 1 channel 1, 2 channel 2
    kTriggerSlope = 22,     // 0 rising, 1 falling
    kPollRecord = 23,       // BlockLength; status, then word and block 1
    kTimeBase = 24,         // time-base index 0..20
    kNoiseReject = 25,      // 1 on, 0 off
    kFineDelay = 26,        // fine delay byte
    kPreTrigger = 29,       // 1 on, 0 off
    kPrescaler = 30,        // sampling-timer prescaler code 0..3
    kFetchBlock2 = 34,      // BlockLength; ack, then block 2
    kFetchBlock3 = 35,      // BlockLength; ack, then block 3
    kFetchBlock4 = 36,      // BlockLength; ack, then block 4
    kArmSingleChannel = 37, // channel; arm a single-channel record
    kGenPrescaler = 38,     // generator prescaler exponent k
    kTriggerMode = 41,      // 1 both slopes, 3 single slope, 5 single slope (fast bases)
    kOscTrim = 42,          // oscillator-trim code 61, 62, 63, 0 or 1
    kTriggerLevel = 51,     // level hi, lo (0..1023)
    kGain = 52,             // channel; gain index 0..6
    kOffsetDac = 54,        // (code div 256) + 16 or 144; code mod 256
    kCoarseDelay = 59,      // coarse delay hi, lo
    kSamplePeriod = 61,     // sampling-timer period hi, lo
    kPostTriggerCount = 62, // points after the trigger hi, lo
    kRollStart = 63,        // points hi, lo; ack then 4-byte packets until 6
    kGenPeriod = 64,        // generator period count hi, lo
    kGenOnTime = 65,        // generator on-time count hi, lo
    kCoupling = 66,         // channel; 1 DC, 0 AC
    kWriteImageByte = 67,   // address 0..255; data byte
};

// A 16-bit quantity as two parameter bytes, high byte first.
struct WordParams {
    int hi;
    int lo;
};
constexpr WordParams splitWord(int value)
{
    return {value / 256, value % 256};
}

// The offset-DAC word of command 54: a 12-bit code in the low bits and 0001
// (channel 1) or 1001 (channel 2) in the top four bits.
constexpr WordParams offsetDacParams(int channel, int dacCode)
{
    return {dacCode / 256 + (channel == 2 ? 144 : 16), dacCode % 256};
}

} // namespace tavilon::cmd
