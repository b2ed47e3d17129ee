/*
 * Stores the spectrum settings and signals their changes. The plain setters emit changed() only
 * when the stored value really differs; the choose methods go through them and then decide whether
 * to ask for a data clear.
 */
#include "spectrum/SpectrumOptions.h"

#include "model/InstrumentInfo.h"

namespace tavilon {

SpectrumOptions::SpectrumOptions(const RunFlags& flags, QObject* parent)
    : QObject(parent), m_flags(flags)
{
}

namespace {

// A template so that one switch serves both the const value() and the writing set(); auto& carries
// the constness of the argument through.
template <typename Values>
auto& fieldOf(Values& values, SpectrumOptions::Option option)
{
    switch (option) {
    case SpectrumOptions::Option::Scale:
        return values.FFTScaleVal;
    case SpectrumOptions::Option::Display:
        return values.FFTDisplayVal;
    case SpectrumOptions::Option::Filter:
        break;
    }
    return values.FFTFilterVal;
}

} // namespace

int SpectrumOptions::value(Option option) const
{
    return fieldOf(m_values, option);
}

void SpectrumOptions::set(Option option, int value)
{
    int& f = fieldOf(m_values, option);
    if (value < 1 || value > last(option) || value == f)
        return;
    f = value;
    emit changed();
}

void SpectrumOptions::setVectorAverage(bool on)
{
    if (on == m_values.VectorAverage)
        return;
    m_values.VectorAverage = on;
    emit changed();
}

void SpectrumOptions::setDefaults()
{
    set(Option::Filter, 2);
    set(Option::Scale, 1);
    set(Option::Display, 1);
}

void SpectrumOptions::choose(Option option, int value)
{
    set(option, value);
    // Emitted after the store, so a directly connected receiver already reads the new value.
    emit clearData();
}

void SpectrumOptions::chooseVectorAverage(bool on)
{
    setVectorAverage(on);
    if (m_flags.ScanRunning)
        emit clearData();
}

} // namespace tavilon
