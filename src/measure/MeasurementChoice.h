#pragma once

#include <QString>

#include <functional>

namespace tavilon {

// A choice of a measurement window that is kept between runs, by the name of
// its control in the window: a switch (a check box or option button, 0 or 1)
// or the index in a list of `count` entries.
struct MeasurementChoice {
    QString name;
    int count = 0; // 0: a switch
    std::function<int()> get;
    // A switch is set with 1 or 0; an option button is only ever selected
    // (0 changes nothing, as unchecking a selected option button does not).
    std::function<void(int)> set;
};

} // namespace tavilon
