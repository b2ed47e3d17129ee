#pragma once

#include "model/DisplayRecord.h"

#include <array>
#include <vector>

namespace tavilon {

// How a frame's samples are laid out against the horizontal axis.
enum class FrameView {
    Time,     // y against record points
    XY,       // CH1 against CH2
    Spectrum, // magnitude against frequency bins
};

// One processed record, handed on as a value by the acquisition to whoever
// looks at records (the plot, and the spectrum, measurement, export and log
// consumers): per channel the samples as displayed (percent of plot height,
// averaging included; kNoData where a point has no data) and the raw converter
// codes they came from, the time between samples, where the trigger is and
// which view the record was taken for.
struct Frame {
    static constexpr int kChannels = 2;
    static constexpr double kNoData = DisplayRecord::kNoData;

    struct Channel {
        std::vector<double> display; // percent of plot height, point 1 at index 0
        std::vector<int> raw;        // converter codes 0..255 (-1: no sample)
    };

    FrameView view = FrameView::Time;
    double sampleInterval = 0; // seconds between samples
    int triggerPoint = 0;      // record point of the trigger (1-based), 0 when unknown
    int acquisitions = 0;      // records averaged into the display values
    std::array<Channel, kChannels> channels{};

    // Channel 1 or 2.
    Channel& channel(int ch) { return channels[static_cast<std::size_t>(ch - 1)]; }
    const Channel& channel(int ch) const { return channels[static_cast<std::size_t>(ch - 1)]; }
};

} // namespace tavilon
