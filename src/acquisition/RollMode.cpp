// Roll mode: the instrument streams one 4-byte packet per point (CH1 and CH2
// as an 8-bit code with an 8-bit fraction) until it is stopped; the display
// scrolls from the right and each point can go to the log file.
#include "acquisition/ScopeAcquisition.h"

#include "acquisition/RollStream.h"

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
#include "siggen/SignalGenerator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QRadioButton>

#include <array>
#include <chrono>

namespace tavilon {

namespace {

constexpr int kPacketBytes = RollStream::kPacketBytes;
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
    // What the stream in progress was started with: its points are
    // converted with these until the next start.
    RollStreamScale sent;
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

bool ScopeAcquisition::LogDataToFile(double time, double adc1_val, double adc2_val, const RollStreamScale& stream)
{
    const auto& c = stream.channel;
    return m_log.append(time, c[1].volts(adc1_val), c[2].volts(adc2_val));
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
    RollRunTime runTime;
    m_state.flags.ScanRunning = true;
    InstrumentLink& link = m_device.link();
    TimingState& timing = m_state.timing;
    DisplayRecord& d = m_state.DisplayData;
    constexpr int c1 = DisplayRecord::kCh1Y;
    constexpr int c2 = DisplayRecord::kCh2Y;
    QElapsedTimer sinceRedraw;
    // Points taken since the picture was last drawn.
    bool undrawn = false;

    try {
        while (scanRunning()) {
            // Settings: any change stops the stream, sends what changed and
            // starts it again. The timer values and their interval are taken
            // together, so the interval is the one of what is sent.
            m_with.vertical.UpdateCouplingIndex();
            const int prescaler = timing.TimerPrescaler;
            const int period = timing.TimerPeriod;
            const int perPoint = timing.RollSamplesPerPoint;
            const double interval = timing.SampleInterval;
            const bool timingChanged =
                prescaler != s.Prescaler_old || period != s.Period_old || perPoint != s.SamplesPerPoint_old;
            bool changed = timingChanged || m_with.generator.FreqVal() != s.GenFreq_old
                           || m_with.generator.DutyVal() != s.GenDuty_old;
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
                    s.Prescaler_old = prescaler;
                    s.Period_old = period;
                    s.SamplesPerPoint_old = perPoint;
                    ClearData_Click();
                    undrawn = false;
                    timing.TimeMaxIdx = timing.HorDivisions;
                    m_with.axis.scale_x_axis(timing.TimeMinIdx, timing.TimeMaxIdx);
                    m_with.axis.scale_y_axis();
                    for (int row = 1; row <= m; ++row)
                        for (int c : DisplayRecord::kXColumns)
                            d(row, c) = row - 1;
                }
                (co_await m_device.setPrescaler(prescaler)).value();
                (co_await m_device.setSamplePeriod(period)).value();
                RollStreamScale next;
                next.sampleInterval = interval;
                for (int ch : {1, 2}) {
                    const auto i = static_cast<std::size_t>(ch);
                    RollChannelScale& c = next.channel[i];
                    c.scaleFactorY = s.sent.channel[i].scaleFactorY;
                    bool unused = false;
                    s.Offset_old[i] = -1;
                    co_await m_with.vertical.UpdateGain(ch, AmpGain[ch]->currentIndex(), s.AmpGain_old[i],
                                                        c.scaleFactorY, unused);
                    co_await m_with.vertical.UpdateOffset(ch, s.Offset_old[i], unused);
                    co_await m_with.vertical.UpdateCoupling(ch, Coupling[ch]->currentIndex(), s.Coupling_old[i],
                                                            unused);
                    s.Attenuation_old[i] = Attenuation[ch]->currentIndex();
                    c.zeroLevel = m_state.comp.zeroLevelADC(ch, std::max(0, s.AmpGain_old[i]),
                                                            timing.CouplingIndex[i]);
                    c.groundPosition = RollChannelScale::groundPositionOf(s.Offset_old[i], m_c.Offset[i]->vbMax());
                    c.voltsPerUnit = VoltsPerUnit(s.AmpGain_old[i], timing.ProbeFactor[i]);
                }
                co_await RefreshSignalGen(m_with.generator, s.GenFreq_old, s.GenDuty_old);
                (co_await m_device.startRollStream(perPoint)).value();
                // The command cleared the queue: from here on every packet
                // is one of the new stream.
                s.sent = next;
                // The display keeps the settings of its newest points.
                for (int ch : {1, 2})
                    d.scale(ch) = next.channel[static_cast<std::size_t>(ch)].traceScale();
                d.sampleInterval = next.sampleInterval;
                d.holdsSpectrum = false;
            }

            co_await yieldToEventLoop();
            if (!scanRunning())
                break;

            // Nothing queued: wait a little for the next point rather than
            // redrawing the same picture over and over.
            // A quiet stream times out here and goes round again; a port
            // that closed or vanished ends the run like any failed command
            // (otherwise the loop would spin on a dead port for ever).
            if (link.BytesAvailable() < kPacketBytes) {
                const auto waited = co_await link.WaitForBytes(kPacketBytes, kIdleWait);
                if (waited.status() == LinkStatus::Closed || waited.status() == LinkStatus::PortLost)
                    throw LinkFailure(waited.status());
            }

            int packets = 0;
            bool overrun = false;
            while (link.BytesAvailable() >= kPacketBytes && packets < RollStream::kPacketsPerPass
                   && scanRunning()) {
                if (RollStream::overrun(link.BytesAvailable(), link.InputBufferSize())) {
                    StopScan_Click();
                    link.DiscardInput();
                    m_state.prompts.message(kOverrunText, kRollProblemTitle, Prompts::Buttons::Ok,
                                            Prompts::Icon::Warning);
                    overrun = true;
                    break;
                }
                const auto code = RollStream::codes(link.ReadBytes(kPacketBytes));
                for (int i = 2; i <= m; ++i) {
                    d(i - 1, c1) = d(i, c1);
                    d(i - 1, c2) = d(i, c2);
                }
                d(m, c1) = s.sent.channel[1].level(code[1]);
                d(m, c2) = s.sent.channel[2].level(code[2]);
                d(m + 1, c1) = d(m, c1);
                d(m + 1, c2) = d(m, c2);
                undrawn = true;
                // Every point counts towards the run's time, logged or not
                // (the log may be switched on in the middle of a run).
                const double time = runTime.next(s.sent.sampleInterval);
                if (LogToFile->isChecked() && m_log.isOpen()
                    && !LogDataToFile(time, d(m, c1), d(m, c2), s.sent)) {
                    stopForLogFailure();
                    break;
                }
                ++SampleCounter;
                ++packets;
                co_await yieldToEventLoop();
            }
            // What a pass took reaches the operating system before the next
            // one: a crash loses at most one pass.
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
                undrawn = false;
                sinceRedraw.start();
            }
        }
    } catch (const LinkFailure&) {
        // A failed port ends the run as well: what it took is shown.
        if (undrawn)
            redraw();
        throw;
    }
    // The picture shows every point taken, also those of a pass that Stop
    // cut short or that came faster than the redraws.
    if (undrawn)
        redraw();
    // The end: the stream stops (Stop has already sent it when pressed).
    if (m_device.isOpen())
        co_await m_device.stop();
    m_log.flush();
    m_with.panel.LockDisplayControls(false);
}

} // namespace tavilon
