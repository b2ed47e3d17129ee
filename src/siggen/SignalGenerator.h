#pragma once

#include <QCoroTask>
#include <QObject>

#include <string>

namespace tavilon {

class Instrument;
struct AppState;

// The instrument's square-wave output as the program holds it: the frequency
// and duty cycle, the rules of the "Signal Generator" window's controls, the
// sending of a change and the report of a failed one, and whether the output
// may be changed at all (not while the guided compensation measurement holds
// the instrument). It lives as long as the program; the window is a view over
// it, made the first time it opens, and the start-up, the acquisition loops,
// the last setup, the remote server and the probe compensation use it
// directly.
//
// While no acquisition runs, every change is sent at once. While one runs
// only the values change; the acquisition loop notices the change through
// RefreshSignalGen and sends it between two records.
class SignalGenerator final : public QObject {
    Q_OBJECT
public:
    SignalGenerator(AppState& app, Instrument& device, QObject* parent = nullptr);

    // Output frequency in hertz and duty cycle in percent.
    int FreqVal() const { return m_freq; }
    int DutyVal() const { return m_duty; }

    // Puts both values in place without sending them (the start-up's power-on
    // values, the remote server's values before their send).
    void setValues(int hertz, int duty);

    // Sends FreqVal and DutyVal to the instrument, unless an acquisition runs
    // and ForceUpdate is false. The values sent are the ones in place when
    // it is called. A failed transaction throws LinkFailure.
    QCoro::Task<> UpdateFrequencyAndDuty(bool ForceUpdate);

    // Sets the frequency and the duty cycle as the window's controls would
    // (sent at once unless an acquisition runs; nothing sent when both stay
    // as they are). Values outside what the controls reach (250 Hz to 2 MHz,
    // 1 to 99 %) change nothing and give false.
    bool setFrequencyAndDuty(int hertz, int duty);

    // What the window's controls do. A digit stepper moves the frequency or
    // the duty cycle by `delta` when the result stays within 250 Hz to 2 MHz,
    // 1 to 99 %; a preset sets the value without a range test. Each sends the
    // values (also after a refused step) unless an acquisition runs, and
    // tells the views even when nothing changed, so that a stepper moved by
    // the user goes back on its digit.
    void stepFrequency(int delta);
    void stepDuty(int delta);
    void setFrequency(int hertz);
    void setDuty(int percent);

    // True while a change made through the controls' actions is on its way
    // to the instrument (sent, or waiting for the link); a failure has been
    // reported by the time it turns false.
    bool sending() const { return m_sending > 0; }

    // Shows why the generator could not be set (title "Signal Generator").
    void reportFailure(const std::string& what);

    // Held by the guided compensation measurement: the window's controls
    // and the remote server leave the output alone.
    void setLocked(bool locked);
    bool enabled() const { return !m_locked; }

signals:
    // The values to show: after every change, and after a control's action
    // that left them as they were.
    void valuesChanged();
    void enabledChanged(bool enabled);

private:
    // Sends the values from a control's action; link failures are reported
    // to the user.
    void apply();
    QCoro::Task<> applyAndCount();

    AppState& m_app;
    Instrument& m_device;
    // The values of a freshly started program; the start-up applies them.
    int m_freq = 2000;
    int m_duty = 50;
    int m_sending = 0;
    bool m_locked = false;
};

// The acquisition loops' check for a generator change, once per pass:
// compares FreqVal and DutyVal with the values the loop last sent (both -1
// at the start of a run, which forces a send); on a difference sends them
// with UpdateFrequencyAndDuty(true) and remembers them. A failed transaction
// throws LinkFailure to the loop.
QCoro::Task<> RefreshSignalGen(SignalGenerator& gen, int& FreqVal_old, int& DutyVal_old);

} // namespace tavilon
