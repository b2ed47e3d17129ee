#include "acquisition/ScopeAcquisition.h"

#include "link/Commands.h"
#include "link/InstrumentLink.h"
#include "platform/FindControl.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "platform/UpDown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace tavilon {

ScopeAcquisition::ScopeAcquisition(QWidget& panel, AppState& state, QObject* parent)
    : QObject(parent), m_state(state)
{
    RunScan = findControl<QPushButton>(panel, "RunScan");
    StopScan = findControl<QPushButton>(panel, "StopScan");
    ClearData = findControl<QPushButton>(panel, "ClearData");
    RunCont = findControl<QRadioButton>(panel, "RunCont");
    AcqAvg = findControl<QComboBox>(panel, "AcqAvg");
    UpDownAcqAvg = findControl<UpDown>(panel, "UpDownAcqAvg");
    AcqCount = findControl<QLabel>(panel, "AcqCount");
    Label2 = findControl<QLabel>(panel, "Label2");
    ScopeMode = findControl<QRadioButton>(panel, "ScopeMode");
    LogToFile = findControl<QCheckBox>(panel, "LogToFile");
    ShowFullRecord = findControl<QCheckBox>(panel, "ShowFullRecord");
    Persistence = findControl<QCheckBox>(panel, "Persistence");
    DoFFT = findControl<QCheckBox>(panel, "DoFFT");
    ModeXY = findControl<QCheckBox>(panel, "ModeXY");
    PreTriggerMode = findControl<QCheckBox>(panel, "PreTriggerMode");
    Cursors = findControl<QCheckBox>(panel, "Cursors");
    SaveToRef2 = findControl<QPushButton>(panel, "SaveToRef(2)");
    TimeBase = findControl<QComboBox>(panel, "TimeBase");
    UpDownTimeBase = findControl<UpDown>(panel, "UpDownTimeBase");
    HorPos = findControl<QWidget>(panel, "HorPos");
    HorPosFine = findControl<QWidget>(panel, "HorPosFine");
    ShowChan[0] = ShowRef[0] = nullptr;
    AmpGain[0] = Attenuation[0] = Coupling[0] = nullptr;
    for (int ch : {1, 2}) {
        ShowChan[ch] = findControl<QCheckBox>(panel, controlName("ShowChan", ch));
        ShowRef[ch] = findControl<QCheckBox>(panel, controlName("ShowRef", ch));
        AmpGain[ch] = findControl<QComboBox>(panel, controlName("AmpGain", ch));
        Attenuation[ch] = findControl<QComboBox>(panel, controlName("Attenuation", ch));
        Coupling[ch] = findControl<QComboBox>(panel, controlName("Coupling", ch));
    }
    // Controls that scope mode enables (roll mode disables some of them).
    for (const char* name : {"RunCont", "RunSingle", "PreTriggerMode", "Delay", "DelayLabel",
                             "DelayLabelText", "TriggerAuto", "TriggerCH1", "TriggerCH2",
                             "TriggerRising", "TriggerFalling", "TriggerBoth", "TriggerLevel",
                             "NoiseReject", "AcqAvg", "UpDownAcqAvg"})
        m_scopeEnables.append(findControl<QWidget>(panel, QString::fromLatin1(name)));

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
    connect(&m_state.link, &InstrumentLink::connectionLost, this, [this] {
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
    if (hooks.UpdatePlot)
        hooks.UpdatePlot();
}

QCoro::Task<> ScopeAcquisition::RunScan_Click()
{
    if (m_runActive)
        co_return;
    m_runActive = true;
    struct Active {
        bool& flag;
        ~Active() { flag = false; }
    } active{m_runActive};
    try {
        const int trim = hooks.GetOsctune ? hooks.GetOsctune() : 0;
        (co_await m_state.link.SendCommand(cmd::kOscTrim, trim)).value();
        if (ScopeMode->isChecked())
            co_await RunScan_ScopeMode();
        else if (hooks.RunScan_RollMode)
            co_await hooks.RunScan_RollMode();
    } catch (const LinkFailure& failure) {
        stopAfterFailure(failure.status());
    }
}

void ScopeAcquisition::stopAfterFailure(LinkStatus status)
{
    const bool wasRunning = m_state.flags.ScanRunning;
    m_state.flags.ScanRunning = false;
    if (hooks.LockDisplayControls)
        hooks.LockDisplayControls(false);
    if (status == LinkStatus::PortLost || status == LinkStatus::Closed)
        RunScan->setEnabled(false);
    // One message per failure: a lost port may be reported by the link's
    // signal and by the wait it ended.
    if (wasRunning || status != LinkStatus::PortLost)
        m_state.prompts.message(status == LinkStatus::PortLost ? kPortLostText : kNoAnswerText,
                                kErrorTitle, Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

QCoro::Task<> ScopeAcquisition::RunScan_ScopeMode()
{
    ScopeLoopState s;
    s.XY_mode = (ModeXY->isChecked() ? 1 : 0) + 1;
    if (hooks.LockDisplayControls)
        hooks.LockDisplayControls(true);
    m_state.flags.ScanRunning = true;
    PlotPending = true;
    AcqCount->setText(QStringLiteral("0"));

    while (m_state.flags.ScanRunning) {
        const int avgIndex = AcqAvg->currentIndex();
        if (avgIndex >= 0 && avgIndex < 7)
            s.AvgTarget = kAvgTargets[avgIndex];
        s.ArmPending = true;

        int status = 0;
        while (true) {
            co_await yieldToEventLoop();
            if (!m_state.flags.ScanRunning)
                break;
            co_await pushSettings(s);
            if (s.SetupChanged)
                ClearData_Click();
            if (s.SetupChanged || s.ArmPending) {
                if (s.FFT_mode == 1)
                    (co_await m_state.link.SendCommand(cmd::kArmSingleChannel, s.FFTChannel)).value();
                else
                    (co_await m_state.link.SendCommand(cmd::kArmRecord)).value();
                s.ArmPending = false;
            }
            s.SetupChanged = false;
            // A Stop during the settings or the arm ends the cycle here, so
            // the instrument's last command is the stop.
            if (!m_state.flags.ScanRunning)
                break;
            status = (co_await m_state.link.SendCommand(cmd::kPollRecord,
                                                        m_state.instrument.BlockLength))
                         .value();
            if (status >= 1 || !m_state.flags.ScanRunning)
                break;
        }
        if (!m_state.flags.ScanRunning)
            co_return;

        const int word = (co_await m_state.link.ReadWord()).value();
        s.TriggerIndex = triggerIndexFromWord(word);
        if (s.NotFirst)
            redraw();
        const LinkStatus transfer = co_await ReadRecord(m_state.link, m_state.instrument.BlockLength,
                                                        s.FFT_mode == 1, buffers);
        if (transfer == LinkStatus::Stopped)
            co_return; // an incomplete record is never shown
        if (transfer != LinkStatus::Ok)
            throw LinkFailure(transfer);

        if (s.FFT_mode == 1) {
            // The spectrum view cannot be entered yet: nothing to process.
        } else {
            processRecord(s);
        }
        s.NotFirst = true;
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
    if (hooks.LockDisplayControls)
        hooks.LockDisplayControls(false);
}

void ScopeAcquisition::processRecord(ScopeLoopState& s)
{
    ScaleInputs in;
    in.preTrigger = s.PreTrigger_old > 0;
    in.triggerSource = s.TriggerSource_old;
    in.triggerIndex = s.TriggerIndex;
    in.postTriggerCount = s.PostTriggerCount;
    in.recordLength = m_state.instrument.RecordLength;
    in.validRecordLength = m_state.instrument.ValidRecordLength;
    for (int ch : {1, 2}) {
        in.channel[ch].gainIndex = std::max(0, s.AmpGain_old[ch]);
        in.channel[ch].couplingIndex = hooks.CouplingIndex ? hooks.CouplingIndex(ch) : 0;
        in.channel[ch].scaleFactorY = s.ScaleFactorY[ch];
    }
    // A trigger word that puts the trigger outside the record cannot be
    // placed: the record is dropped and the display keeps the last one.
    if (!ScaleRecord(buffers.RawRecord, m_state.comp, in, buffers.ScaledRecord))
        return;
    for (int ch : {1, 2})
        applyLeadingSkip(buffers.ScaledRecord, 2 * ch, hooks.LeadingSkip ? hooks.LeadingSkip(ch) : 0);
    averageInto(m_state.DisplayData, buffers.ScaledRecord, acqCountNumber(),
                m_state.instrument.ValidRecordLength, s.XY_mode == 1);
    if (hooks.CountFrame)
        hooks.CountFrame();
}

QCoro::Task<> ScopeAcquisition::pushSettings(ScopeLoopState& s)
{
    if (hooks.UpdateSampling)
        co_await hooks.UpdateSampling(s);
    co_await CheckDisplayMode(s);
    if (hooks.UpdateCouplingIndex)
        hooks.UpdateCouplingIndex();
    for (int ch : {1, 2}) {
        const int att = Attenuation[ch]->currentIndex();
        const int coupling = Coupling[ch]->currentIndex();
        const int gain = AmpGain[ch]->currentIndex();
        if (att != s.Attenuation_old[ch] || coupling != s.Coupling_old[ch]
            || gain != s.AmpGain_old[ch])
            s.Offset_old[ch] = -1;
        if (hooks.UpdateGain)
            co_await hooks.UpdateGain(ch, s);
        if (hooks.UpdateCoupling)
            co_await hooks.UpdateCoupling(ch, s);
        if (hooks.UpdateOffset)
            co_await hooks.UpdateOffset(ch, s);
        s.Attenuation_old[ch] = att;
    }
    if (hooks.UpdateTriggers)
        co_await hooks.UpdateTriggers(s);
    if (hooks.UpdateDelay)
        co_await hooks.UpdateDelay(s);
    if (hooks.RefreshSignalGen)
        co_await hooks.RefreshSignalGen(s);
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
    ClearData_Click();
    if (xy != s.XY_mode) {
        if (xy) {
            DoFFT->setChecked(false);
            DoFFT->setEnabled(false);
            for (int ch : {1, 2}) {
                ShowChan[ch]->setChecked(true);
                ShowChan[ch]->setEnabled(false);
                ShowRef[ch]->setChecked(false);
            }
            ShowRef[2]->setEnabled(false);
            SaveToRef2->setEnabled(false);
            Cursors->setChecked(false);
            Cursors->setEnabled(false);
        } else {
            DoFFT->setEnabled(!PreTriggerMode->isChecked());
            ShowChan[1]->setEnabled(true);
            ShowChan[2]->setEnabled(true);
            ShowRef[2]->setEnabled(true);
            SaveToRef2->setEnabled(true);
            Cursors->setEnabled(true);
        }
    }
    s.TimeBase_mode = tb;
    s.FFT_mode = DoFFT->isChecked() ? 1 : 0;
    s.XY_mode = ModeXY->isChecked() ? 1 : 0;
    auto& timing = m_state.timing;
    if (s.FFT_mode == 1) {
        s.FFTChannel = 1;
        timing.TimeMaxIdx = 25;
        if (hooks.scale_x_axis)
            hooks.scale_x_axis();
        if (hooks.scale_y_axis)
            hooks.scale_y_axis();
    } else {
        if (s.XY_mode == 1) {
            if (hooks.scale_x_axis_for_xy_mode)
                hooks.scale_x_axis_for_xy_mode();
            timing.TimeMaxIdx = 20;
        } else {
            timing.TimeMaxIdx = timing.HorDivisions;
            if (hooks.scale_x_axis)
                hooks.scale_x_axis();
            if (hooks.scale_y_axis)
                hooks.scale_y_axis();
        }
        for (int i = 1; i <= 2 * m_state.instrument.RecordLength && i <= DisplayRecord::kRows; ++i)
            for (int c : {1, 3, 5, 7})
                m_state.DisplayData(i, c) = i - 1;
    }
    if (hooks.ApplyTimeBase)
        co_await hooks.ApplyTimeBase(tb, s);
    s.Delay_old = -1;
}

void ScopeAcquisition::StopScan_Click()
{
    m_state.flags.ScanRunning = false;
    launch(
        [](InstrumentLink& link) -> QCoro::Task<> {
            // A stop that finds no instrument answering has nothing left to stop.
            co_await link.SendCommand(cmd::kStop);
        }(m_state.link),
        {});
    if (TimeBase->currentIndex() >= 5 && ScopeMode->isChecked())
        DoFFT->setEnabled(true);
    ShowChan[1]->setEnabled(true);
    ShowChan[2]->setEnabled(true);
    ShowRef[2]->setEnabled(true);
    SaveToRef2->setEnabled(true);
    Cursors->setEnabled(true);
    if (hooks.LockDisplayControls)
        hooks.LockDisplayControls(false);
}

void ScopeAcquisition::ClearData_Click()
{
    AcqCount->setText(QStringLiteral("0"));
    for (int row = 1; row <= 1000; ++row)
        for (int c : {2, 4}) {
            m_state.DisplayData(row, c) = DisplayRecord::kNoData;
            buffers.ScaledRecord(row, c) = DisplayRecord::kNoData;
            buffers.RawRecord(row, c) = DisplayRecord::kNoData;
        }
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
    LogToFile->setChecked(false);
    LogToFile->setEnabled(false);
    if (hooks.CloseRollLog)
        hooks.CloseRollLog();
    ShowFullRecord->setVisible(true);
    Persistence->setEnabled(true);
    DoFFT->setEnabled(true);
    ModeXY->setEnabled(true);
    if (!ModeXY->isChecked() && !DoFFT->isChecked()) {
        HorPos->setEnabled(true);
        HorPosFine->setEnabled(true);
    }
    for (QWidget* w : m_scopeEnables)
        w->setEnabled(true);
    UpDownTimeBase->setMaximum(20);
    TimeBase->setCurrentIndex(8);
    if (hooks.SetHorAxisUnits)
        hooks.SetHorAxisUnits();
    if (TimeBase->currentIndex() != 8)
        TimeBase->setCurrentIndex(8);
    if (hooks.TimeBase_Click)
        hooks.TimeBase_Click();
}

} // namespace tavilon
