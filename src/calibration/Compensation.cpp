#include "calibration/Compensation.h"

#include "calibration/ImageTransfer.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "model/AppState.h"
#include "platform/Prompts.h"

#include <QDateTime>

#include <coroutine>

namespace tavilon {
namespace {

const QString kTitleRestore = QStringLiteral("Restore Defaults");
const QString kTitleLoad = QStringLiteral("Load Compensation Values");
const QString kTitleSave = QStringLiteral("Save Compensation Values");
const QString& kTitleFailed = LevelCompensationProcedure::kSanityFailedTitle;

const QString kAskRestore = QStringLiteral("Do you really want to restore all values to their default?");
const QString kNeverCalibrated = QStringLiteral(
    "The oscilloscope has never been calibrated!\n\n"
    "Please perform compensation (Utilities --> Level Compensation)!");
const QString kLoaded = QStringLiteral("Compensation values loaded from oscilloscope!");
const QString kAskWriteAnyway = QStringLiteral(
    "\n\nDo you still want to write the values to the oscilloscope?");
const QString kSaved = QStringLiteral("Compensation values saved into oscilloscope!");

const QString kLoadFailed = QStringLiteral(
    "Could not load the compensation values from the oscilloscope: %1.\n\n%2");
const QString kLoadFailedKept = QStringLiteral("The values in use have not changed.");
const QString kLoadFailedDefaults = QStringLiteral("The default values are in use.");
const QString kWriteFailed = QStringLiteral(
    "Saving the compensation values into the oscilloscope failed at byte %1 of 256: %2.\n\n"
    "The oscilloscope may now hold incomplete values. Please save again.");
const QString kReadBackFailed = QStringLiteral(
    "The compensation values were written, but reading them back from the oscilloscope "
    "failed: %1.\n\nThe save could not be verified. Please save again.");
const QString kMismatch = QStringLiteral(
    "Saving the compensation values into the oscilloscope failed: %1 of 256 bytes read back "
    "differ from the values written (the first at byte address %2).\n\nPlease save again.");

// Resumes the awaiting coroutine from the event loop after the next
// instrumentWorkEnded. Once only: a second end before the resumption (a
// measurement's end, then its run's) makes no second one.
struct NextWorkEnd {
    Compensation& compensation;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        QObject::connect(&compensation, &Compensation::instrumentWorkEnded, &compensation,
                         [waiting] { waiting.resume(); },
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};

} // namespace

// Holds the transfer state while a load or save talks to the instrument, so
// that a second one cannot interleave with it.
class Compensation::TransferGuard {
public:
    explicit TransferGuard(Compensation& c) : m_c(c) { m_c.holdTransfer(true, false); }
    ~TransferGuard() { m_c.holdTransfer(false, false); }
    TransferGuard(const TransferGuard&) = delete;
    TransferGuard& operator=(const TransferGuard&) = delete;

private:
    Compensation& m_c;
};

Compensation::Compensation(AppState& state, Instrument& device, QObject* parent)
    : QObject(parent), m_state(state), m_device(device)
    , m_procedure(new LevelCompensationProcedure(state, device, *this, this))
{
    setObjectName(QStringLiteral("Compensation"));
    connect(m_procedure, &LevelCompensationProcedure::measuringChanged, this,
            [this](bool active) { holdTransfer(active, true); });
    connect(m_procedure, &LevelCompensationProcedure::gainMeasured, this, &Compensation::showGain);
    connect(m_procedure, &LevelCompensationProcedure::averageGainMeasured, this, &Compensation::showAverageGain);
    connect(m_procedure, &LevelCompensationProcedure::cellMeasured, this, &Compensation::showCell);
    connect(m_procedure, &LevelCompensationProcedure::stamped, this, &Compensation::showStamp);
    // Without an open port Start, Load and Save could only fail, and a lost
    // port has been told already: they come back with the instrument (the
    // reload of its values on its return ends a transfer too).
    connect(&m_device.link(), &InstrumentLink::connectionLost, this, [this] {
        if (m_transferring)
            return;
        m_offered = m_device.isOpen();
        emit workStateChanged();
    });

    // The defaults are in place from the start, without a question, and the
    // correction tables follow them until the first load.
    restoreDefaults();
    updateCompensationTable();
    m_state.comp.TimebaseFactor = timebaseFactorValue(m_cells.TimebaseFactor);
}

Compensation::~Compensation() = default;

void Compensation::store(const CompensationCells& cells)
{
    const bool factorChanged = cells.TimebaseFactor != m_cells.TimebaseFactor;
    m_cells = cells;
    // A trim selection is in force at once, so the next acquisition runs
    // with it without a save; so is the clock factor.
    if (m_cells.ClockAdjust >= 0)
        m_state.comp.CompensationImage[kWordClockAdjust] = m_cells.ClockAdjust;
    if (factorChanged)
        m_state.comp.TimebaseFactor = timebaseFactorValue(m_cells.TimebaseFactor);
}

void Compensation::edit(const CompensationCells& cells)
{
    store(cells);
    emit valuesChanged();
}

bool Compensation::instrumentPresent() const
{
    return m_state.instrument.present();
}

void Compensation::restoreDefaults()
{
    CompensationCells cells = m_cells;
    RestoreDefaults(cells, instrumentPresent());
    store(cells);
    m_unsavedMeasurement = false;
    m_lastCheck = {};
    emit valuesChanged();
    emit toleranceChecked(m_lastCheck);
}

void Compensation::askRestoreDefaults()
{
    if (!m_state.flags.Initializing
        && m_state.prompts.message(kAskRestore, kTitleRestore, Prompts::Buttons::YesNo,
                                   Prompts::Icon::Question)
               != Prompts::Answer::Yes)
        return;
    restoreDefaults();
}

void Compensation::updateNominalValues()
{
    CompensationCells cells = m_cells;
    tavilon::UpdateNominalValues(cells, instrumentPresent());
    store(cells);
    emit valuesChanged();
}

void Compensation::cellsToImage()
{
    tavilon::CellsToImage(m_cells, m_state.comp.CompensationImage);
}

void Compensation::imageToCells()
{
    CompensationCells cells = m_cells;
    tavilon::ImageToCells(m_state.comp.CompensationImage, cells);
    store(cells);
    updateNominalValues();
    updateCompensationTable();
}

void Compensation::updateCompensationTable()
{
    const auto maximum = m_offsetMaximum ? m_offsetMaximum
                                         : std::function<int(int)>([](int) { return kDefaultOffsetMaximum; });
    tavilon::UpdateCompensationTable(m_cells, maximum, m_state.comp);
}

bool Compensation::checkTolerances()
{
    CompensationCells cells = m_cells;
    m_lastCheck = tavilon::CheckTolerances(cells, instrumentPresent());
    store(cells);
    emit valuesChanged();
    emit toleranceChecked(m_lastCheck);
    return m_lastCheck.passed();
}

void Compensation::holdTransfer(bool held, bool measurement)
{
    m_transferring = held;
    m_measurementHold = held && measurement;
    if (!held)
        m_offered = m_device.isOpen();
    emit workStateChanged();
    if (!held)
        emit instrumentWorkEnded();
}

void Compensation::setOffsetMaximumSource(std::function<int(int)> source)
{
    m_offsetMaximum = std::move(source);
}

void Compensation::setStopAcquisition(std::function<QCoro::Task<>()> stop)
{
    m_procedure->setStopAcquisition(stop);
    m_stopAcquisition = std::move(stop);
}

QCoro::Task<> Compensation::stopAcquisition()
{
    if (m_stopAcquisition)
        co_await m_stopAcquisition();
}

QCoro::Task<> Compensation::stopAcquisitionIfRunning()
{
    if (m_state.flags.ScanRunning && m_stopAcquisition)
        co_await m_stopAcquisition();
}

QCoro::Task<> Compensation::load()
{
    if (m_transferring)
        co_return;
    TransferGuard guard(*this);
    QString failure;
    {
        BusyPointer busy(m_state.prompts);
        auto& image = m_state.comp.CompensationImage;
        // Restoring the defaults stores the default clock adjustment in the
        // image; a load that brings nothing must not leave that behind.
        const CompensationTables::Image previous = image;
        restoreDefaults();

        co_await stopAcquisitionIfRunning();
        const auto read = co_await ReadCompensationImage(m_device);
        if (!read.ok()) {
            // Nothing usable arrived: keep the image in force, or the
            // defaults when there never was one.
            image = previous;
            const bool hadImage = image[kWordValidity] == kValidityMark;
            if (!hadImage)
                cellsToImage();
            imageToCells();
            failure = kLoadFailed.arg(failureReason(read.status()),
                                      hadImage ? kLoadFailedKept : kLoadFailedDefaults);
        } else {
            image = read.value();
            if (image[kWordValidity] != kValidityMark) {
                m_state.prompts.message(kNeverCalibrated, kTitleLoad, Prompts::Buttons::Ok,
                                        Prompts::Icon::Warning);
                askRestoreDefaults();
                cellsToImage();
            }
            imageToCells();
        }
    }
    m_loadFailed = !failure.isEmpty();
    if (!failure.isEmpty())
        m_state.prompts.message(failure, kTitleLoad, Prompts::Buttons::Ok, Prompts::Icon::Critical);
    else if (!InitialLoad)
        m_state.prompts.message(kLoaded, kTitleLoad, Prompts::Buttons::Ok, Prompts::Icon::Information);
}

QCoro::Task<> Compensation::save()
{
    if (m_transferring)
        co_return;
    if (!checkTolerances()
        && m_state.prompts.message(kOutsideText + kAskWriteAnyway, kTitleFailed,
                                   Prompts::Buttons::YesNo, Prompts::Icon::Warning)
               != Prompts::Answer::Yes)
        co_return;

    TransferGuard guard(*this);
    SaveOutcome outcome;
    {
        BusyPointer busy(m_state.prompts);
        cellsToImage();
        co_await stopAcquisitionIfRunning();
        outcome = co_await SaveCompensationImage(m_device, m_state.comp.CompensationImage);
    }
    switch (outcome.result) {
    case SaveOutcome::Result::Saved:
        m_unsavedMeasurement = false;
        m_state.prompts.message(kSaved, kTitleSave, Prompts::Buttons::Ok, Prompts::Icon::Information);
        break;
    case SaveOutcome::Result::WriteFailed:
        m_state.prompts.message(kWriteFailed.arg(outcome.address + 1).arg(failureReason(outcome.status)),
                                kTitleSave, Prompts::Buttons::Ok, Prompts::Icon::Critical);
        break;
    case SaveOutcome::Result::ReadBackFailed:
        m_state.prompts.message(kReadBackFailed.arg(failureReason(outcome.status)), kTitleSave,
                                Prompts::Buttons::Ok, Prompts::Icon::Critical);
        break;
    case SaveOutcome::Result::Mismatch:
        m_state.prompts.message(kMismatch.arg(outcome.differing).arg(outcome.address), kTitleSave,
                                Prompts::Buttons::Ok, Prompts::Icon::Critical);
        break;
    }
}

void Compensation::showGain(int channel, double gain)
{
    CompensationCells cells = m_cells;
    (channel == 1 ? cells.GainCorrCH1 : cells.GainCorrCH2) = QString::number(gain, 'f', 5);
    store(cells);
    m_unsavedMeasurement = true;
    emit valuesChanged();
}

void Compensation::showAverageGain(double gain)
{
    CompensationCells cells = m_cells;
    cells.GainCorrAvg = QString::number(gain, 'f', 5);
    store(cells);
    m_gainMeasured = true;
    updateNominalValues();
}

void Compensation::showCell(int channel, int column, bool dac, int row, int value)
{
    CompensationCells cells = m_cells;
    cells.cell(cellGroup(channel, column, dac), row) = QString::number(value);
    store(cells);
    m_unsavedMeasurement = true;
    emit valuesChanged();
}

void Compensation::showStamp(const QDateTime& when)
{
    CompensationCells cells = m_cells;
    cells.CompYear = when.date().year();
    cells.CompMonth = when.date().month();
    cells.CompDay = when.date().day();
    cells.CompHour = when.time().hour();
    cells.CompMinute = when.time().minute();
    store(cells);
    emit valuesChanged();
}

QCoro::Task<> Compensation::runProcedure(LevelCompensationProcedure::Choice choice)
{
    if (m_transferring || m_procedure->running())
        co_return;
    m_cells.AvgCount = std::clamp(choice.averages, 1, 100);
    m_gainMeasured = false;
    co_await m_procedure->run(choice);
    // What the run measured is in force from now on, saved or not: the
    // nominal row and the tables follow the new gain and cells at once, as
    // an opening of the window would make them (the gain correction alone
    // took effect when it was measured).
    if (m_gainMeasured) {
        updateNominalValues();
        updateCompensationTable();
    }
    // The window closed meanwhile: the image holds what it showed, as after
    // any close.
    if (!m_viewOpen)
        cellsToImage();
    emit instrumentWorkEnded();
}

QCoro::Task<> Compensation::finishForExit()
{
    m_procedure->cancel();
    while (m_procedure->running() || m_transferring)
        co_await NextWorkEnd{*this};
}

void Compensation::viewOpened()
{
    m_viewOpen = true;
    if (m_transferring) {
        // Opened while a load or save still talks to the instrument: the
        // window shows that as it goes.
    } else if (m_unsavedMeasurement) {
        // Measured values that were not saved stay as they were measured
        // (the image would give both channels the average gain); the nominal
        // row and the correction tables follow them.
        updateNominalValues();
        updateCompensationTable();
    } else {
        // An image that was never loaded (no instrument at start-up) would
        // show and install zeros: take the values instead.
        if (m_state.comp.CompensationImage[kWordValidity] != kValidityMark)
            cellsToImage();
        imageToCells();
    }
}

void Compensation::viewClosed()
{
    // Closing only hides the window; its values stay in the image (not in
    // the instrument) until it is shown again.
    cellsToImage();
    m_viewOpen = false;
}

int Compensation::GetOsctune() const
{
    return tavilon::GetOsctune(m_state.comp);
}

double Compensation::timebaseFactor() const
{
    return m_state.comp.TimebaseFactor;
}

const CompensationTables::Image& Compensation::compensationImage() const
{
    return m_state.comp.CompensationImage;
}

} // namespace tavilon
