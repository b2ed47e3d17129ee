#pragma once

#include "remote/ScopeFacade.h"

#include <QObject>

#include <functional>

namespace tavilon {

struct AppState;
struct PanelControls;
class Compensation;
class MainPanel;
class WaveformMeasurer;
class PlotController;
class ScopeAcquisition;
class SignalGenerator;
class SpectrumController;

// The remote server's scope in the window program: every setting is read
// from the panel's controls and changed by changing them, so the handlers
// of a user's click run (the same bytes go to the instrument, the user sees
// the change), and a control the panel has disabled refuses (-221), as it
// would refuse a click. Run, Stop and the single shot are the panel's
// buttons.
class PanelScope final : public QObject, public ScopeFacade {
    Q_OBJECT
public:
    struct Parts {
        MainPanel& panel;
        AppState& state;
        ScopeAcquisition& acquisition;
        PlotController& plot;
        SignalGenerator& generator;
        WaveformMeasurer& measurements;
        SpectrumController& spectrum;
        Compensation& compensation;
        // File > Restore Defaults.
        std::function<void()> restoreDefaults;
    };

    // What a remote change gets while the guided compensation measurement
    // holds the panel.
    static inline const QString kHeldText =
        QStringLiteral("the level and timing compensation measurement holds the panel");

    // ... and while the start-up sets the panel up.
    static inline const QString kStartingText = QStringLiteral("the program is starting");

    explicit PanelScope(Parts parts, QObject* parent = nullptr);

    QString serialNumber() const override;
    QString firmwareText() const override;
    bool instrumentPresent() const override;
    QString heldBy() const override;

    QCoro::Task<Done> run(bool single) override;
    QCoro::Task<Done> stop() override;
    bool running() const override;
    QCoro::Task<> singleDone() override;
    int averages() const override;
    Done setAverages(int n) override;
    bool rollMode() const override;
    Done setRollMode(bool on) override;

    int gainIndex(int ch) const override;
    Done setGainIndex(int ch, int index) override;
    int probe(int ch) const override;
    Done setProbe(int ch, int probe) override;
    bool acCoupled(int ch) const override;
    Done setAcCoupled(int ch, bool ac) override;
    int offsetBar(int ch) const override;
    int offsetMaximum(int ch) const override;
    Done setOffsetBar(int ch, int value) override;
    bool channelShown(int ch) const override;
    Done setChannelShown(int ch, bool shown) override;

    int timeBaseIndex() const override;
    Done setTimeBaseIndex(int index) override;
    int delayBar() const override;
    int delayMaximum() const override;
    Done setDelayBar(int value) override;
    bool preTrigger() const override;
    Done setPreTrigger(bool on) override;

    int triggerSource() const override;
    Done setTriggerSource(int source) override;
    TriggerSlope slope() const override;
    Done setSlope(TriggerSlope slope) override;
    int triggerLevelBar() const override;
    Done setTriggerLevelBar(int value) override;
    bool noiseReject() const override;
    Done setNoiseReject(bool on) override;

    double voltsPerUnit(int ch) const override;
    double groundPosition(int ch) const override;

    const DisplayRecord& display() const override;
    int recordPoints() const override;
    double sampleInterval() const override;
    TraceScale recordScale(int trace) const override;
    int displayPoints() const override;
    double recordInterval() const override;
    bool recordAvailable() const override { return m_hasRecord; }

    bool spectrumView() const override;
    Done setSpectrumView(bool on) override;
    bool spectrumLogarithmic() const override;
    double hertzPerDiv() const override;

    int thresholdIndex() const override;
    bool statisticsOn() const override;
    Done setStatisticsOn(bool on) override;

    bool mathShown() const override;
    Done setMathShown(bool shown) override;
    MathOp mathOp() const override;
    Done setMathOp(MathOp op) override;
    MathScale mathScale() const override;

    Done storeReference(int ch) override;

    int generatorFrequency() const override;
    int generatorDuty() const override;
    QCoro::Task<Done> setGenerator(int frequency, int duty) override;

    QCoro::Task<Done> restoreDefaults() override;

private:
    const PanelControls& c() const;
    QCoro::Task<> runEnded();

    Parts m_parts;
    bool m_singlePending = false;
    bool m_hasRecord = false;
};

} // namespace tavilon
