#pragma once

#include "calibration/CompensationImage.h"
#include "calibration/LevelCompensationProcedure.h"

#include <QCoroTask>
#include <QDialog>

#include <array>
#include <functional>
#include <utility>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tavilon {

class Instrument;

struct AppState;

// The "Level and Timing Compensation" window: shows and edits the
// compensation image, loads it from and saves it into the instrument, checks
// it against tolerances and rebuilds the correction tables in AppState::comp.
// It lives as long as the program; closing it only hides it (after copying
// the window's values into the image). Its "Start" runs the guided
// measurement, an object of its own (procedure()) that the window shows.
//
// Closing the window (Escape, the title bar) while the measurement runs
// counts as Cancel: the measurement stops after the step under way, asks
// and sends nothing more, and what it measured stays in the window, also
// when it is opened again. While the window loads or saves values (also the
// save the measurement ends with), it stays open until that has ended.
class LevelCompensation final : public QDialog, private LevelCompensationProcedure::View {
    Q_OBJECT
public:
    LevelCompensation(AppState& state, Instrument& device, QWidget* parent = nullptr);
    ~LevelCompensation() override;

    // The main menu's "Level and Timing Compensation": without an instrument
    // it only says so, otherwise it shows the window (application-modal).
    void menuLevelCompensation_Click();

    // Restores the default values; asks first unless the program is starting.
    void LevelCompensationClear_Click();
    // Loads the image from the instrument and shows it. With InitialLoad set
    // a successful load is not announced.
    QCoro::Task<> LevelCompensationLoad_Click();
    // Checks, writes the image into the instrument and verifies it.
    QCoro::Task<> LevelCompensationSave_Click();
    // The guided measurement of the "Start" button: gains, zero codes and
    // zero readings of both channels, then the question whether to save.
    QCoro::Task<> LevelCompensationStart_Click();
    void SanityCheck_Click();
    void UnlockCompValues_Click();

    // Recomputes the nominal row, tests every value and marks failures red.
    bool CheckTolerances();
    // Gives every value the sanity check can mark the back colour again.
    void ClearFails(const QColor& backColor);
    void UpdateNominalValues();
    void UpdateCompensationTable();
    void CellsToImage();
    void ImageToCells();
    void ShowCompDate();

    // Averaged converter readings of both channels (command 7), 0..1023,
    // rounded halves to even. Throws LinkFailure when the instrument does
    // not answer in time.
    QCoro::Task<std::pair<int, int>> ReadADCs(int NoOfAvg) { return m_procedure->ReadADCs(NoOfAvg); }
    // The averaged reading of channel 1 or 2; any other channel gives -1.
    QCoro::Task<int> ReadADC(int Channel, int NoOfAvg) { return m_procedure->ReadADC(Channel, NoOfAvg); }

    // The oscillator-trim code for the selected sample clock adjustment.
    int GetOsctune() const;
    // The clock correction factor in force (always positive).
    double timebaseFactor() const;
    QString serialNumber() const;
    const CompensationTables::Image& compensationImage() const;
    // True while a load, a save or the guided measurement talks to the
    // instrument.
    bool transferRunning() const { return m_transferring; }
    // True from "Start" to the end of the save the measurement ends with.
    bool procedureRunning() const { return m_procedure->running(); }
    // The guided measurement; the composition gives it the panel lock.
    LevelCompensationProcedure& procedure() { return *m_procedure; }
    // The last load found no instrument answering (and said so).
    bool loadFailed() const { return m_loadFailed; }
    // The program is ending: the rule of closing the window applies. A
    // guided measurement stops as at Cancel; a load or a save (also the one
    // a measurement has begun) is let finish. Returns once the window no
    // longer talks to the instrument.
    QCoro::Task<> finishForExit();

    // The main panel's coupling and gain selectors of channels 1 and 2: the
    // guided measurement selects in them what it sets in the instrument.
    using PanelSelectors = LevelCompensationProcedure::PanelSelectors;
    void setPanelSelectors(PanelSelectors selectors) { m_procedure->setPanelSelectors(selectors); }

    // The current maximum of the main panel's Offset(n) scroll bar; 32000
    // until the panel supplies it.
    void setOffsetMaximumSource(std::function<int(int channel)> source);
    // Stops a running acquisition (the main panel's Stop). Run when the
    // window is shown, before a load or save while an acquisition runs, and
    // at the start of the guided measurement.
    void setStopAcquisition(std::function<QCoro::Task<>()> stop);

    bool InitialLoad = false; // set by the start-up while it loads the values
    bool AskForSave = true;   // ask before overwriting the instrument's values

    // Window variables stored in the image.
    int AvgCount = 20;
    int CompYear = 1900;
    int CompMonth = 0;
    int CompDay = 0;
    int CompHour = 0;
    int CompMinute = 0;

signals:
    // A load, a save or a run of the guided measurement has ended.
    void instrumentWorkEnded();

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void done(int result) override;

private:
    class TransferGuard;

    // What the guided measurement shows here (LevelCompensationProcedure::View).
    void measuring(bool active) override;
    void showProgress(int value) override;
    void showGain(int channel, double gain) override;
    void showAverageGain(double gain) override;
    void showCell(int channel, int column, bool dac, int row, int value) override;
    void showStamp(const QDateTime& when) override;
    bool checkTolerances() override { return CheckTolerances(); }
    QCoro::Task<> save() override;

    // Holds the buttons while the window talks to the instrument: the
    // transfer buttons for a load or save, every button and column choice
    // for the measurement.
    void holdControls(bool held, bool measurement);
    // Start, Load and Save are offered only while the port is open.
    void offerInstrumentFunctions();
    void buildControls();
    CompensationCells readControls() const;
    void writeControls(const CompensationCells& cells);
    void setLocked(bool locked);
    void markFail(QLineEdit* box);
    void runTask(QCoro::Task<> task);
    bool instrumentPresent() const;
    QCoro::Task<> stopAcquisitionIfRunning();

    AppState& m_state;
    Instrument& m_device;
    std::function<int(int)> m_offsetMaximum;
    std::function<QCoro::Task<>()> m_stopAcquisition;
    LevelCompensationProcedure* m_procedure = nullptr;
    bool m_transferring = false;
    bool m_loadFailed = false;
    // The window shows values the measurement found that are not saved in
    // the instrument; opening the window again keeps them as they are.
    bool m_unsavedMeasurement = false;
    // The run of "Start" under way got as far as the gain measurement.
    bool m_gainMeasured = false;

    std::array<std::array<QLineEdit*, kNominalRow + 1>, kCellGroups> m_cells{};
    std::array<QCheckBox*, 4> m_ch1Columns{};
    std::array<QCheckBox*, 4> m_ch2Columns{};
    QLineEdit* m_gainCorrCH1 = nullptr;
    QLineEdit* m_gainCorrCH2 = nullptr;
    QLineEdit* m_gainCorrAvg = nullptr;
    QLineEdit* m_timebaseFactor = nullptr;
    QComboBox* m_clockAdjust = nullptr;
    QLineEdit* m_serialNumber = nullptr;
    QLineEdit* m_compDate = nullptr;
    QLineEdit* m_compTime = nullptr;
    QLineEdit* m_gainTolerance = nullptr;
    QLineEdit* m_dacTolerance = nullptr;
    QLineEdit* m_adcTolerance = nullptr;
    QLineEdit* m_adcAverages = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_unlock = nullptr;
    QPushButton* m_sanity = nullptr;
};

} // namespace tavilon
