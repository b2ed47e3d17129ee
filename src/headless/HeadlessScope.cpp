/*
 * Drives the oscilloscope without a window: finds and starts it, takes averaged records and
 * spectra, sets the generator and logs a roll stream. open or start comes first, since they attach
 * the port and load the instrument's compensation values. Records and spectra share m_run, which
 * remembers the settings last sent, and takeRecord performs one acquisition for both. These
 * operations run their bodies inside guarded, which turns link failures and the flags the bodies
 * leave behind into one Outcome. logRoll has its own loop and its own memory of sent settings.
 */
#include "headless/HeadlessScope.h"

#include "acquisition/DataLog.h"
#include "acquisition/RecordProcessing.h"
#include "acquisition/RollStream.h"
#include "calibration/ImageTransfer.h"
#include "frontend/FrontEndTables.h"
#include "frontend/FrontEndUpdates.h"
#include "model/GlobalFunctions.h"
#include "platform/Clock.h"
#include "platform/Launch.h"
#include "platform/SerialTransport.h"
#include "siggen/GeneratorSettings.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavilon {

namespace {

// While no packet is queued the log waits this long for one before it looks
// again, as the window's roll loop does.
constexpr std::chrono::milliseconds kRollIdleWait{20};

// The list indices the panel's selectors would show.
int attenuationIndex(const ChannelSetup& c)
{
    return c.probe == 10 ? 1 : 0;
}
int couplingIndex(const ChannelSetup& c)
{
    return c.ac ? 1 : 0;
}

TriggerPolarityPanel polarityPanel(const ScopeSetup& setup, const TimingState& timing)
{
    return {setup.slope == ScopeSetup::Slope::Rising, setup.slope == ScopeSetup::Slope::Falling,
            setup.slope == ScopeSetup::Slope::Both, setup.preTrigger, timing.TimeBaseIndex};
}

} // namespace

// A probe value other than 10 counts as 1x.
double ScopeSetup::voltsPerUnit(int ch) const
{
    const ChannelSetup& c = channel[static_cast<std::size_t>(ch)];
    return VoltsPerUnit(c.gainIndex, c.probe == 10 ? 10.0 : 1.0);
}

HeadlessScope::HeadlessScope(Clock& clock, DeviceEnumerator& devices, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_devices(devices)
    , m_link(clock)
    , m_device(m_link)
    , m_display(DisplayRecord::kNoData)
{
    // The nominal values stand in until startInstrument reads those stored in the instrument.
    m_comp = compensationFromImage(nominalCompensationTables().CompensationImage);
    // A block awaited while the operation is being stopped ends as Stopped.
    m_link.setScanRunningSource([this] { return !m_stopRequested; });
    // The handler only records the loss. The loops notice it through running(), and guarded then
    // reports PortLost with this reason.
    connect(&m_link, &InstrumentLink::connectionLost, this, [this](const QString& reason) {
        m_portLost = true;
        m_failureText = reason;
    });
}

HeadlessScope::~HeadlessScope()
{
    // A transaction still waiting ends while the members its caller goes
    // back to still exist.
    m_link.shutdown();
}

// Also false before a port is attached. The loops test it again after they suspend, because a stop
// request or a lost port can arrive during a wait.
bool HeadlessScope::running() const
{
    return !m_stopRequested && !m_portLost && m_device.isOpen();
}

// Must not be given Ok, which would fall into the default branch and be reported as a timeout.
HeadlessScope::Outcome HeadlessScope::outcomeOf(LinkStatus status)
{
    switch (status) {
    case LinkStatus::PortLost:
    case LinkStatus::Closed:
        // The reason delivered by connectionLost is more precise, so it is kept when there is one.
        if (m_failureText.isEmpty())
            m_failureText = QStringLiteral("the connection to the oscilloscope was lost");
        return Outcome::PortLost;
    case LinkStatus::Stopped:
        return Outcome::Interrupted;
    default:
        m_failureText = QStringLiteral("the oscilloscope did not answer in time");
        return Outcome::Timeout;
    }
}

// The body returns true when its work is complete and false when it ended early, with the member
// flags telling why. It is taken by value because a lambda coroutine reads its captures through
// the closure object, which must live until the await is over.
QCoro::Task<HeadlessScope::Outcome> HeadlessScope::guarded(std::function<QCoro::Task<bool>()> body)
{
    LinkStatus failure = LinkStatus::Ok;
    try {
        const bool done = co_await body();
        if (done)
            co_return Outcome::Ok;
    } catch (const LinkFailure& f) {
        // Only the status is noted here: C++ does not allow co_await inside a catch handler, and
        // the steps below may have to await a stop.
        failure = f.status();
    }
    // Stopped is left out on purpose: it goes on to the end, where the instrument is stopped and
    // Interrupted returned.
    if (failure != LinkStatus::Ok && failure != LinkStatus::Stopped)
        co_return outcomeOf(failure);
    // Tested before the other flags, so that no stop command is sent to a port that is gone.
    if (m_portLost || !m_device.isOpen())
        co_return outcomeOf(LinkStatus::PortLost);
    if (m_overrun) {
        // The stream has been stopped already.
        m_overrun = false;
        co_return Outcome::Overrun;
    }
    // The flag is cleared for the next operation. takeRecord has already written the failure text.
    if (m_noTrigger) {
        m_noTrigger = false;
        co_await stopInstrument();
        co_return Outcome::Timeout;
    }
    // With the other causes ruled out, what remains is a requested stop.
    co_await stopInstrument();
    co_return Outcome::Interrupted;
}

QCoro::Task<HeadlessScope::Outcome> HeadlessScope::open(const QString& preferredPort, const QString& onlyPort)
{
    InstrumentFinder finder(m_devices, m_clock);
    finder.replyWait = kIdentifyWait;
    auto found = co_await finder.find(preferredPort, onlyPort);
    if (!found) {
        m_failureText = onlyPort.isEmpty() ? QStringLiteral("no oscilloscope answered")
                                           : QStringLiteral("no oscilloscope answered on %1").arg(onlyPort);
        co_return Outcome::NoInstrument;
    }
    // start takes the name by reference; this local lives in the frame that awaits it, so the
    // reference holds throughout.
    const QString portName = found->device.portName;
    co_return co_await start(finder.takePort(*found), portName);
}

QCoro::Task<HeadlessScope::Outcome> HeadlessScope::start(std::unique_ptr<Transport> transport,
                                                         const QString& portName)
{
    m_info.portName = portName;
    m_info.ScopeCommPort = InstrumentFinder::portNumber(portName);
    m_link.attach(std::move(transport));
    // The finder handed over a transport, but the link may still have no open port, and then no
    // command may be sent.
    if (!m_device.isOpen()) {
        m_failureText = QStringLiteral("the port %1 could not be opened").arg(portName);
        co_return Outcome::NoInstrument;
    }
    co_return co_await guarded([this]() -> QCoro::Task<bool> {
        co_await startInstrument();
        co_return true;
    });
}

QCoro::Task<> HeadlessScope::startInstrument()
{
    // As the program's start: stop whatever the instrument was doing and
    // initialise it (the replies are not examined), firmware and record
    // sizes, the stored compensation values, the generator's power-on values.
    co_await m_device.stop();
    co_await m_device.initialize();
    const auto [major, minor] = co_await m_device.queryFirmware(m_clock, kVersionWait);
    // Set before fillSkipTable below, which picks the skips by firmware version.
    m_info.setFirmware(major, minor);
    m_info.FirmwareText = QStringLiteral("V%1.%2").arg(major).arg(minor);
    const auto image = co_await ReadCompensationImage(m_device);
    m_comp = compensationFromImage(image.value());
    fillSkipTable(m_timing, m_info.FirmwareVersion);
    // 2000 Hz at 50 % are also the defaults of the generator command. The result is dereferenced
    // untested, so values put here must be ones generatorSettings accepts.
    const auto generator = generatorSettings(2000, 50);
    co_await sendGeneratorSettings(m_device, *generator);
}

// Lists every unit that identifies itself, where open settles for one. m_info and m_comp are left
// alone, so a scan does not prepare the scope for acquiring; open is still needed for that.
QCoro::Task<std::vector<HeadlessScope::Found>> HeadlessScope::scan(const QString& preferredPort,
                                                                   const QString& onlyPort)
{
    std::vector<Found> out;
    InstrumentFinder finder(m_devices, m_clock);
    finder.replyWait = kIdentifyWait;
    const std::vector<DeviceCandidate> candidates = finder.candidates(preferredPort, onlyPort);
    for (const DeviceCandidate& candidate : candidates) {
        // identify gets a list of one candidate at a time, so each port is judged by itself and a
        // match does not end the search.
        std::vector<DeviceCandidate> one;
        one.push_back(candidate);
        auto found = co_await finder.identify(std::move(one));
        if (!found)
            continue;
        // The one link is lent to each unit in turn, which is why the device is closed before the
        // next candidate.
        m_link.attach(finder.takePort(*found));
        Found f;
        f.port = found->device.portPath.isEmpty() ? found->device.portName : found->device.portPath;
        try {
            co_await m_device.stop();
            const std::pair<int, int> version = co_await m_device.queryFirmware(m_clock, kVersionWait);
            f.firmwareMajor = version.first;
            f.firmwareMinor = version.second;
            const auto image = co_await ReadCompensationImage(m_device);
            // An unreadable image leaves the serial number unset; the unit is listed all the same.
            if (image.ok())
                f.serialNumber = compensationFromImage(image.value()).cells.SerialNumber;
        } catch (const LinkFailure&) {
            // Listed with what it told before it went quiet.
        }
        m_device.close();
        out.push_back(f);
    }
    co_return out;
}

QCoro::Task<> HeadlessScope::stopInstrument()
{
    if (m_device.isOpen())
        co_await m_device.stop();
}

// Blanks the displayed, scaled and raw values of both channels and restarts the averaging. With
// m_acquisitions at 0, the next record is the first of a new average.
void HeadlessScope::clearData()
{
    m_acquisitions = 0;
    for (int row = 1; row <= 1000; ++row)
        for (int ch : {1, 2}) {
            const int c = DisplayRecord::channelY(ch);
            m_display(row, c) = DisplayRecord::kNoData;
            m_buffers.ScaledRecord(row, c) = DisplayRecord::kNoData;
            m_buffers.RawRecord(row, c) = DisplayRecord::kNoData;
        }
    m_spectrum.clearAverages();
}

// Prepares the timing values without sending anything; pushSettings does the sending. The first
// call creates m_run and later calls keep it, so the instrument's known state carries over from
// one record to the next.
void HeadlessScope::beginRun(const ScopeSetup& setup)
{
    if (m_run) {
        // Settings changed between two records of a run (the remote
        // server's): the time base and the probes are taken as selecting them
        // in the panel takes them; the loop sends what changed.
        if (setup.timeBase != m_timing.TimeBaseIndex)
            takeScopeTimeBase(m_timing, setup.timeBase, m_comp.tables.TimebaseFactor);
        for (int ch : {1, 2})
            m_timing.ProbeFactor[static_cast<std::size_t>(ch)] =
                setup.channel[static_cast<std::size_t>(ch)].probe == 10 ? 10.0 : 1.0;
        return;
    }
    // What selecting the settings in the panel leaves in the timing values:
    // the panel starts at time base 8, whose sampling timer the
    // equivalent-time bases (which set none) leave in force.
    takeScopeTimeBase(m_timing, 8, m_comp.tables.TimebaseFactor);
    // This second call has to follow the one for base 8: an equivalent-time base leaves the
    // sampling timer as it finds it, and would otherwise inherit whatever an earlier use had left.
    takeScopeTimeBase(m_timing, setup.timeBase, m_comp.tables.TimebaseFactor);
    for (int ch : {1, 2})
        m_timing.ProbeFactor[static_cast<std::size_t>(ch)] =
            setup.channel[static_cast<std::size_t>(ch)].probe == 10 ? 10.0 : 1.0;
    m_run.emplace();
    // Any value but 0 would do for checkDisplayMode, which compares with 0: the first pass is thus
    // certain to set up the display mode.
    m_run->XY_mode = 1; // the time view, as a run starts it
    m_trimSent = false;
}

// Does its work only when the view, the spectrum mode or the time base differs from what s
// remembers; otherwise it returns without a command.
QCoro::Task<> HeadlessScope::checkDisplayMode(const ScopeSetup& setup, ScopeLoopState& s, int fft)
{
    const int tb = m_timing.TimeBaseIndex;
    if (s.XY_mode == 0 && fft == s.FFT_mode && tb == s.TimeBase_mode)
        co_return;
    // Makes takeRecord arm again, since a record begun under the old mode no longer fits.
    s.SetupChanged = true;
    clearData();
    s.TimeBase_mode = tb;
    s.FFT_mode = fft;
    s.XY_mode = 0;
    if (fft == 1) {
        // Resets the channel to CH1, so a caller who wants CH2 must choose it after this has run.
        s.FFTChannel = 1;
        m_timing.TimeMaxIdx = 25;
    } else {
        m_timing.TimeMaxIdx = m_timing.HorDivisions;
        // Row i gets x = i - 1, so the first point lies at 0. The second bound keeps twice the
        // record length within the table.
        for (int i = 1; i <= 2 * m_info.RecordLength && i <= DisplayRecord::kRows; ++i)
            for (int c : DisplayRecord::kXColumns)
                m_display(i, c) = i - 1;
    }
    // The callback lets ApplyTimeBase send the trigger polarity within its own sequence. It holds
    // setup by reference, which is sound because the call is awaited here.
    co_await ApplyTimeBase(m_device, m_timing, tb, m_info.FirmwareVersion,
                           [this, &setup](int& old, bool& changed) {
                               return UpdateTriggerPolarity(m_device, polarityPanel(setup, m_timing), old,
                                                            changed);
                           });
    // Forgets the delay last sent, so that the UpdateDelay call later in the same pass takes it as
    // new under the changed time base.
    s.Delay_old = -1;
}

// The fields of s ending in _old hold what was sent last, and SetupChanged collects whether
// something affecting the record was altered. takeRecord calls this on each pass of its wait.
QCoro::Task<> HeadlessScope::pushSettings(const ScopeSetup& setup, ScopeLoopState& s, int fft)
{
    // The order of the panel's loop: sampling, display mode, per channel
    // gain, coupling and offset, the trigger, the delay, the generator.
    const SamplingSetting sampling{setup.preTrigger, setup.delay, m_info.RecordLength, m_timing.TimerPrescaler,
                                   m_timing.TimerPeriod};
    co_await UpdateSampling(m_device, sampling, s.PreTrigger_old, s.TriggerLevel_old, s.PostTrigger_old,
                            s.Prescaler_old, s.Period_old, s.DelayPoints, s.PostTriggerCount, s.SetupChanged);
    co_await checkDisplayMode(setup, s, fft);
    // Done for both channels before the loop below, whose offset setting reads ProbeIndex.
    for (int n : {1, 2}) {
        const ChannelSetup& c = setup.channel[static_cast<std::size_t>(n)];
        const int probe = c.probe == 10 ? 1 : 0;
        m_timing.ProbeIndex[static_cast<std::size_t>(n)] = probe;
        // AC has the index 3 whatever the probe; DC has 0 with a 1x probe and 1 with a 10x probe.
        m_timing.CouplingIndex[static_cast<std::size_t>(n)] = c.ac ? 3 : probe;
    }
    for (int ch : {1, 2}) {
        const ChannelSetup& c = setup.channel[static_cast<std::size_t>(ch)];
        const int att = attenuationIndex(c);
        const int coupling = couplingIndex(c);
        // Gain, coupling and probe all bear on the offset, so a change in one of them has it sent
        // again. The comparison must precede UpdateGain and UpdateCoupling, which are handed the
        // old values to update.
        if (att != s.Attenuation_old[ch] || coupling != s.Coupling_old[ch] || c.gainIndex != s.AmpGain_old[ch])
            s.Offset_old[ch] = -1;
        co_await UpdateGain(m_device, ch, c.gainIndex, s.AmpGain_old[ch], s.ScaleFactorY[ch], s.SetupChanged,
                            m_comp.tables.GainCorrection);
        co_await UpdateCoupling(m_device, ch, coupling, s.Coupling_old[ch], s.SetupChanged);
        const OffsetSetting offset{c.offset, ScopeSetup::kOffsetMaximum, c.gainIndex,
                                   m_timing.ProbeIndex[static_cast<std::size_t>(ch)]};
        co_await UpdateOffset(m_device, m_comp.tables, ch, offset, s.Offset_old[ch], s.SetupChanged);
        // No command carries the probe itself; it is remembered only for the comparison above.
        s.Attenuation_old[ch] = att;
    }
    co_await UpdateTriggerPolarity(m_device, polarityPanel(setup, m_timing), s.TriggerPol_old, s.SetupChanged);
    co_await UpdateTriggerSource(m_device, setup.triggerSource, s.TriggerSource_old, s.SetupChanged);
    co_await UpdateTriggerLevel(m_device, setup.triggerLevel, ScopeSetup::kTriggerLevelMaximum, s.TriggerLevel_old,
                                s.SetupChanged);
    co_await UpdateNoiseReject(m_device, setup.noiseReject ? 1 : 0, s.NoiseReject_old, s.SetupChanged);
    co_await UpdateTriggerHoldoff(m_device, setup.holdoffMicroseconds, s.TriggerHoldoff_old, s.SetupChanged);
    co_await UpdateDelay(m_device, setup.delay, m_timing, s.Delay_old, s.SetupChanged);
    // A generator change leaves SetupChanged alone, so the record under way and its average go on.
    if (setup.generatorFrequency != s.GenFreq_old || setup.generatorDuty != s.GenDuty_old) {
        const auto generator = generatorSettings(setup.generatorFrequency, setup.generatorDuty);
        if (generator)
            co_await sendGeneratorSettings(m_device, *generator);
        // Stored even when generatorSettings returned nothing, so a refused pair is not tried
        // again on every pass.
        s.GenFreq_old = setup.generatorFrequency;
        s.GenDuty_old = setup.generatorDuty;
    }
}

// The oscillator trim, once at the start of a run, as Run sends it.
QCoro::Task<> HeadlessScope::sendTrimOnce()
{
    if (m_trimSent)
        co_return;
    (co_await m_device.setOscillatorTrim(GetOsctune(m_comp.tables))).value();
    // Set only after the command succeeded, so a failed trim is sent again by the next attempt.
    m_trimSent = true;
}

// One acquisition of the loop: settings, arm, poll until ready, trigger word,
// transfer, processing. False when the operation was stopped or no trigger
// came in time (m_noTrigger).
QCoro::Task<bool> HeadlessScope::takeRecord(const ScopeSetup& setup, int fft)
{
    // Needs beginRun to have been called, since m_run is dereferenced unchecked.
    ScopeLoopState& s = *m_run;
    co_await sendTrimOnce();
    s.AvgTarget = setup.averages;
    // One round is one record. Only a record that ScaleRecord rejects leads to another round, with
    // a new arm and a fresh time limit.
    while (true) {
        s.ArmPending = true;
        QElapsedTimer waiting;
        waiting.start();
        int status = 0;
        while (true) {
            // Gives signals, timers and a stop request their turn on each pass, and running() is
            // then asked before anything is sent.
            co_await yieldToEventLoop();
            if (!running())
                co_return false;
            co_await pushSettings(setup, s, fft);
            // A change in the middle of an average throws away the records gathered so far, as
            // they belong to other settings.
            if (s.SetupChanged)
                clearData();
            // ArmPending covers the first pass of a record, when the settings may be unchanged but
            // the instrument still has to be armed.
            if (s.SetupChanged || s.ArmPending) {
                if (fft == 1)
                    (co_await m_device.armSingleChannel(s.FFTChannel)).value();
                else
                    (co_await m_device.armRecord()).value();
                s.ArmPending = false;
                // The earliest moment at which the record can be full, counted from the arm that
                // has just been acknowledged.
                s.PollNotBefore = m_clock.now()
                    + samplingTime(fft == 1, m_info.RecordLength, m_timing.SampleInterval,
                                   m_comp.tables.TimebaseFactor);
            }
            // Cleared only now that the data has been dropped and the instrument armed; left set,
            // it would cause both again on the next pass.
            s.SetupChanged = false;
            if (!running())
                co_return false;
            // As in the window: no status poll before the record can be complete.
            if (const auto now = m_clock.now(); now < s.PollNotBefore) {
                // The wait is cut into slices, so a stop request or a changed setting is noticed
                // well before a slow time base has filled its record.
                co_await m_clock.pauseUntil(std::min(s.PollNotBefore, now + kPollWaitSlice));
            } else {
                status = (co_await m_device.pollRecord(m_info.BlockLength)).value();
                if (status >= 1)
                    break;
            }
            // The limit runs from the start of the round, and arming again does not extend it. At
            // 10000 ms the message says 10 s.
            if (waiting.elapsed() > recordLimit.count()) {
                m_noTrigger = true;
                m_failureText = QStringLiteral("no record arrived within %1 s (no trigger?)")
                                    .arg(static_cast<double>(recordLimit.count()) / 1000.0);
                co_return false;
            }
        }
        const int word = (co_await m_device.readTriggerWord()).value();
        // Kept in s because scaleInputs needs the trigger's position to line up the record.
        s.TriggerIndex = triggerIndexFromWord(word);
        const LinkStatus transfer = co_await ReadRecord(m_device, m_info.BlockLength, fft == 1, m_buffers);
        if (transfer == LinkStatus::Stopped)
            co_return false;
        // Other failures are thrown, so guarded turns them into an outcome just as it does for a
        // failed command.
        if (transfer != LinkStatus::Ok)
            throw LinkFailure(transfer);

        if (fft == 1) {
            // The unsettled points at the start are removed before the transform, where they would
            // spread over the whole spectrum. A single-channel record uses the skip of channel 1
            // even when it holds CH2.
            dropLeadingPoints(m_buffers.FFTInput, m_timing.LeadingSkip[1]);
            m_spectrum.RealFFT(m_buffers.FFTInput, setup.spectrum.FFTFilterVal);
            m_spectrum.ProcessSpectrum(DisplayRecord::channelY(s.FFTChannel), m_acquisitions, setup.spectrum,
                                       m_display);
        } else {
            const ScaleInputs in = scaleInputs(s, m_info, m_timing);
            // A record whose trigger cannot be placed is no acquisition.
            if (!ScaleRecord(m_buffers.RawRecord, m_comp.tables, in, m_buffers.ScaledRecord))
                continue;
            // Each channel is moved by its own skip after scaling but before averaging, so that
            // equal rows are averaged with equal rows.
            for (int ch : {1, 2})
                applyLeadingSkip(m_buffers.ScaledRecord, DisplayRecord::channelY(ch),
                                 m_timing.LeadingSkip[static_cast<std::size_t>(ch)]);
            averageInto(m_display, m_buffers.ScaledRecord, m_acquisitions, m_info.ValidRecordLength, false);
        }
        // The count stops at the target: with 4 averages it goes 1, 2, 3, 4 and stays there. It is
        // raised after the processing, which needs the number of records already in the average.
        m_acquisitions = std::min(m_acquisitions + 1, s.AvgTarget);
        co_return true;
    }
}

QCoro::Task<HeadlessScope::Outcome> HeadlessScope::acquireRecord(const ScopeSetup& setup)
{
    beginRun(setup);
    clearData();
    co_return co_await guarded([this, &setup]() -> QCoro::Task<bool> {
        // The count is read afresh each time because takeRecord can set it back to 0 when a
        // setting changes; the full number of averages is then gathered again.
        while (m_acquisitions < setup.averages)
            if (!co_await takeRecord(setup, 0))
                co_return false;
        co_return true;
    });
}

QCoro::Task<HeadlessScope::Outcome> HeadlessScope::acquireSpectrum(const ScopeSetup& setup)
{
    beginRun(setup);
    clearData();
    co_return co_await guarded([this, &setup]() -> QCoro::Task<bool> {
        // The trim goes out ahead of the first settings here; the call inside takeRecord then
        // finds it done.
        co_await sendTrimOnce();
        for (int channel : {1, 2}) {
            // The display mode is set up (which starts at CH1) before the
            // channel is chosen; each channel averages from its first record.
            co_await pushSettings(setup, *m_run, 1);
            // takeRecord pushes the settings once more, but with nothing changed checkDisplayMode
            // returns early and this choice survives.
            m_run->FFTChannel = channel;
            // CH2 starts its own average, while the finished CH1 spectrum stays in m_display
            // beside it.
            m_acquisitions = 0;
            while (m_acquisitions < setup.averages)
                if (!co_await takeRecord(setup, 1))
                    co_return false;
        }
        co_return true;
    });
}

QCoro::Task<HeadlessScope::Outcome> HeadlessScope::setGenerator(int frequency, int duty)
{
    co_return co_await guarded([this, frequency, duty]() -> QCoro::Task<bool> {
        const auto settings = generatorSettings(frequency, duty);
        // A pair that generatorSettings does not accept sends nothing, and the operation still
        // ends as Ok.
        if (settings)
            co_await sendGeneratorSettings(m_device, *settings);
        co_return true;
    });
}

// One second at 0.1 s gives 11 points, from 0 to 1. In floating point 0.3 / 0.1 comes out just
// below 3; the small allowance lifts it over, giving 4 points instead of 3. It grows with the
// count, as the rounding error does.
qint64 HeadlessScope::pointsWithin(double duration, double interval)
{
    // A duration of a whole number of intervals takes the point at its end,
    // whatever the rounding of the division.
    const double intervals = duration / interval;
    return static_cast<qint64>(std::floor(intervals + 1e-9 * std::max(1.0, intervals))) + 1;
}

// A failed write does not show in the outcome, which can still be Ok; it shows in m_logFailed,
// with m_pointsLogged telling how many points were accepted.
QCoro::Task<HeadlessScope::Outcome> HeadlessScope::logRoll(const ScopeSetup& setup, double duration, DataLog& log,
                                                           std::function<bool()> linesWritten)
{
    m_pointsLogged = 0;
    m_logFailed = false;
    const Outcome outcome = co_await guarded([this, &setup, duration, &log, &linesWritten]() -> QCoro::Task<bool> {
        takeRollTimeBase(m_timing, setup.timeBase, m_comp.tables.TimebaseFactor);
        // 0 stands for no limit, used when no duration is given or the interval is unknown.
        const qint64 points =
            duration > 0 && m_timing.SampleInterval > 0 ? pointsWithin(duration, m_timing.SampleInterval) : 0;
        const auto wanted = [this, points] { return points <= 0 || m_pointsLogged < points; };
        (co_await m_device.setOscillatorTrim(GetOsctune(m_comp.tables))).value();

        // The roll loop's first pass: stop, timer, per channel gain, offset
        // and coupling, the generator, the stream.
        std::array<int, 3> gainOld{-1, -1, -1};
        // Starting from -1, which is no valid setting, makes the first updates send everything,
        // whatever an earlier operation had sent.
        std::array<int, 3> offsetOld{-1, -1, -1};
        std::array<int, 3> couplingOld{-1, -1, -1};
        // The stream's packets, passes, overrun rule, conversion to volts and
        // point times are the window's (RollStream), so both turn the same
        // packets into the same lines.
        RollStreamScale stream;
        stream.sampleInterval = m_timing.SampleInterval;
        RollRunTime runTime;
        (co_await m_device.stop()).value();
        (co_await m_device.setPrescaler(m_timing.TimerPrescaler)).value();
        (co_await m_device.setSamplePeriod(m_timing.TimerPeriod)).value();
        for (int ch : {1, 2}) {
            const auto i = static_cast<std::size_t>(ch);
            const ChannelSetup& c = setup.channel[i];
            const int probe = c.probe == 10 ? 1 : 0;
            m_timing.ProbeIndex[i] = probe;
            m_timing.CouplingIndex[i] = c.ac ? 3 : probe;
            m_timing.ProbeFactor[i] = c.probe == 10 ? 10.0 : 1.0;
            RollChannelScale& scale = stream.channel[i];
            // The update calls insist on a change flag, but a stream has no record to arm again,
            // so it is ignored.
            bool unused = false;
            co_await UpdateGain(m_device, ch, c.gainIndex, gainOld[i], scale.scaleFactorY, unused,
                                m_comp.tables.GainCorrection);
            const OffsetSetting offset{c.offset, ScopeSetup::kOffsetMaximum, c.gainIndex, probe};
            co_await UpdateOffset(m_device, m_comp.tables, ch, offset, offsetOld[i], unused);
            co_await UpdateCoupling(m_device, ch, couplingIndex(c), couplingOld[i], unused);
            // Has to follow UpdateGain, which replaces the -1 in gainOld by the gain index in
            // force. The lower bound of 0 keeps a leftover -1 from being used as an index.
            scale.zeroLevel = m_comp.tables.zeroLevelADC(ch, std::max(0, gainOld[i]), m_timing.CouplingIndex[i]);
            scale.groundPosition = setup.groundPosition(ch);
            scale.voltsPerUnit = setup.voltsPerUnit(ch);
        }
        if (const auto generator = generatorSettings(setup.generatorFrequency, setup.generatorDuty))
            co_await sendGeneratorSettings(m_device, *generator);
        (co_await m_device.startRollStream(m_timing.RollSamplesPerPoint)).value();

        bool overrun = false;
        while (running() && wanted()) {
            // A quiet stream times out and goes round again; a closed or
            // lost port ends the log like any failed command.
            if (m_link.BytesAvailable() < RollStream::kPacketBytes) {
                const auto waited = co_await m_link.WaitForBytes(RollStream::kPacketBytes, kRollIdleWait);
                if (waited.status() == LinkStatus::Closed || waited.status() == LinkStatus::PortLost)
                    throw LinkFailure(waited.status());
            }
            // The limit on packets per pass returns control to the outer loop even under a steady
            // stream, so lines are flushed regularly.
            int packets = 0;
            while (m_link.BytesAvailable() >= RollStream::kPacketBytes && packets < RollStream::kPacketsPerPass
                   && running() && wanted()) {
                // The window's rule: a queue this full means points are
                // about to be lost, and a log with holes is no log.
                if (RollStream::overrun(m_link.BytesAvailable(), m_link.InputBufferSize())) {
                    // Leaves only the inner loop: the points already taken are still flushed below
                    // before the log ends.
                    overrun = true;
                    break;
                }
                const auto volts = stream.volts(m_link.ReadBytes(RollStream::kPacketBytes));
                // The clock advances once per packet, for each packet is one point holding both
                // channels.
                const double t = runTime.next(stream.sampleInterval);
                if (!log.append(t, volts[1], volts[2])) {
                    m_logFailed = true;
                    break;
                }
                // Counted only once the log has accepted the point, so the limit in wanted()
                // refers to lines really logged.
                ++m_pointsLogged;
                ++packets;
            }
            // What a pass took reaches the operating system before the next.
            if (m_logFailed || !log.flush() || (packets > 0 && linesWritten && !linesWritten())) {
                m_logFailed = true;
                break;
            }
            if (overrun)
                break;
        }
        // No stop command can reach a lost port; returning false has guarded report PortLost.
        if (m_portLost || !m_device.isOpen())
            co_return false;
        (co_await m_device.stop()).value();
        if (overrun) {
            // Discarded after the stop, when no more packets are being added, so that leftovers
            // are not read as the reply to a later command.
            m_link.DiscardInput();
            m_overrun = true;
            m_failureText = QStringLiteral(
                "could not sustain desired sample rate: more than %1 bytes of points were waiting to be read; "
                "the log was stopped, the points logged so far are kept")
                                .arg(m_link.InputBufferSize() - RollStream::kQueueReserve);
            co_return false;
        }
        co_return true;
    });
    // Also reached when an exception cut a pass short before its own flush, so those points are
    // written too.
    log.flush();
    // Asked to stop: the instrument has been stopped; what was logged is the result.
    if (outcome == Outcome::Interrupted)
        co_return Outcome::Ok;
    co_return outcome;
}

} // namespace tavilon
