#pragma once

#include "model/DisplayRecord.h"
#include "model/TraceScale.h"
#include "model/MathTrace.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tavilon {

// Why a remote command was not carried out: an error code of the remote
// dialect (-200 execution error, -221 settings conflict, -222 out of range,
// -241 no instrument) and what to tell the client.
struct Refusal {
    int code = 0;
    QString text;
};
// No value: done.
using Done = std::optional<Refusal>;

enum class TriggerSlope { Rising, Falling, Both };

// The scope as the remote server sees it, in the panel's own terms (list
// indices, bar positions, check boxes): the window program implements it
// by driving the panel's controls, so the handlers of a user's click run;
// the headless server over the settings of HeadlessScope. The server turns
// volts, seconds and divisions into these terms with the program's tables.
//
// Channels are 1 and 2. A setter refuses what the panel would not take at
// that moment (a disabled control: -221) and changes nothing then.
class ScopeFacade {
public:
    virtual ~ScopeFacade() = default;

    // Called by the implementation whenever a complete record of the time
    // view is in (the server keeps its statistics from it).
    std::function<void()> recordArrived;

    // Identity.
    virtual QString serialNumber() const = 0;
    // "V1.7"; empty while no instrument was ever started.
    virtual QString firmwareText() const = 0;
    virtual bool instrumentPresent() const = 0;
    // Non-empty while something holds the panel (a guided procedure): why
    // settings cannot change now.
    virtual QString heldBy() const { return {}; }

    // Acquisition. run(true) takes one record (the single shot); a run in
    // progress is stopped first.
    virtual QCoro::Task<Done> run(bool single) = 0;
    virtual QCoro::Task<Done> stop() = 0;
    virtual bool running() const = 0;
    // Ends once the single record asked for last is in (or the acquisition
    // ended without it); at once when none is pending.
    virtual QCoro::Task<> singleDone() = 0;
    virtual int averages() const = 0;
    virtual Done setAverages(int n) = 0; // one of 1, 2, 5, 10, 20, 50, 100
    virtual bool rollMode() const = 0;
    virtual Done setRollMode(bool on) = 0;

    // Vertical.
    virtual int gainIndex(int ch) const = 0; // AmpGain list 0..6, least sensitive first
    virtual Done setGainIndex(int ch, int index) = 0;
    virtual int probe(int ch) const = 0;     // 1 or 10
    virtual Done setProbe(int ch, int probe) = 0;
    virtual bool acCoupled(int ch) const = 0;
    virtual Done setAcCoupled(int ch, bool ac) = 0;
    virtual int offsetBar(int ch) const = 0; // 0..offsetMaximum(), the middle puts 0 V mid-screen
    virtual int offsetMaximum(int ch) const = 0;
    virtual Done setOffsetBar(int ch, int value) = 0;
    virtual bool channelShown(int ch) const = 0;
    virtual Done setChannelShown(int ch, bool shown) = 0;

    // Horizontal.
    virtual int timeBaseIndex() const = 0;   // scope list 0..20
    virtual Done setTimeBaseIndex(int index) = 0;
    virtual int delayBar() const = 0;        // pre-trigger points, or the sweep delay in points
    virtual int delayMaximum() const = 0;
    virtual Done setDelayBar(int value) = 0;
    virtual bool preTrigger() const = 0;
    virtual Done setPreTrigger(bool on) = 0;

    // Trigger.
    virtual int triggerSource() const = 0;   // 0 auto, 1 CH1, 2 CH2
    virtual Done setTriggerSource(int source) = 0;
    virtual TriggerSlope slope() const = 0;
    virtual Done setSlope(TriggerSlope slope) = 0;
    virtual int triggerLevelBar() const = 0; // 0 (top of the plot) .. 1023 (bottom)
    virtual Done setTriggerLevelBar(int value) = 0;
    virtual bool noiseReject() const = 0;
    virtual Done setNoiseReject(bool on) = 0;

    // How the display record's levels turn into volts: volts per percent of
    // the plot height, and where 0 V sits in percent from the top.
    virtual double voltsPerUnit(int ch) const = 0;
    virtual double groundPosition(int ch) const = 0;

    // The record and what describes it.
    virtual const DisplayRecord& display() const = 0;
    // Record points that hold the last record (the export's rows less the
    // ones the leading skip emptied).
    virtual int recordPoints() const = 0;
    // Seconds between points: corrected by the unit's clock factor.
    virtual double sampleInterval() const = 0;
    // The scale a trace of the display record (1 CH1, 2 CH2, 3 REF1, 4 REF2)
    // was taken or saved with, and the seconds between the record's points:
    // a held record is read through these, never through the settings as
    // they stand now (a scale changed after the record does not change its
    // volts or its time). Before any record, the settings' own.
    virtual TraceScale recordScale(int trace) const = 0;
    // The points across the picture (roll mode's picture is measured over
    // them, as in the window).
    virtual int displayPoints() const = 0;
    virtual double recordInterval() const = 0;
    // Whether a complete record is in the display record.
    virtual bool recordAvailable() const = 0;

    // The spectrum view.
    virtual bool spectrumView() const = 0;
    virtual Done setSpectrumView(bool on) = 0;
    virtual bool spectrumLogarithmic() const = 0; // dB instead of percent
    virtual double hertzPerDiv() const = 0;       // nominal, of the time base

    // The measurements' rise and fall thresholds: 0 10 %/90 %, 1 20 %/80 %.
    virtual int thresholdIndex() const = 0;
    // Whether statistics are kept (the measurement window's box).
    virtual bool statisticsOn() const = 0;
    virtual Done setStatisticsOn(bool on) = 0;

    // The math trace.
    virtual bool mathShown() const = 0;
    virtual Done setMathShown(bool shown) = 0;
    virtual MathOp mathOp() const = 0;
    virtual Done setMathOp(MathOp op) = 0;
    virtual MathScale mathScale() const = 0;

    // "--->": the channel's record into its reference (REF1 from CH1).
    virtual Done storeReference(int ch) = 0;

    // The square-wave generator.
    virtual int generatorFrequency() const = 0;
    virtual int generatorDuty() const = 0;
    virtual QCoro::Task<Done> setGenerator(int frequency, int duty) = 0;

    // The factory panel (File > Restore Defaults).
    virtual QCoro::Task<Done> restoreDefaults() = 0;
};

} // namespace tavilon
