/*
 * Answers queries for the record, the math trace, the references and the spectrum as numbers, and
 * sets up what those answers contain. WAVeform:SOURce and WAVeform:FORMat only store m_source and
 * m_real in the session; waveformData and spectrumData read them later, so a client picks both
 * before it asks for data. waveformData turns stored levels into volts with the scale the trace
 * was taken with, while spectrumData sends plot percentages or dB. The two exclude each other:
 * which one answers depends on whether the spectrum view is on. The remaining handlers pass
 * straight through to the scope facade.
 */
#include "remote/ScpiCommandTable.h"

#include <QtEndian>

#include <array>
#include <limits>

namespace tavilon::scpi {

using namespace handlers;

// The record and the spectrum as numbers: their source and format, the
// data and the scales.
void Session::addDataCommands(CommandTable& table)
{
    ScopeFacade& s = m_scope;
    table.setting(
        "WAVeform:SOURce",
        [this](const Parameter& p, const Call&) {
            static const std::array<std::pair<const char*, int>, 5> kSources{
                {{"CHANnel1", 1}, {"CHANnel2", 2}, {"MATH", 3}, {"REFerence1", 4}, {"REFerence2", 5}}};
            for (const auto& [name, source] : kSources)
                if (isWord(p, name)) {
                    m_source = source;
                    return ok();
                }
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("CHANnel1, CHANnel2, MATH, REF1 or REF2"));
        },
        [this](const Call&) {
            // The source number is the index; the empty first name only fills place 0, since the
            // sources run from 1 to 5.
            static const char* kNames[] = {"", "CHAN1", "CHAN2", "MATH", "REF1", "REF2"};
            return value(kNames[m_source]);
        });
    table.setting(
        "WAVeform:FORMat",
        [this](const Parameter& p, const Call&) {
            // A word that fits neither format leaves m_real as it was.
            if (isWord(p, "ASCii"))
                m_real = false;
            else if (isWord(p, "REAL"))
                m_real = true;
            else
                return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                            QStringLiteral("ASCii or REAL"));
            return ok();
        },
        [this](const Call&) { return value(m_real ? "REAL" : "ASC"); });
    table.add("WAVeform:DATA", false, {}, [this](const Call& c) { return waveformData(c); });
    table.add("WAVeform:POINts", false, {}, [&s](const Call&) { return value(QByteArray::number(s.recordPoints())); });
    table.add("WAVeform:XINCrement", false, {}, [&s](const Call&) { return value(numberText(s.recordInterval())); });
    // The time of the first point from the trigger: before it in pre-trigger
    // mode, after it by the sweep delay.
    table.add("WAVeform:XORigin", false, {}, [&s](const Call&) {
        // With the bar at 100 and 1 us between points, the origin is -100 us in pre-trigger mode
        // and +100 us as a sweep delay.
        const double points = s.preTrigger() ? -s.delayBar() : s.delayBar();
        return value(numberText(points * s.recordInterval()));
    });
    table.add("WAVeform:PREamble", false, {}, [this, &s](const Call&) {
        const double points = s.preTrigger() ? -s.delayBar() : s.delayBar();
        // The first field gives the format, 5 for REAL and 4 for ASCii. Points, averages, interval
        // and origin follow a constant 0, and the last four fields are constant too.
        QByteArray text = m_real ? "5," : "4,";
        text += "0," + QByteArray::number(s.recordPoints()) + ',' + QByteArray::number(s.averages()) + ','
                + numberText(s.recordInterval()) + ',' + numberText(points * s.recordInterval()) + ",0,1,0,0";
        return value(text);
    });
    table.setting(
        "SPECtrum:STATe",
        [&s](const Parameter& p, const Call&) {
            // An empty optional means the parameter was no boolean at all; OFF arrives as an
            // optional that holds false.
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            return fromDone(s.setSpectrumView(*on));
        },
        [&s](const Call&) { return value(onOff(s.spectrumView())); });
    table.add("SPECtrum:DATA", false, {}, [this](const Call& c) { return spectrumData(c); });
    // The hertz of 25 divisions, shared among the 512 lines that spectrumData sends: 1000 Hz/div
    // gives 25000 / 512 = 48.828125 Hz.
    table.add("SPECtrum:XINCrement", false, {}, [&s](const Call&) { return value(numberText(s.hertzPerDiv() * 25 / 512)); });
}

// The math trace and the two references.
void Session::addTraceCommands(CommandTable& table)
{
    ScopeFacade& s = m_scope;
    table.setting(
        "MATH:DISPlay",
        [&s](const Parameter& p, const Call&) {
            const auto on = boolean(p);
            if (!on)
                return fail(kDataTypeError, QStringLiteral("ON or OFF"));
            return fromDone(s.setMathShown(*on));
        },
        [&s](const Call&) { return value(onOff(s.mathShown())); });
    table.setting(
        "MATH:OPERation",
        [&s](const Parameter& p, const Call&) {
            static const std::array<std::pair<const char*, MathOp>, 4> kOps{
                {{"ADD", MathOp::Sum}, {"SUB12", MathOp::Ch1MinusCh2}, {"SUB21", MathOp::Ch2MinusCh1},
                 {"MULTiply", MathOp::Product}}};
            for (const auto& [name, op] : kOps)
                if (isWord(p, name))
                    return fromDone(s.setMathOp(op));
            return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                        QStringLiteral("ADD, SUB12, SUB21 or MULTiply"));
        },
        [&s](const Call&) {
            // Indexed by the numeric value of MathOp, so the names must stay in the order of its
            // enumerators, and a new operation needs an entry here as well as in kOps.
            static const char* kNames[] = {"ADD", "SUB12", "SUB21", "MULT"};
            return value(kNames[static_cast<int>(s.mathOp())]);
        });
    table.add("REFerence#:STORe", true,
        [&s](const Call& c) {
            if (auto e = parameterCount(c, 1, 1))
                return Reply{e, std::nullopt};
            const Parameter& p = c.params().front();
            const int ref = c.suffix();
            int ch = 0;
            if (isWord(p, "CHANnel1"))
                ch = 1;
            else if (isWord(p, "CHANnel2"))
                ch = 2;
            else
                return fail(p.kind == Parameter::Kind::Mnemonic ? kIllegalParameterValue : kDataTypeError,
                            QStringLiteral("CHANnel1 or CHANnel2"));
            // Each reference takes only the channel of its own number. As ch is 1 or 2 here, this
            // also refuses suffixes such as REF3, and a header without a number counts as REF1.
            if (ch != ref)
                return fail(kIllegalParameterValue, QStringLiteral("REF%1 stores CHANnel%1").arg(ref));
            return fromDone(s.storeReference(ch));
        },
        {}, kSetParameters);
}

namespace {

// Volts of a display-record level on a trace's scale.
double levelVolts(double level, double unitsPerPercent, double groundFromTop)
{
    // Levels count up from the bottom of the plot but the ground position counts down from the
    // top, hence 100 - groundFromTop. With 0.1 V per percent and ground at 50, level 70 is 0.1 *
    // (70 - 50) = 2 V.
    return unitsPerPercent * (level - (100 - groundFromTop));
}

} // namespace

Session::Reply Session::waveformData(const Call& c)
{
    if (auto e = parameterCount(c, 0, 0))
        return Reply{e, std::nullopt};
    ScopeFacade& s = m_scope;
    // Sources 4 and 5 are saved traces, so they can be read with no instrument attached and before
    // a new record is in. The spectrum view and roll mode still refuse them.
    const bool reference = m_source >= 4;
    if (!reference && !s.instrumentPresent())
        return fail(kHardwareMissing, QStringLiteral("no oscilloscope is attached"));
    if (s.spectrumView())
        return fail(kSettingsConflict, QStringLiteral("the spectrum view is on: read :SPECtrum:DATA?"));
    if (s.rollMode())
        return fail(kSettingsConflict, QStringLiteral("roll mode holds no record"));
    if (!reference && !s.recordAvailable())
        return fail(kExecutionError, QStringLiteral("no record yet: send :SINGle or :RUN first"));
    const int points = s.recordPoints();
    DisplayRecord mathRecord;
    const DisplayRecord* d = &s.display();
    int column = 0;
    double upp = 0, gnd = 50;
    if (m_source == 3) {
        // The math trace is computed in a local copy, which keeps the scope's own display record
        // untouched. The copy is declared outside this branch because d still points to it in the
        // loops below.
        mathRecord = s.display();
        const MathScale m = s.mathScale();
        computeMathTrace(mathRecord, DisplayRecord::kRows, m,
                         {MathChannelScale{s.recordScale(1).voltsPerUnit, s.recordScale(1).gndPos},
                          MathChannelScale{s.recordScale(2).voltsPerUnit, s.recordScale(2).gndPos}});
        d = &mathRecord;
        column = DisplayRecord::kMathY;
        upp = m.unitsPerPercent();
        gnd = m.gndPos;
    } else {
        // MATH sits between the channels and the references in the source numbers, so each lookup
        // needs its own shift. Source 5 (REF2) becomes channel 2, its column lies 4 past that
        // channel's, and its scale is trace 4.
        const int ch = m_source >= 4 ? m_source - 3 : m_source;
        column = m_source >= 4 ? DisplayRecord::channelY(ch) + 4 : DisplayRecord::channelY(ch);
        // The trace's own scale (1 CH1, 2 CH2, 3 REF1, 4 REF2): the one it
        // was taken or saved with.
        const TraceScale scale = s.recordScale(m_source >= 4 ? m_source - 1 : m_source);
        upp = scale.voltsPerUnit;
        gnd = scale.gndPos;
    }
    QByteArray out;
    if (m_real) {
        // Left uninitialized because the loop fills all of it: four bytes a point, with record row
        // 1 at offset 0.
        QByteArray bytes(points * 4, Qt::Uninitialized);
        for (int i = 1; i <= points; ++i) {
            const double level = (*d)(i, column);
            // The marker for a missing point is tested before scaling, which would turn it into a
            // believable voltage. REAL sends NaN for it; ASCii sends 9.91E+37, the SCPI number for
            // "not a number".
            const float v = level == DisplayRecord::kNoData ? std::numeric_limits<float>::quiet_NaN()
                                                            : static_cast<float>(levelVolts(level, upp, gnd));
            qToLittleEndian(v, bytes.data() + 4 * (i - 1));
        }
        return value(definiteBlock(bytes));
    }
    for (int i = 1; i <= points; ++i) {
        const double level = (*d)(i, column);
        if (i > 1)
            out += ',';
        out += level == DisplayRecord::kNoData ? QByteArray("9.91E+37") : numberText(levelVolts(level, upp, gnd));
    }
    return value(out);
}

Session::Reply Session::spectrumData(const Call& c)
{
    if (auto e = parameterCount(c, 0, 0))
        return Reply{e, std::nullopt};
    ScopeFacade& s = m_scope;
    if (!s.instrumentPresent())
        return fail(kHardwareMissing, QStringLiteral("no oscilloscope is attached"));
    if (!s.spectrumView())
        return fail(kSettingsConflict, QStringLiteral("the spectrum view is off: send :SPECtrum:STATe ON"));
    // Here the source must be a live channel: MATH and the references are refused, though
    // waveformData accepts them.
    if (m_source != 1 && m_source != 2)
        return fail(kSettingsConflict, QStringLiteral("the spectrum is of CHANnel1 or CHANnel2 (:WAVeform:SOURce)"));
    if (!s.recordAvailable())
        return fail(kExecutionError, QStringLiteral("no spectrum yet: send :SINGle or :RUN first"));
    // As the export writes it: percent of the strongest line, or dB below
    // the top of the plot.
    const double top = s.spectrumLogarithmic() ? 100.0 : 0.0;
    // In the spectrum view the channel's column holds the spectrum lines, in rows 1 to 512.
    const int column = DisplayRecord::channelY(m_source);
    QByteArray out;
    if (m_real) {
        QByteArray bytes(512 * 4, Qt::Uninitialized);
        // On the logarithmic scale a line at 80 percent of the plot height is sent as 80 - 100 =
        // -20 dB; on the linear scale top is 0 and the percentage goes out unchanged.
        for (int i = 1; i <= 512; ++i)
            qToLittleEndian(static_cast<float>(s.display()(i, column) - top), bytes.data() + 4 * (i - 1));
        return value(definiteBlock(bytes));
    }
    for (int i = 1; i <= 512; ++i) {
        if (i > 1)
            out += ',';
        out += numberText(s.display()(i, column) - top);
    }
    return value(out);
}

} // namespace tavilon::scpi
