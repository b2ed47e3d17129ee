#pragma once

#include "calibration/CompensationImage.h"

#include <QCoroTask>
#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tavilon {

class Compensation;

struct AppState;

// The "Level and Timing Compensation" window: a view over the program's
// Compensation. It shows the values and gives every edit back to it; its
// buttons restore the defaults, load, save, check and run the guided
// measurement through it, and it follows what those change (valuesChanged,
// the tolerance marks, the progress). It is made the first time the menu
// opens it and then lives as long as the program; closing it only hides it
// (after the values are copied into the image).
//
// Closing the window (Escape, the title bar) while the measurement runs
// counts as Cancel: the measurement stops after the step under way, asks
// and sends nothing more, and what it measured stays, also when the window
// is opened again. While a load or a save talks to the instrument (also the
// save the measurement ends with), the window stays open until it has ended.
class LevelCompensation final : public QDialog {
    Q_OBJECT
public:
    LevelCompensation(Compensation& compensation, AppState& state, QWidget* parent = nullptr);
    ~LevelCompensation() override;

    Compensation& compensation() { return m_compensation; }

    // The main menu's "Level and Timing Compensation": without an instrument
    // it only says so, otherwise it shows the window (application-modal).
    void menuLevelCompensation_Click();

    // Restores the default values; asks first unless the program is starting.
    void LevelCompensationClear_Click();
    // Loads the values from the instrument and shows them.
    QCoro::Task<> LevelCompensationLoad_Click();
    // Asks (AskForSave), checks, writes the values into the instrument and
    // verifies them.
    QCoro::Task<> LevelCompensationSave_Click();
    // The guided measurement of the "Start" button: gains, zero codes and
    // zero readings of both channels, then the question whether to save.
    QCoro::Task<> LevelCompensationStart_Click();
    void SanityCheck_Click();
    void UnlockCompValues_Click();
    // Recomputes the nominal row, tests every value and marks failures red.
    bool CheckTolerances();

    bool AskForSave = true; // ask before overwriting the instrument's values

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public slots:
    void done(int result) override;

private:
    void buildControls();
    void connectControls();
    // Shows the Compensation's values; edits made meanwhile go nowhere.
    void showValues();
    // Gives the values shown to the Compensation.
    void storeEdit();
    void showCheck(const ToleranceReport& report);
    // Holds the buttons while the Compensation talks to the instrument: the
    // transfer buttons for a load or save, every button and column choice
    // for the measurement; Start, Load and Save only while offered.
    void showWorkState();
    CompensationCells readControls() const;
    void writeControls(const CompensationCells& cells);
    void clearFails();
    void setLocked(bool locked);
    void runTask(QCoro::Task<> task);

    Compensation& m_compensation;
    AppState& m_state;
    bool m_showing = false; // showValues is writing the controls
    bool m_editing = false; // storeEdit is giving an edit to the Compensation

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
