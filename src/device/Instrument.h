#pragma once

#include "link/LinkResult.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <utility>

namespace tavilon {

class Clock;
class InstrumentLink;

// The instrument as the program uses it: one method per operation of its
// command set, each one transaction of the link with the link's time limits,
// in the order the calls are made. This is the only place outside the
// virtual instrument that knows the command codes and how their parameters
// are laid out on the wire.
//
// Commands answered by an acknowledge give its byte (0 with the port closed:
// nothing is sent); a missing reply, a lost port or a parameter outside the
// wire's range give a failed result, whose value() throws LinkFailure.
class Instrument {
public:
    using Reply = QCoro::Task<LinkResult<int>>;

    explicit Instrument(InstrumentLink& link) : m_link(link) {}
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    InstrumentLink& link() const { return m_link; }
    bool isOpen() const;
    // Closes the port; every later command is dropped.
    void close();

    // Start-up.
    Reply initialize();                       // 1
    // The time the firmware takes to answer the raw version query.
    static constexpr std::chrono::milliseconds kVersionReplyWait{30};
    // The firmware version (major, minor) of an open link: byte 5 written
    // raw, the two reply bytes read after 30 ms. {1, 0} when no proper reply
    // came (firmware before the query existed). With a longer patience, a
    // reply that has not fully arrived after 30 ms is waited for up to that
    // long (what has arrived is read as soon as two bytes are there).
    QCoro::Task<std::pair<int, int>> queryFirmware(Clock& clock,
                                                   std::chrono::milliseconds patience = kVersionReplyWait);

    // Acquisition control.
    Reply stop();                             // 6: ends a record or a roll stream
    Reply armRecord();                        // 9: both channels
    Reply armSingleChannel(int channel);      // 37: the spectrum view's channel
    Reply pollRecord(int blockLength);        // 23: 0 while not ready, then word and block 1 follow
    QCoro::Task<LinkResult<int>> readTriggerWord();  // the word after a ready poll
    // A block of 2 * blockLength bytes; zero bytes with status Stopped when
    // the acquisition stops while it is awaited.
    QCoro::Task<LinkResult<QByteArray>> readBlock(int blockLength);
    Reply requestBlock(int block, int blockLength); // 34..36 for blocks 2..4
    Reply startRollStream(int points);        // 63: ack, then 4-byte packets until stop
    // Both channels' converters: 7, ack, then ch1 hi, lo, ch2 hi, lo.
    QCoro::Task<LinkResult<std::pair<int, int>>> readConverters();

    // Sampling and time base.
    Reply setPreTrigger(bool on);             // 29
    Reply setPostTriggerCount(int points);    // 62
    Reply setPrescaler(int code);             // 30
    Reply setSamplePeriod(int period);        // 61
    Reply setTimeBase(int index);             // 24
    Reply setCoarseDelay(int coarse);         // 59
    Reply setFineDelay(int fine);             // 26

    // Vertical front end.
    Reply setGain(int channel, int gainIndex);  // 52
    Reply setCoupling(int channel, bool dc);    // 66: 1 DC, 0 AC
    Reply setOffsetDac(int channel, int code);  // 54: 12-bit code with the channel's marker

    // Trigger.
    Reply setTriggerSource(int source);       // 21: 0 auto, 1 CH1, 2 CH2
    Reply setTriggerSlope(bool falling);      // 22
    Reply setTriggerMode(int mode);           // 41
    Reply setTriggerLevel(int level);         // 51: 0..1023
    Reply setNoiseReject(bool on);            // 25

    // Calibration store and clock.
    static constexpr int kImageBytes = 256;
    QCoro::Task<LinkResult<QByteArray>> readImage();  // 10: ack, then 256 bytes
    Reply writeImageByte(int address, int data);      // 67
    Reply setOscillatorTrim(int code);                // 42

    // Square-wave generator.
    Reply setGeneratorPrescaler(int k);       // 38
    Reply setGeneratorPeriod(int period);     // 64
    Reply setGeneratorOnTime(int onTime);     // 65

private:
    InstrumentLink& m_link;
};

} // namespace tavilon
