#pragma once

#include "calibration/CompensationImage.h"
#include "calibration/LevelCompensationProcedure.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

class QDateTime;

namespace tavilon {

class Instrument;

struct AppState;

// The compensation values the program works with, without any window: the
// image (AppState::comp), the values it is built from as the compensation
// window shows them (cells()), the rules (defaults, nominal row, tolerance
// check, table rebuild, clock trim and factor) and the talks with the
// instrument about them (load, verified save, the guided measurement).
//
// The program makes it at start: the start-up restores the defaults and
// loads the instrument's values through it, the remote side and the About
// window read the serial number from it. The "Level and Timing
// Compensation" window is a view over it: it shows cells() and follows
// valuesChanged, and gives every edit back with edit().
//
// While a load, a save or the guided measurement talks to the instrument
// (transferRunning) a second one is refused. Values the measurement found
// and that were not saved are kept as they are when the window is opened
// again; otherwise an opening shows the image.
class Compensation final : public QObject {
    Q_OBJECT
public:
    // The message about values outside their tolerances, the save's and the
    // window's sanity check alike.
    static inline const QString kOutsideText = QStringLiteral(
        "Some values (marked in red) are are outside the expected tolerance.\n\n"
        "Please re-run compensation!");

    Compensation(AppState& state, Instrument& device, QObject* parent = nullptr);
    ~Compensation() override;

    // The values as the window shows them.
    const CompensationCells& cells() const { return m_cells; }
    // An edit (the window's): stored as it is, with the clock trim and the
    // clock factor in force at once (no save needed).
    void edit(const CompensationCells& cells);

    // Restores the default values without a question.
    void restoreDefaults();
    // Restores them after asking, unless the program is starting: Restore
    // Defaults, and a load that finds the instrument never calibrated.
    void askRestoreDefaults();
    // Loads the image from the instrument. With InitialLoad set a
    // successful load is not announced; a failure is, and is remembered
    // (loadFailed).
    QCoro::Task<> load();
    // Checks the tolerances (asking whether to write anyway when they
    // fail), writes the image into the instrument and verifies it.
    QCoro::Task<> save();
    // One run of the guided measurement; the nominal row and the tables
    // follow what it measured, saved or not.
    QCoro::Task<> runProcedure(LevelCompensationProcedure::Choice choice);

    // Recomputes the nominal row and tests every value; the report goes to
    // toleranceChecked. True when all pass.
    bool checkTolerances();
    // The failures of the last check (none after a restore or a load).
    const ToleranceReport& lastCheck() const { return m_lastCheck; }
    void updateNominalValues();
    void updateCompensationTable();
    void cellsToImage();
    void imageToCells();

    // The window is shown (not restored by the window manager) or hidden.
    void viewOpened();
    void viewClosed();
    // Stops a running acquisition (the main panel's Stop), as the window's
    // opening does.
    QCoro::Task<> stopAcquisition();

    // The oscillator-trim code for the selected sample clock adjustment.
    int GetOsctune() const;
    // The clock correction factor in force (always positive).
    double timebaseFactor() const;
    QString serialNumber() const { return m_cells.SerialNumber; }
    const CompensationTables::Image& compensationImage() const;

    // True while a load, a save or the guided measurement talks to the
    // instrument.
    bool transferRunning() const { return m_transferring; }
    // True while the guided measurement (before its save) holds the values.
    bool measurementHeld() const { return m_transferring && m_measurementHold; }
    // True from "Start" to the end of the save the measurement ends with.
    bool procedureRunning() const { return m_procedure->running(); }
    // Start, Load and Save are offered: false after the port was lost until
    // the instrument's values are loaded again.
    bool instrumentFunctionsOffered() const { return m_offered; }
    // The last load found no instrument answering (and said so).
    bool loadFailed() const { return m_loadFailed; }
    LevelCompensationProcedure& procedure() { return *m_procedure; }
    // The program is ending: a guided measurement stops as at Cancel; a load
    // or a save (also the one a measurement has begun) is let finish.
    // Returns once nothing talks to the instrument any more.
    QCoro::Task<> finishForExit();

    // The current maximum of the main panel's Offset(n) scroll bar; 32000
    // until the panel supplies it.
    void setOffsetMaximumSource(std::function<int(int channel)> source);
    // Stops a running acquisition (the main panel's Stop); awaited before a
    // load or save while an acquisition runs, at the window's opening and
    // at the start of the guided measurement.
    void setStopAcquisition(std::function<QCoro::Task<>()> stop);

    bool InitialLoad = false; // set by the start-up while it loads the values

signals:
    // The values changed other than by edit(): a load, a restore, a result
    // of the measurement, the nominal row.
    void valuesChanged();
    void toleranceChecked(const ToleranceReport& report);
    // A transfer began or ended, or what is offered changed.
    void workStateChanged();
    // A load, a save or a run of the guided measurement has ended.
    void instrumentWorkEnded();

private:
    class TransferGuard;

    // Stores cells with the trim and clock factor they carry.
    void store(const CompensationCells& cells);
    void holdTransfer(bool held, bool measurement);
    bool instrumentPresent() const;
    QCoro::Task<> stopAcquisitionIfRunning();
    // What the guided measurement found.
    void showGain(int channel, double gain);
    void showAverageGain(double gain);
    void showCell(int channel, int column, bool dac, int row, int value);
    void showStamp(const QDateTime& when);

    AppState& m_state;
    Instrument& m_device;
    CompensationCells m_cells;
    ToleranceReport m_lastCheck;
    std::function<int(int)> m_offsetMaximum;
    std::function<QCoro::Task<>()> m_stopAcquisition;
    LevelCompensationProcedure* m_procedure = nullptr;
    bool m_transferring = false;
    bool m_measurementHold = false;
    bool m_offered = true;
    bool m_loadFailed = false;
    bool m_viewOpen = false;
    // The values hold what the measurement found and was not saved.
    bool m_unsavedMeasurement = false;
    // The run of "Start" under way got as far as the gain measurement.
    bool m_gainMeasured = false;
};

} // namespace tavilon
