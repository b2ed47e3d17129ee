/*
 * Carries the steps a subcommand's run shares, from opening the instrument to writing each record
 * and ending with an exit code. The output and the instrument are opened first, then each record's
 * bytes go through writeRecord, and finish turns a failed outcome into a message and a code.
 * Messages go to standard error, so standard output carries nothing but records. exportInputs and
 * jsonFromRows sit between the scope and the output: one describes the record held, the other
 * reshapes its CSV rows.
 */
#include "headless/CliOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavilon::cli {

void say(const QString& text)
{
    std::fprintf(stderr, "tavilon-cli: %s\n", qPrintable(text));
}

int exitFor(HeadlessScope::Outcome outcome)
{
    switch (outcome) {
    case HeadlessScope::Outcome::Ok:
        return kOk;
    case HeadlessScope::Outcome::NoInstrument:
        return kNoInstrument;
    case HeadlessScope::Outcome::Timeout:
        return kTimeout;
    case HeadlessScope::Outcome::PortLost:
        return kPortLost;
    case HeadlessScope::Outcome::Interrupted:
        return kInterrupted;
    case HeadlessScope::Outcome::Overrun:
        return kOverrun;
    }
    return kFailed;
}

QCoro::Task<int> finish(HeadlessScope& scope, HeadlessScope::Outcome outcome)
{
    // An interruption is the user's own doing, so it gives 130 without a message.
    if (outcome != HeadlessScope::Outcome::Ok && outcome != HeadlessScope::Outcome::Interrupted)
        say(scope.failureText());
    co_return exitFor(outcome);
}

QCoro::Task<int> openInstrument(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    const auto opened = co_await scope.open(preferredPort, cmd.port);
    if (opened != HeadlessScope::Outcome::Ok)
        co_return co_await finish(scope, opened);
    // Fractions of a millisecond are cut off: 2.5 seconds become 2500 ms.
    scope.recordLimit = std::chrono::milliseconds(static_cast<long long>(cmd.recordTimeout * 1000));
    co_return kOk;
}

bool Output::open(const QString& path)
{
    m_toFile = !path.isEmpty();
    // DontCloseHandle leaves the process's stdout open when the QFile closes.
    if (!m_toFile)
        return m_file.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    if (!m_target.create(path)) {
        m_error = m_target.errorString();
        return false;
    }
    m_file.setFileName(m_target.writePath());
    // If this open fails, m_error stays empty and errorString() falls back to the QFile's own
    // text.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool Output::write(const QByteArray& bytes)
{
    // Flushing each record lets a reader follow the output live, and brings a full disk to light
    // at this record instead of at exit.
    if (m_file.write(bytes) != bytes.size() || !m_file.flush())
        return false;
    if (m_toFile && !m_target.place()) {
        m_error = m_target.errorString();
        return false;
    }
    return true;
}

bool openOutput(Output& out, const Command& cmd)
{
    if (out.open(cmd.output))
        return true;
    say(QStringLiteral("cannot write %1: %2").arg(cmd.output, out.errorString()));
    return false;
}

QCoro::Task<bool> writeRecord(HeadlessScope& scope, Output& out, const QByteArray& bytes)
{
    if (out.write(bytes))
        co_return true;
    // Stopped before the message, so the instrument is not left acquiring for an output that is
    // gone.
    co_await scope.stopInstrument();
    say(QStringLiteral("cannot write the output: %1").arg(out.errorString()));
    co_return false;
}

ExportInputs exportInputs(const HeadlessScope& scope, const Command& command)
{
    ExportInputs in;
    in.data = &scope.display();
    // The points that hold data: the leading skip moved the record up by
    // its length, and the rows it emptied at the end hold none.
    const auto& skip = scope.timing().LeadingSkip;
    // With 1000 valid points and skips of 3 and 5, 995 are exported: both channels share one
    // length, so the longer skip decides. The 0 keeps a negative skip from adding points.
    in.points = scope.instrument().ValidRecordLength - std::max({0, skip[1], skip[2]});
    // The interval and spectrum scale the measurements and sessions use:
    // the time base's, corrected by the unit's timing factor.
    in.sampleInterval = scope.timing().SampleInterval;
    in.hertzPerDiv = scope.timing().FFTFreqPerDiv;
    in.logarithmic = command.setup.spectrum.FFTScaleVal != 1;
    for (int ch : {1, 2}) {
        const auto i = static_cast<std::size_t>(ch);
        in.voltsPerUnit[i] = command.setup.voltsPerUnit(ch);
        // The position is counted from the opposite end of a span of 100: position 30 gives level
        // 70.
        in.groundLevel[i] = 100 - command.setup.groundPosition(ch);
    }
    return in;
}

// With keys t and v, the rows "1,0,0.5" and "1,1,nan" of record 1 become
// {"record":1,"t":[0,1],"v":[0.5,null]}.
QByteArray jsonFromRows(const QByteArray& rows, int record, const QList<QByteArray>& keys)
{
    QList<QByteArray> columns(keys.size());
    for (const QByteArray& line : rows.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QList<QByteArray> cells = trimmed.split(',');
        // cells[0] is the record number.
        for (int k = 0; k < keys.size() && k + 1 < cells.size(); ++k) {
            if (!columns[k].isEmpty())
                columns[k] += ',';
            // JSON has no notation for nan or inf, so such cells become null and the columns stay
            // aligned.
            const bool finite = std::isfinite(cells[k + 1].toDouble());
            columns[k] += finite ? cells[k + 1] : QByteArray("null");
        }
    }
    QByteArray out = "{\"record\":" + QByteArray::number(record);
    for (int k = 0; k < keys.size(); ++k)
        out += ",\"" + keys[k] + "\":[" + columns[k] + ']';
    out += "}\n";
    return out;
}

} // namespace tavilon::cli
