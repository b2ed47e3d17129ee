/*
 * Acts as an oscilloscope behind the ScopeFacade interface, so that command handling can be tested
 * with no device and no window. Setters store plain values which the getters and scale
 * calculations read back, and a few of them refuse a value or adjust other settings. The test
 * decides when a shot ends: run(true) marks a single as pending, a caller may wait in
 * singleDone(), and completeSingle() writes the record, notes the scales it was taken with, calls
 * recordArrived and then emits singleFinished. Channels and record rows are numbered from 1.
 */
#pragma once

#include "remote/ScopeFacade.h"
#include "model/GlobalFunctions.h"

#include <array>
#include <QObject>
#include <QTimer>
#include <qcorosignal.h>

#include <cmath>
#include <vector>

namespace tavilon::test {

// A scope held in memory for the server's own tests: settings as plain
// values with a few of the panel's rules (pre-trigger mode refuses the
// "both" slope and the fast time bases, AC coupling holds the offset at the
// centre), a record that is a sine of `amplitude` volts on CH1 and its
// inverse on CH2, a single shot that completes when `completeSingle()` is
// called, and a log of what was asked of it.
class MemoryScope final : public QObject, public ScopeFacade {
    Q_OBJECT
public:
    MemoryScope() : m_display(DisplayRecord::kNoData) {}

    bool present = true;
    // Only reported through heldBy(); no setter here looks at it, so the caller has to ask before
    // it changes anything.
    QString held;
    // Receives run, stop, stored references, generator changes and the defaults. Plain settings
    // leave no entry.
    std::vector<QString> calls;
    double amplitude = 1.0;
    double frequency = 1000;

    // The record of a sine at the current settings, as the acquisition
    // would leave it, and recordArrived.
    void completeSingle()
    {
        // Ten samples make a division, so at 0.1 ms per division the interval is 10 us and a 1 kHz
        // sine takes 100 points.
        const double interval = sampleInterval();
        for (int i = 1; i <= points; ++i) {
            const double v = amplitude * std::sin(2 * M_PI * frequency * (i - 1) * interval);
            for (int ch : {1, 2}) {
                const double volts = ch == 1 ? v : -v;
                // Volts become plot units shifted by the ground line. With the offset bar at 16000
                // the ground position is 50, so 0 V is stored as 100 - 50 = 50. Readers undo this
                // with the same two scale values.
                m_display(i, DisplayRecord::channelY(ch)) = volts / voltsPerUnit(ch) + (100 - groundPosition(ch));
            }
        }
        // Noted so that a later change of gain, probe or offset does not alter the volts read from
        // this record. Slots 3 and 4 belong to stored references and stay as they are.
        for (int ch : {1, 2}) {
            m_taken[ch].voltsPerUnit = voltsPerUnit(ch);
            m_taken[ch].gndPos = groundPosition(ch);
        }
        m_takenInterval = interval;
        m_hasRecord = true;
        m_running = false;
        m_singlePending = false;
        // Called before the signal, so whatever counts records has this one before a waiter on
        // singleFinished goes on.
        if (recordArrived)
            recordArrived();
        emit singleFinished();
    }
    int points = 800;

    QString serialNumber() const override { return QStringLiteral("SN4711"); }
    QString firmwareText() const override { return present ? QStringLiteral("V1.7") : QString(); }
    bool instrumentPresent() const override { return present; }
    QString heldBy() const override { return held; }

    QCoro::Task<Done> run(bool single) override
    {
        calls.push_back(single ? QStringLiteral("single") : QStringLiteral("run"));
        if (!present)
            co_return Refusal{-241, QStringLiteral("no oscilloscope")};
        m_running = true;
        m_singlePending = single;
        co_return std::nullopt;
    }
    QCoro::Task<Done> stop() override
    {
        calls.push_back(QStringLiteral("stop"));
        m_running = false;
        // A pending shot ends here without a record, and the signal releases whoever waits in
        // singleDone(). The flag is cleared first, so a wait begun in response returns at once.
        if (m_singlePending) {
            m_singlePending = false;
            emit singleFinished();
        }
        co_return std::nullopt;
    }
    bool running() const override { return m_running; }
    QCoro::Task<> singleDone() override
    {
        // The signal is not remembered: without this check, a caller arriving after the shot had
        // ended would wait for a signal already gone.
        if (m_singlePending)
            co_await qCoro(this, &MemoryScope::singleFinished);
    }
    int averages() const override { return m_averages; }
    Done setAverages(int n) override { return set(m_averages, n); }
    bool rollMode() const override { return m_roll; }
    Done setRollMode(bool on) override { return set(m_roll, on); }

    int gainIndex(int ch) const override { return m_gain[ch]; }
    Done setGainIndex(int ch, int index) override { return set(m_gain[ch], index); }
    int probe(int ch) const override { return m_probe[ch]; }
    Done setProbe(int ch, int p) override { return set(m_probe[ch], p); }
    bool acCoupled(int ch) const override { return m_ac[ch]; }
    Done setAcCoupled(int ch, bool ac) override
    {
        // The centre is where setOffsetBar() then holds the bar. Going back to DC does not restore
        // the earlier offset.
        if (ac)
            m_offset[ch] = 16000;
        return set(m_ac[ch], ac);
    }
    int offsetBar(int ch) const override { return m_offset[ch]; }
    int offsetMaximum(int) const override { return 32000; }
    Done setOffsetBar(int ch, int v) override
    {
        if (m_ac[ch])
            return Refusal{-221, QStringLiteral("an AC-coupled channel sits at the centre")};
        return set(m_offset[ch], v);
    }
    bool channelShown(int ch) const override { return m_shown[ch]; }
    Done setChannelShown(int ch, bool on) override { return set(m_shown[ch], on); }

    int timeBaseIndex() const override { return m_timeBase; }
    // Stores the index unchecked, also in pre-trigger mode; the floor of 6 is applied only when
    // that mode is switched on.
    Done setTimeBaseIndex(int i) override { return set(m_timeBase, i); }
    int delayBar() const override { return m_delay; }
    int delayMaximum() const override { return m_pre ? 800 : 2000; }
    Done setDelayBar(int v) override { return set(m_delay, v); }
    bool preTrigger() const override { return m_pre; }
    Done setPreTrigger(bool on) override
    {
        // Brings the other settings into line with the mode: time base 2 becomes 6, while 8 stays.
        // The delay is overwritten in both directions, so a caller that wants 200 has to set it
        // after this call.
        if (on) {
            m_timeBase = std::max(m_timeBase, 6);
            if (m_slope == TriggerSlope::Both)
                m_slope = TriggerSlope::Rising;
            m_delay = 100;
        } else {
            m_delay = 0;
        }
        return set(m_pre, on);
    }

    int triggerSource() const override { return m_source; }
    Done setTriggerSource(int s) override { return set(m_source, s); }
    TriggerSlope slope() const override { return m_slope; }
    Done setSlope(TriggerSlope s) override
    {
        if (s == TriggerSlope::Both && (m_pre || m_timeBase <= 3))
            return Refusal{-221, QStringLiteral("the both-edges trigger is not offered here")};
        return set(m_slope, s);
    }
    int triggerLevelBar() const override { return m_level; }
    Done setTriggerLevelBar(int v) override { return set(m_level, v); }
    bool noiseReject() const override { return m_noise; }
    Done setNoiseReject(bool on) override { return set(m_noise, on); }

    double voltsPerUnit(int ch) const override { return VoltsPerUnit(m_gain[ch], m_probe[ch]); }
    double groundPosition(int ch) const override { return m_offset[ch] * 100.0 / 32000; }

    const DisplayRecord& display() const override { return m_display; }
    int recordPoints() const override { return points; }
    double sampleInterval() const override { return SecondsPerDiv(m_timeBase, !m_roll) / 10; }
    bool recordAvailable() const override { return m_hasRecord; }
    TraceScale recordScale(int trace) const override
    {
        // Traces 1 and 2 are the channels, 3 and 4 their references. While no scale has been
        // noted, the channel's present settings serve, so trace 4 falls back to channel 2.
        if (m_taken[trace].known())
            return m_taken[trace];
        const int ch = trace > 2 ? trace - 2 : trace;
        TraceScale now;
        now.voltsPerUnit = voltsPerUnit(ch);
        now.gndPos = groundPosition(ch);
        return now;
    }
    int displayPoints() const override { return 200; }
    double recordInterval() const override { return m_takenInterval > 0 ? m_takenInterval : sampleInterval(); }

    bool spectrumView() const override { return m_fft; }
    Done setSpectrumView(bool on) override { return set(m_fft, on); }
    bool spectrumLogarithmic() const override { return false; }
    double hertzPerDiv() const override { return HertzPerDiv(m_timeBase); }

    int thresholdIndex() const override { return 0; }
    bool statisticsOn() const override { return m_stats; }
    Done setStatisticsOn(bool on) override { return set(m_stats, on); }

    bool mathShown() const override { return m_math; }
    Done setMathShown(bool on) override { return set(m_math, on); }
    MathOp mathOp() const override { return m_op; }
    Done setMathOp(MathOp op) override { return set(m_op, op); }
    MathScale mathScale() const override
    {
        MathScale m;
        m.op = m_op;
        // Five plot units make a division, hence the factor. The present settings are used, not
        // those noted with the record, so this scale moves when a gain changes.
        m.perDiv = mathAutoPerDiv(m_op, voltsPerUnit(1) * 5, voltsPerUnit(2) * 5);
        return m;
    }
    Done storeReference(int ch) override
    {
        for (int i = 1; i <= DisplayRecord::kRows; ++i)
            m_display(i, DisplayRecord::channelY(ch) + 4) = m_display(i, DisplayRecord::channelY(ch));
        // Takes the scale the record was made with, so the copied plot units keep their volts.
        m_taken[ch + 2] = recordScale(ch);
        calls.push_back(QStringLiteral("ref%1").arg(ch));
        return std::nullopt;
    }
    int generatorFrequency() const override { return m_freq; }
    int generatorDuty() const override { return m_duty; }
    QCoro::Task<Done> setGenerator(int f, int d) override
    {
        m_freq = f;
        m_duty = d;
        calls.push_back(QStringLiteral("generator %1 %2").arg(f).arg(d));
        co_return std::nullopt;
    }
    QCoro::Task<Done> restoreDefaults() override
    {
        calls.push_back(QStringLiteral("defaults"));
        // Only the gains and the time base go back; probes, coupling, offsets, trigger and
        // generator keep their values.
        m_gain = {0, 0, 0};
        m_timeBase = 8;
        co_return std::nullopt;
    }

signals:
    // Also emitted by stop() for a shot that was given up, so it does not prove that a record
    // exists.
    void singleFinished();

private:
    // Stores the value and reports success as an empty Done. It never refuses, so range checks are
    // up to the caller.
    template <typename T, typename U>
    Done set(T& field, U v)
    {
        field = static_cast<T>(v);
        return std::nullopt;
    }

    DisplayRecord m_display;
    bool m_hasRecord = false;
    // Indexed by trace number from 1 to 4; slot 0 is spare, as it is in the arrays indexed by
    // channel.
    std::array<TraceScale, 5> m_taken{};
    double m_takenInterval = 0;
    bool m_running = false;
    bool m_singlePending = false;
    int m_averages = 1;
    bool m_roll = false;
    std::array<int, 3> m_gain{0, 0, 0};
    std::array<int, 3> m_probe{1, 1, 1};
    std::array<bool, 3> m_ac{};
    std::array<int, 3> m_offset{16000, 16000, 16000};
    std::array<bool, 3> m_shown{true, true, true};
    int m_timeBase = 8;
    int m_delay = 0;
    bool m_pre = false;
    int m_source = 0;
    TriggerSlope m_slope = TriggerSlope::Rising;
    int m_level = 512;
    bool m_noise = false;
    bool m_fft = false;
    bool m_stats = false;
    bool m_math = false;
    MathOp m_op = MathOp::Sum;
    int m_freq = 2000;
    int m_duty = 50;
};

} // namespace tavilon::test
