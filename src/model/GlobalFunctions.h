#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace tavilon {

// Rounds to the nearest integer, halves to even (2.5 -> 2, 3.5 -> 4). Every
// conversion of a measured or entered number to an integer goes through it.
// The int version gives the nearest int limit for a value beyond the int
// range (infinities included) and 0 for NaN.
double roundHalfEven(double value);
int roundHalfEvenToInt(double value);

// The value in engineering notation followed by the unit: "500.0 us",
// "1.500 kHz", "0 V". The decimal separator is the locale's.
QString FormatEng(double value, const QString& unit, const QLocale& locale = QLocale());

// Volts per percent of plot height for a gain-list index 0..6 (10 V/div ...
// 10 mV/div at the tip) and the channel's probe factor (1 or 10); 0 for no
// selection (-1) or an index outside the list.
double VoltsPerUnit(int gainIndex, double probeFactor);

// Seconds per horizontal division of a time-base list index, in scope mode
// or roll mode; 0 for an index outside the list.
double SecondsPerDiv(int timeBaseIndex, bool scopeMode);

// Hertz per division of the spectrum view for a time-base list index.
double HertzPerDiv(int timeBaseIndex);

// 20 log10(x) for x > 1e-30, otherwise -1.
double AmplitudeToDb(double x);

} // namespace tavilon
