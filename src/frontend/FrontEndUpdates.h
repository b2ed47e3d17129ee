#pragma once

#include "model/CompensationTables.h"
#include "model/TimingState.h"

#include <QCoroTask>

#include <functional>

namespace tavilon {

class Instrument;

// The routines that bring the instrument's front end in line with the panel.
// Each compares a panel value with the value last sent (the caller's _old
// variable; -1 forces a send) and only on a difference stops the running
// acquisition (command 6), sends the setting and raises SetupChanged, which
// they never clear. They take the panel values as plain arguments; the
// controllers read the panel and call them.
//
// Every command waits for its acknowledge. A closed link drops the commands
// quietly; a link that fails while open throws LinkFailure out of the routine.

// ---------------------------------------------------------------- vertical

QCoro::Task<> UpdateGain(Instrument& device, int Channel, int MyGain, int& AmpGain_old,
                         double& ScaleFactorY, bool& SetupChanged, double GainCorrection);

// Coupling: list index of Coupling(Channel), 0 DC, 1 AC.
QCoro::Task<> UpdateCoupling(Instrument& device, int Channel, int Coupling, int& Coupling_old,
                             bool& SetupChanged);

// What the offset DAC code of a channel depends on, as read from the panel.
struct OffsetSetting {
    int value = 0;      // Offset(Channel) value
    int maximum = 0;    // Offset(Channel) maximum
    int gainIndex = 0;  // AmpGain(Channel) list index
    int probeIndex = 0; // ProbeIndex(Channel)
};
QCoro::Task<> UpdateOffset(Instrument& device, const CompensationTables& comp, int Channel,
                           OffsetSetting offset, int& Offset_old, bool& SetupChanged);

// ---------------------------------------------------------------- trigger

struct TriggerPolarityPanel {
    bool rising = true;
    bool falling = false;
    bool both = false;
    bool preTriggerMode = false;
    int TimeBaseIndex = 0;
};

// The panel changes the polarity update makes on the way (the fast time
// bases do not offer "Both"; noise rejection is not offered with "Both").
// An unset action is skipped.
struct TriggerPanelActions {
    std::function<void()> selectRising;
    std::function<void(bool)> setBothEnabled;
    std::function<void(bool)> setNoiseRejectEnabled;
    std::function<void()> uncheckNoiseReject;
};

QCoro::Task<> UpdateTriggerPolarity(Instrument& device, TriggerPolarityPanel panel,
                                    int& TriggerPol_old, bool& SetupChanged,
                                    TriggerPanelActions actions = {});
// Source: 0 auto, 1 CH1, 2 CH2.
QCoro::Task<> UpdateTriggerSource(Instrument& device, int source, int& TriggerSource_old,
                                  bool& SetupChanged);
// The level goes out inverted: the top of the bar (0) is the highest level.
QCoro::Task<> UpdateTriggerLevel(Instrument& device, int value, int maximum,
                                 int& TriggerLevel_old, bool& SetupChanged);
QCoro::Task<> UpdateNoiseReject(Instrument& device, int checkValue, int& NoiseReject_old,
                                bool& SetupChanged);
// The instrument has no hold-off setting: a change only stops and re-arms.
QCoro::Task<> UpdateTriggerHoldoff(Instrument& device, int holdoffMicroseconds,
                                   int& TriggerHoldoff_old, bool& SetupChanged);

// ---------------------------------------------------------------- time base

// Sends the Delay setting split by the current time base's constants.
QCoro::Task<> UpdateDelay(Instrument& device, int delay, const TimingState& timing,
                          int& Delay_old, bool& SetupChanged);

struct SamplingSetting {
    bool preTriggerMode = false; // PreTriggerMode checked
    int delay = 0;               // Delay value
    int RecordLength = 0;
    int TimerPrescaler = 0;
    int TimerPeriod = 0;
};
// Pre-trigger mode, post-trigger count and sampling timer, with at most one
// stop command for all of them.
QCoro::Task<> UpdateSampling(Instrument& device, SamplingSetting setting, int& PreTrigger_old,
                             int& TriggerLevel_old, int& PostTrigger_old, int& Prescaler_old,
                             int& Period_old, int& DelayPoints, int& PostTriggerCount,
                             bool& SetupChanged);

// Sends the time base, has the trigger polarity sent again (its mode byte
// depends on the time base) and sets the delay split and the leading skip.
using PolarityUpdate = std::function<QCoro::Task<>(int& TriggerPol_old, bool& SetupChanged)>;
QCoro::Task<> ApplyTimeBase(Instrument& device, TimingState& timing, int TimeBaseIndex,
                            int firmwareVersion, PolarityUpdate updatePolarity);

} // namespace tavilon
