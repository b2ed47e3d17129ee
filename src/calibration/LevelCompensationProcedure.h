#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <utility>

class QDateTime;

namespace tavilon {

class Compensation;
class Instrument;

struct AppState;

// The guided measurement behind the compensation window's "Start": with the
// user's probes shorted at 1:1, then at 1:10, then disconnected, it measures
// each channel's gain from two offset-DAC codes 2000 apart, finds for every
// chosen column, channel and gain row the offset-DAC code that puts a
// grounded input at mid-scale and the reading there, takes the AC-coupled
// readings, stamps the date and asks whether to save what it found.
//
// It works on the compensation values (Compensation, which owns it) and the
// instrument, and tells what happened through its signals: the values it
// finds go into the Compensation, which the window shows; the window follows
// the progress. Hiding the window does nothing to a run. Closing the window
// during the measurement asks the run to stop (cancel), which it does as a
// Cancel at one of its prompts would. From its start to the end of its save
// the run holds the panel lock (panelLocked), so that nothing else talks to
// the instrument between its steps, whether its window is shown or not.
class LevelCompensationProcedure final : public QObject {
    Q_OBJECT
public:
    // The title of every message about values outside their tolerances,
    // the procedure's and the window's sanity check alike.
    static inline const QString kSanityFailedTitle = QStringLiteral("Sanity Check - FAILED");

    // What a run measures: the columns DC 1x, DC 10x, DC inf and AC, and how
    // many converter readings make one value (1..100).
    struct Choice {
        std::array<bool, 4> columns{true, true, true, true};
        int averages = 20;
    };

    // The progress shown at the end of a measurement (4 gain readings, 42 DC
    // cells and 7 AC rows come before it).
    static constexpr int kProgressEnd = 64;

    LevelCompensationProcedure(AppState& state, Instrument& device, Compensation& values,
                               QObject* parent = nullptr);
    ~LevelCompensationProcedure() override;

    // One run, from stopping the acquisition to the save; returns at once
    // while another run is going on.
    QCoro::Task<> run(Choice choice);
    // Stops the measurement at its next step, as Cancel at a prompt does:
    // nothing further is asked, sent or saved, the values measured so far
    // stay shown. A save that has begun is not cut short (it is not a
    // measurement), so then this does nothing.
    void cancel();
    // From the start of a run to the end of its save.
    bool running() const { return m_running; }
    // From the start of a run until its closing question has been answered
    // (or it stopped).
    bool measuring() const { return m_measuring; }

    // Averaged converter readings of both channels (command 7), 0..1023,
    // rounded halves to even. Throws LinkFailure when the instrument does
    // not answer in time.
    QCoro::Task<std::pair<int, int>> ReadADCs(int NoOfAvg);
    // The averaged reading of channel 1 or 2; any other channel gives -1.
    QCoro::Task<int> ReadADC(int Channel, int NoOfAvg);

    // Stops a running acquisition (the main panel's Stop); a run awaits it
    // first. A function, not a signal: the run goes on once it has ended.
    void setStopAcquisition(std::function<QCoro::Task<>()> stop) { m_stopAcquisition = std::move(stop); }
    // The progress shown last (0..kProgressEnd).
    int progress() const { return m_progress; }

signals:
    // The main panel and whatever else could send to the instrument are to
    // be locked (true) or freed (false): at the start and the end of a run.
    void panelLocked(bool locked);
    // The main panel's coupling (index 0 DC, 1 AC) and gain selectors of a
    // channel are to show what the run sets in the instrument; emitted just
    // before the command.
    void couplingSelected(int channel, int index);
    void gainSelected(int channel, int row);
    // The measurement (everything before the save) begins (true) or has
    // ended (false).
    void measuringChanged(bool active);
    void progressChanged(int value);
    // The gain correction of channel 1 or 2.
    void gainMeasured(int channel, double gain);
    // The average the program now uses; the nominal row follows it.
    void averageGainMeasured(double gain);
    // The code (dac) or the reading (not dac) found for a channel,
    // compensation column (0 DC 1x, 1 DC 10x, 2 DC inf, 3 AC) and gain row.
    void cellMeasured(int channel, int column, bool dac, int row, int value);
    // The date and time the values were measured.
    void stamped(const QDateTime& when);

private:
    class RunHold;
    class MeasureHold;
    struct Cancelled {};

    QCoro::Task<bool> measure();
    QCoro::Task<> SetCouplingBoth(int Coupling);
    QCoro::Task<> SetGainBoth(int Row);
    QCoro::Task<> SetOffsetDACBoth(int Code, int WaitMs);
    QCoro::Task<int> SearchZeroDAC(int Channel, int Target);
    QCoro::Task<int> TrackZeroDAC(int Channel, int Target, int StartCode);
    QCoro::Task<double> measureGain(int Channel);
    // A settling wait; one that is cancelled ends early.
    QCoro::Task<> settle(std::chrono::milliseconds duration);
    bool ask(const QString& text);
    void advanceProgress();
    // Throws Cancelled once the run has been asked to stop.
    void stopIfCancelled() const;

    AppState& m_state;
    Instrument& m_device;
    Compensation& m_values;
    std::function<QCoro::Task<>()> m_stopAcquisition;
    Choice m_choice;
    int m_progress = 0;
    bool m_running = false;
    bool m_measuring = false;
    bool m_cancelled = false;
};

} // namespace tavilon
