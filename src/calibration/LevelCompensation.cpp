#include "calibration/LevelCompensation.h"

#include "model/AppState.h"
#include "calibration/ImageTransfer.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "platform/AccessibleNames.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "model/GlobalFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <coroutine>

namespace tavilon {
namespace {

const QString kCaption = QStringLiteral("Level and Timing Compensation");
const QString kTitleMenu = QStringLiteral("Level and Timing Compnesation");
const QString kNeedsInstrument =
    QStringLiteral("This function is only available when the oscilloscope is connected!");
const QString kTitleRestore = QStringLiteral("Restore Defaults");
const QString kTitleLoad = QStringLiteral("Load Compensation Values");
const QString kTitleSave = QStringLiteral("Save Compensation Values");
const QString kTitlePassed = QStringLiteral("Sanity Check - PASSED");
const QString& kTitleFailed = LevelCompensationProcedure::kSanityFailedTitle;

const QString kAskRestore = QStringLiteral("Do you really want to restore all values to their default?");
const QString kNeverCalibrated = QStringLiteral(
    "The oscilloscope has never been calibrated!\n\n"
    "Please perform compensation (Utilities --> Level Compensation)!");
const QString kLoaded = QStringLiteral("Compensation values loaded from oscilloscope!");
const QString kAskOverwrite = QStringLiteral(
    "Do you really want to overwrite the values currently stored in the oscilloscope?");
const QString kOutside = QStringLiteral(
    "Some values (marked in red) are are outside the expected tolerance.\n\n"
    "Please re-run compensation!");
const QString kAskWriteAnyway = QStringLiteral(
    "\n\nDo you still want to write the values to the oscilloscope?");
const QString kSaved = QStringLiteral("Compensation values saved into oscilloscope!");
const QString kPassed = QStringLiteral("All values are within specified tolerances!");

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
const QString kUnexpected = QStringLiteral("Unexpected error in the compensation window: %1");

const QString kUnlockText = QStringLiteral("Unlock Comp Values");
const QString kLockText = QStringLiteral("Lock Comp Values");

const std::array<const char*, 4> kColumnTitles{"DC, 1x", "DC, 10x", "DC, inf", "AC"};
const std::array<const char*, 4> kColumnNames{"DC_x1", "DC_x10", "DC_inf", "AC"};
const std::array<const char*, kClockAdjustEntries> kClockAdjustTexts{"-3", "-2", "-1", "0", "+1"};

QLineEdit* makeBox(QWidget* parent, const QString& name, int chars, bool readOnly = false)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(readOnly);
    const QFontMetrics fm(box->font());
    box->setFixedWidth(fm.horizontalAdvance(QString(chars, QLatin1Char('0'))) + 14);
    return box;
}

} // namespace

// Holds the transfer buttons while a load or save talks to the instrument,
// so that a second one cannot interleave with it.
class LevelCompensation::TransferGuard {
public:
    explicit TransferGuard(LevelCompensation& w) : m_w(w) { m_w.holdControls(true, false); }
    ~TransferGuard() { m_w.holdControls(false, false); }
    TransferGuard(const TransferGuard&) = delete;
    TransferGuard& operator=(const TransferGuard&) = delete;

private:
    LevelCompensation& m_w;
};

LevelCompensation::LevelCompensation(AppState& state, Instrument& device, QWidget* parent)
    : QDialog(parent), m_state(state), m_device(device)
    , m_procedure(new LevelCompensationProcedure(state, device, this))
{
    setObjectName(QStringLiteral("LevelCompensation"));
    setWindowTitle(kCaption);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildControls();

    // The defaults are in place from the start, without a question, and the
    // correction tables follow them until the first load.
    const bool initializing = m_state.flags.Initializing;
    m_state.flags.Initializing = true;
    LevelCompensationClear_Click();
    m_state.flags.Initializing = initializing;
    UpdateCompensationTable();
    m_state.comp.TimebaseFactor = timebaseFactorValue(m_timebaseFactor->text());
}

LevelCompensation::~LevelCompensation() = default;

void LevelCompensation::buildControls()
{
    auto* top = new QVBoxLayout(this);

    // The two channels' cell tables side by side.
    auto* tables = new QHBoxLayout;
    top->addLayout(tables);
    for (int ch = 1; ch <= 2; ++ch) {
        auto* box = new QGroupBox(QStringLiteral("CH%1").arg(ch), this);
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(3);
        auto& checks = ch == 1 ? m_ch1Columns : m_ch2Columns;
        // Columns 0 and 9 are empty and share the spare width, so the table
        // stays together in the middle of its frame.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(9, 1);
        int gridColumn = 2;
        for (int c = 0; c < 4; ++c) {
            const int span = c < 3 ? 2 : 1;
            auto* check = new QCheckBox(QString::fromLatin1(kColumnTitles[c]), box);
            check->setObjectName(QStringLiteral("CH%1_%2").arg(ch).arg(QLatin1String(kColumnNames[c])));
            check->setChecked(true);
            check->setEnabled(ch == 1);
            checks[c] = check;
            grid->addWidget(check, 0, gridColumn, 1, span, Qt::AlignLeft);
            if (c < 3) {
                grid->addWidget(new QLabel(QStringLiteral("DAC"), box), 1, gridColumn, Qt::AlignCenter);
                grid->addWidget(new QLabel(QStringLiteral("ADC"), box), 1, gridColumn + 1, Qt::AlignCenter);
            } else {
                grid->addWidget(new QLabel(QStringLiteral("ADC"), box), 1, gridColumn, Qt::AlignCenter);
            }
            gridColumn += span;
        }
        // Row labels: row 0 is the least sensitive range, row 6 the most.
        const std::array<QString, CompensationTables::kRows> rowLabels{
            QStringLiteral("max"), QString(), QString(), QStringLiteral("Scale"),
            QString(), QString(), QStringLiteral("min")};
        for (int r = 0; r < CompensationTables::kRows; ++r)
            if (!rowLabels[r].isEmpty())
                grid->addWidget(new QLabel(rowLabels[r], box), 2 + r, 1);
        auto* line = new QFrame(box);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        grid->addWidget(line, 2 + kNominalRow, 1, 1, 8);
        grid->addWidget(new QLabel(QStringLiteral("nominal"), box), 3 + kNominalRow, 1);

        for (int k = 0; k < kCellGroups; ++k) {
            const auto& group = kCellGroupInfo[k];
            if (group.channel != ch)
                continue;
            const int col = 2 + 2 * group.column + (group.dac || group.column == 3 ? 0 : 1);
            for (int r = 0; r <= kNominalRow; ++r) {
                auto* cell = makeBox(box, QStringLiteral("%1(%2)").arg(QLatin1String(group.name)).arg(r), 5, true);
                cell->setAlignment(Qt::AlignRight);
                // "CH1 DC, 1x DAC, scale 1 (max)" .. "scale 7 (min)", "nominal".
                const QString row = r == kNominalRow ? QStringLiteral("nominal")
                                    : r == 0         ? QStringLiteral("scale 1 (max)")
                                    : r == kNominalRow - 1
                                        ? QStringLiteral("scale %1 (min)").arg(r + 1)
                                        : QStringLiteral("scale %1").arg(r + 1);
                cell->setAccessibleName(QStringLiteral("CH%1 %2 %3, %4")
                                            .arg(ch)
                                            .arg(QLatin1String(kColumnTitles[static_cast<std::size_t>(group.column)]),
                                                 group.dac ? QStringLiteral("DAC") : QStringLiteral("ADC"), row));
                m_cells[k][r] = cell;
                grid->addWidget(cell, r < kNominalRow ? 2 + r : 3 + kNominalRow, col);
            }
        }
        tables->addWidget(box);
    }
    for (int c = 0; c < 4; ++c) {
        QCheckBox* twin = m_ch2Columns[c];
        connect(m_ch1Columns[c], &QCheckBox::toggled, twin, &QCheckBox::setChecked);
    }

    // The single values, in framed groups below the tables.
    auto* values = new QHBoxLayout;
    top->addLayout(values);
    auto addGroup = [&](const QString& title) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        form->setLabelAlignment(Qt::AlignRight);
        values->addWidget(box);
        return std::pair{box, form};
    };

    {
        auto [box, form] = addGroup(QStringLiteral("Gain"));
        m_gainCorrCH1 = makeBox(box, QStringLiteral("GainCorrCH1"), 8, true);
        m_gainCorrCH2 = makeBox(box, QStringLiteral("GainCorrCH2"), 8, true);
        m_gainCorrAvg = makeBox(box, QStringLiteral("GainCorrAvg"), 8);
        form->addRow(QStringLiteral("CH1 gain correction:"), m_gainCorrCH1);
        form->addRow(QStringLiteral("CH2 gain correction:"), m_gainCorrCH2);
        form->addRow(QStringLiteral("Avg. gain correction:"), m_gainCorrAvg);
    }
    {
        auto [box, form] = addGroup(QStringLiteral("Timing"));
        m_clockAdjust = new QComboBox(box);
        m_clockAdjust->setObjectName(QStringLiteral("ClockAdjust"));
        for (const char* t : kClockAdjustTexts)
            m_clockAdjust->addItem(QString::fromLatin1(t));
        m_clockAdjust->setCurrentIndex(-1);
        m_timebaseFactor = makeBox(box, QStringLiteral("TimebaseFactor"), 8);
        auto* hint = new QLabel(QStringLiteral("0.99 ...1.01"), box);
        form->addRow(QStringLiteral("Sample clock adjust:"), m_clockAdjust);
        form->addRow(QStringLiteral("Clock correction factor:"), m_timebaseFactor);
        form->addRow(QString(), hint);
    }
    {
        auto [box, form] = addGroup(QStringLiteral("Instrument"));
        m_serialNumber = makeBox(box, QStringLiteral("SerialNumber"), 8, true);
        m_compDate = makeBox(box, QStringLiteral("CompDate"), 10, true);
        m_compTime = makeBox(box, QStringLiteral("CompTime"), 5, true);
        m_compTime->setAccessibleName(QStringLiteral("Compensation Time"));
        auto* when = new QHBoxLayout;
        when->addWidget(m_compDate);
        when->addWidget(m_compTime);
        when->addStretch();
        form->addRow(QStringLiteral("Serial Number:"), m_serialNumber);
        form->addRow(QStringLiteral("Compensation Date:"), when);
    }
    {
        auto [box, form] = addGroup(QStringLiteral("Tolerances"));
        m_gainTolerance = makeBox(box, QStringLiteral("GainTolerance"), 4);
        m_dacTolerance = makeBox(box, QStringLiteral("DACTolerance"), 4);
        m_adcTolerance = makeBox(box, QStringLiteral("ADCTolerance"), 4);
        form->addRow(QStringLiteral("Gain tolerance (%):"), m_gainTolerance);
        form->addRow(QStringLiteral("DAC tolerance (%):"), m_dacTolerance);
        form->addRow(QStringLiteral("ADC tolerance (%):"), m_adcTolerance);
    }
    {
        auto [box, form] = addGroup(QStringLiteral("Procedure"));
        m_adcAverages = makeBox(box, QStringLiteral("ADC_averages"), 4);
        m_progress = new QProgressBar(box);
        m_progress->setObjectName(QStringLiteral("LevelCompensationProgress"));
        m_progress->setRange(0, 64);
        m_progress->setValue(0);
        m_progress->setAccessibleName(QStringLiteral("Progress"));
        form->addRow(QStringLiteral("Averaging:"), m_adcAverages);
        form->addRow(m_progress);
    }

    // The buttons in one row along the bottom.
    auto* buttons = new QHBoxLayout;
    top->addLayout(buttons);
    auto addButton = [&](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_start = addButton(QStringLiteral("LevelCompensationStart"), QStringLiteral("Start"));
    m_clear = addButton(QStringLiteral("LevelCompensationClear"), QStringLiteral("Restore Defaults"));
    m_load = addButton(QStringLiteral("LevelCompensationLoad"), QStringLiteral("Load Values from Scope"));
    m_save = addButton(QStringLiteral("LevelCompensationSave"), QStringLiteral("Save Values to Scope"));
    m_unlock = addButton(QStringLiteral("UnlockCompValues"), kUnlockText);
    m_sanity = addButton(QStringLiteral("SanityCheck"), QStringLiteral("Sanity-Check Values"));
    fillAccessibleNames(*this);

    // Initial texts.
    for (auto* b : {m_gainCorrCH1, m_gainCorrCH2, m_gainCorrAvg, m_timebaseFactor})
        b->setText(QStringLiteral("1"));
    m_serialNumber->setText(QStringLiteral("12345"));
    m_compDate->setText(QStringLiteral("1900-01-01"));
    m_compTime->setText(QStringLiteral("00:00"));
    for (auto* b : {m_gainTolerance, m_dacTolerance, m_adcTolerance})
        b->setText(QStringLiteral("3"));
    m_adcAverages->setText(QStringLiteral("20"));
    setLocked(true);

    // A selection writes its index into the image at once, so the next
    // acquisition runs with the new trim without a save.
    connect(m_clockAdjust, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_state.comp.CompensationImage[kWordClockAdjust] = index;
    });
    connect(m_timebaseFactor, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.comp.TimebaseFactor = timebaseFactorValue(text);
    });

    connect(&m_device.link(), &InstrumentLink::connectionLost, this, [this] {
        if (!m_transferring)
            offerInstrumentFunctions();
    });
    connect(m_start, &QPushButton::clicked, this, [this] { runTask(LevelCompensationStart_Click()); });
    connect(m_clear, &QPushButton::clicked, this, [this] { LevelCompensationClear_Click(); });
    connect(m_load, &QPushButton::clicked, this, [this] { runTask(LevelCompensationLoad_Click()); });
    connect(m_save, &QPushButton::clicked, this, [this] { runTask(LevelCompensationSave_Click()); });
    connect(m_unlock, &QPushButton::clicked, this, [this] { UnlockCompValues_Click(); });
    connect(m_sanity, &QPushButton::clicked, this, [this] { SanityCheck_Click(); });
}

void LevelCompensation::runTask(QCoro::Task<> task)
{
    QPointer<LevelCompensation> self(this);
    launch(std::move(task), [self](const std::string& what) {
        if (self)
            self->m_state.prompts.message(kUnexpected.arg(QString::fromStdString(what)), kCaption,
                                          Prompts::Buttons::Ok, Prompts::Icon::Critical);
    });
}

bool LevelCompensation::instrumentPresent() const
{
    return m_state.instrument.present();
}

void LevelCompensation::setOffsetMaximumSource(std::function<int(int)> source)
{
    m_offsetMaximum = std::move(source);
}

void LevelCompensation::setStopAcquisition(std::function<QCoro::Task<>()> stop)
{
    m_procedure->setStopAcquisition(stop);
    m_stopAcquisition = std::move(stop);
}

QCoro::Task<> LevelCompensation::stopAcquisitionIfRunning()
{
    if (m_state.flags.ScanRunning && m_stopAcquisition)
        co_await m_stopAcquisition();
}

CompensationCells LevelCompensation::readControls() const
{
    CompensationCells cells;
    for (int k = 0; k < kCellGroups; ++k)
        for (int r = 0; r <= kNominalRow; ++r)
            cells.cell(k, r) = m_cells[k][r]->text();
    cells.GainCorrCH1 = m_gainCorrCH1->text();
    cells.GainCorrCH2 = m_gainCorrCH2->text();
    cells.GainCorrAvg = m_gainCorrAvg->text();
    cells.TimebaseFactor = m_timebaseFactor->text();
    cells.ClockAdjust = m_clockAdjust->currentIndex();
    cells.SerialNumber = m_serialNumber->text();
    cells.GainTolerance = m_gainTolerance->text();
    cells.DACTolerance = m_dacTolerance->text();
    cells.ADCTolerance = m_adcTolerance->text();
    cells.AvgCount = AvgCount;
    cells.CompYear = CompYear;
    cells.CompMonth = CompMonth;
    cells.CompDay = CompDay;
    cells.CompHour = CompHour;
    cells.CompMinute = CompMinute;
    return cells;
}

void LevelCompensation::writeControls(const CompensationCells& cells)
{
    for (int k = 0; k < kCellGroups; ++k)
        for (int r = 0; r <= kNominalRow; ++r)
            m_cells[k][r]->setText(cells.cell(k, r));
    m_gainCorrCH1->setText(cells.GainCorrCH1);
    m_gainCorrCH2->setText(cells.GainCorrCH2);
    m_gainCorrAvg->setText(cells.GainCorrAvg);
    m_timebaseFactor->setText(cells.TimebaseFactor);
    m_clockAdjust->setCurrentIndex(cells.ClockAdjust);
    if (cells.ClockAdjust >= 0)
        m_state.comp.CompensationImage[kWordClockAdjust] = cells.ClockAdjust;
    m_serialNumber->setText(cells.SerialNumber);
    m_gainTolerance->setText(cells.GainTolerance);
    m_dacTolerance->setText(cells.DACTolerance);
    m_adcTolerance->setText(cells.ADCTolerance);
    AvgCount = cells.AvgCount;
    CompYear = cells.CompYear;
    CompMonth = cells.CompMonth;
    CompDay = cells.CompDay;
    CompHour = cells.CompHour;
    CompMinute = cells.CompMinute;
}

void LevelCompensation::menuLevelCompensation_Click()
{
    if (!instrumentPresent()) {
        m_state.prompts.message(kNeedsInstrument, kTitleMenu, Prompts::Buttons::Ok,
                                Prompts::Icon::Information);
        return;
    }
    show();
    raise();
    activateWindow();
}

void LevelCompensation::LevelCompensationClear_Click()
{
    if (!m_state.flags.Initializing
        && m_state.prompts.message(kAskRestore, kTitleRestore, Prompts::Buttons::YesNo,
                                   Prompts::Icon::Question)
               != Prompts::Answer::Yes)
        return;
    CompensationCells cells = readControls();
    RestoreDefaults(cells, instrumentPresent());
    writeControls(cells);
    m_unsavedMeasurement = false;
    ShowCompDate();
    ClearFails(m_adcAverages->palette().color(QPalette::Active, QPalette::Base));
}

void LevelCompensation::UpdateNominalValues()
{
    CompensationCells cells = readControls();
    tavilon::UpdateNominalValues(cells, instrumentPresent());
    writeControls(cells);
}

void LevelCompensation::CellsToImage()
{
    tavilon::CellsToImage(readControls(), m_state.comp.CompensationImage);
}

void LevelCompensation::ImageToCells()
{
    CompensationCells cells = readControls();
    tavilon::ImageToCells(m_state.comp.CompensationImage, cells);
    writeControls(cells);
    ShowCompDate();
    UpdateNominalValues();
    UpdateCompensationTable();
}

void LevelCompensation::UpdateCompensationTable()
{
    const auto maximum = m_offsetMaximum ? m_offsetMaximum
                                         : std::function<int(int)>([](int) { return kDefaultOffsetMaximum; });
    tavilon::UpdateCompensationTable(readControls(), maximum, m_state.comp);
}

void LevelCompensation::ShowCompDate()
{
    const CompensationCells cells = readControls();
    m_compDate->setText(CompDateText(cells));
    m_compTime->setText(CompTimeText(cells));
}

void LevelCompensation::ClearFails(const QColor& backColor)
{
    auto clear = [&](QLineEdit* box) {
        QPalette p = QApplication::palette(box);
        p.setColor(QPalette::Active, QPalette::Base, backColor);
        p.setColor(QPalette::Inactive, QPalette::Base, backColor);
        box->setPalette(p);
    };
    for (auto* b : {m_gainCorrCH1, m_gainCorrCH2, m_gainCorrAvg, m_timebaseFactor})
        clear(b);
    for (const auto& group : m_cells)
        for (int r = 0; r < kNominalRow; ++r)
            clear(group[r]);
}

void LevelCompensation::markFail(QLineEdit* box)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QColor(255, 0, 0));
    box->setPalette(p);
}

bool LevelCompensation::CheckTolerances()
{
    ClearFails(m_adcAverages->palette().color(QPalette::Active, QPalette::Base));
    CompensationCells cells = readControls();
    const ToleranceReport report = tavilon::CheckTolerances(cells, instrumentPresent());
    writeControls(cells);
    if (report.GainCorrCH1)
        markFail(m_gainCorrCH1);
    if (report.GainCorrCH2)
        markFail(m_gainCorrCH2);
    if (report.GainCorrAvg)
        markFail(m_gainCorrAvg);
    if (report.TimebaseFactor)
        markFail(m_timebaseFactor);
    for (int k = 0; k < kCellGroups; ++k)
        for (int r = 0; r < kNominalRow; ++r)
            if (report.cells[k][r])
                markFail(m_cells[k][r]);
    return report.passed();
}

void LevelCompensation::SanityCheck_Click()
{
    if (CheckTolerances())
        m_state.prompts.message(kPassed, kTitlePassed, Prompts::Buttons::Ok, Prompts::Icon::Information);
    else
        m_state.prompts.message(kOutside, kTitleFailed, Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

void LevelCompensation::setLocked(bool locked)
{
    QList<QWidget*> editable{m_gainCorrAvg, m_timebaseFactor, m_clockAdjust,
                             m_gainTolerance, m_dacTolerance, m_adcTolerance};
    for (const auto& group : m_cells)
        for (int r = 0; r < kNominalRow; ++r)
            editable.append(group[r]);
    for (QWidget* w : editable) {
        w->setEnabled(!locked);
        if (auto* box = qobject_cast<QLineEdit*>(w))
            box->setReadOnly(locked);
    }
}

void LevelCompensation::UnlockCompValues_Click()
{
    const bool lock = m_gainCorrAvg->isEnabled();
    m_unlock->setText(lock ? kUnlockText : kLockText);
    setLocked(lock);
}

QCoro::Task<> LevelCompensation::LevelCompensationLoad_Click()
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
        const bool initializing = m_state.flags.Initializing;
        m_state.flags.Initializing = true;
        LevelCompensationClear_Click();
        m_state.flags.Initializing = initializing;

        co_await stopAcquisitionIfRunning();
        const auto read = co_await ReadCompensationImage(m_device);
        if (!read.ok()) {
            // Nothing usable arrived: keep the image in force, or the
            // defaults when there never was one.
            image = previous;
            const bool hadImage = image[kWordValidity] == kValidityMark;
            if (!hadImage)
                CellsToImage();
            ImageToCells();
            failure = kLoadFailed.arg(failureReason(read.status()),
                                      hadImage ? kLoadFailedKept : kLoadFailedDefaults);
        } else {
            image = read.value();
            if (image[kWordValidity] != kValidityMark) {
                m_state.prompts.message(kNeverCalibrated, kTitleLoad, Prompts::Buttons::Ok,
                                        Prompts::Icon::Warning);
                LevelCompensationClear_Click();
                CellsToImage();
            }
            ImageToCells();
        }
    }
    m_loadFailed = !failure.isEmpty();
    if (!failure.isEmpty())
        m_state.prompts.message(failure, kTitleLoad, Prompts::Buttons::Ok, Prompts::Icon::Critical);
    else if (!InitialLoad)
        m_state.prompts.message(kLoaded, kTitleLoad, Prompts::Buttons::Ok, Prompts::Icon::Information);
}

QCoro::Task<> LevelCompensation::LevelCompensationSave_Click()
{
    if (m_transferring)
        co_return;
    if (AskForSave
        && m_state.prompts.message(kAskOverwrite, kTitleSave, Prompts::Buttons::YesNo,
                                   Prompts::Icon::Question)
               != Prompts::Answer::Yes)
        co_return;
    if (!CheckTolerances()
        && m_state.prompts.message(kOutside + kAskWriteAnyway, kTitleFailed,
                                   Prompts::Buttons::YesNo, Prompts::Icon::Warning)
               != Prompts::Answer::Yes)
        co_return;

    TransferGuard guard(*this);
    SaveOutcome outcome;
    {
        BusyPointer busy(m_state.prompts);
        CellsToImage();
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

void LevelCompensation::holdControls(bool held, bool measurement)
{
    m_transferring = held;
    QList<QWidget*> widgets{m_clear, m_load, m_save};
    // The measurement's waits leave the window live: a load, a save or an
    // edit in between would mix with the values being measured.
    if (measurement) {
        widgets << m_start << m_unlock << m_sanity;
        for (QCheckBox* c : m_ch1Columns)
            widgets << c;
    }
    for (QWidget* w : widgets)
        w->setEnabled(!held);
    if (!held) {
        offerInstrumentFunctions();
        emit instrumentWorkEnded();
    }
}

void LevelCompensation::offerInstrumentFunctions()
{
    // Without an open port they could only fail, and a lost port has been
    // told already: Start, Load and Save come back with the instrument (the
    // reload of its values on its return ends here too), as Run does.
    const bool reachable = m_device.isOpen();
    for (QPushButton* b : {m_start, m_load, m_save})
        b->setEnabled(reachable);
}

void LevelCompensation::measuring(bool active)
{
    holdControls(active, true);
}

void LevelCompensation::showProgress(int value)
{
    m_progress->setValue(std::min(value, m_progress->maximum()));
}

void LevelCompensation::showGain(int channel, double gain)
{
    (channel == 1 ? m_gainCorrCH1 : m_gainCorrCH2)->setText(QString::number(gain, 'f', 5));
    m_unsavedMeasurement = true;
}

void LevelCompensation::showAverageGain(double gain)
{
    m_gainCorrAvg->setText(QString::number(gain, 'f', 5));
    m_gainMeasured = true;
    UpdateNominalValues();
}

void LevelCompensation::showCell(int channel, int column, bool dac, int row, int value)
{
    m_cells[static_cast<std::size_t>(cellGroup(channel, column, dac))][static_cast<std::size_t>(row)]->setText(
        QString::number(value));
    m_unsavedMeasurement = true;
}

void LevelCompensation::showStamp(const QDateTime& when)
{
    CompYear = when.date().year();
    CompMonth = when.date().month();
    CompDay = when.date().day();
    CompHour = when.time().hour();
    CompMinute = when.time().minute();
    ShowCompDate();
}

QCoro::Task<> LevelCompensation::save()
{
    // The values were just measured and judged: the save asks no more
    // whether to overwrite (it still asks when the tolerances fail).
    AskForSave = false;
    co_await LevelCompensationSave_Click();
    AskForSave = true;
}

QCoro::Task<> LevelCompensation::LevelCompensationStart_Click()
{
    if (m_transferring || m_procedure->running())
        co_return;
    AvgCount = std::clamp(roundHalfEvenToInt(textValue(m_adcAverages->text())), 1, 100);
    m_adcAverages->setText(QString::number(AvgCount));
    LevelCompensationProcedure::Choice choice;
    for (std::size_t c = 0; c < choice.columns.size(); ++c)
        choice.columns[c] = m_ch1Columns[c]->isChecked();
    choice.averages = AvgCount;
    m_gainMeasured = false;
    co_await m_procedure->run(*this, choice);
    // What the run measured is in force from now on, saved or not: the
    // nominal row and the tables follow the new gain and cells at once, as
    // an opening of the window would make them (the gain correction alone
    // took effect when it was measured).
    if (m_gainMeasured) {
        UpdateNominalValues();
        UpdateCompensationTable();
    }
    // Closed meanwhile: the image holds what the window shows, as after any
    // close.
    if (!isVisible())
        CellsToImage();
    emit instrumentWorkEnded();
}

namespace {

// Resumes the awaiting coroutine from the event loop after the window's next
// instrumentWorkEnded. Once only: a second end before the resumption (a
// measurement's end, then its run's) makes no second one.
struct NextWorkEnd {
    LevelCompensation& window;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        QObject::connect(&window, &LevelCompensation::instrumentWorkEnded, &window, [waiting] { waiting.resume(); },
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> LevelCompensation::finishForExit()
{
    m_procedure->cancel();
    while (m_procedure->running() || m_transferring)
        co_await NextWorkEnd{*this};
}

int LevelCompensation::GetOsctune() const
{
    return tavilon::GetOsctune(m_state.comp);
}

double LevelCompensation::timebaseFactor() const
{
    return m_state.comp.TimebaseFactor;
}

QString LevelCompensation::serialNumber() const
{
    return m_serialNumber->text();
}

const CompensationTables::Image& LevelCompensation::compensationImage() const
{
    return m_state.comp.CompensationImage;
}

void LevelCompensation::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // the window manager restoring it is not an opening
    if (m_stopAcquisition)
        runTask(m_stopAcquisition());
    if (m_transferring) {
        // Opened while the window still talks to the instrument: it shows
        // that as it goes.
    } else if (m_unsavedMeasurement) {
        // Measured values that were not saved stay as they were measured
        // (the image would give both channels the average gain); the nominal
        // row and the correction tables follow them.
        UpdateNominalValues();
        UpdateCompensationTable();
    } else {
        // An image that was never loaded (no instrument at start-up) would
        // show and install zeros: take the window's values instead.
        if (m_state.comp.CompensationImage[kWordValidity] != kValidityMark)
            CellsToImage();
        ImageToCells();
    }
    AskForSave = true;
}

void LevelCompensation::done(int result)
{
    if (m_procedure->measuring()) {
        // Closing during the measurement is its Cancel: it stops at its next
        // step, without another prompt or command.
        m_procedure->cancel();
    } else if (m_transferring) {
        // A load or a save is not cut short (half an image in the
        // instrument, or a result nobody sees); it takes about a second,
        // and the window stays open until it has ended.
        return;
    }
    // Closing only hides the window; its values stay in the image (not in
    // the instrument) until it is shown again.
    CellsToImage();
    QDialog::done(result);
}

} // namespace tavilon
