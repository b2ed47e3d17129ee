/*
 * Answers waveform measurement queries, either from the record on display or from statistics
 * gathered over many records. Each name in the table becomes two queries, and both end in
 * measurement(), which picks the trace and checks the instrument's state. Single values come from
 * measureNow(), which computes the measurements of all three traces afresh. The statistics depend
 * on takeRecordIntoStatistics() being called for each new record; it feeds the same measureNow()
 * results into m_stats and starts again when the settings key changes.
 */
#include "remote/ScpiCommandTable.h"

#include "model/GlobalFunctions.h"

#include <array>
#include <cmath>

namespace tavilon::scpi {

using namespace handlers;

namespace {

// The name becomes the last node of the two command headers. VPP and VAMPlitude share one measure,
// so fourteen names cover thirteen read-outs.
struct Measured {
    const char* name;
    WaveMeasure measure;
};
// The measurement window's thirteen read-outs under the dialect's names.
constexpr std::array<Measured, 14> kMeasurements{{
    {"FREQuency", WaveMeasure::Frequency},
    {"PERiod", WaveMeasure::Period},
    {"VPP", WaveMeasure::Amplitude},
    {"VAMPlitude", WaveMeasure::Amplitude},
    {"VMAX", WaveMeasure::High},
    {"VMIN", WaveMeasure::Low},
    {"VMID", WaveMeasure::Mid},
    {"VAVerage", WaveMeasure::DCMean},
    {"VRMS", WaveMeasure::ACRMS},
    {"PWIDth", WaveMeasure::PosWidth},
    {"NWIDth", WaveMeasure::NegWidth},
    {"DUTYcycle", WaveMeasure::DutyCycle},
    {"RISetime", WaveMeasure::RiseTime},
    {"FALLtime", WaveMeasure::FallTime},
}};

} // namespace

// The waveform measurements of a trace and their statistics over records.
void Session::addMeasurementCommands(CommandTable& table)
{
    ScopeFacade& s = m_scope;
    for (const Measured& m : kMeasurements) {
        const QByteArray name = QByteArray("MEASure:") + m.name;
        const QByteArray statsName = QByteArray("MEASure:STATistics:") + m.name;
        table.add(name.constData(), false, {}, [this, w = m.measure](const Call& c) { return measurement(c, w, false); },
            kQueryParameters);
        table.add(statsName.constData(), false, {}, [this, w = m.measure](const Call& c) { return measurement(c, w, true); },
            kQueryParameters);
    }
    table.setting(
        "MEASure:STATistics[:STATe]",
        [this, &s](const Parameter& p, const Call&) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            // Only the step from off to on clears the numbers. ON sent again while statistics run
            // keeps what was gathered, and so does OFF.
            if (*on && !s.statisticsOn())
                m_stats.reset();
            return fromDone(s.setStatisticsOn(*on));
        },
        [&s](const Call&) { return value(onOff(s.statisticsOn())); });
    table.add("MEASure:STATistics:RESet", false,
        [this](const Call&) {
            m_stats.reset();
            return ok();
        },
        {});
}

// Works on a local copy of the display record, because the math trace is computed into it before
// measuring. The inputs hold a pointer to that copy, so they must not outlive this call. All three
// traces are marked active, which lets the caller index the result by any trace number less one.
WaveformResult Session::measureNow() const
{
    const ScopeFacade& s = m_scope;
    DisplayRecord record = s.display();
    WaveformInputs in;
    in.data = &record;
    in.N = measuredPoints(s.rollMode(), s.displayPoints());
    in.thresholdIndex = s.thresholdIndex();
    in.sampleInterval = s.recordInterval();
    for (int ch : {1, 2}) {
        WaveChannelInputs& c = in.channel[static_cast<std::size_t>(ch - 1)];
        c.active = true;
        c.voltsPerUnit = s.recordScale(ch).voltsPerUnit;
        c.gndPos = s.recordScale(ch).gndPos;
    }
    const MathScale m = s.mathScale();
    computeMathTrace(record, DisplayRecord::kRows, m,
                     {MathChannelScale{s.recordScale(1).voltsPerUnit, s.recordScale(1).gndPos},
                      MathChannelScale{s.recordScale(2).voltsPerUnit, s.recordScale(2).gndPos}});
    WaveChannelInputs& math = in.channel[kMathTrace - 1];
    math.active = true;
    math.voltsPerUnit = m.unitsPerPercent();
    math.gndPos = m.gndPos;
    // A product of two voltages is in volts squared, so the measurement code has to know when the
    // operation is one.
    math.squareVolts = mathIsProduct(m.op);
    return computeWaveformMeasurements(in, QLocale::c());
}

std::vector<double> Session::statisticsKey() const
{
    // What makes the numbers of two records comparable, as the measurement
    // window's statistics see it.
    const ScopeFacade& s = m_scope;
    std::vector<double> key;
    for (int ch : {1, 2}) {
        // Flags, indexes and the math operation are all stored as doubles, so that a single vector
        // comparison covers them; a true flag becomes 1.
        key.push_back(s.gainIndex(ch));
        key.push_back(s.acCoupled(ch));
        key.push_back(s.probe(ch));
    }
    key.push_back(s.timeBaseIndex());
    key.push_back(s.rollMode());
    key.push_back(s.sampleInterval());
    key.push_back(s.thresholdIndex());
    key.push_back(static_cast<int>(s.mathOp()));
    return key;
}

void Session::takeRecordIntoStatistics()
{
    if (!m_scope.statisticsOn() || m_scope.spectrumView())
        return;
    const std::vector<double> key = statisticsKey();
    // The key is compared before the record is added, so records taken under different settings
    // never share one mean. It is only looked at when a record is taken: a setting changed and
    // changed back between two records keeps the numbers.
    if (key != m_statsKey) {
        m_stats.reset();
        m_statsKey = key;
    }
    m_stats.add(measureNow());
}

Session::Reply Session::measurement(const Call& c, WaveMeasure m, bool statistics)
{
    if (auto e = parameterCount(c, 0, 1))
        return Reply{e, std::nullopt};
    // Without a parameter the query uses the session's source, or channel 1 when that is not a
    // trace number from 1 to 3.
    int trace = m_source >= 1 && m_source <= 3 ? m_source : 1;
    if (!c.params().empty()) {
        const Parameter& p = c.params().front();
        if (isWord(p, "CHANnel1"))
            trace = 1;
        else if (isWord(p, "CHANnel2"))
            trace = 2;
        else if (isWord(p, "MATH"))
            trace = kMathTrace;
        else
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("CHANnel1, CHANnel2 or MATH"));
    }
    ScopeFacade& s = m_scope;
    if (!s.instrumentPresent())
        return fail(kHardwareMissing, QStringLiteral("no oscilloscope is attached"));
    if (s.spectrumView())
        return fail(kSettingsConflict, QStringLiteral("the spectrum view is on"));
    // Statistics are answered before the check for a record, since they rest on records already
    // taken in and not on the one on display.
    if (statistics) {
        if (!s.statisticsOn())
            return fail(kSettingsConflict, QStringLiteral("statistics are off: send :MEASure:STATistics ON"));
        const RunningStatistics& r = m_stats.at(trace, m);
        const auto n = [](double v) { return std::isfinite(v) ? numberText(v) : QByteArray("9.91E+37"); };
        // Five fields in fixed order: mean, minimum, maximum, standard deviation and count. A
        // figure that is not finite is sent as 9.91E+37, so the number of fields stays the same.
        return value(n(r.mean()) + ',' + n(r.min()) + ',' + n(r.max()) + ',' + n(r.standardDeviation()) + ','
                     + QByteArray::number(r.count()));
    }
    if (!s.recordAvailable())
        return fail(kExecutionError, QStringLiteral("no record yet: send :SINGle or :RUN first"));
    // Traces count from 1 and the result from 0, so CHANnel2 reads element 1.
    const double v = measureNow()[static_cast<std::size_t>(trace - 1)][m];
    return value(waveValueFound(m, v) ? numberText(v) : QByteArray("9.91E+37"));
}

} // namespace tavilon::scpi
