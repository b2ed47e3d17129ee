/*
 * Runs the guided measurement as a chain of coroutines in which an instrument step starts after
 * the one before has ended. run() holds the panel lock, lets measure() find gains, zero codes and
 * readings, and saves if the closing question was answered with Yes. Results leave as signals as
 * soon as they are found, so a run that stops halfway keeps them. cancel() only sets a flag; the
 * steps test it after their awaits and throw Cancelled, which unwinds to run(). Coupling and gain
 * must be set before a zero search, which moves nothing but the offset DACs.
 */
#include "calibration/LevelCompensationProcedure.h"

#include "calibration/Compensation.h"
#include "calibration/ImageTransfer.h"
#include "device/Instrument.h"
#include "link/LinkResult.h"
#include "model/AppState.h"
#include "model/GlobalFunctions.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace tavilon {
namespace {

const QString kTitleProcedure = QStringLiteral("Offset Calibration");
const QString& kTitleFailed = LevelCompensationProcedure::kSanityFailedTitle;
const QString kAskAttach = QStringLiteral("Please attach probes to CH1 and CH2!");
const QString kAskShort =
    QStringLiteral("Please short both probes to ground (i.e. connect probe tips with ground leads)!");
const QString kAskProbe1x = QStringLiteral("Please set both probes to 1:1 (1x)");
const QString kAskProbe10x = QStringLiteral("Please set both probes to 1:10 (10x)");
const QString kAskDisconnect = QStringLiteral("Please disconnect both probes from the oscilloscope");
const QString kFinished = QStringLiteral("Gain and offset calibration finished!\n\n");
const QString kAskSaveMeasured = QStringLiteral("Do you want to save the values to the oscilloscope's memory?");
const QString kFinishedOutside = QStringLiteral(
    "Some values (marked in red) are are outside the expected tolerance.\n\n"
    "Please check for problems and then re-run compensation!\n\n"
    "Do you still want to write the values to the oscilloscope?");
const QString kProcedureFailed = QStringLiteral(
    "The calibration stopped: %1.\n\n"
    "The values measured so far are shown in the window but were not saved; "
    "nothing was written to the oscilloscope.");

// Settling times of the front end after a coupling and a gain change.
constexpr std::chrono::milliseconds kCouplingSettle{1000};
constexpr std::chrono::milliseconds kGainSettle{500};
// A settling wait is taken in pieces of at most this, so that a cancelled
// run does not sit out the rest of a long one.
constexpr std::chrono::milliseconds kSettleSlice{100};
// The largest offset-DAC code (12 bits).
constexpr int kOffsetDacTop = 4095;
// The reading every zero search aims at: mid-scale of 0..1023.
constexpr int kTarget = 512;

} // namespace

// Holds the panel lock and the running state for the whole run.
class LevelCompensationProcedure::RunHold {
public:
    explicit RunHold(LevelCompensationProcedure& p) : m_p(p)
    {
        // Set before the signal, so that a slot which calls run() again finds the run going on and
        // returns.
        m_p.m_running = true;
        m_p.m_cancelled = false;
        emit m_p.panelLocked(true);
    }
    ~RunHold()
    {
        emit m_p.panelLocked(false);
        m_p.m_running = false;
        m_p.m_cancelled = false;
    }
    RunHold(const RunHold&) = delete;
    RunHold& operator=(const RunHold&) = delete;

private:
    LevelCompensationProcedure& m_p;
};

// Marks the measurement part of a run, here and for those who follow it.
class LevelCompensationProcedure::MeasureHold {
public:
    // cancel() works only while this object lives, because it tests m_measuring.
    explicit MeasureHold(LevelCompensationProcedure& p) : m_p(p)
    {
        m_p.m_measuring = true;
        emit m_p.measuringChanged(true);
    }
    ~MeasureHold()
    {
        m_p.m_measuring = false;
        emit m_p.measuringChanged(false);
    }
    MeasureHold(const MeasureHold&) = delete;
    MeasureHold& operator=(const MeasureHold&) = delete;

private:
    LevelCompensationProcedure& m_p;
};

LevelCompensationProcedure::LevelCompensationProcedure(AppState& state, Instrument& device,
                                                       Compensation& values, QObject* parent)
    : QObject(parent), m_state(state), m_device(device), m_values(values)
{
    setObjectName(QStringLiteral("LevelCompensationProcedure"));
}

LevelCompensationProcedure::~LevelCompensationProcedure() = default;

void LevelCompensationProcedure::cancel()
{
    if (m_measuring)
        m_cancelled = true;
}

void LevelCompensationProcedure::stopIfCancelled() const
{
    if (m_cancelled)
        throw Cancelled{};
}

QCoro::Task<> LevelCompensationProcedure::run(Choice choice)
{
    if (m_running)
        co_return;
    // Lives in the coroutine frame, so the lock outlasts every suspension and is also released
    // when an exception leaves run().
    RunHold hold(*this);
    m_choice = choice;
    m_choice.averages = std::clamp(m_choice.averages, 1, 100);

    bool save = false;
    QString failure;
    {
        // The inner block ends the measuring state before the failure message or the save, so
        // listeners hear measuringChanged(false) first and a late cancel() has no effect on the
        // save.
        MeasureHold measuring(*this);
        try {
            save = co_await measure();
        } catch (const LinkFailure& e) {
            // Asked to stop meanwhile: the user is done with it, and hears
            // nothing more of it.
            if (!m_cancelled)
                failure = kProcedureFailed.arg(failureReason(e.status()));
        } catch (const Cancelled&) {
        }
    }
    if (!failure.isEmpty()) {
        m_state.prompts.message(failure, kTitleProcedure, Prompts::Buttons::Ok, Prompts::Icon::Critical);
        co_return;
    }
    if (save)
        co_await m_values.save();
}

// Gives true only for a Yes to the closing question; Cancel at a prompt gives false, while a link
// failure or a cancelled run leaves by exception.
QCoro::Task<bool> LevelCompensationProcedure::measure()
{
    if (m_state.flags.ScanRunning && m_stopAcquisition)
        co_await m_stopAcquisition();
    stopIfCancelled();
    m_progress = 0;
    emit progressChanged(m_progress);

    if (!ask(kAskAttach) || !ask(kAskShort) || !ask(kAskProbe1x))
        co_return false;

    // Optional so that it can be ended before the closing question; an early return or an
    // exception still releases it through the destructor.
    std::optional<BusyPointer> busy;
    busy.emplace(m_state.prompts);
    co_await SetCouplingBoth(1);
    co_await SetGainBoth(0);

    const double g1 = co_await measureGain(1);
    emit gainMeasured(1, g1);
    const double g2 = co_await measureGain(2);
    emit gainMeasured(2, g2);
    const double average = storableGainCorrection((g1 + g2) / 2.0);
    // Two channels that did not respond give 0: the tables keep a usable
    // factor, and the sanity check reports the zero.
    m_state.comp.GainCorrection = usableGainCorrection(QString::number(average, 'f', 5));
    emit averageGainMeasured(average);

    co_await SetCouplingBoth(1);
    for (int k = 0; k < 3; ++k) {
        if (!m_choice.columns[static_cast<std::size_t>(k)])
            continue;
        // The 1x prompt was already answered above, so column 0 asks nothing here. A column that
        // was not chosen skips its prompt as well as its measurement.
        if (k > 0 && !ask(k == 1 ? kAskProbe10x : kAskDisconnect))
            co_return false;
        for (int n = 1; n <= 2; ++n) {
            int code = 0;
            for (int r = 0; r < CompensationTables::kRows; ++r) {
                co_await SetGainBoth(r);
                // Only row 0 pays for a full search. Later rows start from the code of the row
                // before and walk from there in single steps.
                code = r == 0 ? co_await SearchZeroDAC(n, kTarget) : co_await TrackZeroDAC(n, kTarget, code);
                // Both zero functions leave the DACs at the code they return, so this reading
                // belongs to that code.
                const int reading = co_await ReadADC(n, m_choice.averages);
                advanceProgress();
                emit cellMeasured(n, k, true, r, code);
                emit cellMeasured(n, k, false, r, reading);
            }
        }
    }

    // The AC readings are taken with the offset DACs where the last step
    // left them.
    co_await SetCouplingBoth(0);
    if (m_choice.columns[3]) {
        for (int r = 0; r < CompensationTables::kRows; ++r) {
            co_await SetGainBoth(r);
            // One call reads both channels, so a row counts as one step of progress.
            const auto [a1, a2] = co_await ReadADCs(m_choice.averages);
            advanceProgress();
            emit cellMeasured(1, 3, false, r, a1);
            emit cellMeasured(2, 3, false, r, a2);
        }
    }

    m_progress = kProgressEnd;
    emit progressChanged(m_progress);
    emit stamped(QDateTime::currentDateTime());
    busy.reset();

    // Judges the values the signals above have delivered, so it must follow the last of them. The
    // result changes the wording and the title, but either way the user may save.
    const bool passed = m_values.checkTolerances();
    const Prompts::Answer answer =
        passed ? m_state.prompts.message(kFinished + kAskSaveMeasured, kTitleProcedure, Prompts::Buttons::YesNo,
                                         Prompts::Icon::Question)
               : m_state.prompts.message(kFinished + kFinishedOutside, kTitleFailed, Prompts::Buttons::YesNo,
                                         Prompts::Icon::Warning);
    // A run cancelled while the question was open must not save, even if the answer was Yes.
    stopIfCancelled();
    co_return answer == Prompts::Answer::Yes;
}

QCoro::Task<std::pair<int, int>> LevelCompensationProcedure::ReadADCs(int NoOfAvg)
{
    // At least one reading, so the division below never meets zero.
    const int count = std::max(1, NoOfAvg);
    long long sum1 = 0;
    long long sum2 = 0;
    for (int i = 0; i < count; ++i) {
        const auto words = (co_await m_device.readConverters()).value();
        stopIfCancelled();
        sum1 += words.first;
        sum2 += words.second;
    }
    const auto average = [count](long long sum) {
        // The mean word is divided by 64: 32768 gives 512, and 32800 gives 512.5, which rounds to
        // the even 512. A mean of 65535 would round to 1024, hence the clamp to 1023.
        return std::clamp(roundHalfEvenToInt(static_cast<double>(sum) / count / 64.0), 0, 1023);
    };
    co_return std::pair{average(sum1), average(sum2)};
}

QCoro::Task<int> LevelCompensationProcedure::ReadADC(int Channel, int NoOfAvg)
{
    if (Channel != 1 && Channel != 2)
        co_return -1;
    const auto readings = co_await ReadADCs(NoOfAvg);
    co_return Channel == 1 ? readings.first : readings.second;
}

// A wait of 250 ms is taken as 100, 100 and 50, with the cancel flag tested after each piece. A
// wait of zero returns at once without testing it.
QCoro::Task<> LevelCompensationProcedure::settle(std::chrono::milliseconds duration)
{
    while (duration.count() > 0) {
        const auto slice = std::min(duration, kSettleSlice);
        co_await m_state.clock.pause(slice);
        stopIfCancelled();
        duration -= slice;
    }
}

// 1 selects DC and any other value AC, whereas the selector index in the signal is 0 for DC and 1
// for AC. One settling wait serves both channels.
QCoro::Task<> LevelCompensationProcedure::SetCouplingBoth(int Coupling)
{
    for (int n = 1; n <= 2; ++n) {
        emit couplingSelected(n, Coupling == 1 ? 0 : 1);
        (co_await m_device.setCoupling(n, Coupling == 1)).value();
        stopIfCancelled();
    }
    co_await settle(kCouplingSettle);
}

QCoro::Task<> LevelCompensationProcedure::SetGainBoth(int Row)
{
    for (int n = 1; n <= 2; ++n) {
        emit gainSelected(n, Row);
        (co_await m_device.setGain(n, Row)).value();
        stopIfCancelled();
    }
    co_await settle(kGainSettle);
}

// Callers choose the wait by the size of the jump: 3000 ms for the gain codes, 500 ms for search
// steps and 50 ms between neighbouring codes.
QCoro::Task<> LevelCompensationProcedure::SetOffsetDACBoth(int Code, int WaitMs)
{
    const int code = std::clamp(Code, 0, kOffsetDacTop);
    for (int n = 1; n <= 2; ++n) {
        (co_await m_device.setOffsetDac(n, code)).value();
        stopIfCancelled();
    }
    co_await settle(std::chrono::milliseconds(WaitMs));
}

QCoro::Task<int> LevelCompensationProcedure::SearchZeroDAC(int Channel, int Target)
{
    // A higher code lowers the reading: halve the range until two
    // neighbouring codes enclose the target.
    int lo = 0;
    // One past the top, so that code 4095 can itself be tried as a midpoint. The 4096 codes take
    // 12 halvings. A first reading of 600 at 2048 is above 512, so the next try is 3072.
    int hi = kOffsetDacTop + 1;
    do {
        const int mid = (lo + hi) / 2;
        co_await SetOffsetDACBoth(mid, 500);
        const int r = co_await ReadADC(Channel, m_choice.averages);
        if (r > Target)
            lo = mid;
        else
            hi = mid;
    } while (hi > lo + 1);
    // Every reading above the target leaves the upper bound one past the
    // largest code; the largest code is as far as the DAC goes.
    hi = std::min(hi, kOffsetDacTop);
    // Measures both neighbours afresh and takes the closer one: 514 at lo and 511 at hi choose hi,
    // as does a tie. If no reading was above the target, lo is still 0 and is read here for the
    // first time.
    co_await SetOffsetDACBoth(lo, 50);
    const int rlo = co_await ReadADC(Channel, m_choice.averages);
    co_await SetOffsetDACBoth(hi, 50);
    const int rhi = co_await ReadADC(Channel, m_choice.averages);
    const int result = std::abs(rlo - Target) < std::abs(rhi - Target) ? lo : hi;
    // Leaves the DACs at the result, because the caller takes its reading without setting them
    // again.
    co_await SetOffsetDACBoth(result, 50);
    co_return result;
}

QCoro::Task<int> LevelCompensationProcedure::TrackZeroDAC(int Channel, int Target, int StartCode)
{
    int code = std::clamp(StartCode, 0, kOffsetDacTop);
    co_await SetOffsetDACBoth(code, 500);
    int a = co_await ReadADC(Channel, m_choice.averages);
    if (a == Target)
        co_return code;
    const int step = a > Target ? 1 : -1;
    // Starts equal to a, so that leaving the loop before any step does not trigger the step back
    // below.
    int d = a;
    for (;;) {
        // At the end of the DAC's range there is no further code to try.
        if ((step > 0 && code >= kOffsetDacTop) || (step < 0 && code <= 0))
            break;
        code += step;
        co_await SetOffsetDACBoth(code, 50);
        d = co_await ReadADC(Channel, m_choice.averages);
        // A product of zero or less means the reading has hit or crossed the target. With target
        // 512, 515 at code 2000 and 513 at 2001 go on; 510 at 2002 stops, and since 513 was closer
        // the result is 2001.
        if ((d - Target) * (a - Target) <= 0 || code >= kOffsetDacTop || code <= 0)
            break;
        a = d;
    }
    // The code before was strictly closer: go back to it.
    if (std::abs(d - Target) > std::abs(a - Target))
        code -= step;
    co_await SetOffsetDACBoth(code, 50);
    co_return code;
}

// Relies on the caller having set DC coupling and gain row 0. The higher code gives the lower
// reading, so a - b is positive: 868 and 155 differ by 713 and give 1.0, while a channel that does
// not respond gives 0.
QCoro::Task<double> LevelCompensationProcedure::measureGain(int Channel)
{
    // Two DAC codes 2000 apart at the least sensitive row move a nominal
    // channel's reading by 2000 / 3300 x 1023 x 1.15 = 713 counts.
    co_await SetOffsetDACBoth(419, 3000);
    const int a = co_await ReadADC(Channel, m_choice.averages);
    advanceProgress();
    co_await SetOffsetDACBoth(2419, 3000);
    const int b = co_await ReadADC(Channel, m_choice.averages);
    advanceProgress();
    co_return (a - b) / (2000.0 / 3300.0 * 1023.0 * (1.0 + 150.0 / 1000.0));
}

bool LevelCompensationProcedure::ask(const QString& text)
{
    const bool ok = m_state.prompts.message(text, kTitleProcedure, Prompts::Buttons::OkCancel,
                                            Prompts::Icon::Information)
        == Prompts::Answer::Ok;
    // The window may be closed while the prompt is open; the run then stops by exception, whatever
    // the answer was.
    stopIfCancelled();
    return ok;
}

void LevelCompensationProcedure::advanceProgress()
{
    // A full run makes 53 steps, so the bar stays below the end value until measure() sets it.
    m_progress = std::min(m_progress + 1, kProgressEnd);
    emit progressChanged(m_progress);
}

} // namespace tavilon
