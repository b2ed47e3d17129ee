/*
 * Turns cursor positions into the status-line text for the time and spectrum views, and decides
 * which cursor line a mouse press grabs. Both text builders scale raw positions into physical
 * values, then pass levels through formatFixed and times or frequencies through FormatEng, so one
 * locale governs the whole line. The hit test is separate and works on fractions of the plot's
 * size. Nothing is kept between calls: each result follows from the arguments alone.
 */
#include "display/CursorReadout.h"

#include "model/GlobalFunctions.h"
#include "model/MathTrace.h"

#include <algorithm>
#include <cmath>

namespace tavilon {

namespace {
// Below this time difference the cursors stand on the same instant and the
// reciprocal is not shown.
constexpr double kMinDt = 9.9e-10;
const QString kNoValue = QStringLiteral("---");
} // namespace

QString formatFixed(double value, int decimals, const QLocale& locale)
{
    const double scale = std::pow(10.0, decimals);
    // The test uses the rounded magnitude: -0.0004 at three decimals scales to 0.4, rounds to 0
    // and is written as 0.000.
    if (std::round(std::fabs(value) * scale) == 0)
        value = 0; // no "-0.000"
    QString text = locale.toString(value, 'f', decimals);
    // QLocale groups thousands by default; 1234.5 stays 1234.500 without a separator.
    text.remove(locale.groupSeparator());
    return text;
}

QString timeCursorText(const TimeReadout& r, const QLocale& locale)
{
    const double k = r.voltsPerUnit;
    const double g = 100.0 - r.gndPosFromTop; // 0 V level in percent from the bottom
    // With the 0 V level at 50 and 0.1 V per percent, a cursor at 70 reads (70 - 50) * 0.1 = 2 V;
    // below the 0 V level the reading is negative.
    const double v1 = (r.cursor.HorCursorPos1 - g) * k;
    const double v2 = (r.cursor.HorCursorPos2 - g) * k;
    const double dv = std::fabs(v1 - v2);

    double t1 = r.SampleInterval * r.cursor.VertCursorPos1 * r.PointsPerDiv;
    double t2 = r.SampleInterval * r.cursor.VertCursorPos2 * r.PointsPerDiv;
    if (r.fullRecord) {
        t1 *= 16.0 / 20.0;
        t2 *= 16.0 / 20.0;
    }
    const double dt = std::fabs(t1 - t2);
    // Testing dt before dividing keeps coinciding cursors from giving 1/0; a NaN difference fails
    // the test too and shows dashes.
    const QString freq = dt >= kMinDt ? FormatEng(1.0 / dt, QStringLiteral("Hz"), locale) : kNoValue;

    // Levels in steps of a tenth of a division at most: three decimals
    // cover every channel scale (1 mV at 10 mV/div); the math trace's finer
    // scales (down to 0.00001 V²/div) get more.
    const double perDiv = k * 100.0 / kPlotDivisions;
    int decimals = 3;
    // At 0.00001 per division a tenth is 1e-6, which needs 6 decimals. The 1e-9 keeps rounding
    // noise in the logarithm from pushing an exact power of ten up to one more decimal.
    if (perDiv > 0 && std::isfinite(perDiv))
        decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(perDiv / 10) - 1e-9)), 3, 9);
    const QString volts = QLatin1Char(' ') + r.unit;
    return QStringLiteral("Cursors: dV: ") + formatFixed(dv, decimals, locale) + volts + QStringLiteral("   (")
           + formatFixed(v1, decimals, locale) + volts + QStringLiteral(") (") + formatFixed(v2, decimals, locale)
           + volts + QStringLiteral(")      dt: ") + FormatEng(dt, QStringLiteral("s"), locale)
           + QStringLiteral("      1/dt: ") + freq;
}

QString spectrumCursorText(const SpectrumReadout& r, const QLocale& locale)
{
    const QString f1 = FormatEng(r.FFTFreqPerDiv * r.cursor.VertCursorPos1, QStringLiteral("Hz"), locale);
    const QString f2 = FormatEng(r.FFTFreqPerDiv * r.cursor.VertCursorPos2, QStringLiteral("Hz"), locale);

    QString ratio;
    if (r.FFTScaleVal == 1) {
        // Levels in divisions of the linear scale.
        const double a = 0.2 * r.cursor.HorCursorPos1;
        const double b = 0.2 * r.cursor.HorCursorPos2;
        if (a != 0 || b != 0) {
            // The smaller level is always divided by the larger, so cursor order does not matter:
            // levels 4 and 10 give 40.0 %. The larger is nonzero here, even if one level is 0.
            const double smaller = std::min(std::fabs(a), std::fabs(b));
            const double larger = std::max(std::fabs(a), std::fabs(b));
            ratio = formatFixed(smaller / larger * 100.0, 1, locale) + QStringLiteral(" %");
        } else {
            ratio = kNoValue + QStringLiteral(" %");
        }
    } else {
        // The logarithmic view spans 100 dB over the plot height.
        const double db = std::fabs((r.cursor.HorCursorPos1 + 100) - (r.cursor.HorCursorPos2 + 100));
        ratio = formatFixed(db, 2, locale) + QStringLiteral(" dB");
    }
    return QStringLiteral("Cursors: level ratio: ") + ratio + QStringLiteral("      f1: ") + f1
           + QStringLiteral("      f2: ") + f2;
}

std::optional<CursorDrag> hitTestCursors(double fx, double fy, const CursorBars& bars)
{
    // NaN would fail every comparison below and come out as None, a valid press that hit nothing.
    if (!std::isfinite(fx) || !std::isfinite(fy))
        return std::nullopt;
    if (bars.hor1Min == 0)
        return std::nullopt;
    // The cast avoids integer division. Value 2500 with minimum 10000 puts the line at 0.75, so
    // presses from 0.73 to 0.77 grab it.
    if (std::fabs(fy - (1.0 - static_cast<double>(bars.hor1Value) / bars.hor1Min)) <= kCursorHitTolerance)
        return CursorDrag::Hor1;
    if (bars.hor2Min == 0)
        return std::nullopt;
    if (std::fabs(fy - (1.0 - static_cast<double>(bars.hor2Value) / bars.hor2Min)) <= kCursorHitTolerance)
        return CursorDrag::Hor2;
    // Checked only once both horizontal cursors have missed, so a zero width scale does not stop
    // those from being grabbed.
    if (bars.vertScale == 0)
        return std::nullopt;
    if (std::fabs(fx - bars.vert1Value / bars.vertScale) <= kCursorHitTolerance)
        return CursorDrag::Vert1;
    if (std::fabs(fx - bars.vert2Value / bars.vertScale) <= kCursorHitTolerance)
        return CursorDrag::Vert2;
    return CursorDrag::None;
}

} // namespace tavilon
