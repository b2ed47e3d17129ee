#pragma once

#include "headless/HeadlessScope.h"
#include "remote/ScopeFacade.h"
#include "remote/ScpiServer.h"

#include <QObject>

#include <array>

namespace tavilon {

// The remote server's scope in tavilon-cli serve: the settings of a
// ScopeSetup (the panel's, as plain values, with the panel's rules), a run
// of records through HeadlessScope (continuous, or one for :SINGle), and
// the last complete record kept apart from the one being acquired. A
// setting changed during a run takes effect from the next record. Roll mode
// is not served: it streams points into a log, which the network may not
// write.
class RemoteScope final : public QObject, public ScopeFacade {
    Q_OBJECT
public:
    explicit RemoteScope(HeadlessScope& scope, QObject* parent = nullptr);

    const ScopeSetup& setup() const { return m_setup; }
    // Why the last run ended early (no record in time, port lost), empty
    // after a clean one.
    QString lastFailure() const { return m_failure; }
    // A :STOP is ending the run (HeadlessScope::stop() comes from it).
    bool stoppingRun() const { return m_stopping; }

    QString serialNumber() const override;
    QString firmwareText() const override;
    bool instrumentPresent() const override;

    QCoro::Task<Done> run(bool single) override;
    QCoro::Task<Done> stop() override;
    bool running() const override { return m_running; }
    QCoro::Task<> singleDone() override;
    int averages() const override { return m_setup.averages; }
    Done setAverages(int n) override;
    bool rollMode() const override { return false; }
    Done setRollMode(bool on) override;

    int gainIndex(int ch) const override { return channel(ch).gainIndex; }
    Done setGainIndex(int ch, int index) override;
    int probe(int ch) const override { return channel(ch).probe; }
    Done setProbe(int ch, int probe) override;
    bool acCoupled(int ch) const override { return channel(ch).ac; }
    Done setAcCoupled(int ch, bool ac) override;
    int offsetBar(int ch) const override { return channel(ch).offset; }
    int offsetMaximum(int) const override { return ScopeSetup::kOffsetMaximum; }
    Done setOffsetBar(int ch, int value) override;
    bool channelShown(int ch) const override { return m_shown[static_cast<std::size_t>(ch)]; }
    Done setChannelShown(int ch, bool shown) override;

    int timeBaseIndex() const override { return m_setup.timeBase; }
    Done setTimeBaseIndex(int index) override;
    int delayBar() const override { return m_setup.delay; }
    int delayMaximum() const override { return m_setup.preTrigger ? kPreTriggerMaximum : kDelayMaximum; }
    Done setDelayBar(int value) override;
    bool preTrigger() const override { return m_setup.preTrigger; }
    Done setPreTrigger(bool on) override;

    int triggerSource() const override { return m_setup.triggerSource; }
    Done setTriggerSource(int source) override;
    TriggerSlope slope() const override;
    Done setSlope(TriggerSlope slope) override;
    int triggerLevelBar() const override { return m_setup.triggerLevel; }
    Done setTriggerLevelBar(int value) override;
    bool noiseReject() const override { return m_setup.noiseReject; }
    Done setNoiseReject(bool on) override;

    double voltsPerUnit(int ch) const override { return m_setup.voltsPerUnit(ch); }
    double groundPosition(int ch) const override { return m_setup.groundPosition(ch); }

    const DisplayRecord& display() const override { return m_record; }
    int recordPoints() const override;
    double sampleInterval() const override;
    TraceScale recordScale(int trace) const override;
    int displayPoints() const override { return m_scope.timing().DisplayPoints; }
    double recordInterval() const override;
    bool recordAvailable() const override { return m_hasRecord; }

    bool spectrumView() const override { return m_spectrum; }
    Done setSpectrumView(bool on) override;
    bool spectrumLogarithmic() const override { return m_setup.spectrum.FFTScaleVal != 1; }
    double hertzPerDiv() const override;

    int thresholdIndex() const override { return 0; }
    bool statisticsOn() const override { return m_statistics; }
    Done setStatisticsOn(bool on) override;

    bool mathShown() const override { return m_mathShown; }
    Done setMathShown(bool shown) override;
    MathOp mathOp() const override { return m_mathOp; }
    Done setMathOp(MathOp op) override;
    MathScale mathScale() const override;

    Done storeReference(int ch) override;

    int generatorFrequency() const override { return m_setup.generatorFrequency; }
    int generatorDuty() const override { return m_setup.generatorDuty; }
    QCoro::Task<Done> setGenerator(int frequency, int duty) override;

    QCoro::Task<Done> restoreDefaults() override;

    // The Delay bar's ranges: pre-trigger points, sweep delay points.
    static constexpr int kPreTriggerMaximum = 800;
    static constexpr int kDelayMaximum = 2000;

signals:
    // The run ended (after :STOP, a single record, or a failure).
    void runEnded();

private:
    ChannelSetup& channel(int ch) { return m_setup.channel[static_cast<std::size_t>(ch)]; }
    const ChannelSetup& channel(int ch) const { return m_setup.channel[static_cast<std::size_t>(ch)]; }
    QCoro::Task<> loop();
    void takeRecord(const ScopeSetup& setup);
    // The interval of records taken with `setup`.
    double intervalOf(const ScopeSetup& setup) const;

    HeadlessScope& m_scope;
    ScopeSetup m_setup;
    // What the held record's traces were taken (or stored) with, by trace
    // (1 CH1, 2 CH2, 3 REF1, 4 REF2), and its interval; unknown before.
    std::array<TraceScale, 5> m_recordScale{};
    double m_recordInterval = 0;
    std::array<bool, 3> m_shown{true, true, true};
    std::array<int, 3> m_savedOffset{-1, -1, -1};
    DisplayRecord m_record;
    bool m_hasRecord = false;
    bool m_running = false;
    bool m_single = false;
    bool m_stopping = false;
    bool m_spectrum = false;
    bool m_statistics = false;
    bool m_mathShown = false;
    MathOp m_mathOp = MathOp::Sum;
    QString m_failure;
};

// tavilon-cli serve: the remote server over a started HeadlessScope until
// SIGINT or SIGTERM (scope.stop()). Connection events go to standard error.
// Returns the exit status: 0 after a clean stop, 1 when the address cannot
// be listened on.
QCoro::Task<int> serveRemote(HeadlessScope& scope, const scpi::ListenAddress& where, const QString& version);

} // namespace tavilon
