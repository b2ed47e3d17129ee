#pragma once

#include "spectrum/SpectrumEngine.h"

#include <QObject>

namespace tavilon {

struct RunFlags;

// The options of the spectrum view as the program holds them: the vertical
// scale, the displayed quantity, the window function and vector averaging,
// with the rule of what a choice in the "FFT Setup" window does. It lives as
// long as the program; the window is a view over it, made the first time it
// opens, and the setup files, the last setup and the Restore Defaults set it
// directly.
class SpectrumOptions final : public QObject {
    Q_OBJECT
public:
    enum class Option { Scale, Display, Filter };
    // The last value of each option (the first is 1): linear / logarithmic,
    // voltage / power, none / Hamming / Hanning / Blackman.
    static constexpr int last(Option option) { return option == Option::Filter ? 4 : 2; }

    explicit SpectrumOptions(const RunFlags& flags, QObject* parent = nullptr);

    // The options in force; the reference stays valid as long as this object.
    const SpectrumSettings& values() const { return m_values; }
    int value(Option option) const;

    // Sets an option (a value outside 1..last changes nothing) or the vector
    // averaging, as a setup or the last setup does: the data stays.
    void set(Option option, int value);
    void setVectorAverage(bool on);
    // The start-up values: Hamming, linear, voltage (vector averaging stays).
    void setDefaults();

    // A choice made in the window: stores it and starts the averages afresh
    // by clearing the data, also when the value stays. Vector averaging
    // clears only while an acquisition runs.
    void choose(Option option, int value);
    void chooseVectorAverage(bool on);

signals:
    // Some option changed; an open window shows it.
    void changed();
    // A choice wants the data cleared (the panel's Clear).
    void clearData();

private:
    const RunFlags& m_flags;
    SpectrumSettings m_values;
};

} // namespace tavilon
