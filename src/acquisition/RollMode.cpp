// Roll mode: the instrument streams one 4-byte packet per point (CH1 and CH2
// as an 8-bit code with an 8-bit fraction) until it is stopped; the display
// scrolls from the right and each point can go to the log file.
#include "acquisition/ScopeAcquisition.h"

#include "display/PlotController.h"
#include "device/Instrument.h"
#include "frontend/AxisController.h"
#include "frontend/TimeBaseController.h"
#include "frontend/VerticalController.h"
#include "link/InstrumentLink.h"
#include "model/GlobalFunctions.h"
#include "panel/MainPanel.h"
#include "platform/FileNames.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"
#include "siggen/SignalGen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QRadioButton>

#include <array>
#include <chrono>

namespace tavilon {

namespace {

constexpr int kPacketBytes = 4;
constexpr int kPacketsPerPass = 20;
// While no packet is queued the loop waits this long for one before it
// looks at the settings again (at the slowest rates a point takes minutes).
constexpr std::chrono::milliseconds kIdleWait{20};
// The shortest time between two redraws while points keep coming.
constexpr std::chrono::milliseconds kRedrawInterval{20};

struct RollLoopState {
    std::array<int, 3> AmpGain_old{-1, -1, -1};
    std::array<int, 3> Offset_old{-1, -1, -1};
    std::array<int, 3> Coupling_old{-1, -1, -1};
    std::array<int, 3> Attenuation_old{-1, -1, -1};
    std::array<double, 3> ScaleFactorY{};
    std::array<double, 3> ZeroLevel{};
    int Prescaler_old = -1;
    int Period_old = -1;
    int SamplesPerPoint_old = -1;
    int GenFreq_old = -1;
    int GenDuty_old = -1;
};

} // namespace

void ScopeAcquisition::RollMode_Click()
{
    // What roll mode offers of the mode switches, the position, "full
    // record", the run modes and the log follows from the panel's
    // availability rules; here the rest.
    m_c.HorPos->setVbValue(m_c.HorPos->vbMin());
    for (QWidget* w : m_scopeEnables)
        w->setEnabled(false);
    UpDownTimeBase->setMaximum(16);
    TimeBase->setCurrentIndex(6);
    m_with.timeBase.SetHorAxisUnits(1);
    if (TimeBase->currentIndex() != 6)
        TimeBase->setCurrentIndex(6);
    m_with.timeBase.TimeBase_Click();
    LogToFile->setEnabled(true);
    LogToFile->setChecked(false);
}

void ScopeAcquisition::LogToFile_Click()
{
    m_log.close();
    if (!LogToFile->isChecked()) {
        LogFileName.clear();
        return;
    }
    Prompts& prompts = m_state.prompts;
    QString name = prompts.saveFile(QString(), QStringLiteral("ASCII Data Files (*.csv)"));
    // A cancelled dialog leaves logging off, as the No answer below does.
    if (name.isEmpty()) {
        LogFileName.clear();
        LogToFile->setChecked(false);
        return;
    }
    name = withExtension(name, QLatin1StringView(".csv"));
    if (!mayWrite(prompts, name)) {
        LogFileName.clear();
        LogToFile->setChecked(false);
        return;
    }
    if (!m_log.open(name)) {
        prompts.message(QStringLiteral("Make sure the file is not already open in another program."),
                        QStringLiteral("Could not open file!"), Prompts::Buttons::Ok, Prompts::Icon::Warning);
        LogToFile->setChecked(false); // closes the log and empties the name
        return;
    }
    LogFileName = name;
}

bool ScopeAcquisition::LogDataToFile(qint64 sampleCounter, double adc1_val, double adc2_val)
{
    const double t = static_cast<double>(sampleCounter) * m_state.timing.SampleInterval;
    double volts[3] = {0, 0, 0};
    const double level[3] = {0, adc1_val, adc2_val};
    for (int ch : {1, 2}) {
        const double k = VoltsPerUnit(AmpGain[ch]->currentIndex(),
                                      m_state.timing.ProbeFactor[static_cast<std::size_t>(ch)]);
        const double g = 100 - m_with.plot.GetGndPos(ch);
        volts[ch] = (level[ch] - g) * k;
    }
    return m_log.append(t, volts[1], volts[2]);
}

void ScopeAcquisition::stopForLogFailure()
{
    StopScan_Click();
    const QString reason = m_log.errorString();
    m_state.prompts.message(kLogWriteFailedText + (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason),
                            kRollProblemTitle, Prompts::Buttons::Ok, Prompts::Icon::Warning);
    // What was written stays in the file; logging is off.
    LogToFile->setChecked(false);
}

QCoro::Task<> ScopeAcquisition::RunScan_RollMode()
{
    RollLoopState s;
    const int m = m_state.timing.DisplayPoints + 1;
    m_with.panel.LockDisplayControls(true);
    SampleCounter = 0;
    m_state.flags.ScanRunning = true;
    InstrumentLink& link = m_device.link();
    TimingState& timing = m_state.timing;
    DisplayRecord& d = m_state.DisplayData;
    constexpr int c1 = DisplayRecord::kCh1Y;
    constexpr int c2 = DisplayRecord::kCh2Y;
    QElapsedTimer sinceRedraw;

    while (scanRunning()) {
        // Settings: any change stops the stream, sends what changed and
        // starts it again.
        m_with.vertical.UpdateCouplingIndex();
        const bool timingChanged = timing.TimerPrescaler != s.Prescaler_old || timing.TimerPeriod != s.Period_old
                                   || timing.RollSamplesPerPoint != s.SamplesPerPoint_old;
        bool changed = timingChanged || m_with.generator.FreqVal != s.GenFreq_old
                       || m_with.generator.DutyVal != s.GenDuty_old;
        for (int ch : {1, 2}) {
            const auto i = static_cast<std::size_t>(ch);
            changed = changed || AmpGain[ch]->currentIndex() != s.AmpGain_old[i]
                      || Attenuation[ch]->currentIndex() != s.Attenuation_old[i]
                      || Coupling[ch]->currentIndex() != s.Coupling_old[i]
                      || m_c.Offset[i]->vbValue() != s.Offset_old[i];
        }
        if (changed) {
            (co_await m_device.stop()).value();
            if (timingChanged) {
                s.Prescaler_old = timing.TimerPrescaler;
                s.Period_old = timing.TimerPeriod;
                s.SamplesPerPoint_old = timing.RollSamplesPerPoint;
                ClearData_Click();
                timing.TimeMaxIdx = timing.HorDivisions;
                m_with.axis.scale_x_axis(timing.TimeMinIdx, timing.TimeMaxIdx);
                m_with.axis.scale_y_axis();
                for (int row = 1; row <= m; ++row)
                    for (int c : DisplayRecord::kXColumns)
                        d(row, c) = row - 1;
            }
            (co_await m_device.setPrescaler(timing.TimerPrescaler)).value();
            (co_await m_device.setSamplePeriod(timing.TimerPeriod)).value();
            for (int ch : {1, 2}) {
                const auto i = static_cast<std::size_t>(ch);
                bool unused = false;
                s.Offset_old[i] = -1;
                co_await m_with.vertical.UpdateGain(ch, AmpGain[ch]->currentIndex(), s.AmpGain_old[i],
                                                    s.ScaleFactorY[i], unused);
                co_await m_with.vertical.UpdateOffset(ch, s.Offset_old[i], unused);
                co_await m_with.vertical.UpdateCoupling(ch, Coupling[ch]->currentIndex(), s.Coupling_old[i],
                                                        unused);
                s.Attenuation_old[i] = Attenuation[ch]->currentIndex();
                s.ZeroLevel[i] = m_state.comp.zeroLevelADC(ch, std::max(0, s.AmpGain_old[i]),
                                                           timing.CouplingIndex[i]);
            }
            co_await RefreshSignalGen(m_with.generator, s.GenFreq_old, s.GenDuty_old);
            (co_await m_device.startRollStream(timing.RollSamplesPerPoint)).value();
        }

        co_await yieldToEventLoop();
        if (!scanRunning())
            break;

        // Nothing queued: wait a little for the next point rather than
        // redrawing the same picture over and over.
        if (link.BytesAvailable() < kPacketBytes)
            co_await link.WaitForBytes(kPacketBytes, kIdleWait);

        int packets = 0;
        bool overrun = false;
        while (link.BytesAvailable() >= kPacketBytes && packets < kPacketsPerPass && scanRunning()) {
            if (link.BytesAvailable() > link.InputBufferSize() - 100) {
                StopScan_Click();
                link.DiscardInput();
                m_state.prompts.message(kOverrunText, kRollProblemTitle, Prompts::Buttons::Ok,
                                        Prompts::Icon::Warning);
                overrun = true;
                break;
            }
            const QByteArray p = link.ReadBytes(kPacketBytes);
            const auto byte = [&p](int k) { return static_cast<unsigned char>(p[k]); };
            const double code1 = byte(0) + byte(1) / 256.0;
            const double code2 = byte(2) + byte(3) / 256.0;
            for (int i = 2; i <= m; ++i) {
                d(i - 1, c1) = d(i, c1);
                d(i - 1, c2) = d(i, c2);
            }
            d(m, c1) = (code1 - s.ZeroLevel[1]) * s.ScaleFactorY[1] + 50;
            d(m, c2) = (code2 - s.ZeroLevel[2]) * s.ScaleFactorY[2] + 50;
            d(m + 1, c1) = d(m, c1);
            d(m + 1, c2) = d(m, c2);
            if (LogToFile->isChecked() && m_log.isOpen() && !LogDataToFile(SampleCounter, d(m, c1), d(m, c2))) {
                stopForLogFailure();
                break;
            }
            ++SampleCounter;
            ++packets;
            co_await yieldToEventLoop();
        }
        // What a pass took reaches the operating system before the next one:
        // a crash loses at most one pass.
        if (m_log.isOpen() && !m_log.flush())
            stopForLogFailure();
        if (overrun)
            break;
        // The picture follows the new points at up to 50 frames a second:
        // at fast stream rates a redraw per pass of 20 points would cost
        // more than the points themselves, and nobody sees the difference.
        if (packets > 0 && (!sinceRedraw.isValid() || sinceRedraw.elapsed() >= kRedrawInterval.count()
                            || link.BytesAvailable() < kPacketBytes)) {
            redraw();
            sinceRedraw.start();
        }
    }
    // The end: the stream stops (Stop has already sent it when pressed).
    if (m_device.isOpen())
        co_await m_device.stop();
    m_log.flush();
    m_with.panel.LockDisplayControls(false);
}

} // namespace tavilon
