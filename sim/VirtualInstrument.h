#pragma once

#include "sim/AnalogFrontEnd.h"
#include "sim/SimOptions.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

namespace tavilon::sim {

// The instrument's settings as the program last sent them (power-on values
// until then).
struct InstrumentSettings {
    int triggerSource = 0;    // 21: 0 auto, 1, 2
    int triggerSlope = 0;     // 22: 0 rising, 1 falling
    int timeBaseIndex = 8;    // 24
    bool noiseReject = true;  // 25
    int fineDelay = 0;        // 26
    bool preTrigger = false;  // 29
    int prescaler = 0;        // 30: divide by 1, 8, 64, 256
    int timerPeriod = 500;    // 61: prescaled 20 ns ticks
    int triggerMode = 3;      // 41: 1 both slopes, 3 or 5 one slope
    int oscTrimCode = 63;     // 42: six-bit two's complement step
    int triggerLevel = 511;   // 51: 0..1023
    int coarseDelay = 0;      // 59
    int postTriggerCount = 0; // 62
};

// One packet of the roll stream: CH1 integer part, CH1 fraction, CH2 integer
// part, CH2 fraction; each value is a converter code (0..255) with 8
// fractional bits.
struct RollPacket {
    long long index = 0; // 1 for the first packet after command 63
    double time = 0;     // model time at which it was sent
    std::array<std::uint8_t, 4> bytes{};
};

// What the roll stream has put out since the last command 63: the packets
// handed to the output, a 64-bit FNV-1a hash over their bytes in order, and
// the packets lost because nobody read the output. Enough to check millions
// of packets against what a reader received without keeping them.
struct StreamTally {
    static constexpr std::uint64_t kHashStart = 14695981039346656037ULL; // FNV-1a offset basis
    static constexpr std::uint64_t kHashPrime = 1099511628211ULL;

    long long packets = 0;
    long long lost = 0;
    std::uint64_t hash = kHashStart;

    // The hash continued over `bytes`; hashing a reader's bytes from
    // kHashStart gives `hash` when it received exactly the packets put out.
    static std::uint64_t hashBytes(std::uint64_t hash, QByteArrayView bytes)
    {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= kHashPrime;
        }
        return hash;
    }
};

// The instrument: its firmware's command table, its acquisition and stream
// timing and its stored image, on top of the analogue front end. Bytes go in
// with receive(), replies come out of takeOutput(), and time moves only with
// advance(); it does no I/O of its own.
class VirtualInstrument {
public:
    static constexpr double kTick = 20e-9;          // sampling-timer tick
    static constexpr double kEtRealInterval = 5e-7; // fastest real-time rate; ET records take this long per point
    static constexpr double kFrameTimeout = 0.1;    // a frame left incomplete this long is dropped
    static constexpr double kTrimStep = 0.002;      // relative clock change per oscillator-trim step
    static constexpr qsizetype kOutputLimit = 1 << 20;
    static constexpr double kMinPacketInterval = 40e-6; // roll packets: four bytes at 1,000,000 baud, 10 bits a byte

    explicit VirtualInstrument(SimOptions options = {});

    void receive(const QByteArray& bytes); // bytes from the program
    QByteArray takeOutput();               // bytes ready for the program now
    qsizetype pendingOutput() const { return m_out.size(); }
    void advance(double seconds);          // moves the model's time on
    double now() const { return m_now; }

    // Identity and sizes.
    int firmware() const { return m_options.firmware; }
    int blockLength() const { return m_blockLength; }
    int recordLength() const { return 4 * m_blockLength; }

    const SimOptions& options() const { return m_options; }
    const InstrumentSettings& settings() const { return m_settings; }
    AnalogFrontEnd& frontEnd() { return m_frontEnd; }
    const AnalogFrontEnd& frontEnd() const { return m_frontEnd; }

    // Timing in force: the scope-mode sample interval and the sampling-timer
    // interval (roll mode), both with the unit's clock error and the trim.
    double clockMultiplier() const;
    double sampleInterval() const;
    double timerInterval() const;
    // Record points at the start of channel `channel`'s record that hold
    // stale values at the current time base.
    int leadingStalePoints(int channel) const;
    // Delay in record points after the trigger, from 59 and 26.
    int sweepDelayPoints() const;
    // Trigger threshold as an 8-bit code.
    double triggerThresholdCode() const;

    double generatorFrequency() const { return m_frontEnd.generatorFrequency(); }
    double generatorDuty() const { return m_frontEnd.generatorDuty(); }

    // The stored compensation image (256 bytes, words high byte first).
    const std::array<std::uint8_t, 256>& image() const { return m_image; }
    int imageWord(int index) const { return m_image[2 * index] * 256 + m_image[2 * index + 1]; }
    // The image a unit leaves the factory with.
    static std::array<std::uint8_t, 256> factoryImage(const SimOptions& options);

    // Acquisition state, for transports that schedule and for tests.
    bool armed() const { return m_acq.armed; }
    bool recordReady() const { return m_acq.armed && m_now >= m_acq.readyAt; }
    double recordReadyAt() const { return m_acq.armed ? m_acq.readyAt : std::numeric_limits<double>::infinity(); }
    bool streaming() const { return m_stream.active; }
    double nextStreamPacketAt() const;
    // Interval between roll packets in force (with the speed-up); 0 when no
    // stream runs.
    double streamPacketInterval() const { return m_stream.active ? m_stream.perPoint * m_stream.interval : 0.0; }
    // What the current (or last) roll stream has put out.
    const StreamTally& streamTally() const { return m_tally; }
    // Fault injection: the fault in force (from the options, or set here for
    // the moments still to come), whether it has happened, and whether the
    // instrument is gone (a transport then closes its end once it has
    // handed over what came before).
    void setFault(const FaultSpec& fault);
    bool faultHappened() const { return m_faultHappened; }
    bool vanished() const { return m_vanished; }
    bool stalled() const { return m_now < m_stallUntil; }

    // Called with every roll packet put out (not with lost ones), in order;
    // an empty function removes the observer.
    void setStreamObserver(std::function<void(const RollPacket&)> observer) { m_observer = std::move(observer); }

private:
    struct Acquisition {
        bool armed = false;
        bool singleChannel = false;
        int channel = 1;      // armed channel of a single-channel record
        int points = 0;       // record points per channel
        double start = 0;     // arm time
        double interval = 0;  // sample interval
        bool preTrigger = false;
        long long triggerSample = 0; // samples counted from the arm
        int postCount = 0;
        int delay = 0;
        std::array<int, 2> skip{};
        double readyAt = 0;
        bool filled = false;
        int triggerWord = 0;
    };
    struct Stream {
        bool active = false;
        double start = 0;
        double interval = 0;
        int perPoint = 1;
        long long next = 1; // index of the next packet
    };

    static int roundClamped(double x, int lo, int hi);

    // Command table (VirtualInstrumentCommands.cpp).
    void execute(int code, const std::array<int, 4>& p);
    void ack(int code);

    // Fault injection (VirtualInstrumentFaults.cpp): whether the fault in
    // force strikes now, and committing it.
    bool faultPending(FaultSpec::Moment moment) const;
    bool faultStrikesReplyTo(int code, const std::array<int, 4>& p); // counts the matching replies
    bool faultStrikesPacket() const;
    void strikeOutputFault();
    // Commits the fault on the reply that starts at m_out[from].
    void commitFault(qsizetype from);
    // Gone for good, keeping the first `keep` bytes of the output.
    void vanish(qsizetype keep);

    // Records (VirtualInstrumentRecords.cpp).
    void arm(bool singleChannel, int channel);
    void fillRecord();
    QByteArray block(int index) const;
    int triggerHysteresisCodes() const;
    double findTrigger(int channel, double from) const;

    // Roll stream (VirtualInstrumentRoll.cpp).
    void startStream(int perPoint);
    void emitDuePackets();

    void writeImageByte(int address, int data);
    void saveImage() const;
    double noisyReading(int channel, double t);

    SimOptions m_options;
    AnalogFrontEnd m_frontEnd;
    InstrumentSettings m_settings;
    int m_blockLength;
    double m_now = 0;
    QByteArray m_in;
    double m_inSince = 0;
    QByteArray m_out;
    FaultSpec m_fault;
    int m_faultSeen = 0;            // replies to the fault's command so far
    long long m_outputTaken = 0;    // bytes handed over by takeOutput
    long long m_packetsSent = 0;    // roll packets since the start
    bool m_faultHappened = false;
    bool m_vanished = false;
    double m_stallUntil = -std::numeric_limits<double>::infinity();
    std::array<std::uint8_t, 256> m_image{};
    std::vector<std::uint8_t> m_memory; // record memory, 8 x BlockLength bytes
    Acquisition m_acq;
    Stream m_stream;
    StreamTally m_tally;
    std::function<void(const RollPacket&)> m_observer;
    std::mt19937_64 m_rng;
    std::normal_distribution<double> m_normal{0.0, 1.0};
};

} // namespace tavilon::sim
