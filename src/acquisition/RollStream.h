#pragma once

#include "model/TraceScale.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <array>

namespace tavilon {

// The instrument's roll stream as a reader takes it: the window's roll loop
// and the headless log share these pieces, so both turn the same packets
// into the same lines.
struct RollStream {
    // One packet per point: CH1 code, CH1 fraction (1/256), CH2 code, CH2
    // fraction.
    static constexpr int kPacketBytes = 4;
    // At most this many packets are taken from the queue between two looks
    // at the settings.
    static constexpr int kPacketsPerPass = 20;
    // What the receive queue keeps free: more queued than its size less this
    // means the reader has fallen behind the stream.
    static constexpr int kQueueReserve = 100;

    static constexpr bool overrun(qint64 queued, qint64 queueSize) { return queued > queueSize - kQueueReserve; }

    // The converter codes of CH1 and CH2 (index 1 and 2) in a packet of
    // kPacketBytes bytes: first byte + second byte / 256.
    static std::array<double, 3> codes(QByteArrayView packet);
};

// One channel as the instrument was last set up for it: what turns its
// stream codes into plot levels and volts.
struct RollChannelScale {
    double zeroLevel = 0;       // code at mid-plot (the channel's zero level)
    double scaleFactorY = 0;    // percent of the plot height per code
    double groundPosition = 50; // percent of the plot height from the top where 0 V sits
    double voltsPerUnit = 0;    // volts per percent of the plot height (gain and probe)

    // Percent of the plot height from the bottom.
    double level(double code) const { return (code - zeroLevel) * scaleFactorY + 50; }
    double volts(double level) const { return (level - (100 - groundPosition)) * voltsPerUnit; }
    // The volts of a stream code: its plot level, then that level's volts
    // (the window keeps the level for the display and logs its volts).
    double codeVolts(double code) const { return volts(level(code)); }

    // The same as the display record keeps it with the trace: the converter's
    // codes 0 and 255 are the ends of its range.
    TraceScale traceScale() const
    {
        return {voltsPerUnit, groundPosition, level(0), level(255)};
    }

    // The ground position of an offset bar value (0 at the top).
    static double groundPositionOf(int offset, int offsetMaximum)
    {
        return offsetMaximum == 0 ? 0 : offset * 100.0 / offsetMaximum;
    }
};

// Everything a stream's points are converted with, taken when the stream is
// started (command 63): the settings that were sent then, not the panel's
// values of the moment, which may already be newer than the queued points.
struct RollStreamScale {
    std::array<RollChannelScale, 3> channel{}; // index 1 and 2
    double sampleInterval = 0;                 // seconds between two points

    // The volts of CH1 and CH2 (index 1 and 2) in a packet of
    // RollStream::kPacketBytes bytes.
    std::array<double, 3> volts(QByteArrayView packet) const;
};

// The time of each point of a run since its start: every point adds the
// sample interval it was taken with, so the times keep rising through any
// change of rate. The first point is at 0; within a stretch of one rate the
// time is the stretch's start plus points times interval, so a run without
// a change gives exactly points times interval.
class RollRunTime {
public:
    // The time of the next point, taken `interval` seconds after the one
    // before.
    double next(double interval);
    // Points timed so far.
    qint64 points() const { return m_points; }

private:
    qint64 m_points = 0;
    qint64 m_stretchStart = 0; // the point the current stretch is counted from
    double m_stretchTime = 0;  // its time
    double m_interval = 0;     // the stretch's interval
    double m_last = 0;         // the time of the last point
};

} // namespace tavilon
