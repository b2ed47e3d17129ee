#pragma once

#include "measure/WaveformMeasurements.h"
#include "platform/FindControl.h"

#include <QString>

namespace tavilon {

// The rows of the "Waveform Measurements" window: the name of each row's
// selection switch, its caption and the stem of its read-outs' names.
struct MeasurementRow {
    const char* check;
    const char* caption;
    const char* readout;
};
inline constexpr MeasurementRow kMeasurementRows[kWaveMeasureCount] = {
    {"MeasureLow", "Low", "LowCH"},
    {"MeasureHigh", "High", "HighCH"},
    {"MeasureMid", "Mid", "MidCH"},
    {"MeasureDCMean", "DC Mean", "DCMeanCH"},
    {"MeasureAmplitude", "Amplitude", "AmplitudeCH"},
    {"MeasureACRMS", "AC RMS", "ACRMSCH"},
    {"MeasureRiseTime", "Rise Time", "RiseTimeCH"},
    {"MeasureFallTime", "Fall Time", "FallTimeCH"},
    {"MeasurePeriod", "Period", "PeriodCH"},
    {"MeasureFrequency", "Frequency", "FrequencyCH"},
    {"MeasureDutyCycle", "Duty Cycle", "DutyCycleCH"},
    {"MeasurePosWidth", "Pos. Width", "PosWidthCH"},
    {"MeasureNegWidth", "Neg. Width", "NegWidthCH"},
};

// A control of trace 1, 2 ("LowCH(1)") or of the math trace ("LowMath").
inline QString traceControlName(const char* stem, int trace)
{
    if (trace != kMathTrace)
        return controlName(stem, trace);
    QString name = QString::fromLatin1(stem);
    if (name.endsWith(QLatin1String("CH")))
        name.chop(2);
    return name + QStringLiteral("Math");
}

inline QString traceCaption(int trace)
{
    return trace == kMathTrace ? QStringLiteral("Math") : QStringLiteral("CH%1").arg(trace);
}

} // namespace tavilon
