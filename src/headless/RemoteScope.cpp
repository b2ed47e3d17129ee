/*
 * Runs the oscilloscope for remote clients: it keeps one set of settings, repeats acquisitions on
 * HeadlessScope with them, and holds the last record for later queries. The setters shown here
 * change held state, and a run picks the settings up when it copies them for its next record.
 * run() launches loop() and returns without waiting for it; stop() and singleDone() learn of its
 * end through runEnded(). Combinations that exclude each other are either refused or settled by
 * changing the other setting. serveRemote() ties the object to a command server and shuts
 * everything down in order.
 */
#include "headless/RemoteScope.h"

#include "frontend/FrontEndTables.h"
#include "model/GlobalFunctions.h"
#include "platform/Launch.h"

#include <qcorosignal.h>

#include <cstdio>

namespace tavilon {

namespace {

// An empty Done means the request was accepted; a Refusal carries an SCPI error number and its
// text, here the one for a setting that clashes with another.
Refusal conflict(const QString& text)
{
    return Refusal{-221, text};
}

} // namespace

RemoteScope::RemoteScope(HeadlessScope& scope, QObject* parent)
    : QObject(parent), m_scope(scope), m_record(DisplayRecord::kNoData)
{
}

QString RemoteScope::serialNumber() const
{
    return m_scope.compensationCells().SerialNumber;
}

// The version is one integer holding major times 100 plus minor, so 312 gives "V3.12". Zero or
// less gives an empty string.
QString RemoteScope::firmwareText() const
{
    const int version = m_scope.instrument().FirmwareVersion;
    return version > 0 ? QStringLiteral("V%1.%2").arg(version / 100).arg(version % 100) : QString();
}

bool RemoteScope::instrumentPresent() const
{
    return m_scope.device().isOpen();
}

QCoro::Task<Done> RemoteScope::run(bool single)
{
    if (!instrumentPresent())
        co_return Refusal{-241, QStringLiteral("no oscilloscope is attached")};
    // Asking for a continuous run while one is in progress succeeds and changes nothing, so a
    // single run under way stays single. A single request instead ends the current run and starts
    // afresh.
    if (m_running && !single)
        co_return std::nullopt;
    if (m_running)
        co_await stop();
    m_failure.clear();
    // Set before launch(), because loop() tests m_running ahead of its first record and would end
    // at once if it were still false.
    m_running = true;
    m_single = single;
    // On an error this callback does what the end of loop() would have done. Without runEnded()
    // here, a caller waiting in stop() or singleDone() would never continue.
    launch(loop(), [this](const std::string& what) {
        m_failure = QString::fromStdString(what);
        m_running = false;
        emit runEnded();
    });
    co_return std::nullopt;
}

// Takes record after record until the mode is single, an acquisition fails, or m_running is
// cleared. An interruption is an ordinary end and leaves m_failure empty; other failures keep
// their text there.
QCoro::Task<> RemoteScope::loop()
{
    while (m_running) {
        // A copy: a setting changed meanwhile takes effect from the next record.
        const ScopeSetup setup = m_setup;
        const auto outcome = m_spectrum ? co_await m_scope.acquireSpectrum(setup) : co_await m_scope.acquireRecord(setup);
        if (outcome == HeadlessScope::Outcome::Ok) {
            takeRecord(setup);
            if (m_single)
                break;
            continue;
        }
        if (outcome != HeadlessScope::Outcome::Interrupted)
            m_failure = m_scope.failureText();
        break;
    }
    // stop() leaves a request set in the scope that would interrupt the next run too, so it is
    // cleared here when this object asked for it. A stop from elsewhere, such as a signal, stays
    // in force.
    if (m_stopping)
        m_scope.resume();
    m_running = false;
    m_single = false;
    emit runEnded();
}

void RemoteScope::takeRecord(const ScopeSetup& setup)
{
    // Only the channels: the references stay as they were stored.
    const DisplayRecord& d = m_scope.display();
    for (int row = 1; row <= DisplayRecord::kRows; ++row)
        for (int ch : {1, 2})
            m_record(row, DisplayRecord::channelY(ch)) = d(row, DisplayRecord::channelY(ch));
    // The record is read through the settings it was taken with, whatever
    // is changed before it is fetched.
    for (int ch : {1, 2}) {
        TraceScale& scale = m_recordScale[static_cast<std::size_t>(ch)];
        scale.voltsPerUnit = setup.voltsPerUnit(ch);
        scale.gndPos = setup.groundPosition(ch);
    }
    m_recordInterval = intervalOf(setup);
    // The values, scales and interval are all in place before recordArrived is called, so the
    // callback sees a complete record. Spectrum records do not call it.
    m_hasRecord = true;
    if (!m_spectrum && recordArrived)
        recordArrived();
}

// Returns only after the loop has ended, so the caller may start another run or talk to the
// instrument directly. With no run in progress it returns at once.
QCoro::Task<Done> RemoteScope::stop()
{
    if (!m_running)
        co_return std::nullopt;
    m_running = false;
    // Raised before m_scope.stop(), which emits stopped() from inside the call: serveRemote() and
    // the end of loop() both need to know that this stop ends a run and not the program.
    m_stopping = true;
    m_scope.stop();
    co_await qCoro(this, &RemoteScope::runEnded);
    m_stopping = false;
    co_return std::nullopt;
}

QCoro::Task<> RemoteScope::singleDone()
{
    if (m_running && m_single)
        co_await qCoro(this, &RemoteScope::runEnded);
}

Done RemoteScope::setAverages(int n)
{
    m_setup.averages = n;
    return std::nullopt;
}

// Switching roll mode off is accepted because it is never on here.
Done RemoteScope::setRollMode(bool on)
{
    if (on)
        return conflict(QStringLiteral("roll mode streams into a log: use tavilon-cli log"));
    return std::nullopt;
}

Done RemoteScope::setGainIndex(int ch, int index)
{
    channel(ch).gainIndex = index;
    return std::nullopt;
}

Done RemoteScope::setProbe(int ch, int probe)
{
    channel(ch).probe = probe;
    return std::nullopt;
}

Done RemoteScope::setAcCoupled(int ch, bool ac)
{
    ChannelSetup& c = channel(ch);
    // Needed for more than speed: a repeated AC request would otherwise save the centre over the
    // remembered DC position.
    if (ac == c.ac)
        return std::nullopt;
    // As the panel: AC puts the channel at the centre and keeps the DC
    // position for the way back.
    const auto i = static_cast<std::size_t>(ch);
    if (ac) {
        // With the bar at 20000, AC saves 20000 and moves the bar to 16000; going back to DC
        // restores 20000. A saved value of -1 means there is none, and the bar stays where it is.
        m_savedOffset[i] = c.offset;
        c.offset = roundHalfEvenToInt(ScopeSetup::kOffsetMaximum / 2.0);
    } else if (m_savedOffset[i] >= 0) {
        c.offset = m_savedOffset[i];
    }
    c.ac = ac;
    return std::nullopt;
}

Done RemoteScope::setOffsetBar(int ch, int value)
{
    if (channel(ch).ac)
        return conflict(QStringLiteral("an AC-coupled channel sits at the centre"));
    channel(ch).offset = value;
    return std::nullopt;
}

Done RemoteScope::setChannelShown(int ch, bool shown)
{
    m_shown[static_cast<std::size_t>(ch)] = shown;
    return std::nullopt;
}

Done RemoteScope::setTimeBaseIndex(int index)
{
    // The refusal comes before any change, so a refused request leaves the slope as it was.
    if (m_setup.preTrigger && index < kFirstPreTriggerIndex)
        return conflict(QStringLiteral("pre-trigger mode offers the slower time bases only"));
    if (m_setup.slope == ScopeSetup::Slope::Both && index <= kLastEquivalentTimeIndex)
        m_setup.slope = ScopeSetup::Slope::Rising;
    m_setup.timeBase = index;
    return std::nullopt;
}

Done RemoteScope::setDelayBar(int value)
{
    m_setup.delay = value;
    return std::nullopt;
}

Done RemoteScope::setPreTrigger(bool on)
{
    if (on == m_setup.preTrigger)
        return std::nullopt;
    if (m_spectrum && on)
        return conflict(QStringLiteral("pre-trigger mode is not offered in the spectrum view"));
    // As the panel's switch: the bar's range and start, the time base
    // limited from below, "both" given up.
    m_setup.preTrigger = on;
    // The same field counts pre-trigger points in one mode and sweep delay in the other, so the
    // old value cannot be carried across. Switching off keeps the time base.
    m_setup.delay = on ? 100 : 0;
    if (on) {
        m_setup.timeBase = std::max(m_setup.timeBase, kFirstPreTriggerIndex);
        if (m_setup.slope == ScopeSetup::Slope::Both)
            m_setup.slope = ScopeSetup::Slope::Rising;
    }
    return std::nullopt;
}

Done RemoteScope::setTriggerSource(int source)
{
    m_setup.triggerSource = source;
    return std::nullopt;
}

TriggerSlope RemoteScope::slope() const
{
    switch (m_setup.slope) {
    case ScopeSetup::Slope::Rising:
        return TriggerSlope::Rising;
    case ScopeSetup::Slope::Falling:
        return TriggerSlope::Falling;
    case ScopeSetup::Slope::Both:
        break;
    }
    return TriggerSlope::Both;
}

Done RemoteScope::setSlope(TriggerSlope slope)
{
    if (slope == TriggerSlope::Both) {
        if (m_setup.preTrigger || m_setup.timeBase <= kLastEquivalentTimeIndex)
            return conflict(QStringLiteral("both edges are not offered in pre-trigger mode or below 5 us/div"));
        // Choosing both edges switches noise rejection off, while setNoiseReject() refuses to
        // switch on with both edges selected. Either way the two are never active together.
        m_setup.noiseReject = false;
        m_setup.slope = ScopeSetup::Slope::Both;
        return std::nullopt;
    }
    m_setup.slope = slope == TriggerSlope::Rising ? ScopeSetup::Slope::Rising : ScopeSetup::Slope::Falling;
    return std::nullopt;
}

Done RemoteScope::setTriggerLevelBar(int value)
{
    m_setup.triggerLevel = value;
    return std::nullopt;
}

Done RemoteScope::setNoiseReject(bool on)
{
    if (on && m_setup.slope == ScopeSetup::Slope::Both)
        return conflict(QStringLiteral("noise rejection is not offered with both edges"));
    m_setup.noiseReject = on;
    return std::nullopt;
}

int RemoteScope::recordPoints() const
{
    // The points that hold data: the leading skip emptied the last ones.
    const auto& skip = m_scope.timing().LeadingSkip;
    // The larger skip of the two channels counts, and a negative one counts as none: skips of 3
    // and 7 shorten the record by 7 points, -2 and 0 by nothing.
    return m_scope.instrument().ValidRecordLength - std::max({0, skip[1], skip[2]});
}

double RemoteScope::sampleInterval() const
{
    return intervalOf(m_setup);
}

double RemoteScope::intervalOf(const ScopeSetup& setup) const
{
    // The time base as selected, corrected by the unit's clock factor.
    TimingState timing = m_scope.timing();
    takeScopeTimeBase(timing, setup.timeBase, m_scope.compensation().TimebaseFactor);
    return timing.SampleInterval;
}

// Traces 1 and 2 are the channels, 3 and 4 their references. A trace with no scale stored yet is
// read through the present settings of its channel, so trace 4 falls back to channel 2.
TraceScale RemoteScope::recordScale(int trace) const
{
    const TraceScale& taken = m_recordScale[static_cast<std::size_t>(trace)];
    if (taken.known())
        return taken;
    const int ch = trace > 2 ? trace - 2 : trace;
    TraceScale now;
    now.voltsPerUnit = m_setup.voltsPerUnit(ch);
    now.gndPos = m_setup.groundPosition(ch);
    return now;
}

double RemoteScope::recordInterval() const
{
    return m_recordInterval > 0 ? m_recordInterval : sampleInterval();
}

Done RemoteScope::setSpectrumView(bool on)
{
    if (on && m_setup.preTrigger)
        return conflict(QStringLiteral("the spectrum view is not offered in pre-trigger mode"));
    if (on != m_spectrum)
        m_hasRecord = false; // the record held is of the other view
    m_spectrum = on;
    return std::nullopt;
}

double RemoteScope::hertzPerDiv() const
{
    return HertzPerDiv(m_setup.timeBase);
}

Done RemoteScope::setStatisticsOn(bool on)
{
    m_statistics = on;
    return std::nullopt;
}

Done RemoteScope::setMathShown(bool shown)
{
    m_mathShown = shown;
    return std::nullopt;
}

Done RemoteScope::setMathOp(MathOp op)
{
    m_mathOp = op;
    return std::nullopt;
}

MathScale RemoteScope::mathScale() const
{
    // As tavilon-cli's --math: the scale chosen from the channels, zero at
    // the middle.
    MathScale m;
    m.op = m_mathOp;
    // voltsPerUnit() is volts per percent of the plot height, so 100 times it spans the whole
    // plot, and dividing by the number of divisions gives volts per division.
    const auto perDiv = [this](int ch) { return m_setup.voltsPerUnit(ch) * 100.0 / kPlotDivisions; };
    m.perDiv = mathAutoPerDiv(m.op, perDiv(1), perDiv(2));
    m.gndPos = 50;
    return m;
}

Done RemoteScope::storeReference(int ch)
{
    if (!m_hasRecord || m_spectrum)
        return Refusal{-200, QStringLiteral("no record to store")};
    const int from = DisplayRecord::channelY(ch);
    // A reference column lies four after its channel's column. The scale is copied along with the
    // points, so later records and setting changes do not alter how the reference reads.
    for (int row = 1; row <= DisplayRecord::kRows; ++row)
        m_record(row, from + 4) = m_record(row, from);
    m_recordScale[static_cast<std::size_t>(ch + 2)] = recordScale(ch);
    return std::nullopt;
}

QCoro::Task<Done> RemoteScope::setGenerator(int frequency, int duty)
{
    // Stored before anything can fail, so the values are held even when the request is then
    // refused. During a run nothing is sent from here, which keeps the command out of a transfer
    // in progress.
    m_setup.generatorFrequency = frequency;
    m_setup.generatorDuty = duty;
    // A run sends it between two records, as the panel's loop does.
    if (m_running)
        co_return std::nullopt;
    if (!instrumentPresent())
        co_return Refusal{-241, QStringLiteral("no oscilloscope is attached")};
    const auto outcome = co_await m_scope.setGenerator(frequency, duty);
    if (outcome != HeadlessScope::Outcome::Ok)
        co_return Refusal{-200, m_scope.failureText()};
    co_return std::nullopt;
}

QCoro::Task<Done> RemoteScope::restoreDefaults()
{
    // The run must be over first: setGenerator() sends directly only when none is in progress, and
    // loop() reads the settings replaced below.
    co_await stop();
    const int frequency = m_setup.generatorFrequency;
    const int duty = m_setup.generatorDuty;
    m_setup = ScopeSetup{};
    m_shown = {true, true, true};
    m_savedOffset = {-1, -1, -1};
    m_spectrum = false;
    m_statistics = false;
    m_mathShown = false;
    m_mathOp = MathOp::Sum;
    // The generator is contacted only if its values really change, so restoring defaults without
    // an instrument is refused only when they differ. The held record and the references are kept.
    if (frequency != m_setup.generatorFrequency || duty != m_setup.generatorDuty)
        co_return co_await setGenerator(m_setup.generatorFrequency, m_setup.generatorDuty);
    co_return std::nullopt;
}

// Serves until the scope is stopped from outside, then returns 0, or 1 if the address cannot be
// listened on. Both ways out send Stop to the instrument.
QCoro::Task<int> serveRemote(HeadlessScope& scope, const scpi::ListenAddress& where, const QString& version)
{
    RemoteScope remote(scope);
    scpi::Server server(remote, version);
    QObject::connect(&server, &scpi::Server::event, [](const QString& text) {
        std::fprintf(stderr, "tavilon-cli: %s\n", qPrintable(text));
    });
    if (!server.listen(where)) {
        std::fprintf(stderr, "tavilon-cli: cannot listen on %s:%u: %s\n", qPrintable(where.address.toString()),
                     where.port, qPrintable(server.errorString()));
        co_await scope.stopInstrument();
        co_return 1;
    }
    // Until SIGINT or SIGTERM; the client's :STOP ends a run through the
    // same stop and is not one.
    do {
        co_await qCoro(&scope, &HeadlessScope::stopped);
    } while (remote.stoppingRun());
    // The order matters: closing the server first keeps new commands from starting a run, and
    // waiting for the loop keeps it from using `remote` after this coroutine has destroyed it.
    // Stop then goes out with no record under way.
    server.close();
    co_await remote.stop();
    co_await scope.stopInstrument();
    co_return 0;
}

} // namespace tavilon
