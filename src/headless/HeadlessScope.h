#pragma once

#include "acquisition/RecordTransfer.h"
#include "acquisition/ScopeLoopState.h"
#include "calibration/CompensationImage.h"
#include "device/Instrument.h"
#include "device/InstrumentFinder.h"
#include "link/InstrumentLink.h"
#include "model/DisplayRecord.h"
#include "model/InstrumentInfo.h"
#include "model/TimingState.h"
#include "spectrum/SpectrumEngine.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavilon {

class Clock;
class DataLog;
class DeviceEnumerator;
class Transport;

// One channel's front end as the panel's controls hold it.
struct ChannelSetup {
    int gainIndex = 0;   // AmpGain list index 0..6, least sensitive first
    bool ac = false;     // Coupling "AC"
    int probe = 1;       // Attenuation 1:1 (1) or 1:10 (10)
    int offset = 16000;  // Offset bar 0..32000, the centre puts 0 V mid-screen
};

// Everything the acquisition sends, as the panel's controls hold it; the
// defaults are the panel's after its start-up.
struct ScopeSetup {
    static constexpr int kOffsetMaximum = 32000;
    static constexpr int kTriggerLevelMaximum = 1023;
    enum class Slope { Rising, Falling, Both };

    std::array<ChannelSetup, 3> channel{}; // index 1 and 2
    int timeBase = 8;              // scope list index 0..20; roll list index for the log
    int triggerSource = 0;         // 0 auto, 1 CH1, 2 CH2
    Slope slope = Slope::Rising;
    int triggerLevel = 512;        // TriggerLevel bar 0..1023, 0 at the top
    bool noiseReject = false;
    bool preTrigger = false;
    int delay = 0;                 // Delay bar: pre-trigger points or sweep delay
    int holdoffMicroseconds = 0;
    int averages = 1;              // acquisitions per record: 1, 2, 5, 10, 20, 50, 100
    int generatorFrequency = 2000; // the generator's power-on values
    int generatorDuty = 50;
    SpectrumSettings spectrum;

    // Percent of the plot height from the top where a channel's 0 V sits.
    double groundPosition(int ch) const
    {
        return channel[static_cast<std::size_t>(ch)].offset * 100.0 / kOffsetMaximum;
    }
    // Volts per percent of the plot height.
    double voltsPerUnit(int ch) const;
};

// The instrument driven without a window: the same start-up steps, update
// routines, record transfer, scaling, averaging, spectrum and roll stream as
// the panel's acquisition, for settings given as plain values. A capture
// therefore sends the same bytes and yields the same values as a run of the
// window program with the same settings.
class HeadlessScope final : public QObject {
    Q_OBJECT
public:
    // How an operation ended.
    enum class Outcome {
        Ok,
        NoInstrument, // no instrument answered the identification
        Timeout,      // the instrument did not answer in time, or no trigger came
        PortLost,     // the port went away
        Interrupted,  // stop() was called
        Overrun,      // the roll stream came faster than it was taken
    };

    // One instrument the search found.
    struct Found {
        QString port;
        int firmwareMajor = 0;
        int firmwareMinor = 0;
        QString serialNumber;
    };

    HeadlessScope(Clock& clock, DeviceEnumerator& devices, QObject* parent = nullptr);
    ~HeadlessScope() override;

    InstrumentLink& link() { return m_link; }
    Instrument& device() { return m_device; }
    const InstrumentInfo& instrument() const { return m_info; }
    const CompensationTables& compensation() const { return m_comp.tables; }
    const CompensationCells& compensationCells() const { return m_comp.cells; }
    const TimingState& timing() const { return m_timing; }
    // The display record as the panel's would hold it after the last record.
    const DisplayRecord& display() const { return m_display; }

    // Finds the instrument (the preferred port first, or only `onlyPort`)
    // and starts it as the window program does: stop, initialise, firmware,
    // stored compensation image, the generator's power-on values.
    QCoro::Task<Outcome> open(const QString& preferredPort, const QString& onlyPort);
    // The same start over a transport that is already open.
    QCoro::Task<Outcome> start(std::unique_ptr<Transport> transport, const QString& portName);
    // Every instrument among the candidates, each identified, asked for its
    // firmware and its stored serial number, and closed again.
    QCoro::Task<std::vector<Found>> scan(const QString& preferredPort, const QString& onlyPort);

    // How long a candidate port has to answer the identification: a script
    // on a busy machine must not miss its instrument for a late answer.
    static constexpr std::chrono::milliseconds kIdentifyWait{1000};
    // How long the firmware version may take to arrive: a late answer read
    // as no answer would set the old firmware's record sizes, and every
    // record would then wait for bytes the instrument never sends. Firmware
    // without the query costs this much once at start.
    static constexpr std::chrono::milliseconds kVersionWait{1000};

    // How long a record may take to trigger and arrive.
    std::chrono::milliseconds recordLimit{std::chrono::seconds(10)};

    // Acquires one record averaged over setup.averages acquisitions into
    // display(). The first call of a run sends the oscillator trim and every
    // setting; later calls send only what changed. recordsTaken() counts
    // the acquisitions of the record.
    QCoro::Task<Outcome> acquireRecord(const ScopeSetup& setup);
    // The same in the spectrum view: CH1, then CH2, each from single-channel
    // records; rows 1..512 of each channel's display column hold its
    // spectrum averaged over setup.averages records.
    QCoro::Task<Outcome> acquireSpectrum(const ScopeSetup& setup);
    // Roll mode at roll list index setup.timeBase: streams points into `log`
    // (flushed after every pass) until stop() or, with a `duration` above 0,
    // until every point whose time (the log's time column) is at most
    // `duration` seconds has been logged; the instrument is stopped at the
    // end. pointsLogged() counts them. `linesWritten`, when given, is called
    // after every pass whose lines reached the log. A log that cannot be
    // written, or a `linesWritten` that returns false, ends the run with Ok
    // and logFailed() set. More than InputBufferSize() - 100 bytes queued
    // (the computer does not keep up) stops the stream, discards the queue
    // and ends with Overrun; what was logged stays.
    QCoro::Task<Outcome> logRoll(const ScopeSetup& setup, double duration, DataLog& log,
                                 std::function<bool()> linesWritten = {});
    // The points a log of `duration` seconds holds at `interval` seconds a
    // point: those at 0, interval, 2 interval, ... up to `duration`
    // inclusive, so at least the one at 0.
    static qint64 pointsWithin(double duration, double interval);
    // The square-wave generator.
    QCoro::Task<Outcome> setGenerator(int frequency, int duty);
    // Sends Stop (command 6) if the instrument is open.
    QCoro::Task<> stopInstrument();

    // Ends the running operation at its next step (a signal handler's flag
    // is turned into this by the caller).
    void stop()
    {
        m_stopRequested = true;
        emit stopped();
    }
    bool stopRequested() const { return m_stopRequested; }
    // Lets operations run again after stop() (the remote server's :STOP
    // ends one run, not the program).
    void resume() { m_stopRequested = false; }

    qint64 pointsLogged() const { return m_pointsLogged; }
    bool logFailed() const { return m_logFailed; }

    // The reason of the last failed outcome, in words.
    QString failureText() const { return m_failureText; }

signals:
    // stop() was called.
    void stopped();

private:
    QCoro::Task<> startInstrument();
    QCoro::Task<> pushSettings(const ScopeSetup& setup, ScopeLoopState& s, int fft);
    QCoro::Task<> checkDisplayMode(const ScopeSetup& setup, ScopeLoopState& s, int fft);
    QCoro::Task<bool> takeRecord(const ScopeSetup& setup, int fft);
    QCoro::Task<> sendTrimOnce();
    QCoro::Task<Outcome> guarded(std::function<QCoro::Task<bool>()> body);
    void beginRun(const ScopeSetup& setup);
    void clearData();
    bool running() const;
    Outcome outcomeOf(LinkStatus status);

    Clock& m_clock;
    DeviceEnumerator& m_devices;
    InstrumentLink m_link;
    Instrument m_device;
    InstrumentInfo m_info;
    StoredCompensation m_comp;
    TimingState m_timing;
    DisplayRecord m_display;
    RecordBuffers m_buffers;
    SpectrumEngine m_spectrum;

    std::optional<ScopeLoopState> m_run; // the loop's memory while a run is in progress
    bool m_trimSent = false;
    int m_acquisitions = 0;              // acquisitions of the current record (the panel's AcqCount)
    bool m_stopRequested = false;
    bool m_portLost = false;
    bool m_noTrigger = false;
    bool m_overrun = false;
    qint64 m_pointsLogged = 0;
    bool m_logFailed = false;
    QString m_failureText;
};

} // namespace tavilon
