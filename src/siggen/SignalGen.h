#pragma once

#include <QWidget>

#include <array>

class QLineEdit;
class QPushButton;

namespace tavilon {

class SignalGenerator;
class DigitSpinner;

// The "Signal Generator" window: sets the instrument's square-wave output
// digit by digit or with preset buttons. It is a view over the program's
// SignalGenerator, made the first time it opens: it shows the generator's
// values (also those changed elsewhere while it is open), hands every click
// to the generator and is disabled while the generator is held. Closing it
// only hides it.
class SignalGen final : public QWidget {
    Q_OBJECT
public:
    explicit SignalGen(SignalGenerator& generator, QWidget* parent = nullptr);
    ~SignalGen() override;

    // True when the digit spinners' change handlers may act; false while the
    // window writes their values.
    bool SpinnersLive = false;

    // Preset buttons (Index is the digit). They set the frequency to Index x
    // 100, x 1000, x 10000, x 100000, x 1000000 Hz without a range test, or
    // the duty cycle to Index x 10 %, and apply it as a click does.
    void Hz_x100_Click(int Index);
    void kHz_x1_Click(int Index);
    void kHz_x10_Click(int Index);
    void kHz_x100_Click(int Index);
    void MHz_x1_Click(int Index);
    void Duty_x10_Click(int Index);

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
    // Writes FreqVal as seven digits and DutyVal as two onto the digit
    // boxes and puts every stepper on the value of its digit.
    void showValues();

    SignalGenerator& m_generator;
    std::array<QLineEdit*, kFreqDigits> m_digit{};
    std::array<DigitSpinner*, kFreqDigits> m_digitUp{};
    std::array<DigitSpinner*, kFreqDigits> m_digitDown{};
    std::array<QLineEdit*, kDutyDigits> m_duty{};
    std::array<DigitSpinner*, kDutyDigits> m_dutyUp{};
    std::array<DigitSpinner*, kDutyDigits> m_dutyDown{};
};

} // namespace tavilon
