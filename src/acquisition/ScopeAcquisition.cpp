#include "acquisition/ScopeAcquisition.h"

#include "calibration/CompensationImage.h"
#include "device/Instrument.h"
#include "display/PlotController.h"
#include "frontend/AxisController.h"
#include "frontend/TimeBaseController.h"
#include "frontend/TriggerController.h"
#include "frontend/VerticalController.h"
#include "link/InstrumentLink.h"
#include "panel/MainPanel.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"
#include "siggen/SignalGenerator.h"
#include "spectrum/SpectrumController.h"
#include "acquisition/RollStream.h"
#include "model/GlobalFunctions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>

namespace tavilon {

ScopeAcquisition::ScopeAcquisition(const PanelControls& c, AppState& state, Instrument& device,
                                   Collaborators with, QObject* parent)
    : QObject(parent)
    , m_c(c)
    , m_state(state)
    , m_device(device)
    , m_with(with)
    , RunScan(c.RunScan)
    , StopScan(c.StopScan)
    , ClearData(c.ClearData)
    , RunCont(c.RunCont)
    , AcqAvg(c.AcqAvg)
    , UpDownAcqAvg(c.UpDownAcqAvg)
    , AcqCount(c.AcqCount)
    , Label2(c.Label2)
    , ScopeMode(c.ScopeMode)
    , LogToFile(c.LogToFile)
    , Persistence(c.Persistence)
    , DoFFT(c.DoFFT)
    , ModeXY(c.ModeXY)
    , ShowChan(c.ShowChan)
    , TimeBase(c.TimeBase)
    , AmpGain(c.AmpGain)
    , Attenuation(c.Attenuation)
    , Coupling(c.Coupling)
    , UpDownTimeBase(c.UpDownTimeBase)
{
    // Controls that scope mode enables (roll mode disables some of them).
    // (The run modes, pre-trigger mode and the log follow the panel's
    // availability rules.)
    m_scopeEnables = {c.Delay, c.DelayLabel, c.DelayLabelText, c.TriggerAuto, c.TriggerCH1, c.TriggerCH2,
                      c.TriggerRising, c.TriggerFalling, c.TriggerBoth, c.TriggerLevel,
                      c.NoiseReject, c.AcqAvg, c.UpDownAcqAvg};

    connect(RunScan, &QPushButton::clicked, this, [this] {
        launch(RunScan_Click(), [this](const std::string& what) {
            m_state.prompts.message(QString::fromStdString(what), kErrorTitle);
        });
    });
    connect(StopScan, &QPushButton::clicked, this, [this] { StopScan_Click(); });
    connect(ClearData, &QPushButton::clicked, this, [this] { ClearData_Click(); });
    connect(AcqAvg, &QComboBox::currentIndexChanged, this, [this] { AcqAvg_Click(); });
    connect(UpDownAcqAvg, &UpDown::valueChanged, this, [this] { UpDownAcqAvg_Change(); });
    connect(ScopeMode, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ScopeMode_Click();
    });
    connect(c.RollMode, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RollMode_Click();
    });
    connect(LogToFile, &QCheckBox::toggled, this, [this] { LogToFile_Click(); });
    connect(&m_device.link(), &InstrumentLink::connectionLost, this, [this] {
        if (m_state.flags.ScanRunning)
            stopAfterFailure(LinkStatus::PortLost);
        RunScan->setEnabled(false);
    });
}

int ScopeAcquisition::acqCountNumber() const
{
    bool ok = false;
    const int n = AcqCount->text().toInt(&ok);
    return ok ? n : 0;
}

void ScopeAcquisition::redraw()
{
    m_with.plot.UpdatePlot();
}

QCoro::Task<> ScopeAcquisition::RunScan_Click()
{
    // No run without an instrument: a Run pressed by the program itself
    // after the port was closed (a queued restart at the end of the program)
    // would otherwise loop on a closed port, every command answered with
    // nothing sent.
    if (m_runActive || !m_device.isOpen())
        co_return;
    m_runActive = true;
    struct Active {
        ScopeAcquisition& owner;
        ~Active()
        {
            owner.m_runActive = false;
            // Announced from the event loop, so that whoever starts the next
            // run does not do it inside the end of this one.
            QMetaObject::invokeMethod(&owner, [o = &owner] { emit o->runEnded(); }, Qt::QueuedConnection);
        }
    } active{*this};
    try {
        (co_await m_device.setOscillatorTrim(GetOsctune(m_state.comp))).value();
        if (ScopeMode->isChecked())
            co_await RunScan_ScopeMode();
        else
            co_await RunScan_RollMode();
    } catch (const LinkFailure& failure) {
        stopAfterFailure(failure.status());
    }
}

void ScopeAcquisition::stopAfterFailure(LinkStatus status)
{
    const bool wasRunning = m_state.flags.ScanRunning;
    m_state.flags.ScanRunning = false;
    m_with.panel.LockDisplayControls(false);
    if (status == LinkStatus::PortLost || status == LinkStatus::Closed)
        RunScan->setEnabled(false);
    // One message per failure: a lost port may be reported by the link's
    // signal and by the wait it ended. A port the program closed itself
    // (the end of the program) is no failure to report.
    if (status == LinkStatus::Closed)
        return;
    if (status != LinkStatus::PortLost || (wasRunning && m_device.link().claimLossReport()))
        m_state.prompts.message(status == LinkStatus::PortLost ? kPortLostText : kNoAnswerText,
                                kErrorTitle, Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

QCoro::Task<> ScopeAcquisition::RunScan_ScopeMode()
{
    ScopeLoopState s;
    s.XY_mode = (ModeXY->isChecked() ? 1 : 0) + 1;
    m_with.panel.LockDisplayControls(true);
    m_state.flags.ScanRunning = true;
    PlotPending = true;
    AcqCount->setText(QStringLiteral("0"));

    while (scanRunning()) {
        const int avgIndex = AcqAvg->currentIndex();
        if (avgIndex >= 0 && avgIndex < 7)
            s.AvgTarget = kAvgTargets[avgIndex];
        s.ArmPending = true;

        int status = 0;
        while (true) {
            co_await yieldToEventLoop();
            if (!scanRunning())
                break;
            // A port closed under the run (the program ending) ends it
            // quietly: a closed port's commands send nothing and return 0,
            // which the poll would take for "no record yet" for ever.
            if (!m_device.isOpen())
                throw LinkFailure(LinkStatus::Closed);
            co_await pushSettings(s);
            // A Stop while the settings went out ends the cycle before the
            // arm, so the instrument's last command is the stop.
            if (!scanRunning())
                break;
            if (s.SetupChanged)
                ClearData_Click();
            if (s.SetupChanged || s.ArmPending) {
                if (s.FFT_mode == 1)
                    (co_await m_device.armSingleChannel(s.FFTChannel)).value();
                else
                    (co_await m_device.armRecord()).value();
                s.ArmPending = false;
                s.PollNotBefore = m_state.clock.now()
                    + samplingTime(s.FFT_mode == 1, m_state.instrument.RecordLength,
                                   m_state.timing.SampleInterval, m_state.comp.TimebaseFactor);
            }
            s.SetupChanged = false;
            if (!scanRunning())
                break;
            // A record is not complete before all its points have been
            // sampled: until then the loop waits with the event loop running
            // (drawing and measuring the last record), instead of asking.
            // It looks at the panel again at least every 20 ms.
            if (const auto now = m_state.clock.now(); now < s.PollNotBefore) {
                co_await m_state.clock.pauseUntil(std::min(s.PollNotBefore, now + kPollWaitSlice));
                continue;
            }
            status = (co_await m_device.pollRecord(m_state.instrument.BlockLength)).value();
            if (status >= 1 || !scanRunning())
                break;
        }
        if (!scanRunning())
            co_return;

        const int word = (co_await m_device.readTriggerWord()).value();
        s.TriggerIndex = triggerIndexFromWord(word);
        if (s.NotFirst)
            redraw();
        const LinkStatus transfer = co_await ReadRecord(m_device, m_state.instrument.BlockLength,
                                                        s.FFT_mode == 1, buffers);
        if (transfer == LinkStatus::Stopped)
            co_return; // an incomplete record is never shown
        if (transfer != LinkStatus::Ok)
            throw LinkFailure(transfer);

        s.NotFirst = true;
        if (s.FFT_mode == 1) {
            m_with.spectrum.processFrame(buffers.FFTInput, s.FFTChannel, acqCountNumber(),
                                         m_state.timing.LeadingSkip[1]);
            m_state.DisplayData.holdsSpectrum = true;
            ++m_with.panel.FrameCount;
            emitFrame(s);
        } else if (!processRecord(s)) {
            // A record whose trigger cannot be placed is no acquisition: it
            // is not counted, not averaged and does not end a single shot.
            continue;
        }
        if (PlotPending || m_state.timing.SampleInterval * 10 >= 0.01) {
            PlotPending = false;
            redraw();
        }
        AcqCount->setText(QString::number(std::min(acqCountNumber() + 1, s.AvgTarget)));

        if (ShowChan[2]->isChecked() && s.FFTChannel == 1)
            s.FFTChannel = 2;
        else if (ShowChan[1]->isChecked() && s.FFTChannel == 2)
            s.FFTChannel = 1;

        const bool spectrumSecondPending =
            s.FFT_mode == 1 && ShowChan[2]->isChecked() && s.FFTChannel == 2;
        if (!RunCont->isChecked() && acqCountNumber() >= s.AvgTarget && !spectrumSecondPending)
            m_state.flags.ScanRunning = false;
    }
    if (!RunCont->isChecked())
        redraw();
    m_with.panel.LockDisplayControls(false);
}

bool ScopeAcquisition::processRecord(ScopeLoopState& s)
{
    const ScaleInputs in = scaleInputs(s, m_state.instrument, m_state.timing);
    // A trigger word that puts the trigger outside the record cannot be
    // placed: the record is dropped and the display keeps the last one.
    if (!ScaleRecord(buffers.RawRecord, m_state.comp, in, buffers.ScaledRecord))
        return false;
    for (int ch : {1, 2})
        applyLeadingSkip(buffers.ScaledRecord, DisplayRecord::channelY(ch),
                         m_state.timing.LeadingSkip[static_cast<std::size_t>(ch)]);
    averageInto(m_state.DisplayData, buffers.ScaledRecord, acqCountNumber(),
                m_state.instrument.ValidRecordLength, s.XY_mode == 1);
    keepRecordScale(s, in);
    ++m_with.panel.FrameCount;
    emitFrame(s);
    return true;
}

void ScopeAcquisition::keepRecordScale(const ScopeLoopState& s, const ScaleInputs& in)
{
    // The record keeps the settings it was taken with (those the loop last
    // sent), so that a change made while it is held redraws it at the new
    // scale and leaves its volts and its time as they were.
    DisplayRecord& d = m_state.DisplayData;
    for (int ch : {1, 2}) {
        const ChannelScale& c = in.channel[ch];
        const double zero = m_state.comp.zeroLevelADC(ch, c.gainIndex, c.couplingIndex);
        TraceScale& t = d.scale(ch);
        t.voltsPerUnit = VoltsPerUnit(c.gainIndex, s.ProbeFactor_old[ch]);
        t.gndPos = RollChannelScale::groundPositionOf(s.Offset_old[ch], m_c.Offset[ch]->vbMax());
        t.clipLow = (0 - zero) * c.scaleFactorY + 50;
        t.clipHigh = (255 - zero) * c.scaleFactorY + 50;
    }
    d.sampleInterval = s.SampleInterval_old;
    d.holdsSpectrum = false;
}

void ScopeAcquisition::emitFrame(const ScopeLoopState& s)
{
    // Building a frame costs a copy of the record: only for someone who listens.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ScopeAcquisition::frameReady)))
        return;
    Frame frame;
    const bool xy = s.XY_mode == 1;
    frame.view = s.FFT_mode == 1 ? FrameView::Spectrum : xy ? FrameView::XY : FrameView::Time;
    frame.sampleInterval = s.SampleInterval_old;
    frame.triggerPoint = s.TriggerIndex;
    frame.acquisitions = std::min(acqCountNumber() + 1, s.AvgTarget);
    const DisplayRecord& d = m_state.DisplayData;
    if (frame.view == FrameView::Spectrum) {
        // The displayed bins 1..512 of the one channel this frame took, and
        // the codes of the stretch that was analysed.
        Frame::Channel& out = frame.channel(s.FFTChannel);
        const int column = DisplayRecord::channelY(s.FFTChannel);
        for (int k = 1; k <= SpectrumEngine::kN / 2; ++k)
            out.display.push_back(d(k, column));
        for (int k = 1; k <= SpectrumEngine::kN; ++k)
            out.raw.push_back(static_cast<int>(buffers.FFTInput[static_cast<std::size_t>(k)]));
        emit frameReady(frame);
        return;
    }
    const int points = m_state.instrument.ValidRecordLength;
    for (int ch : {1, 2}) {
        Frame::Channel& out = frame.channel(ch);
        // In the X/Y view the averaged pair sits in columns 1 (CH1) and 2 (CH2).
        const int column = xy ? ch : DisplayRecord::channelY(ch);
        out.display.resize(static_cast<std::size_t>(points));
        out.raw.resize(static_cast<std::size_t>(points));
        for (int k = 1; k <= points; ++k) {
            out.display[static_cast<std::size_t>(k - 1)] = d(k, column);
            out.raw[static_cast<std::size_t>(k - 1)] =
                static_cast<int>(buffers.RawRecord(k, DisplayRecord::channelY(ch)));
        }
    }
    emit frameReady(frame);
}

QCoro::Task<> ScopeAcquisition::pushSettings(ScopeLoopState& s)
{
    // Each routine may wait for the instrument; a Stop in the meantime ends
    // the push, so nothing is sent after Stop's command.
    TimeBaseController& timeBase = m_with.timeBase;
    co_await timeBase.UpdateSampling(s.PreTrigger_old, s.TriggerLevel_old, s.PostTrigger_old,
                                     s.Prescaler_old, s.Period_old, s.DelayPoints,
                                     s.PostTriggerCount, s.SetupChanged);
    if (!scanRunning())
        co_return;
    co_await CheckDisplayMode(s);
    if (!scanRunning())
        co_return;
    m_with.vertical.UpdateCouplingIndex();
    for (int ch : {1, 2}) {
        const int att = Attenuation[ch]->currentIndex();
        const int coupling = Coupling[ch]->currentIndex();
        const int gain = AmpGain[ch]->currentIndex();
        if (att != s.Attenuation_old[ch] || coupling != s.Coupling_old[ch]
            || gain != s.AmpGain_old[ch])
            s.Offset_old[ch] = -1;
        co_await m_with.vertical.UpdateGain(ch, gain, s.AmpGain_old[ch], s.ScaleFactorY[ch],
                                            s.SetupChanged);
        if (!scanRunning())
            co_return;
        co_await m_with.vertical.UpdateCoupling(ch, Coupling[ch]->currentIndex(), s.Coupling_old[ch],
                                                s.SetupChanged);
        if (!scanRunning())
            co_return;
        co_await m_with.vertical.UpdateOffset(ch, s.Offset_old[ch], s.SetupChanged);
        if (!scanRunning())
            co_return;
        s.Attenuation_old[ch] = att;
        s.ProbeFactor_old[ch] = m_state.timing.ProbeFactor[static_cast<std::size_t>(ch)];
    }
    TriggerController& trigger = m_with.trigger;
    co_await trigger.UpdateTriggerPolarity(s.TriggerPol_old, s.SetupChanged);
    if (!scanRunning())
        co_return;
    co_await trigger.UpdateTriggerSource(s.TriggerSource_old, s.SetupChanged);
    if (!scanRunning())
        co_return;
    co_await trigger.UpdateTriggerLevel(s.TriggerLevel_old, s.SetupChanged);
    if (!scanRunning())
        co_return;
    co_await trigger.UpdateNoiseReject(s.NoiseReject_old, s.SetupChanged);
    if (!scanRunning())
        co_return;
    co_await trigger.UpdateTriggerHoldoff(s.TriggerHoldoff_old, s.SetupChanged);
    if (!scanRunning())
        co_return;
    co_await timeBase.UpdateDelay(s.Delay_old, s.SetupChanged);
    if (!scanRunning())
        co_return;
    co_await RefreshSignalGen(m_with.generator, s.GenFreq_old, s.GenDuty_old);
}

QCoro::Task<> ScopeAcquisition::CheckDisplayMode(ScopeLoopState& s)
{
    const int xy = ModeXY->isChecked() ? 1 : 0;
    const int fft = DoFFT->isChecked() ? 1 : 0;
    const int tb = m_state.timing.TimeBaseIndex;
    if (xy == s.XY_mode && fft == s.FFT_mode && tb == s.TimeBase_mode)
        co_return;
    s.SetupChanged = true;
    PlotPending = true;
    // The spectrum view's records take the channels' columns: the time
    // record held there is kept to be shown again when that view is left.
    if (fft == 1 && s.FFT_mode != 1 && !m_state.DisplayData.holdsSpectrum && m_state.DisplayData.sampleInterval > 0)
        m_state.LastTimeRecord = m_state.DisplayData;
    ClearData_Click();
    // Entering or leaving the X/Y view changes what the panel offers
    // (channels, references, cursors, the spectrum view).
    if (xy != s.XY_mode)
        m_with.panel.applyAvailability();
    s.TimeBase_mode = tb;
    s.FFT_mode = DoFFT->isChecked() ? 1 : 0;
    s.XY_mode = ModeXY->isChecked() ? 1 : 0;
    auto& timing = m_state.timing;
    AxisController& axis = m_with.axis;
    if (s.FFT_mode == 1) {
        s.FFTChannel = 1;
        timing.TimeMaxIdx = 25;
        axis.scale_x_axis(timing.TimeMinIdx, timing.TimeMaxIdx);
        axis.scale_y_axis();
    } else {
        if (s.XY_mode == 1) {
            axis.scale_x_axis_for_xy_mode();
            timing.TimeMaxIdx = 20;
        } else {
            timing.TimeMaxIdx = timing.HorDivisions;
            axis.scale_x_axis(timing.TimeMinIdx, timing.TimeMaxIdx);
            axis.scale_y_axis();
        }
        for (int i = 1; i <= 2 * m_state.instrument.RecordLength && i <= DisplayRecord::kRows; ++i)
            for (int c : DisplayRecord::kXColumns)
                m_state.DisplayData(i, c) = i - 1;
    }
    co_await m_with.timeBase.ApplyTimeBase(tb);
    s.SampleInterval_old = m_state.timing.SampleInterval;
    s.Delay_old = -1;
}

void ScopeAcquisition::StopScan_Click()
{
    m_state.flags.ScanRunning = false;
    launch(
        [](Instrument& device) -> QCoro::Task<> {
            // A stop that finds no instrument answering has nothing left to stop.
            co_await device.stop();
        }(m_device),
        {});
    // Unlocking gives back what the run held (Run, the mode switch, and in
    // the X/Y view the channels, references and cursors).
    m_with.panel.LockDisplayControls(false);
}

void ScopeAcquisition::ClearData_Click()
{
    AcqCount->setText(QStringLiteral("0"));
    for (int row = 1; row <= 1000; ++row)
        for (int ch : {1, 2}) {
            const int c = DisplayRecord::channelY(ch);
            m_state.DisplayData(row, c) = DisplayRecord::kNoData;
            buffers.ScaledRecord(row, c) = DisplayRecord::kNoData;
            buffers.RawRecord(row, c) = DisplayRecord::kNoData;
        }
    m_state.DisplayData.holdsSpectrum = false;
    m_with.spectrum.clearAverages();
    // A clear always empties the plot, persistence or not.
    const bool persist = Persistence->isChecked();
    Persistence->setChecked(false);
    redraw();
    Persistence->setChecked(persist);
    if (m_state.flags.ScanRunning)
        PlotPending = true;
}

void ScopeAcquisition::AcqAvg_Click()
{
    const bool averaging = AcqAvg->currentIndex() != 0;
    Label2->setVisible(averaging);
    AcqCount->setVisible(averaging);
    m_spinnerUpdate = true;
    UpDownAcqAvg->setValue(6 - AcqAvg->currentIndex());
    m_spinnerUpdate = false;
}

void ScopeAcquisition::UpDownAcqAvg_Change()
{
    if (m_spinnerUpdate)
        return;
    AcqAvg->setCurrentIndex(6 - UpDownAcqAvg->value());
}

void ScopeAcquisition::ScopeMode_Click()
{
    // Unchecking the log box closes the log (the rules disable it).
    LogToFile->setChecked(false);
    // What scope mode offers of the display switches follows from the
    // panel's availability rules, applied when the mode changes.
    for (QWidget* w : m_scopeEnables)
        w->setEnabled(true);
    UpDownTimeBase->setMaximum(20);
    TimeBase->setCurrentIndex(8);
    m_with.timeBase.SetHorAxisUnits(1);
    if (TimeBase->currentIndex() != 8)
        TimeBase->setCurrentIndex(8);
    m_with.timeBase.TimeBase_Click();
}

} // namespace tavilon
