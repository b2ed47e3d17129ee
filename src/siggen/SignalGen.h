#pragma once

#include <QCoroTask>
#include <QWidget>

#include <array>
#include <string>

class QLineEdit;
class QPushButton;

namespace tavilon {

class Instrument;

struct AppState;
class DigitSpinner;

// The "Signal Generator" window: sets the instrument's square-wave output
// digit by digit or with preset buttons. Closing it only hides it, so its
// values last as long as the program runs.
//
// While no acquisition runs, every change is sent at once. While one runs the
// window only changes FreqVal/DutyVal and its display; the acquisition loop
// notices the change through RefreshSignalGen and sends it between two
// records.
class SignalGen final : public QWidget {
    Q_OBJECT
public:
    // Shows why the generator could not be set (title "Signal Generator").
    void reportFailure(const std::string& what);
    SignalGen(AppState& app, Instrument& device, QWidget* parent = nullptr);
    ~SignalGen() override;

    // Output frequency in hertz and duty cycle in percent.
    int FreqVal = 2000;
    int DutyVal = 50;
    // True when the digit spinners' change handlers may act; false while
    // UpdateFrequencyAndDuty writes their values.
    bool SpinnersLive = false;

    // Shows FreqVal and DutyVal on the digits and sends them to the
    // instrument, unless an acquisition runs and ForceUpdate is false. The
    // display is written before the first suspension, so it is up to date as
    // soon as the call returns. A failed transaction throws LinkFailure.
    QCoro::Task<> UpdateFrequencyAndDuty(bool ForceUpdate);

    // Sets the frequency and the duty cycle as the window's controls would
    // (sent at once unless an acquisition runs; nothing sent when both stay
    // as they are). Values outside what the controls reach (250 Hz to 2 MHz,
    // 1 to 99 %) change nothing and give false.
    bool setFrequencyAndDuty(int hertz, int duty);

    // Preset buttons (Index is the digit). They set FreqVal to Index x 100,
    // x 1000, x 10000, x 100000, x 1000000 Hz without a range test, or DutyVal
    // to Index x 10 %, and apply it as a click does.
    void Hz_x100_Click(int Index);
    void kHz_x1_Click(int Index);
    void kHz_x10_Click(int Index);
    void kHz_x100_Click(int Index);
    void MHz_x1_Click(int Index);
    void Duty_x10_Click(int Index);

    // True while a change made in this window is on its way to the
    // instrument (sent, or waiting for the link); a failure has been reported
    // by the time it turns false.
    bool sending() const { return m_sending > 0; }

    static constexpr int kFreqDigits = 7;
    static constexpr int kDutyDigits = 2;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    QWidget* buildFrequencyDisplay();
    QWidget* buildDutyDisplay();
    QWidget* buildPresets();

    void DigitUp_Change(int Index);
    void DigitDown_Change(int Index);
    void DutyUp_Change(int Index);
    void DutyDown_Change(int Index);
    void stepFrequency(int delta);
    void stepDuty(int delta);
    void setFrequency(int hertz);

    // Runs UpdateFrequencyAndDuty(false) from a handler; link failures are
    // reported to the user.
    void apply();
    QCoro::Task<> applyAndCount();
    void showValues();

    AppState& m_app;
    Instrument& m_device;
    std::array<QLineEdit*, kFreqDigits> m_digit{};
    std::array<DigitSpinner*, kFreqDigits> m_digitUp{};
    std::array<DigitSpinner*, kFreqDigits> m_digitDown{};
    std::array<QLineEdit*, kDutyDigits> m_duty{};
    std::array<DigitSpinner*, kDutyDigits> m_dutyUp{};
    std::array<DigitSpinner*, kDutyDigits> m_dutyDown{};
    int m_sending = 0;
};

// The acquisition loops' check for a generator change, once per pass:
// compares the window's FreqVal and DutyVal with the values the loop last
// sent (both -1 at the start of a run, which forces a send); on a difference
// sends the window's values with UpdateFrequencyAndDuty(true) and remembers
// them. A failed transaction throws LinkFailure to the loop.
QCoro::Task<> RefreshSignalGen(SignalGen& gen, int& FreqVal_old, int& DutyVal_old);

} // namespace tavilon
