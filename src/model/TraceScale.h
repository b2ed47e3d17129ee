#pragma once

#include <algorithm>
#include <limits>

namespace tavilon {

// How the levels of one trace of the display record (percent of the plot
// height from the bottom) turn into volts: the volts per percent and the 0 V
// level of the channel it was taken with, and where the converter's range
// ended then. A record keeps its own scale: it is drawn at the panel's
// current scale, but its volts are always read through this one.
struct TraceScale {
    static constexpr double kClipTolerance = 1e-6; // percent of the plot height
    double voltsPerUnit = 0; // volts per percent of the plot height; 0: not known
    double gndPos = 50;      // the 0 V level in percent of the plot height from the top
    // Levels at or beyond these lay at the end of the converter's range when
    // the trace was taken: the signal was clipped there.
    double clipLow = -std::numeric_limits<double>::infinity();
    double clipHigh = std::numeric_limits<double>::infinity();

    bool known() const { return voltsPerUnit > 0; }
    // Whether a level lay at an end of the converter's range (within what
    // averaging equal values can leave of rounding).
    bool clippedHigh(double level) const { return level >= clipHigh - kClipTolerance; }
    bool clippedLow(double level) const { return level <= clipLow + kClipTolerance; }
    // The 0 V level in percent of the plot height from the bottom.
    double groundLevel() const { return 100.0 - gndPos; }
    double volts(double level) const { return voltsPerUnit * (level - groundLevel()); }
    double level(double volts) const { return volts / voltsPerUnit + groundLevel(); }

    bool operator==(const TraceScale&) const = default;
};

// Where a level taken at scale `taken` is drawn at scale `shown` (the
// panel's): the same volts at the new scale. A clipped level stays beyond
// the end it was clipped at, however far the new scale would bring it back
// (its true value is not known), and a level without data stays without.
// With either scale unknown the level is drawn as it is.
inline double shownLevel(double level, const TraceScale& taken, const TraceScale& shown, double noData)
{
    if (level == noData || !taken.known() || !shown.known() || taken == shown)
        return level;
    const double moved = shown.level(taken.volts(level));
    if (taken.clippedHigh(level))
        return std::max(moved, level);
    if (taken.clippedLow(level))
        return std::min(moved, level);
    return moved;
}

} // namespace tavilon
