#include "sim/VirtualInstrument.h"

#include <algorithm>
#include <cmath>

namespace tavilon::sim {

// Records: the scope-mode timing in force, the trigger comparator, arming a
// record and filling the record memory when it is first read.

namespace {

// Scope-mode sample interval of each time-base index.
constexpr std::array<double, 21> kScopeInterval{
    2e-8, 4e-8, 1e-7, 2e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 5e-5,
    1e-4, 2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 0.01, 0.02, 0.05, 0.1};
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

std::uint8_t sampleCode(double reading10)
{
    if (!(reading10 > 0.0)) // also NaN
        return 0;
    return static_cast<std::uint8_t>(std::lround(std::min(reading10 / 4.0, 255.0)));
}

} // namespace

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

} // namespace tavilon::sim
