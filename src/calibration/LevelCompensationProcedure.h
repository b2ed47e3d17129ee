#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <utility>

class QComboBox;
class QDateTime;

namespace tavilon {

class Instrument;

struct AppState;

// The guided measurement behind the compensation window's "Start": with the
// user's probes shorted at 1:1, then at 1:10, then disconnected, it measures
// each channel's gain from two offset-DAC codes 2000 apart, finds for every
// chosen column, channel and gain row the offset-DAC code that puts a
// grounded input at mid-scale and the reading there, takes the AC-coupled
// readings, stamps the date and asks whether to save what it found.
//
// It is an object of its own beside the window that starts it and shows it
// (through View): hiding the window does nothing to a run. Closing the window
// during the measurement asks the run to stop (cancel), which it does as a
// Cancel at one of its prompts would. From its start to the end of its save
// the run holds the panel lock (setPanelLock), so that nothing else talks to
// the instrument between its steps, whether its window is shown or not.
class LevelCompensationProcedure final : public QObject {
    Q_OBJECT
public:
    // The title of every message about values outside their tolerances,
    // the procedure's and the window's sanity check alike.
    static inline const QString kSanityFailedTitle = QStringLiteral("Sanity Check - FAILED");

    // What a run shows in, and asks of, the window that presents it.
    class View {
    public:
        virtual ~View() = default;
        // The measurement (everything before the save) begins (true) or has
        // ended (false).
        virtual void measuring(bool active) = 0;
        virtual void showProgress(int value) = 0;
        // The gain correction of channel 1 or 2.
        virtual void showGain(int channel, double gain) = 0;
        // The average the program now uses; the nominal row follows it.
        virtual void showAverageGain(double gain) = 0;
        // The code (dac) or the reading (not dac) found for a channel,
        // compensation column (0 DC 1x, 1 DC 10x, 2 DC inf, 3 AC) and gain row.
        virtual void showCell(int channel, int column, bool dac, int row, int value) = 0;
        virtual void showStamp(const QDateTime& when) = 0;
        // The sanity check of the values shown; true when all pass.
        virtual bool checkTolerances() = 0;
        // Saves the values shown into the instrument without asking whether
        // to overwrite (the tolerance question is still asked).
        virtual QCoro::Task<> save() = 0;
    };

    // What a run measures: the columns DC 1x, DC 10x, DC inf and AC, and how
    // many converter readings make one value (1..100).
    struct Choice {
        std::array<bool, 4> columns{true, true, true, true};
        int averages = 20;
    };

    // The main panel's coupling and gain selectors of channels 1 and 2: a run
    // selects in them what it sets in the instrument.
    struct PanelSelectors {
        std::array<QComboBox*, 2> coupling{};
        std::array<QComboBox*, 2> gain{};
    };

    // The progress shown at the end of a measurement (4 gain readings, 42 DC
    // cells and 7 AC rows come before it).
    static constexpr int kProgressEnd = 64;

    LevelCompensationProcedure(AppState& state, Instrument& device, QObject* parent = nullptr);
    ~LevelCompensationProcedure() override;

    // One run, from stopping the acquisition to the save; returns at once
    // while another run is going on.
    QCoro::Task<> run(View& view, Choice choice);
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

    void setPanelSelectors(PanelSelectors selectors) { m_selectors = selectors; }
    // Stops a running acquisition (the main panel's Stop); a run calls it
    // first.
    void setStopAcquisition(std::function<QCoro::Task<>()> stop) { m_stopAcquisition = std::move(stop); }
    // Locks (true) and frees (false) the main panel and whatever else could
    // send to the instrument.
    void setPanelLock(std::function<void(bool locked)> lock) { m_panelLock = std::move(lock); }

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
    PanelSelectors m_selectors;
    std::function<QCoro::Task<>()> m_stopAcquisition;
    std::function<void(bool)> m_panelLock;
    View* m_view = nullptr;
    Choice m_choice;
    int m_progress = 0;
    bool m_running = false;
    bool m_measuring = false;
    bool m_cancelled = false;
};

} // namespace tavilon
