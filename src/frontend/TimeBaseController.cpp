/*
 * Keeps the horizontal controls, the timing values in the application state and the plot in step.
 * Most changes end in TimeBase_Click, which takes the table row for the selected index and then
 * refreshes the read-outs and the plot. Setting a control from code raises the same signals as a
 * user action, so handlers run nested inside each other and the order of steps matters. The update
 * members gather panel values and pass them to the free routines that talk to the instrument.
 */
#include "frontend/TimeBaseController.h"

#include "display/PlotController.h"
#include "frontend/AxisController.h"
#include "frontend/TriggerController.h"
#include "model/GlobalFunctions.h"
#include "frontend/FrontEndTables.h"
#include "panel/PanelControls.h"
#include "platform/AccessibleNames.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QWidget>

namespace tavilon {

namespace {

constexpr int kLastScopeIndex = TimingState::kScopeTimeBases - 1; // 20
constexpr int kLastRollIndex = kRollTimeBaseCount - 1;            // 16
// These limits of the Delay bar are in points. At 10 points per division the pre-trigger start
// value of 100 reads as 10 divisions and the sweep limit of 2000 as 200.
constexpr int kDelayMaxPreTrigger = 800;
constexpr int kDelayValuePreTrigger = 100;
constexpr int kDelayMaxSweep = 2000;

} // namespace

TimeBaseController::TimeBaseController(const PanelControls& c, AppState& state, Instrument& device,
                                       PlotController& plot, AxisController& axis, TriggerController& trigger,
                                       QObject* parent)
    : QObject(parent),
      m_state(state),
      m_device(device),
      m_plot(plot),
      m_axis(axis),
      m_trigger(trigger),
      TimeBase(c.TimeBase),
      UpDownTimeBase(c.UpDownTimeBase),
      SampleRate(c.SampleRate),
      Delay(c.Delay),
      DelayLabel(c.DelayLabel),
      DelayLabelText(c.DelayLabelText),
      PretrigLabelText(c.PretrigLabelText),
      PreTriggerMode(c.PreTriggerMode),
      HorPos(c.HorPos),
      HorPosFine(c.HorPosFine),
      HorPosDisplay(c.HorPosDisplay),
      ShowFullRecord(c.ShowFullRecord),
      ScopeMode(c.ScopeMode),
      ModeXY(c.ModeXY),
      DoFFT(c.DoFFT),
      TriggerRising(c.TriggerRising),
      TriggerBoth(c.TriggerBoth),
      NoiseReject(c.NoiseReject)
{
    ShowRef[1] = c.ShowRef[1];
    ShowRef[2] = c.ShowRef[2];

    // This signal also fires when the index is set from code, and the handlers below rely on that
    // to have a new selection processed.
    connect(TimeBase, &QComboBox::currentIndexChanged, this, &TimeBaseController::TimeBase_Click);
    connect(UpDownTimeBase, &UpDown::valueChanged, this,
            &TimeBaseController::UpDownTimeBase_Change);
    connect(Delay, &VbScrollBar::vbChanged, this, &TimeBaseController::Delay_Change);
    connect(PreTriggerMode, &QCheckBox::toggled, this, &TimeBaseController::PreTriggerMode_Click);
    connect(HorPos, &VbScrollBar::vbChanged, this, &TimeBaseController::HorPos_Change);
    connect(HorPosFine, &QCheckBox::toggled, this, &TimeBaseController::HorPosFine_Click);
    connect(ShowFullRecord, &QCheckBox::toggled, this, &TimeBaseController::ShowFullRecord_Click);
}

bool TimeBaseController::scopeMode() const
{
    return ScopeMode->isChecked();
}

void TimeBaseController::InitSkipTable()
{
    // The firmware version must be known by now, and the table must be filled before ApplyTimeBase
    // reads it.
    fillSkipTable(m_state.timing, m_state.instrument.FirmwareVersion);
}

void TimeBaseController::SetHorAxisUnits(int units)
{
    // Taken before the list is cleared, because clearing loses the selection.
    const int remembered = TimeBase->currentIndex();
    {
        // Refilling is not a change of the time base; the reselection is.
        const QSignalBlocker quiet(TimeBase);
        TimeBase->clear();
        TimeBase->addItems(timeBaseLabels(scopeMode(), units, ShowFullRecord->isChecked(),
                                          PreTriggerMode->isChecked()));
        // Adding entries to an empty combo box selects the first one. Going back to -1 makes the
        // reselection below a real change, even for index 0, so that TimeBase_Click runs.
        TimeBase->setCurrentIndex(-1);
    }
    if (remembered >= 0)
        TimeBase->setCurrentIndex(remembered);
}

double TimeBaseController::SecondsPerDiv() const
{
    // The namespace is needed because the member of the same name hides the free function.
    return tavilon::SecondsPerDiv(TimeBase->currentIndex(), scopeMode());
}

double TimeBaseController::HertzPerDiv() const
{
    return tavilon::HertzPerDiv(TimeBase->currentIndex());
}

QCoro::Task<> TimeBaseController::UpdateDelay(int& Delay_old, bool& SetupChanged)
{
    // The bar is read when the task is created; the timing values are passed by reference.
    return tavilon::UpdateDelay(m_device, Delay->vbValue(), m_state.timing, Delay_old,
                                SetupChanged);
}

QCoro::Task<> TimeBaseController::UpdateSampling(int& PreTrigger_old, int& TriggerLevel_old,
                                                 int& PostTrigger_old, int& Prescaler_old,
                                                 int& Period_old, int& DelayPoints,
                                                 int& PostTriggerCount, bool& SetupChanged)
{
    // The snapshot is passed by value, so panel changes during the waits do not affect a running
    // update.
    const SamplingSetting setting{PreTriggerMode->isChecked(), Delay->vbValue(),
                                  m_state.instrument.RecordLength, m_state.timing.TimerPrescaler,
                                  m_state.timing.TimerPeriod};
    return tavilon::UpdateSampling(m_device, setting, PreTrigger_old, TriggerLevel_old,
                                   PostTrigger_old, Prescaler_old, Period_old, DelayPoints,
                                   PostTriggerCount, SetupChanged);
}

QCoro::Task<> TimeBaseController::ApplyTimeBase(int TimeBaseIndex)
{
    return tavilon::ApplyTimeBase(m_device, m_state.timing, TimeBaseIndex,
                                  m_state.instrument.FirmwareVersion,
                                  [this](int& old, bool& changed) {
                                      // ApplyTimeBase passes its own remembered value of -1 here,
                                      // which makes the trigger controller send the polarity
                                      // unconditionally. The captured controller must outlive the
                                      // task.
                                      return m_trigger.UpdateTriggerPolarity(old, changed);
                                  });
}

void TimeBaseController::TimeBase_Click()
{
    TimingState& t = m_state.timing;
    // This also happens when SetHorAxisUnits only relabels the list, since its reselection runs
    // this handler.
    ShowRef[1]->setChecked(false);
    ShowRef[2]->setChecked(false);

    if (scopeMode()) {
        // The fastest time bases are not offered with a pre-trigger; this
        // selection runs the handler for index 6 first.
        if (PreTriggerMode->isChecked() && TimeBase->currentIndex() < kFirstPreTriggerIndex)
            TimeBase->setCurrentIndex(kFirstPreTriggerIndex);
        const int index = TimeBase->currentIndex();

        // The lower bound keeps an empty selection of -1 from counting as a fast time base.
        const bool equivalentTime = index >= 0 && index <= kLastEquivalentTimeIndex;
        if (PreTriggerMode->isChecked() || equivalentTime) {
            // The selection is moved to "Rising" before "Both" is disabled, so a disabled button
            // never stays selected.
            if (TriggerBoth->isChecked())
                TriggerRising->setChecked(true);
            TriggerBoth->setEnabled(false);
        } else {
            TriggerBoth->setEnabled(true);
        }

        // Without a valid row the old sample rate text stays.
        if (const ScopeTimeBase* row = takeScopeTimeBase(t, index, m_state.comp.TimebaseFactor))
            SampleRate->setText(QString::fromLatin1(row->sampleRate));
        // Setting the spinner raises its change signal at once; the flag stops that handler from
        // selecting a time base in return.
        SpinnerUpdate = true;
        // The spinner counts against the list: index 20 is 0 and index 6 is 14, so stepping up
        // selects a faster time base.
        UpDownTimeBase->setValue(kLastScopeIndex - index);
        SpinnerUpdate = false;
        // The delay read-out contains a time, so it has to follow the sample interval just taken.
        Delay_Change();
    } else {
        const int index = TimeBase->currentIndex();
        // The spinner moves only for a valid row here, and the delay read-out is not refreshed in
        // roll mode.
        if (const RollTimeBase* row = takeRollTimeBase(t, index, m_state.comp.TimebaseFactor)) {
            SampleRate->setText(QString::fromLatin1(row->sampleRate));
            SpinnerUpdate = true;
            UpDownTimeBase->setValue(kLastRollIndex - index);
            SpinnerUpdate = false;
        }
    }

    // Runs after both branches because the position read-out also depends on the new sample
    // interval.
    HorPos_Change();
    m_plot.UpdatePlot();
}

void TimeBaseController::UpDownTimeBase_Change()
{
    if (SpinnerUpdate)
        return;
    const int last = scopeMode() ? kLastScopeIndex : kLastRollIndex;
    // Reverses the mapping used in TimeBase_Click: in roll mode a spinner value of 16 selects
    // index 0.
    TimeBase->setCurrentIndex(last - UpDownTimeBase->value());
}

QString TimeBaseController::divisions(int points, int decimals) const
{
    // Falls back to 1 so that a missing value cannot cause a division by zero.
    const int perDiv = m_state.timing.PointsPerDiv > 0 ? m_state.timing.PointsPerDiv : 1;
    QLocale locale;
    QString number = locale.toString(double(points) / perDiv, 'f', decimals);
    // The decimal sign follows the locale, but digit grouping is removed: 12345 points at 10 per
    // division read 1234.5 in an English locale.
    number.remove(locale.groupSeparator());
    return number;
}

void TimeBaseController::Delay_Change()
{
    const int delay = Delay->vbValue();
    // One point is 0.02 divisions at 50 points per division and 0.1 at 10, so the full record
    // needs the second decimal.
    const int decimals = ShowFullRecord->isChecked() ? 2 : 1;
    DelayLabel->setText(divisions(delay, decimals) + QStringLiteral(" divs (")
                        + FormatEng(delay * m_state.timing.SampleInterval, QStringLiteral("s"))
                        + QLatin1Char(')'));
}

void TimeBaseController::PreTriggerMode_Click()
{
    if (PreTriggerMode->isChecked()) {
        DelayLabelText->hide();
        PretrigLabelText->show();
        // The maximum is set before the value, so that the new value is applied under the new
        // limit.
        Delay->setVbMax(kDelayMaxPreTrigger);
        Delay->setVbValue(kDelayValuePreTrigger);
        // Moves off the fast entries before the list is refilled with them hidden.
        if (TimeBase->currentIndex() < kFirstPreTriggerIndex)
            TimeBase->setCurrentIndex(kFirstPreTriggerIndex);
        SetHorAxisUnits(1);
        // Noise rejection is disabled while "Both" is in use; with "Both" ruled out it can be
        // offered again.
        NoiseReject->setEnabled(true);
        if (TriggerBoth->isChecked())
            TriggerRising->setChecked(true);
        TriggerBoth->setEnabled(false);
    } else {
        DelayLabelText->show();
        PretrigLabelText->hide();
        Delay->setVbMax(kDelayMaxSweep);
        Delay->setVbValue(0);
        // This holds only until TimeBase_Click below, which disables "Both" again for the
        // equivalent-time indices in scope mode.
        TriggerBoth->setEnabled(true);
    }
    // The bar and its read-out are named after the caption shown.
    const QString caption = captionText((PreTriggerMode->isChecked() ? PretrigLabelText : DelayLabelText)->text());
    Delay->setAccessibleName(caption);
    setReadoutCaption(DelayLabel, caption);
    // The labels depend on the check box, so the list is refilled after it has changed, here with
    // the time units.
    SetHorAxisUnits(1);
    // Called directly because the refill raises no signal when nothing was selected.
    TimeBase_Click();
}

void TimeBaseController::HorPos_Change()
{
    const int position = HorPos->vbValue();
    HorPosDisplay->setText(divisions(position, 1) + QStringLiteral(" divs (")
                           + FormatEng(position * m_state.timing.SampleInterval,
                                       QStringLiteral("s"))
                           + QLatin1Char(')'));
    m_plot.UpdatePlot();
}

void TimeBaseController::HorPosFine_Click()
{
    // At 10 points per division the coarse step is one division and the fine step a tenth.
    HorPos->setSmallChange(HorPosFine->isChecked() ? 1 : 10);
}

void TimeBaseController::ShowFullRecord_Click()
{
    TimingState& t = m_state.timing;
    const bool full = ShowFullRecord->isChecked();
    // The three values belong together: 16 * 50 = 800 and 20 * 10 = 200. They are set first
    // because the handlers triggered below compute their read-outs from PointsPerDiv.
    t.DisplayPoints = full ? 800 : 200;
    t.HorDivisions = full ? 16 : 20;
    t.PointsPerDiv = full ? 50 : 10;
    // The panel's availability rules take the position out of reach.
    if (full)
        HorPos->setVbValue(0);

    // Spectrum labels are the same for both record views, so the list needs no refill there.
    const bool timeView = !DoFFT->isChecked();
    if (timeView)
        SetHorAxisUnits(1);
    // The vertical cursors cover the divisions now shown.
    if (scopeMode() && timeView && !ModeXY->isChecked()) {
        // The right cursor goes to the last division, 16 or 20, while the left one keeps its
        // place.
        t.TimeMaxIdx = t.HorDivisions;
        m_axis.scale_x_axis(t.TimeMinIdx, t.TimeMaxIdx);
    }
}

} // namespace tavilon
