#include "sim/VirtualInstrument.h"

#include "device/CommandCodes.h"
#include "link/Framing.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavilon::sim {

namespace {

constexpr char kIdentity[] = "TAVILON";

// Scope-mode sample interval of each time-base index.
constexpr std::array<double, 21> kScopeInterval{
    2e-8, 4e-8, 1e-7, 2e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 5e-5,
    1e-4, 2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 0.01, 0.02, 0.05, 0.1};
constexpr std::array<int, 4> kPrescalerDivisor{1, 8, 64, 256};
constexpr int kFirstTimerIndex = 6;  // indices below run from fixed clocks
constexpr int kFirstRealTimeIndex = 4; // indices below are equivalent-time rates

// How the firmware splits the sweep delay into the coarse (59) and fine (26)
// parts at each time-base index: coarse counts units of `divisor` points, the
// fine byte counts points in steps of `phaseStep`.
struct DelaySplit {
    int divisor;
    int phaseStep;
};
constexpr DelaySplit delaySplit(int index)
{
    switch (index) {
    case 0: return {25, 1};
    case 1: return {25, 2};
    case 2: return {5, 5};
    case 3: return {5, 10};
    case 4: return {1, 25};
    default: return {1, 0};
    }
}

int word(int hi, int lo)
{
    return hi * 256 + lo;
}

std::uint8_t sampleCode(double reading10)
{
    if (!(reading10 > 0.0)) // also NaN
        return 0;
    return static_cast<std::uint8_t>(std::lround(std::min(reading10 / 4.0, 255.0)));
}

// Rounds to the nearest integer, halves to even, and limits to lo..hi (also
// for values no int can hold).
int roundClamped(double x, int lo, int hi)
{
    if (std::isnan(x))
        return lo;
    return static_cast<int>(std::clamp(std::nearbyint(x), static_cast<double>(lo), static_cast<double>(hi)));
}

} // namespace

VirtualInstrument::VirtualInstrument(SimOptions options)
    : m_options(std::move(options)),
      m_frontEnd(m_options),
      m_blockLength(m_options.firmware >= 107 ? 205 : 220),
      m_memory(static_cast<std::size_t>(8 * m_blockLength), 0),
      m_rng(m_options.seed)
{
    m_settings.postTriggerCount = recordLength() - 3;
    m_fault = m_options.fault;
    m_image = factoryImage(m_options);
    if (!m_options.imageFile.isEmpty()) {
        QFile file(m_options.imageFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray stored = file.read(257);
            if (stored.size() == 256)
                std::copy(stored.begin(), stored.end(), m_image.begin());
            else
                saveImage(); // a damaged file is replaced by the factory image
        } else {
            saveImage();
        }
    }
}

// ---------------------------------------------------------------- time

void VirtualInstrument::advance(double seconds)
{
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return;
    m_now += seconds;
    emitDuePackets();
}

double VirtualInstrument::clockMultiplier() const
{
    // The trim is a six-bit two's complement step; the unit's clock error is
    // given at step -1, the setting every factory-fresh unit runs with. A step
    // up makes the oscillator faster, so samples come closer together.
    const int step = m_settings.oscTrimCode >= 32 ? m_settings.oscTrimCode - 64 : m_settings.oscTrimCode;
    return (1.0 + m_options.errors.clockError) / (1.0 + kTrimStep * (step + 1));
}

double VirtualInstrument::timerInterval() const
{
    const int period = std::max(1, m_settings.timerPeriod);
    return kPrescalerDivisor[static_cast<std::size_t>(m_settings.prescaler)] * period * kTick * clockMultiplier();
}

double VirtualInstrument::sampleInterval() const
{
    const int index = m_settings.timeBaseIndex;
    const double nominal = kScopeInterval[static_cast<std::size_t>(index)];
    if (index < kFirstTimerIndex)
        return nominal * clockMultiplier();
    // The timer-driven rates run at the time base's interval when the timer
    // is programmed for it (within the firmware's rounding of the period);
    // a timer set to something else runs at what it was set to.
    const double timer = timerInterval() / clockMultiplier();
    if (std::abs(timer / nominal - 1.0) < 0.02)
        return nominal * clockMultiplier();
    return timer * clockMultiplier();
}

int VirtualInstrument::leadingStalePoints(int channel) const
{
    const int index = m_settings.timeBaseIndex;
    const bool newer = m_options.firmware >= 107;
    int base = 2;
    if (!newer) {
        constexpr std::array<int, 4> older{75, 25, 10, 5};
        if (index < 4)
            base = older[static_cast<std::size_t>(index)];
    }
    int extra = 0;
    if (channel == 1 && index <= 2) {
        constexpr std::array<int, 3> newerExtra{2, 1, 0};
        constexpr std::array<int, 3> olderExtra{3, 1, 1};
        extra = newer ? newerExtra[static_cast<std::size_t>(index)] : olderExtra[static_cast<std::size_t>(index)];
    }
    return base + extra;
}

int VirtualInstrument::sweepDelayPoints() const
{
    const auto split = delaySplit(m_settings.timeBaseIndex);
    int points = m_settings.coarseDelay * split.divisor;
    if (split.phaseStep > 0)
        points += (m_settings.fineDelay / split.phaseStep) % split.divisor;
    return points;
}

double VirtualInstrument::triggerThresholdCode() const
{
    return 128.0 + (m_settings.triggerLevel / 1023.0 - 0.5) * 231.8181;
}

int VirtualInstrument::triggerHysteresisCodes() const
{
    return m_settings.noiseReject ? 4 : 1;
}

double VirtualInstrument::nextStreamPacketAt() const
{
    if (!m_stream.active || (m_options.rollPacketLimit > 0 && m_stream.next > m_options.rollPacketLimit))
        return std::numeric_limits<double>::infinity();
    return m_stream.start + static_cast<double>(m_stream.next) * m_stream.perPoint * m_stream.interval;
}

// ---------------------------------------------------------------- bytes

void VirtualInstrument::setFault(const FaultSpec& fault)
{
    m_fault = fault;
    m_faultSeen = 0;
    m_faultHappened = false;
}

void VirtualInstrument::commitFault(qsizetype from)
{
    m_faultHappened = true;
    const qsizetype length = m_out.size() - from;
    switch (m_fault.kind) {
    case FaultSpec::Kind::None:
        break;
    case FaultSpec::Kind::Vanish:
        m_out.truncate(from + length / 2);
        m_vanished = true;
        m_stream.active = false;
        m_acq.armed = false;
        break;
    case FaultSpec::Kind::Stall:
        m_out.truncate(from);
        m_stallUntil = m_fault.resumeAfter > 0 ? m_now + m_fault.resumeAfter
                                               : std::numeric_limits<double>::infinity();
        break;
    case FaultSpec::Kind::Garbage:
        for (qsizetype i = from; i < m_out.size(); ++i)
            m_out[i] = static_cast<char>(m_rng() & 0xFF);
        break;
    case FaultSpec::Kind::ShortBlock:
        m_out.truncate(from + length / 2);
        break;
    case FaultSpec::Kind::WrongReply:
        if (length > 0)
            m_out[from] = static_cast<char>(static_cast<unsigned char>(m_out[from]) ^ 0xA5);
        break;
    case FaultSpec::Kind::ExtraBytes:
        m_out.append("\x55\xAA\x17", 3);
        break;
    }
}

void VirtualInstrument::receive(const QByteArray& bytes)
{
    // Gone, or not answering: the bytes fall on deaf ears.
    if (m_vanished || stalled())
        return;
    // A frame whose parameters never came (a write cut short) is dropped, so
    // it cannot swallow the code bytes of later commands.
    if (!m_in.isEmpty() && m_now - m_inSince > kFrameTimeout)
        m_in.clear();
    if (m_in.isEmpty())
        m_inSince = m_now;
    m_in.append(bytes);

    qsizetype pos = 0;
    while (pos < m_in.size()) {
        const int code = static_cast<unsigned char>(m_in.at(pos));
        const int count = cmd::parameterCount(code).value_or(0);
        if (m_in.size() - pos < 1 + count)
            break;
        std::array<int, 4> p{};
        for (int i = 0; i < count; ++i)
            p[static_cast<std::size_t>(i)] = static_cast<unsigned char>(m_in.at(pos + 1 + i));
        pos += 1 + count;
        const qsizetype replyStart = m_out.size();
        execute(code, p);
        if (m_fault.kind != FaultSpec::Kind::None && !m_faultHappened
            && m_fault.moment == FaultSpec::Moment::Command && code == m_fault.code
            && (m_fault.address < 0 || code != cmd::kWriteImageByte || p[0] == m_fault.address)
            && ++m_faultSeen >= m_fault.occurrence)
            commitFault(replyStart);
        if (m_vanished || stalled())
            break; // what followed in the same write is never read
    }
    m_in.remove(0, pos);
    m_inSince = m_now;
}

QByteArray VirtualInstrument::takeOutput()
{
    if (m_fault.kind != FaultSpec::Kind::None && !m_faultHappened && m_fault.moment == FaultSpec::Moment::OutputByte
        && m_outputTaken + m_out.size() >= m_fault.count) {
        // The fault strikes from byte `count` on (the earlier bytes go out
        // as they are); a vanish here cuts the output right before it.
        const qsizetype from = static_cast<qsizetype>(std::max<long long>(0, m_fault.count - 1 - m_outputTaken));
        if (m_fault.kind == FaultSpec::Kind::Vanish) {
            m_faultHappened = true;
            m_out.truncate(from);
            m_vanished = true;
            m_stream.active = false;
            m_acq.armed = false;
        } else {
            commitFault(from);
        }
    }
    QByteArray out;
    out.swap(m_out);
    m_outputTaken += out.size();
    return out;
}

void VirtualInstrument::ack(int code)
{
    m_out.append(static_cast<char>(code));
}

void VirtualInstrument::execute(int code, const std::array<int, 4>& p)
{
    auto& s = m_settings;
    switch (code) {
    case cmd::kInit:
        ack(code);
        return;
    case cmd::kIdentify:
        m_out.append(kIdentity);
        return;
    case cmd::kFirmwareVersion:
        m_out.append(static_cast<char>(m_options.firmware / 100));
        m_out.append(static_cast<char>(m_options.firmware % 100));
        return;
    case cmd::kStop:
        m_acq.armed = false;
        m_stream.active = false;
        ack(code);
        return;
    case cmd::kReadConverters: {
        ack(code);
        for (int ch = 1; ch <= 2; ++ch) {
            const double reading = std::clamp(noisyReading(ch, m_now), 0.0, 1023.0); // NaN stays NaN: read as 0
            const int value = roundClamped(reading * 64.0, 0, 65535);
            m_out.append(static_cast<char>(value / 256));
            m_out.append(static_cast<char>(value % 256));
        }
        return;
    }
    case cmd::kArmRecord:
        arm(false, 1);
        ack(code);
        return;
    case cmd::kReadImage:
        ack(code);
        m_out.append(reinterpret_cast<const char*>(m_image.data()), static_cast<qsizetype>(m_image.size()));
        return;
    case cmd::kTriggerSource:
        if (p[0] <= 2)
            s.triggerSource = p[0];
        ack(code);
        return;
    case cmd::kTriggerSlope:
        s.triggerSlope = p[0] == 0 ? 0 : 1;
        ack(code);
        return;
    case cmd::kPollRecord:
        if (!recordReady()) {
            m_out.append('\0');
            return;
        }
        if (!m_acq.filled)
            fillRecord();
        m_out.append('\1');
        m_out.append(static_cast<char>(m_acq.triggerWord / 256));
        m_out.append(static_cast<char>(m_acq.triggerWord % 256));
        m_out.append(block(0));
        return;
    case cmd::kTimeBase:
        if (p[0] <= 20)
            s.timeBaseIndex = p[0];
        ack(code);
        return;
    case cmd::kNoiseReject:
        s.noiseReject = p[0] != 0;
        ack(code);
        return;
    case cmd::kFineDelay:
        s.fineDelay = p[0];
        ack(code);
        return;
    case cmd::kPreTrigger:
        s.preTrigger = p[0] != 0;
        ack(code);
        return;
    case cmd::kPrescaler:
        if (p[0] <= 3)
            s.prescaler = p[0];
        ack(code);
        return;
    case cmd::kFetchBlock2:
    case cmd::kFetchBlock3:
    case cmd::kFetchBlock4:
        if (recordReady() && !m_acq.filled)
            fillRecord();
        ack(code);
        m_out.append(block(code - cmd::kFetchBlock2 + 1));
        return;
    case cmd::kArmSingleChannel:
        if (p[0] == 1 || p[0] == 2)
            arm(true, p[0]);
        ack(code);
        return;
    case cmd::kGenPrescaler:
        if (p[0] <= 15)
            m_frontEnd.setGenerator(p[0], m_frontEnd.generatorPeriod(), m_frontEnd.generatorOnTime());
        ack(code);
        return;
    case cmd::kTriggerMode:
        s.triggerMode = p[0];
        ack(code);
        return;
    case cmd::kOscTrim:
        s.oscTrimCode = p[0] & 0x3F;
        ack(code);
        return;
    case cmd::kTriggerLevel:
        s.triggerLevel = std::min(word(p[0], p[1]), 1023);
        ack(code);
        return;
    case cmd::kGain:
        if ((p[0] == 1 || p[0] == 2) && p[1] <= 6)
            m_frontEnd.setGainRow(p[0], p[1]);
        ack(code);
        return;
    case cmd::kOffsetDac: {
        const int w = word(p[0], p[1]);
        const int channelBits = w >> 12;
        if (channelBits == 0x1)
            m_frontEnd.setDac(1, w & 0x0FFF);
        else if (channelBits == 0x9)
            m_frontEnd.setDac(2, w & 0x0FFF);
        ack(code);
        return;
    }
    case cmd::kCoarseDelay:
        s.coarseDelay = word(p[0], p[1]);
        ack(code);
        return;
    case cmd::kSamplePeriod:
        s.timerPeriod = word(p[0], p[1]);
        ack(code);
        return;
    case cmd::kPostTriggerCount:
        s.postTriggerCount = word(p[0], p[1]);
        ack(code);
        return;
    case cmd::kRollStart:
        ack(code);
        startStream(std::max(1, word(p[0], p[1])));
        return;
    case cmd::kGenPeriod:
        m_frontEnd.setGenerator(m_frontEnd.generatorPrescalerExponent(), word(p[0], p[1]),
                                m_frontEnd.generatorOnTime());
        ack(code);
        return;
    case cmd::kGenOnTime:
        m_frontEnd.setGenerator(m_frontEnd.generatorPrescalerExponent(), m_frontEnd.generatorPeriod(),
                                word(p[0], p[1]));
        ack(code);
        return;
    case cmd::kCoupling:
        if (p[0] == 1 || p[0] == 2)
            m_frontEnd.setDcCoupled(p[0], p[1] != 0);
        ack(code);
        return;
    case cmd::kWriteImageByte:
        writeImageByte(p[0], p[1]);
        ack(code);
        return;
    default:
        // Not a command of this firmware: its parameter bytes (by code range)
        // have been consumed, and nothing is answered.
        return;
    }
}

// ---------------------------------------------------------------- records

double VirtualInstrument::noisyReading(int channel, double t)
{
    double reading = m_frontEnd.adc10(channel, t);
    if (m_options.noise > 0.0)
        reading += m_options.noise * m_normal(m_rng);
    return reading;
}

// The first time at or after `from` at which the trigger comparator fires on
// `channel`, or infinity when it never will. The comparator looks at the
// amplified signal (as an 8-bit code, clipped like the converter) with a
// hysteresis: a rising edge counts only after the signal was below the
// threshold by the hysteresis, a falling edge only after it was above.
double VirtualInstrument::findTrigger(int channel, double from) const
{
    constexpr double kNever = std::numeric_limits<double>::infinity();
    if (m_frontEnd.isSteady(channel) || !std::isfinite(from))
        return kNever;
    const double period = m_frontEnd.signalPeriod(channel);
    const double threshold = triggerThresholdCode();
    const double hysteresis = triggerHysteresisCodes();
    const bool both = m_settings.triggerMode == 1;
    const bool rising = both || m_settings.triggerSlope == 0;
    const bool falling = both || m_settings.triggerSlope == 1;
    auto code = [&](double t) { return std::clamp(m_frontEnd.adc10(channel, t) / 4.0, 0.0, 255.0); };

    constexpr int kStepsPerPeriod = 256;
    const double step = period / kStepsPerPeriod;
    bool armedRise = false;
    bool armedFall = false;
    double previous = from;
    for (int i = 0; i <= 4 * kStepsPerPeriod; ++i) {
        const double t = from + i * step;
        const double v = code(t);
        const bool fireRise = rising && armedRise && v >= threshold;
        const bool fireFall = falling && armedFall && v <= threshold;
        if (fireRise || fireFall) {
            // The edge lies in (previous, t]: narrow it down.
            double lo = previous;
            double hi = t;
            for (int k = 0; k < 40; ++k) {
                const double mid = 0.5 * (lo + hi);
                const double vm = code(mid);
                if ((fireRise && vm >= threshold) || (fireFall && vm <= threshold))
                    hi = mid;
                else
                    lo = mid;
            }
            return hi;
        }
        if (v < threshold - hysteresis)
            armedRise = true;
        if (v > threshold + hysteresis)
            armedFall = true;
        previous = t;
    }
    return kNever;
}

void VirtualInstrument::arm(bool singleChannel, int channel)
{
    m_stream.active = false;
    Acquisition a;
    a.armed = true;
    a.singleChannel = singleChannel;
    a.channel = channel;
    a.points = singleChannel ? 8 * m_blockLength : 4 * m_blockLength;
    a.start = m_now;
    a.interval = sampleInterval();
    a.preTrigger = m_settings.preTrigger;
    a.postCount = std::clamp(m_settings.postTriggerCount, 0, a.points - 1);
    a.delay = a.preTrigger ? 0 : sweepDelayPoints();
    a.skip = {leadingStalePoints(1), leadingStalePoints(2)};

    // A pre-trigger record accepts its trigger only once the samples before
    // it have filled the buffer.
    const long long firstSample = a.preTrigger ? a.points - a.postCount - 1 : 0;
    const double earliest = a.start + static_cast<double>(firstSample) * a.interval;
    const int source = m_settings.triggerSource;
    double triggerTime = earliest;
    if (source == 1 || source == 2)
        triggerTime = findTrigger(source, earliest);
    if (!std::isfinite(triggerTime)) {
        a.readyAt = std::numeric_limits<double>::infinity();
        m_acq = a;
        return;
    }
    a.triggerSample = std::max(firstSample,
                               static_cast<long long>(std::ceil((triggerTime - a.start) / a.interval - 1e-9)));
    const double triggerAt = a.start + static_cast<double>(a.triggerSample) * a.interval;

    if (a.preTrigger) {
        a.readyAt = a.start + static_cast<double>(a.triggerSample + a.postCount + 1) * a.interval;
        a.triggerWord = 2 * static_cast<int>(a.triggerSample % a.points + 1);
    } else {
        // Equivalent-time records need as long as a record at the fastest
        // real-time rate.
        double realInterval = a.interval;
        if (m_settings.timeBaseIndex < kFirstRealTimeIndex)
            realInterval = std::max(a.interval, kEtRealInterval * clockMultiplier());
        a.readyAt = triggerAt + static_cast<double>(a.delay + a.points) * realInterval;
        const int triggerChannel = singleChannel ? channel : (source == 2 ? 2 : 1);
        const int triggerPoint = 1 + a.skip[static_cast<std::size_t>(triggerChannel - 1)] - a.delay;
        a.triggerWord = triggerPoint >= 1 ? 2 * triggerPoint : 0;
    }
    m_acq = a;
}

void VirtualInstrument::fillRecord()
{
    auto& a = m_acq;
    const int n = a.points;
    const double dt = a.interval;
    if (a.preTrigger) {
        // Circular buffer: sample m (counted from the arm) sits at index m mod n.
        const long long last = a.triggerSample + a.postCount;
        for (long long m = last - n + 1; m <= last; ++m) {
            const double t = a.start + static_cast<double>(m) * dt;
            const auto index = static_cast<std::size_t>(m % n);
            if (a.singleChannel) {
                m_memory[index] = sampleCode(noisyReading(a.channel, t));
            } else {
                m_memory[2 * index] = sampleCode(noisyReading(1, t));
                m_memory[2 * index + 1] = sampleCode(noisyReading(2, t));
            }
        }
    } else {
        // Linear record from the trigger plus the sweep delay. The converter
        // pipeline of each channel delays its data by the stale points at the
        // start, which keep whatever the memory held before.
        for (int ch = 1; ch <= 2; ++ch) {
            if (a.singleChannel && ch != a.channel)
                continue;
            const int skip = a.skip[static_cast<std::size_t>(ch - 1)];
            for (int p = skip + 1; p <= n; ++p) {
                const long long m = a.triggerSample + a.delay + (p - 1 - skip);
                const double t = a.start + static_cast<double>(m) * dt;
                const std::uint8_t v = sampleCode(noisyReading(ch, t));
                if (a.singleChannel)
                    m_memory[static_cast<std::size_t>(p - 1)] = v;
                else
                    m_memory[static_cast<std::size_t>(2 * (p - 1) + (ch - 1))] = v;
            }
        }
    }
    a.filled = true;
}

QByteArray VirtualInstrument::block(int index) const
{
    const qsizetype size = 2 * m_blockLength;
    return QByteArray(reinterpret_cast<const char*>(m_memory.data()) + index * size, size);
}

// ---------------------------------------------------------------- roll stream

void VirtualInstrument::startStream(int perPoint)
{
    m_acq.armed = false;
    m_stream.active = true;
    m_stream.start = m_now;
    m_stream.perPoint = perPoint;
    // The speed-up (a bench option) shortens the interval as a faster timer
    // would. The link carries at most one packet per 40 us; a faster timer
    // cannot stream, so the firmware's packet rate is bounded by it.
    const double speedup = m_options.rollSpeedup > 0.0 && std::isfinite(m_options.rollSpeedup)
        ? m_options.rollSpeedup
        : 1.0;
    m_stream.interval = std::max(timerInterval() / speedup, kMinPacketInterval / perPoint);
    m_stream.next = 1;
    m_tally = StreamTally{};
}

void VirtualInstrument::emitDuePackets()
{
    while (m_stream.active && nextStreamPacketAt() <= m_now) {
        const double sentAt = nextStreamPacketAt();
        const long long j = m_stream.next++;
        const long long firstSample = (j - 1) * m_stream.perPoint;
        if (m_out.size() + 4 > kOutputLimit) {
            ++m_tally.lost; // nobody reads: the bridge's buffer overflows and the packet is lost
            continue;
        }
        RollPacket packet{j, sentAt, {}};
        for (int ch = 1; ch <= 2; ++ch) {
            double sum = 0;
            for (int k = 0; k < m_stream.perPoint; ++k) {
                const double t = m_stream.start + static_cast<double>(firstSample + k + 1) * m_stream.interval;
                sum += std::clamp(std::nearbyint(noisyReading(ch, t)), 0.0, 1023.0);
            }
            const double value = sum / m_stream.perPoint / 4.0; // 8-bit code units
            const int fixed = roundClamped(std::floor(value * 256.0), 0, 65535);
            packet.bytes[static_cast<std::size_t>(2 * ch - 2)] = static_cast<std::uint8_t>(fixed / 256);
            packet.bytes[static_cast<std::size_t>(2 * ch - 1)] = static_cast<std::uint8_t>(fixed % 256);
        }
        if (m_vanished || stalled())
            continue; // a silent instrument sends no points
        const QByteArrayView view(reinterpret_cast<const char*>(packet.bytes.data()), 4);
        const qsizetype packetStart = m_out.size();
        m_out.append(view);
        ++m_packetsSent;
        if (m_fault.kind != FaultSpec::Kind::None && !m_faultHappened
            && m_fault.moment == FaultSpec::Moment::RollPacket && m_packetsSent >= m_fault.count) {
            commitFault(packetStart);
            if (m_vanished)
                break;
            if (stalled())
                continue;
        }
        ++m_tally.packets;
        m_tally.hash = StreamTally::hashBytes(m_tally.hash, view);
        if (m_observer)
            m_observer(packet);
    }
}

// ---------------------------------------------------------------- image

void VirtualInstrument::writeImageByte(int address, int data)
{
    m_image[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(data);
    saveImage();
}

void VirtualInstrument::saveImage() const
{
    if (m_options.imageFile.isEmpty())
        return;
    // Written beside the file and renamed over it, so that an interrupted
    // write never leaves half an image; no sync to disk, which would hold up
    // every one of the 256 writes of a save.
    const QString temporary = m_options.imageFile + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const auto size = static_cast<qsizetype>(m_image.size());
    const bool written = file.write(reinterpret_cast<const char*>(m_image.data()), size) == size;
    file.close();
    if (!written || std::rename(QFile::encodeName(temporary).constData(),
                                QFile::encodeName(m_options.imageFile).constData()) != 0)
        QFile::remove(temporary);
}

std::array<std::uint8_t, 256> VirtualInstrument::factoryImage(const SimOptions& options)
{
    std::array<std::uint8_t, 256> bytes{};
    if (options.factory == SimOptions::Factory::NeverCalibrated) {
        bytes.fill(0xFF); // erased memory: no validity mark
        return bytes;
    }
    std::array<int, 128> words{};
    const auto& e = options.errors;
    // Reading of a grounded input of channel n (0-based) in column c at a DAC code.
    auto reading = [&](int n, int row, int c, double dac) {
        const double g = e.gain[static_cast<std::size_t>(n)];
        const double d = AnalogFrontEnd::kRowGain[static_cast<std::size_t>(row)];
        const double r = 512.0 + e.eAdc[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)]
            - g * d * AnalogFrontEnd::dacSlope(c)
                * (dac - AnalogFrontEnd::zeroCode(c) - e.eDac[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)]);
        return roundClamped(r, 0, 1023);
    };
    auto zeroDac = [&](int n, int row, int c) {
        const double g = e.gain[static_cast<std::size_t>(n)];
        const double d = AnalogFrontEnd::kRowGain[static_cast<std::size_t>(row)];
        const double code = AnalogFrontEnd::zeroCode(c) + e.eDac[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)]
            + e.eAdc[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)] / (g * d * AnalogFrontEnd::dacSlope(c));
        return roundClamped(code, 0, 4095);
    };
    for (int row = 0; row < 7; ++row) {
        for (int n = 0; n < 2; ++n) {
            const int base = 14 * row + 7 * n;
            for (int c = 0; c < 3; ++c) {
                const int dac = zeroDac(n, row, c);
                words[static_cast<std::size_t>(base + 2 * c)] = dac;
                words[static_cast<std::size_t>(base + 2 * c + 1)] = reading(n, row, c, dac);
            }
        }
    }
    // AC-coupled, a grounded input reads the amplifier's own mid-point at
    // every row, whatever the DAC holds.
    for (int row = 0; row < 7; ++row)
        for (int n = 0; n < 2; ++n)
            words[static_cast<std::size_t>(14 * row + 7 * n + 6)] =
                roundClamped(AnalogFrontEnd::acBias(e, n + 1), 0, 1023);

    // Gain as the stepped-DAC measurement finds it.
    double gains = 0;
    for (int n = 0; n < 2; ++n)
        gains += (reading(n, 0, 0, 419) - reading(n, 0, 0, 2419)) / 713.0;
    words[98] = roundClamped(gains / 2.0 * 20000.0, 0, 65535);
    words[99] = 20;
    words[100] = 2026;
    words[101] = 1;
    words[102] = 15;
    words[103] = 9;
    words[104] = 30;
    words[105] = options.serialNumber;
    words[106] = words[107] = words[108] = 5;
    // Best oscillator trim (list index 0..4 = steps -3..+1) and the factor
    // that corrects what is left.
    int bestIndex = 2;
    double bestMultiplier = 1.0 + e.clockError;
    for (int index = 0; index < 5; ++index) {
        const int step = index - 3;
        const double m = (1.0 + e.clockError) / (1.0 + kTrimStep * (step + 1));
        if (std::abs(m - 1.0) < std::abs(bestMultiplier - 1.0) - 1e-12) {
            bestIndex = index;
            bestMultiplier = m;
        }
    }
    words[109] = bestIndex;
    words[110] = roundClamped(std::clamp(1.0 / bestMultiplier, 0.99, 1.01) * 50000.0, 0, 65535);
    words[127] = 12345;
    for (int i = 0; i < 128; ++i) {
        const int w = std::clamp(words[static_cast<std::size_t>(i)], 0, 65535);
        bytes[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(w / 256);
        bytes[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(w % 256);
    }
    return bytes;
}

} // namespace tavilon::sim
