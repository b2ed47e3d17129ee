#pragma once

#include <QLocale>
#include <QString>

namespace tavilon {

// A number with a fixed count of decimals in the locale's decimal separator,
// never grouped in thousands: the read-outs' rule ("7200.00", not "7,200.00").
inline QString fixedText(double value, int decimals, const QLocale& locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value, 'f', decimals);
}

} // namespace tavilon
