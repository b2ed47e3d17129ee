#include "frontend/FrontEndUpdates.h"

#include "frontend/FrontEndTables.h"
#include "link/Commands.h"
#include "link/InstrumentLink.h"

#include <algorithm>

namespace tavilon {

namespace {

// Sends one command and waits for its acknowledge, whose value is not
// looked at. A failed wait throws LinkFailure; a closed port answers 0.
QCoro::Task<> send(InstrumentLink& link, int code, int p1 = 0, int p2 = 0)
{
    const auto reply = co_await link.SendCommand(code, p1, p2);
    (void)reply.value();
}

QCoro::Task<> sendWord(InstrumentLink& link, int code, int value)
{
    const auto w = cmd::splitWord(value);
    co_await send(link, code, w.hi, w.lo);
}

} // namespace

QCoro::Task<> UpdateGain(InstrumentLink& link, int Channel, int MyGain, int& AmpGain_old,
                         double& ScaleFactorY, bool& SetupChanged, double GainCorrection)
{
    if (MyGain == AmpGain_old)
        co_return;
    SetupChanged = true;
    co_await send(link, cmd::kStop);
    co_await send(link, cmd::kGain, Channel, MyGain);
    ScaleFactorY = scaleFactorY(GainCorrection);
    AmpGain_old = MyGain;
}

QCoro::Task<> UpdateCoupling(InstrumentLink& link, int Channel, int Coupling, int& Coupling_old,
                             bool& SetupChanged)
{
    if (Coupling == Coupling_old)
        co_return;
    SetupChanged = true;
    Coupling_old = Coupling;
    co_await send(link, cmd::kStop);
    co_await send(link, cmd::kCoupling, Channel, Coupling == 0 ? 1 : 0);
}

QCoro::Task<> UpdateOffset(InstrumentLink& link, const CompensationTables& comp, int Channel,
                           OffsetSetting offset, int& Offset_old, bool& SetupChanged)
{
    if (offset.value == Offset_old)
        co_return;
    SetupChanged = true;
    // Compute before the first wait: the tables may change while it waits.
    const int gainRow = std::clamp(offset.gainIndex, 0, kGainSteps - 1);
    const int column = std::clamp(offset.probeIndex, 0, CompensationTables::kColumns - 1);
    const int code = offsetDacCode(comp, Channel, gainRow, column, offset.value, offset.maximum);
    co_await send(link, cmd::kStop);
    Offset_old = offset.value;
    const auto p = cmd::offsetDacParams(Channel, code);
    co_await send(link, cmd::kOffsetDac, p.hi, p.lo);
}

QCoro::Task<> UpdateTriggerPolarity(InstrumentLink& link, TriggerPolarityPanel panel,
                                    int& TriggerPol_old, bool& SetupChanged,
                                    TriggerPanelActions actions)
{
    const int code = triggerPolarityCode(panel.rising, panel.falling, panel.both);
    if (code == TriggerPol_old)
        co_return;
    SetupChanged = true;
    co_await send(link, cmd::kStop);
    co_await send(link, cmd::kTriggerSlope, panel.rising ? 0 : 1);

    const auto act = [](const auto& f, auto... args) {
        if (f)
            f(args...);
    };
    if (panel.TimeBaseIndex <= kLastEquivalentTimeIndex) {
        // Equivalent-time sampling triggers on one slope only.
        if (panel.both)
            act(actions.selectRising);
        act(actions.setBothEnabled, false);
        co_await send(link, cmd::kTriggerMode, kTriggerModeSingleFast);
        act(actions.setNoiseRejectEnabled, true);
    } else {
        if (!panel.preTriggerMode)
            act(actions.setBothEnabled, true);
        if (panel.both) {
            act(actions.uncheckNoiseReject);
            act(actions.setNoiseRejectEnabled, false);
            co_await send(link, cmd::kTriggerMode, kTriggerModeBoth);
        } else {
            co_await send(link, cmd::kTriggerMode, kTriggerModeSingle);
            act(actions.setNoiseRejectEnabled, true);
        }
    }
    // The code read on entry: when "Both" was replaced by "Rising" above, the
    // next call sees the difference and sends the rising slope.
    TriggerPol_old = code;
}

QCoro::Task<> UpdateTriggerSource(InstrumentLink& link, int source, int& TriggerSource_old,
                                  bool& SetupChanged)
{
    if (source == TriggerSource_old)
        co_return;
    SetupChanged = true;
    co_await send(link, cmd::kStop);
    TriggerSource_old = source;
    co_await send(link, cmd::kTriggerSource, source);
}

QCoro::Task<> UpdateTriggerLevel(InstrumentLink& link, int value, int maximum,
                                 int& TriggerLevel_old, bool& SetupChanged)
{
    if (value == TriggerLevel_old)
        co_return;
    SetupChanged = true;
    co_await send(link, cmd::kStop);
    TriggerLevel_old = value;
    const int level = std::max(0, maximum - value);
    co_await sendWord(link, cmd::kTriggerLevel, level);
}

QCoro::Task<> UpdateNoiseReject(InstrumentLink& link, int checkValue, int& NoiseReject_old,
                                bool& SetupChanged)
{
    if (checkValue == NoiseReject_old)
        co_return;
    SetupChanged = true;
    co_await send(link, cmd::kStop);
    co_await send(link, cmd::kNoiseReject, checkValue ? 1 : 0);
    NoiseReject_old = checkValue;
}

QCoro::Task<> UpdateTriggerHoldoff(InstrumentLink& link, int holdoffMicroseconds,
                                   int& TriggerHoldoff_old, bool& SetupChanged)
{
    if (holdoffMicroseconds == TriggerHoldoff_old)
        co_return;
    SetupChanged = true;
    co_await send(link, cmd::kStop);
    TriggerHoldoff_old = holdoffMicroseconds;
}

QCoro::Task<> UpdateDelay(InstrumentLink& link, int delay, const TimingState& timing,
                          int& Delay_old, bool& SetupChanged)
{
    if (delay == Delay_old)
        co_return;
    Delay_old = delay;
    SetupChanged = true;
    const int divisor = std::max(1, timing.DelayDivisor);
    const int modulus = std::max(1, timing.DelayModulus);
    const int coarse = delay / divisor;
    const int fine = (delay % modulus) * timing.DelayPhaseStep;
    co_await send(link, cmd::kStop);
    co_await sendWord(link, cmd::kCoarseDelay, coarse);
    co_await send(link, cmd::kFineDelay, fine);
}

QCoro::Task<> UpdateSampling(InstrumentLink& link, SamplingSetting setting, int& PreTrigger_old,
                             int& TriggerLevel_old, int& PostTrigger_old, int& Prescaler_old,
                             int& Period_old, int& DelayPoints, int& PostTriggerCount,
                             bool& SetupChanged)
{
    bool stopSent = false;
    const auto stopOnce = [&]() -> QCoro::Task<> {
        if (!stopSent) {
            stopSent = true;
            co_await send(link, cmd::kStop);
        }
    };

    const int preTrigger = setting.preTriggerMode ? 1 : 0;
    if (preTrigger != PreTrigger_old) {
        SetupChanged = true;
        TriggerLevel_old = -1; // the level is sent again after the switch
        co_await stopOnce();
        co_await send(link, cmd::kPreTrigger, preTrigger);
        if (preTrigger == 1) {
            PostTrigger_old = -1;
            Prescaler_old = -1;
            Period_old = -1;
        }
        PreTrigger_old = preTrigger;
    }

    DelayPoints = PreTrigger_old == 1 ? setting.delay : 0;
    PostTriggerCount = setting.RecordLength - DelayPoints - 3;

    if (PostTriggerCount != PostTrigger_old) {
        SetupChanged = true;
        co_await stopOnce();
        if (PostTriggerCount >= 0) {
            co_await sendWord(link, cmd::kPostTriggerCount, PostTriggerCount);
            PostTrigger_old = PostTriggerCount;
        }
    }
    if (setting.TimerPrescaler != Prescaler_old) {
        SetupChanged = true;
        co_await stopOnce();
        co_await send(link, cmd::kPrescaler, setting.TimerPrescaler);
        Prescaler_old = setting.TimerPrescaler;
    }
    if (setting.TimerPeriod != Period_old) {
        SetupChanged = true;
        co_await stopOnce();
        co_await sendWord(link, cmd::kSamplePeriod, setting.TimerPeriod);
        Period_old = setting.TimerPeriod;
    }
}

QCoro::Task<> ApplyTimeBase(InstrumentLink& link, TimingState& timing, int TimeBaseIndex,
                            int firmwareVersion, PolarityUpdate updatePolarity)
{
    co_await send(link, cmd::kTimeBase, TimeBaseIndex);
    if (updatePolarity) {
        int freshPolarity = -1;
        bool scratchChanged = false;
        co_await updatePolarity(freshPolarity, scratchChanged);
    }
    applyDelayConstants(timing, TimeBaseIndex, firmwareVersion);
}

} // namespace tavilon
