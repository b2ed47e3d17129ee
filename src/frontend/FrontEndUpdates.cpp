/*
 * Sends changed panel settings to the instrument as coroutines that wait for each acknowledge
 * before going on. The remembered values belong to the caller and are passed by reference, so they
 * must stay alive until the task has finished. SetupChanged is raised before the first wait, which
 * lets the caller see a change even when the link then fails. Some routines store the new value
 * before sending and others after the acknowledge; that order decides whether a failed send is
 * repeated by the next call.
 */
#include "frontend/FrontEndUpdates.h"

#include "frontend/FrontEndTables.h"
#include "device/Instrument.h"

#include <algorithm>

namespace tavilon {

namespace {

// Waits for a command's acknowledge, whose value is not looked at. A failed
// wait throws LinkFailure; a closed port answers 0.
QCoro::Task<> acked(Instrument::Reply reply)
{
    (void)(co_await std::move(reply)).value();
}

} // namespace

QCoro::Task<> UpdateGain(Instrument& device, int Channel, int MyGain, int& AmpGain_old,
                         double& ScaleFactorY, bool& SetupChanged, double GainCorrection)
{
    if (MyGain == AmpGain_old)
        co_return;
    SetupChanged = true;
    co_await acked(device.stop());
    co_await acked(device.setGain(Channel, MyGain));
    // The factor depends on the gain correction alone, but it is refreshed only on a gain change.
    // It and AmpGain_old are written after the acknowledge, so after a link failure the next call
    // sends the gain again.
    ScaleFactorY = scaleFactorY(GainCorrection);
    AmpGain_old = MyGain;
}

QCoro::Task<> UpdateCoupling(Instrument& device, int Channel, int Coupling, int& Coupling_old,
                             bool& SetupChanged)
{
    if (Coupling == Coupling_old)
        co_return;
    SetupChanged = true;
    // Stored before the first wait, so a call made meanwhile with the same coupling returns at
    // once. After a failed send, a -1 here is needed to send it again.
    Coupling_old = Coupling;
    co_await acked(device.stop());
    // The device call takes true for list index 0, which is DC.
    co_await acked(device.setCoupling(Channel, Coupling == 0));
}

QCoro::Task<> UpdateOffset(Instrument& device, const CompensationTables& comp, int Channel,
                           OffsetSetting offset, int& Offset_old, bool& SetupChanged)
{
    // Only the bar value is compared, although the code also depends on gain, probe and tables.
    // When one of those changes, Offset_old has to be set to -1 for the new code to go out.
    if (offset.value == Offset_old)
        co_return;
    SetupChanged = true;
    // Compute before the first wait: the tables may change while it waits.
    const int gainRow = std::clamp(offset.gainIndex, 0, kGainSteps - 1);
    // Clamping turns an empty selection of -1 into the first row or column, so the tables are
    // never read outside their range.
    const int column = std::clamp(offset.probeIndex, 0, CompensationTables::kColumns - 1);
    const int code = offsetDacCode(comp, Channel, gainRow, column, offset.value, offset.maximum);
    co_await acked(device.stop());
    Offset_old = offset.value;
    co_await acked(device.setOffsetDac(Channel, code));
}

// The panel state and the actions are taken by value, so they live in the coroutine across the
// waits. The panel state therefore stays as it was on entry, even after an action has changed the
// buttons.
QCoro::Task<> UpdateTriggerPolarity(Instrument& device, TriggerPolarityPanel panel,
                                    int& TriggerPol_old, bool& SetupChanged,
                                    TriggerPanelActions actions)
{
    const int code = triggerPolarityCode(panel.rising, panel.falling, panel.both);
    if (code == TriggerPol_old)
        co_return;
    SetupChanged = true;
    co_await acked(device.stop());
    // The argument is true for falling and also for "Both"; for the latter the mode byte sent
    // below makes the difference.
    co_await acked(device.setTriggerSlope(!panel.rising));

    // Calling an empty std::function would throw, so each action is tested before use.
    const auto act = [](const auto& f, auto... args) {
        if (f)
            f(args...);
    };
    // An index of -1 passes this test too and is treated like the fast time bases.
    if (panel.TimeBaseIndex <= kLastEquivalentTimeIndex) {
        // Equivalent-time sampling triggers on one slope only.
        if (panel.both)
            act(actions.selectRising);
        act(actions.setBothEnabled, false);
        co_await acked(device.setTriggerMode(kTriggerModeSingleFast));
        act(actions.setNoiseRejectEnabled, true);
    } else {
        // In pre-trigger mode "Both" is left as the controller set it, because enabling it here
        // would offer it again.
        if (!panel.preTriggerMode)
            act(actions.setBothEnabled, true);
        if (panel.both) {
            // The box is cleared before it is disabled, so no ticked but unreachable setting
            // remains while "Both" is active.
            act(actions.uncheckNoiseReject);
            act(actions.setNoiseRejectEnabled, false);
            co_await acked(device.setTriggerMode(kTriggerModeBoth));
        } else {
            co_await acked(device.setTriggerMode(kTriggerModeSingle));
            act(actions.setNoiseRejectEnabled, true);
        }
    }
    // The code read on entry: when "Both" was replaced by "Rising" above, the
    // next call sees the difference and sends the rising slope.
    TriggerPol_old = code;
}

QCoro::Task<> UpdateTriggerSource(Instrument& device, int source, int& TriggerSource_old,
                                  bool& SetupChanged)
{
    if (source == TriggerSource_old)
        co_return;
    SetupChanged = true;
    co_await acked(device.stop());
    // Stored once the stop is acknowledged: a failed stop is repeated by the next call, a failed
    // source command is not.
    TriggerSource_old = source;
    co_await acked(device.setTriggerSource(source));
}

QCoro::Task<> UpdateTriggerLevel(Instrument& device, int value, int maximum,
                                 int& TriggerLevel_old, bool& SetupChanged)
{
    if (value == TriggerLevel_old)
        co_return;
    SetupChanged = true;
    co_await acked(device.stop());
    TriggerLevel_old = value;
    // With a maximum of 255, a bar at 55 sends 200. A value above the maximum sends 0 instead of a
    // negative level. TriggerLevel_old holds the bar value, so a change of the maximum alone is
    // not noticed.
    const int level = std::max(0, maximum - value);
    co_await acked(device.setTriggerLevel(level));
}

QCoro::Task<> UpdateNoiseReject(Instrument& device, int checkValue, int& NoiseReject_old,
                                bool& SetupChanged)
{
    if (checkValue == NoiseReject_old)
        co_return;
    SetupChanged = true;
    co_await acked(device.stop());
    co_await acked(device.setNoiseReject(checkValue != 0));
    // Written last, so a link failure in either command leaves the old value and the next call
    // tries again.
    NoiseReject_old = checkValue;
}

QCoro::Task<> UpdateTriggerHoldoff(Instrument& device, int holdoffMicroseconds,
                                   int& TriggerHoldoff_old, bool& SetupChanged)
{
    if (holdoffMicroseconds == TriggerHoldoff_old)
        co_return;
    SetupChanged = true;
    co_await acked(device.stop());
    TriggerHoldoff_old = holdoffMicroseconds;
}

QCoro::Task<> UpdateDelay(Instrument& device, int delay, const TimingState& timing,
                          int& Delay_old, bool& SetupChanged)
{
    if (delay == Delay_old)
        co_return;
    Delay_old = delay;
    SetupChanged = true;
    // The lower limit of 1 protects the division and the remainder from constants that are still
    // zero. All timing values are read before the first wait, because timing is a reference and
    // may change during it.
    const int divisor = std::max(1, timing.DelayDivisor);
    const int modulus = std::max(1, timing.DelayModulus);
    // At time-base index 2 the constants are 5, 10 and 5, so a delay of 37 gives coarse 37 / 5 = 7
    // and fine (37 % 10) * 5 = 35. New constants with an unchanged delay need Delay_old set to -1.
    const int coarse = delay / divisor;
    const int fine = (delay % modulus) * timing.DelayPhaseStep;
    co_await acked(device.stop());
    co_await acked(device.setCoarseDelay(coarse));
    co_await acked(device.setFineDelay(fine));
}

QCoro::Task<> UpdateSampling(Instrument& device, SamplingSetting setting, int& PreTrigger_old,
                             int& TriggerLevel_old, int& PostTrigger_old, int& Prescaler_old,
                             int& Period_old, int& DelayPoints, int& PostTriggerCount,
                             bool& SetupChanged)
{
    // The flag is shared by the blocks below, so whichever finds the first difference sends the
    // stop. It is set before the wait.
    bool stopSent = false;
    const auto stopOnce = [&]() -> QCoro::Task<> {
        if (!stopSent) {
            stopSent = true;
            co_await acked(device.stop());
        }
    };

    const int preTrigger = setting.preTriggerMode ? 1 : 0;
    if (preTrigger != PreTrigger_old) {
        SetupChanged = true;
        TriggerLevel_old = -1; // the level is sent again after the switch
        co_await stopOnce();
        co_await acked(device.setPreTrigger(preTrigger == 1));
        // Entering pre-trigger mode marks count, prescaler and period as unknown, so all three are
        // compared as changed below. Leaving it sends only those that differ.
        if (preTrigger == 1) {
            PostTrigger_old = -1;
            Prescaler_old = -1;
            Period_old = -1;
        }
        PreTrigger_old = preTrigger;
    }

    DelayPoints = PreTrigger_old == 1 ? setting.delay : 0;
    // With a record of 1000 and a delay of 100 the count is 897 in pre-trigger mode and 997
    // otherwise, where the delay does not enter.
    PostTriggerCount = setting.RecordLength - DelayPoints - 3;

    if (PostTriggerCount != PostTrigger_old) {
        SetupChanged = true;
        co_await stopOnce();
        // A delay close to the record length can make the count negative. It is then not sent, and
        // PostTrigger_old keeps the last count that was.
        if (PostTriggerCount >= 0) {
            co_await acked(device.setPostTriggerCount(PostTriggerCount));
            PostTrigger_old = PostTriggerCount;
        }
    }
    if (setting.TimerPrescaler != Prescaler_old) {
        SetupChanged = true;
        co_await stopOnce();
        co_await acked(device.setPrescaler(setting.TimerPrescaler));
        Prescaler_old = setting.TimerPrescaler;
    }
    if (setting.TimerPeriod != Period_old) {
        SetupChanged = true;
        co_await stopOnce();
        co_await acked(device.setSamplePeriod(setting.TimerPeriod));
        Period_old = setting.TimerPeriod;
    }
}

QCoro::Task<> ApplyTimeBase(Instrument& device, TimingState& timing, int TimeBaseIndex,
                            int firmwareVersion, PolarityUpdate updatePolarity)
{
    co_await acked(device.setTimeBase(TimeBaseIndex));
    if (updatePolarity) {
        // A local -1 forces the polarity out while the caller's own remembered value and
        // SetupChanged stay untouched.
        int freshPolarity = -1;
        bool scratchChanged = false;
        co_await updatePolarity(freshPolarity, scratchChanged);
    }
    // Comes last, so a link failure above leaves the old delay split in place. A later UpdateDelay
    // works with the new constants.
    applyDelayConstants(timing, TimeBaseIndex, firmwareVersion);
}

} // namespace tavilon
