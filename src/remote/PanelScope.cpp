/*
 * Carries out remote requests by operating the panel's controls, and answers queries from those
 * controls, the shared state and the plot, measurement and generator objects. Control setters go
 * through check, select, moveBar or change and return an empty Done on success or a Refusal with a
 * code and a text. Starting and stopping are coroutines that press the panel's buttons and wait
 * for the acquisition's runEnded signal. Two flags, updated by the acquisition's signals, remember
 * whether a single shot is pending and whether a record has arrived.
 */
#include "remote/PanelScope.h"

#include "acquisition/ScopeAcquisition.h"
#include "calibration/Compensation.h"
#include "display/PlotController.h"
#include "frontend/FrontEndTables.h"
#include "measure/WaveformMeasurer.h"
#include "model/AppState.h"
#include "model/GlobalFunctions.h"
#include "panel/MainPanel.h"
#include "platform/VbScrollBar.h"
#include "siggen/SignalGenerator.h"
#include "spectrum/SpectrumController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <qcorosignal.h>

#include <algorithm>

namespace tavilon {

namespace {

Refusal notOffered(const QString& what)
{
    return Refusal{-221, what + QStringLiteral(" is not offered in the panel's present mode")};
}

// Changes a control as a click would, unless the panel has it disabled.
template <typename Control, typename Change>
Done change(Control* control, const QString& what, Change&& apply)
{
    if (!control->isEnabled())
        return notOffered(what);
    apply(control);
    return std::nullopt;
}

// The present state is compared before the enabled test, so asking a disabled button for the state
// it already has succeeds. setChecked emits toggled but not clicked, so it reaches the handlers
// tied to toggled.
Done check(QAbstractButton* button, bool on, const QString& what)
{
    if (button->isChecked() == on)
        return std::nullopt;
    return change(button, what, [on](QAbstractButton* b) { b->setChecked(on); });
}

// The order of the tests decides the answer: a bad index gets -222 even when the box is disabled,
// and the entry already selected is accepted even then. Callers may pass -1 for a value they could
// not find.
Done select(QComboBox* box, int index, const QString& what)
{
    if (index < 0 || index >= box->count())
        return Refusal{-222, what + QStringLiteral(": no such entry")};
    if (box->currentIndex() == index)
        return std::nullopt;
    return change(box, what, [index](QComboBox* b) { b->setCurrentIndex(index); });
}

Done moveBar(VbScrollBar* bar, int value, const QString& what)
{
    // The bounds are sorted because Min may exceed Max. A value outside them is refused, not
    // clamped as setVbValue would do: on a bar from 10000 to 0, the value 10001 gives -222.
    if (value < std::min(bar->vbMin(), bar->vbMax()) || value > std::max(bar->vbMin(), bar->vbMax()))
        return Refusal{-222, what + QStringLiteral(" is out of its range")};
    if (bar->vbValue() == value)
        return std::nullopt;
    return change(bar, what, [value](VbScrollBar* b) { b->setVbValue(value); });
}

} // namespace

// All parts except the restoreDefaults callback are held by reference, so they must outlive this
// object.
PanelScope::PanelScope(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    connect(&m_parts.acquisition, &ScopeAcquisition::frameReady, this, [this](const Frame& frame) {
        // Set by a frame of whatever view and not cleared again in this class, whereas the
        // callback below runs for time frames only, and only if one has been set.
        m_hasRecord = true;
        if (frame.view == FrameView::Time && recordArrived)
            recordArrived();
    });
    // The end of a run settles a pending single shot, even when Stop ended it.
    connect(&m_parts.acquisition, &ScopeAcquisition::runEnded, this, [this] { m_singlePending = false; });
}

const PanelControls& PanelScope::c() const
{
    return m_parts.panel.controls();
}

QString PanelScope::serialNumber() const
{
    return m_parts.compensation.serialNumber();
}

QString PanelScope::firmwareText() const
{
    const int version = m_parts.state.instrument.FirmwareVersion;
    return version > 0 ? QStringLiteral("V%1.%2").arg(version / 100).arg(version % 100) : QString();
}

bool PanelScope::instrumentPresent() const
{
    // Not before the start-up has started it and set the panel up.
    return m_parts.panel.modes().instrumentPresent && !m_parts.state.flags.Initializing;
}

QString PanelScope::heldBy() const
{
    // The guided compensation measurement disables the panel for as long
    // as it runs; nothing else does.
    if (m_parts.state.flags.Initializing)
        return kStartingText;
    // The start-up test above comes first, so its text wins if the panel is disabled as well. A
    // window without a central widget counts as not held.
    const QWidget* central = m_parts.panel.centralWidget();
    return central && !central->isEnabled() ? kHeldText : QString();
}

bool PanelScope::running() const
{
    return m_parts.state.flags.ScanRunning;
}

// Resumes at the next runEnded signal. A signal that has already fired is not remembered, so
// callers first check that the acquisition is still running; otherwise they would wait for the end
// of some later run.
QCoro::Task<> PanelScope::runEnded()
{
    co_await qCoro(&m_parts.acquisition, &ScopeAcquisition::runEnded);
}

// The instrument and the mode are checked before anything is pressed, so a single shot refused for
// the wrong mode leaves a present run going. A continuous request during a run changes nothing and
// succeeds.
QCoro::Task<Done> PanelScope::run(bool single)
{
    if (!instrumentPresent())
        co_return Refusal{-241, QStringLiteral("no oscilloscope is attached")};
    if (single && !c().ScopeMode->isChecked())
        co_return notOffered(QStringLiteral("the single shot"));
    if (running() && !single)
        co_return std::nullopt;
    // A single shot during a run: the run is stopped as Stop stops it, and
    // the loop has ended before Run is pressed again.
    if (running())
        c().StopScan->click();
    // running() reads the ScanRunning flag, while this asks the acquisition itself, which may
    // still be finishing after the flag has dropped.
    if (m_parts.acquisition.running())
        co_await runEnded();
    (single ? c().RunSingle : c().RunCont)->setChecked(true);
    // Tested after the wait, so what counts is the state of the Run button once the old run is
    // over.
    if (!c().RunScan->isEnabled())
        co_return notOffered(QStringLiteral("Run"));
    // Set before the click because click() runs directly connected handlers before it returns. Set
    // afterwards, it could overwrite the reset made by a run that ended at once. It also follows
    // the refusals, so a refused call does not mark a shot as pending.
    m_singlePending = single;
    c().RunScan->click();
    co_return std::nullopt;
}

// Returns at once when nothing runs. If the flag is already down but the acquisition is still
// finishing, it waits without pressing Stop again.
QCoro::Task<Done> PanelScope::stop()
{
    if (running())
        c().StopScan->click();
    if (m_parts.acquisition.running())
        co_await runEnded();
    co_return std::nullopt;
}

// Waits only for a run that run(true) started; during a continuous run it returns immediately.
QCoro::Task<> PanelScope::singleDone()
{
    if (m_singlePending && m_parts.acquisition.running())
        co_await runEnded();
    m_singlePending = false;
}

int PanelScope::averages() const
{
    // With nothing selected currentIndex is -1, which the clamp turns into the first target, and
    // the upper limit bounds the array access.
    const int index = std::clamp(c().AcqAvg->currentIndex(), 0, 6);
    return ScopeAcquisition::kAvgTargets[index];
}

Done PanelScope::setAverages(int n)
{
    const auto* end = std::end(ScopeAcquisition::kAvgTargets);
    const auto* found = std::find(std::begin(ScopeAcquisition::kAvgTargets), end, n);
    // The position in kAvgTargets doubles as the list index, so the table and the entries of
    // AcqAvg must keep the same order. A number missing from the table becomes -1, which select
    // refuses.
    return select(c().AcqAvg, found == end ? -1 : static_cast<int>(found - std::begin(ScopeAcquisition::kAvgTargets)),
                  QStringLiteral("the averaging"));
}

bool PanelScope::rollMode() const
{
    return c().RollMode->isChecked();
}

Done PanelScope::setRollMode(bool on)
{
    // Each mode has its own button, so leaving roll mode means checking ScopeMode, not unchecking
    // RollMode.
    return check(on ? c().RollMode : c().ScopeMode, true, QStringLiteral("the mode switch"));
}

int PanelScope::gainIndex(int ch) const
{
    // The channel number indexes the control array directly, here and in the other channel
    // methods, so the caller must have checked it.
    return c().AmpGain[ch]->currentIndex();
}

Done PanelScope::setGainIndex(int ch, int index)
{
    return select(c().AmpGain[ch], index, QStringLiteral("CH%1's gain").arg(ch));
}

int PanelScope::probe(int ch) const
{
    // Entry 1 of the list means a factor of 10; another entry, or no selection, reads as 1.
    return c().Attenuation[ch]->currentIndex() == 1 ? 10 : 1;
}

Done PanelScope::setProbe(int ch, int probe)
{
    return select(c().Attenuation[ch], probe == 10 ? 1 : 0, QStringLiteral("CH%1's probe").arg(ch));
}

bool PanelScope::acCoupled(int ch) const
{
    return c().Coupling[ch]->currentIndex() == 1;
}

Done PanelScope::setAcCoupled(int ch, bool ac)
{
    return select(c().Coupling[ch], ac ? 1 : 0, QStringLiteral("CH%1's coupling").arg(ch));
}

int PanelScope::offsetBar(int ch) const
{
    return c().Offset[ch]->vbValue();
}

int PanelScope::offsetMaximum(int ch) const
{
    return c().Offset[ch]->vbMax();
}

Done PanelScope::setOffsetBar(int ch, int value)
{
    return moveBar(c().Offset[ch], value, QStringLiteral("CH%1's position").arg(ch));
}

bool PanelScope::channelShown(int ch) const
{
    return c().ShowChan[ch]->isChecked();
}

Done PanelScope::setChannelShown(int ch, bool shown)
{
    return check(c().ShowChan[ch], shown, QStringLiteral("showing CH%1").arg(ch));
}

int PanelScope::timeBaseIndex() const
{
    return c().TimeBase->currentIndex();
}

Done PanelScope::setTimeBaseIndex(int index)
{
    // Pre-trigger mode keeps the fast entries in the list but hides them.
    if (index >= 0 && index < c().TimeBase->count() && c().TimeBase->itemText(index) == kUnavailableLabel)
        return notOffered(QStringLiteral("this time base"));
    // An index outside the list skips the label test above and gets its -222 here, while a hidden
    // entry has already been refused with -221.
    return select(c().TimeBase, index, QStringLiteral("the time base"));
}

int PanelScope::delayBar() const
{
    return c().Delay->vbValue();
}

int PanelScope::delayMaximum() const
{
    return c().Delay->vbMax();
}

Done PanelScope::setDelayBar(int value)
{
    return moveBar(c().Delay, value, QStringLiteral("the delay"));
}

bool PanelScope::preTrigger() const
{
    return c().PreTriggerMode->isChecked();
}

Done PanelScope::setPreTrigger(bool on)
{
    return check(c().PreTriggerMode, on, QStringLiteral("pre-trigger mode"));
}

int PanelScope::triggerSource() const
{
    // 0 stands for the automatic trigger; setTriggerSource likewise takes a number other than 1
    // and 2 as automatic.
    return c().TriggerCH1->isChecked() ? 1 : c().TriggerCH2->isChecked() ? 2 : 0;
}

Done PanelScope::setTriggerSource(int source)
{
    QRadioButton* button = source == 1 ? c().TriggerCH1 : source == 2 ? c().TriggerCH2 : c().TriggerAuto;
    return check(button, true, QStringLiteral("this trigger source"));
}

TriggerSlope PanelScope::slope() const
{
    return c().TriggerFalling->isChecked() ? TriggerSlope::Falling
           : c().TriggerBoth->isChecked()  ? TriggerSlope::Both
                                           : TriggerSlope::Rising;
}

Done PanelScope::setSlope(TriggerSlope slope)
{
    QRadioButton* button = slope == TriggerSlope::Rising    ? c().TriggerRising
                           : slope == TriggerSlope::Falling ? c().TriggerFalling
                                                            : c().TriggerBoth;
    return check(button, true, QStringLiteral("this trigger slope"));
}

int PanelScope::triggerLevelBar() const
{
    return c().TriggerLevel->vbValue();
}

Done PanelScope::setTriggerLevelBar(int value)
{
    return moveBar(c().TriggerLevel, value, QStringLiteral("the trigger level"));
}

bool PanelScope::noiseReject() const
{
    return c().NoiseReject->isChecked();
}

Done PanelScope::setNoiseReject(bool on)
{
    return check(c().NoiseReject, on, QStringLiteral("noise rejection"));
}

double PanelScope::voltsPerUnit(int ch) const
{
    // The gain comes from the control but the probe factor from the shared timing state, so the
    // result is right only while that state follows the Attenuation list.
    return VoltsPerUnit(c().AmpGain[ch]->currentIndex(),
                        m_parts.state.timing.ProbeFactor[static_cast<std::size_t>(ch)]);
}

double PanelScope::groundPosition(int ch) const
{
    return m_parts.plot.GetGndPos(ch);
}

const DisplayRecord& PanelScope::display() const
{
    return m_parts.state.DisplayData;
}

int PanelScope::recordPoints() const
{
    // The points that hold data: the leading skip emptied the last ones.
    const auto& skip = m_parts.state.timing.LeadingSkip;
    // The larger skip of the two channels counts: a valid length of 1000 with skips of 3 and 7
    // leaves 993 points. The 0 keeps negative skips from lengthening the record.
    return m_parts.state.instrument.ValidRecordLength - std::max({0, skip[1], skip[2]});
}

double PanelScope::sampleInterval() const
{
    return m_parts.state.timing.SampleInterval;
}

TraceScale PanelScope::recordScale(int trace) const
{
    return m_parts.plot.traceScale(trace);
}

int PanelScope::displayPoints() const
{
    return m_parts.state.timing.DisplayPoints;
}

double PanelScope::recordInterval() const
{
    return m_parts.plot.recordInterval();
}

bool PanelScope::spectrumView() const
{
    return c().DoFFT->isChecked();
}

Done PanelScope::setSpectrumView(bool on)
{
    return check(c().DoFFT, on, QStringLiteral("the spectrum view"));
}

bool PanelScope::spectrumLogarithmic() const
{
    return m_parts.spectrum.settings.FFTScaleVal != 1;
}

double PanelScope::hertzPerDiv() const
{
    return HertzPerDiv(c().TimeBase->currentIndex());
}

int PanelScope::thresholdIndex() const
{
    return m_parts.measurements.thresholds() == 1 ? 1 : 0;
}

bool PanelScope::statisticsOn() const
{
    return m_parts.measurements.statisticsOn();
}

Done PanelScope::setStatisticsOn(bool on)
{
    // Goes straight to the measurer without testing a control, so this setter does not refuse.
    m_parts.measurements.setStatisticsOn(on);
    return std::nullopt;
}

bool PanelScope::mathShown() const
{
    return c().ShowMath->isChecked();
}

Done PanelScope::setMathShown(bool shown)
{
    return check(c().ShowMath, shown, QStringLiteral("the math trace"));
}

MathOp PanelScope::mathOp() const
{
    return mathOpFromIndex(c().MathOp->currentIndex());
}

Done PanelScope::setMathOp(MathOp op)
{
    // Relies on the numbers of the MathOp enumerators matching the order of the list's entries.
    return select(c().MathOp, static_cast<int>(op), QStringLiteral("the math operation"));
}

MathScale PanelScope::mathScale() const
{
    return m_parts.plot.mathScale();
}

Done PanelScope::storeReference(int ch)
{
    // A push button has no state to compare, so change is called directly and a repeated request
    // stores again.
    return change(c().SaveToRef[ch], QStringLiteral("storing CH%1").arg(ch), [](QPushButton* b) { b->click(); });
}

int PanelScope::generatorFrequency() const
{
    return m_parts.generator.FreqVal();
}

int PanelScope::generatorDuty() const
{
    return m_parts.generator.DutyVal();
}

QCoro::Task<Done> PanelScope::setGenerator(int frequency, int duty)
{
    if (!m_parts.generator.enabled())
        co_return notOffered(QStringLiteral("the generator"));
    // As the window's digits: the values, then sent at once while idle or
    // by the acquisition loop between two records.
    SignalGenerator& generator = m_parts.generator;
    generator.setValues(frequency, duty);
    // A link failure becomes a refusal here, after setValues has already run. Other exceptions
    // pass on to the awaiting caller.
    try {
        co_await generator.UpdateFrequencyAndDuty(false);
    } catch (const LinkFailure&) {
        co_return Refusal{-200, QStringLiteral("the oscilloscope did not take the generator's values")};
    }
    co_return std::nullopt;
}

QCoro::Task<Done> PanelScope::restoreDefaults()
{
    // The acquisition has to end first, so that no run is under way while the defaults are put
    // back. The result can be dropped because stop() does not refuse.
    co_await stop();
    // Parts must supply this callback: calling an empty std::function throws.
    m_parts.restoreDefaults();
    co_return std::nullopt;
}

} // namespace tavilon
