#pragma once

#include <QCoroTask>

#include <optional>

namespace tavilon {

class Instrument;

// The three values that program the instrument's square-wave output: the
// prescaler exponent k (the timer counts at the base rate divided by 2^k), the
// period count and the on-time count, both 16 bits.
struct GeneratorSettings {
    int k = 0;
    int Period = 0;
    int OnTime = 0;

    friend bool operator==(const GeneratorSettings&, const GeneratorSettings&) = default;
};

// Frequency range the digit spinners keep to, in hertz.
inline constexpr int kMinFrequency = 250;
inline constexpr int kMaxFrequency = 2000000;

// The timer values for a frequency in hertz and a duty cycle in percent:
// q = 1e9 / (F * 1.056); k is the smallest exponent for which
// Period = round(q / 2^k) fits 16 bits; OnTime = round(Period * D / 100).
// Rounding is to the nearest integer, halves to even. std::nullopt for a
// frequency below 1 Hz or a duty cycle outside 0..100 %, which no timer
// setting can represent.
std::optional<GeneratorSettings> generatorSettings(int FreqVal, int DutyVal);

// Sends commands 38 (k), 64 (Period hi, lo) and 65 (OnTime hi, lo), in this
// order, each waiting for its reply byte. A closed link drops them silently;
// a failed transaction throws LinkFailure and the commands after it are not
// sent.
QCoro::Task<> sendGeneratorSettings(Instrument& device, GeneratorSettings settings);

} // namespace tavilon
