/*
 * Holds functions without stored state: rounding, number text, and tables that turn list indices
 * into volts, seconds and hertz. The table look-ups answer 0 for an index outside their list, so a
 * caller that divides by the result has to check for 0 first. The integer rounding builds on the
 * double one and adds the limits of int.
 */
#include "model/GlobalFunctions.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <limits>

namespace tavilon {

double roundHalfEven(double value)
{
    // nearbyint rounds in the current mode, which the program never changes
    // from round-to-nearest-even; say so explicitly rather than rely on it.
    const int saved = std::fegetround();
    if (saved != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    if (saved != FE_TONEAREST)
        std::fesetround(saved);
    return r;
}

int roundHalfEvenToInt(double value)
{
    // A number no int can hold (a wild typed value, a division by almost
    // nothing) gives the nearest limit rather than undefined behaviour.
    const double r = roundHalfEven(value);
    // Tested first because NaN compares false with both limits below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(r))
        return 0;
    if (r <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (r >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

QString FormatEng(double value, const QString& unit, const QLocale& locale)
{
    struct Row {
        double above;
        double scale;
        int decimals;
        const char* prefix;
    };
    static constexpr std::array<Row, 17> kRows{{
        {1.05e8, 1e-6, 1, " M"},   {1.05e7, 1e-6, 2, " M"},   {1.05e6, 1e-6, 3, " M"},
        {105000, 1e-3, 1, " k"},   {10500, 1e-3, 2, " k"},    {1050, 1e-3, 3, " k"},
        {105, 1, 1, " "},          {10.5, 1, 2, " "},         {1.05, 1, 3, " "},
        {0.105, 1e3, 1, " m"},     {0.0105, 1e3, 2, " m"},    {0.00105, 1e3, 3, " m"},
        {0.000105, 1e6, 1, " u"},  {1.05e-5, 1e6, 2, " u"},   {1.05e-6, 1e6, 3, " u"},
        {1.05e-7, 1e9, 1, " n"},   {1.05e-8, 1e9, 2, " n"},
    }};
    if (value == 0)
        return QStringLiteral("0 ") + unit;
    const double b = std::fabs(value);
    double scale = 1e9;
    int decimals = 3;
    const char* prefix = " n";
    // Rows run from the largest threshold down, so the first one exceeded applies: 0.0005 passes
    // 0.000105 and prints as 500.0 u. The thresholds lie 5 % above round values, so 1000 still
    // reads 1000.0 while 1100 reads 1.100 k. At 1.05e-8 and below no row matches and the nano
    // defaults set above stay.
    for (const Row& row : kRows) {
        if (b > row.above) {
            scale = row.scale;
            decimals = row.decimals;
            prefix = row.prefix;
            break;
        }
    }
    QString number = locale.toString(value * scale, 'f', decimals);
    // Engineering read-outs never group thousands.
    number.remove(locale.groupSeparator());
    return number + QLatin1String(prefix) + unit;
}

double VoltsPerUnit(int gainIndex, double probeFactor)
{
    // Volts over the whole plot height at probe factor 1: index 0 gives 20 / 100 = 0.2 V per
    // percent, or 2 V with factor 10.
    static constexpr std::array<double, 7> kDivisions{20, 10, 4, 2, 1, 0.4, 0.2};
    if (gainIndex < 0 || gainIndex >= static_cast<int>(kDivisions.size()))
        return 0;
    return kDivisions[gainIndex] / 100.0 * probeFactor;
}

double SecondsPerDiv(int timeBaseIndex, bool scopeMode)
{
    static constexpr std::array<double, 21> kScope{
        2e-7, 4e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4,
        0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1};
    static constexpr std::array<double, 17> kRoll{
        0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 60, 120, 300, 600, 1200, 3600};
    if (timeBaseIndex < 0)
        return 0;
    if (scopeMode)
        return timeBaseIndex < static_cast<int>(kScope.size()) ? kScope[timeBaseIndex] : 0;
    return timeBaseIndex < static_cast<int>(kRoll.size()) ? kRoll[timeBaseIndex] : 0;
}

double HertzPerDiv(int timeBaseIndex)
{
    // Runs parallel to the scope-mode list in SecondsPerDiv: at each index the two entries
    // multiply to 0.2, so a change to one list needs the matching change in the other.
    static constexpr std::array<double, 21> kHz{
        1e6, 5e5, 2e5, 1e5, 4e4, 2e4, 1e4, 4000, 2000, 1000, 400,
        200, 100, 40, 20, 10, 4, 2, 1, 0.4, 0.2};
    if (timeBaseIndex < 0 || timeBaseIndex >= static_cast<int>(kHz.size()))
        return 0;
    return kHz[timeBaseIndex];
}

double AmplitudeToDb(double x)
{
    // Zero, negative numbers and NaN all fail the comparison, so log10 never receives them.
    return x > 1e-30 ? 20.0 * std::log10(x) : -1.0;
}

} // namespace tavilon
