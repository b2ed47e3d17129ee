/*
 * Shows the compensation values in a dialog and hands value edits, button presses and window
 * events to the Compensation object, which holds the values and does the work. Values flow both
 * ways: its change signal fills the controls, and a changed control sends the whole set of cells
 * back, with two flags breaking the loop between them. Which controls can be used depends on the
 * transfer and measurement states and, separately, on a lock over the value fields. Handlers that
 * wait for the instrument are coroutines started through one launcher, which reports an unexpected
 * error in a message.
 */
#include "calibration/LevelCompensation.h"

#include "calibration/Compensation.h"
#include "model/AppState.h"
#include "platform/AccessibleNames.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "model/GlobalFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tavilon {
namespace {

const QString kCaption = QStringLiteral("Level and Timing Compensation");
const QString kTitleMenu = QStringLiteral("Level and Timing Compnesation");
const QString kNeedsInstrument =
    QStringLiteral("This function is only available when the oscilloscope is connected!");
const QString kTitleSave = QStringLiteral("Save Compensation Values");
const QString kTitlePassed = QStringLiteral("Sanity Check - PASSED");
// A reference, so the window and the guided procedure share one text. Binding it does not read the
// string, so it does not matter whether that string has been constructed yet.
const QString& kTitleFailed = LevelCompensationProcedure::kSanityFailedTitle;

const QString kAskOverwrite = QStringLiteral(
    "Do you really want to overwrite the values currently stored in the oscilloscope?");
const QString& kOutside = Compensation::kOutsideText;
const QString kPassed = QStringLiteral("All values are within specified tolerances!");

const QString kUnexpected = QStringLiteral("Unexpected error in the compensation window: %1");

const QString kUnlockText = QStringLiteral("Unlock Comp Values");
const QString kLockText = QStringLiteral("Lock Comp Values");

// Indexed by column number, 0 to 3. The first three columns hold a DAC and an ADC value per row,
// the last one only an ADC value; the layout and the cell placement below both rely on this order.
const std::array<const char*, 4> kColumnTitles{"DC, 1x", "DC, 10x", "DC, inf", "AC"};
const std::array<const char*, 4> kColumnNames{"DC_x1", "DC_x10", "DC_inf", "AC"};
// The position in this list is what gets stored, not the number shown: "-3" is index 0 and "0" is
// index 3. Reordering the entries would change the meaning of stored selections.
const std::array<const char*, kClockAdjustEntries> kClockAdjustTexts{"-3", "-2", "-1", "0", "+1"};

// The width is that of `chars` zeros in the box's own font plus 14 pixels, so 5 characters of 7
// pixels each give 35 + 14 = 49. It limits what is visible, not how much can be typed.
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

// The order matters: the controls must exist before they are filled, and the signals are connected
// last, so that filling them here does not send the values back to the Compensation as edits.
LevelCompensation::LevelCompensation(Compensation& compensation, AppState& state, QWidget* parent)
    : QDialog(parent), m_compensation(compensation), m_state(state)
{
    setObjectName(QStringLiteral("LevelCompensation"));
    setWindowTitle(kCaption);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildControls();
    // A window made after the start shows what the program holds now,
    // including values the guided measurement found and did not save.
    showValues();
    showCheck(m_compensation.lastCheck());
    // QProgressBar ignores a value outside its range, so a progress of 70 would leave the bar
    // where it stood; capped at the maximum it shows a full bar.
    m_progress->setValue(std::min(m_compensation.procedure().progress(), m_progress->maximum()));
    showWorkState();
    connectControls();
}

LevelCompensation::~LevelCompensation() = default;

// Creates the controls and layouts, which Qt's parent tree owns and deletes with the window. Apart
// from the check box pairs, nothing is connected yet, so initial texts and selections set here
// reach no handler.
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
        // Grid column 1 holds the row labels, so the cells start at 2. With spans of 2, 2, 2 and 1
        // the titles start at columns 2, 4, 6 and 8, which leaves 9 as the empty one.
        int gridColumn = 2;
        for (int c = 0; c < 4; ++c) {
            const int span = c < 3 ? 2 : 1;
            auto* check = new QCheckBox(QString::fromLatin1(kColumnTitles[c]), box);
            check->setObjectName(QStringLiteral("CH%1_%2").arg(ch).arg(QLatin1String(kColumnNames[c])));
            check->setChecked(true);
            // The CH2 boxes only mirror their CH1 twins and cannot be clicked, as one choice of
            // columns applies to both channels.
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
        // The line takes the grid row after the last scale row, and the nominal cells go one row
        // further down. That is why their row is 3 + kNominalRow where a scale row is 2 + r.
        grid->addWidget(line, 2 + kNominalRow, 1, 1, 8);
        grid->addWidget(new QLabel(QStringLiteral("nominal"), box), 3 + kNominalRow, 1);

        // The cells are stored by group, not by channel, so each pass over a channel picks out its
        // own groups and skips the rest.
        for (int k = 0; k < kCellGroups; ++k) {
            const auto& group = kCellGroupInfo[k];
            if (group.channel != ch)
                continue;
            // A DAC cell takes the left half of its column pair and an ADC cell the right: column
            // 1 gives 4 for DAC and 5 for ADC. Column 3 has no DAC, so its ADC cell stays at 8
            // instead of moving to 9, the spare column.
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
        // One direction is enough, since the CH2 box is disabled. Both start checked, so the pair
        // agrees from the beginning.
        connect(m_ch1Columns[c], &QCheckBox::toggled, twin, &QCheckBox::setChecked);
    }

    // The single values, in framed groups below the tables.
    auto* values = new QHBoxLayout;
    top->addLayout(values);
    // Returns the frame together with its form: the frame becomes the parent of the controls, the
    // form lays them out in labelled rows.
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
        // Adding the first entry to an empty combo box selects it, which would show "-3" as if it
        // had been chosen. Index -1 means no selection until values are shown.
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
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text
        // field could then press one of them, for instance Start.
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

    // This starting value belongs to the window alone: writeControls leaves the field as it is, so
    // showing new values does not replace what the user entered.
    m_adcAverages->setText(QStringLiteral("20"));
    // The window starts locked, which matches the "Unlock" text the button was just given. Text
    // and state must agree here, because the button's handler derives the next text from the
    // state.
    setLocked(true);
}

// Called once, at the end of construction; a second call would connect every handler twice, and
// each click would then start its work twice.
void LevelCompensation::connectControls()
{
    Compensation& comp = m_compensation;
    connect(&comp, &Compensation::valuesChanged, this, &LevelCompensation::showValues);
    connect(&comp, &Compensation::toleranceChecked, this, &LevelCompensation::showCheck);
    connect(&comp, &Compensation::workStateChanged, this, &LevelCompensation::showWorkState);
    connect(&comp.procedure(), &LevelCompensationProcedure::progressChanged, this,
            [this](int value) { m_progress->setValue(std::min(value, m_progress->maximum())); });

    // Every edit goes to the Compensation at once: a trim selection and the
    // clock factor are in force without a save.
    for (const auto& group : m_cells)
        for (QLineEdit* cell : group)
            connect(cell, &QLineEdit::textChanged, this, &LevelCompensation::storeEdit);
    // The averaging field is left out because it is read only when the measurement starts. The
    // date and time fields are left out too: they are display only, and readControls does not
    // collect them.
    for (QLineEdit* box : {m_gainCorrCH1, m_gainCorrCH2, m_gainCorrAvg, m_timebaseFactor, m_serialNumber,
                           m_gainTolerance, m_dacTolerance, m_adcTolerance})
        connect(box, &QLineEdit::textChanged, this, &LevelCompensation::storeEdit);
    connect(m_clockAdjust, &QComboBox::currentIndexChanged, this, &LevelCompensation::storeEdit);

    // Start, load and save wait for the instrument, so their coroutines go through runTask. The
    // other three handlers are plain calls.
    connect(m_start, &QPushButton::clicked, this, [this] { runTask(LevelCompensationStart_Click()); });
    connect(m_clear, &QPushButton::clicked, this, [this] { LevelCompensationClear_Click(); });
    connect(m_load, &QPushButton::clicked, this, [this] { runTask(LevelCompensationLoad_Click()); });
    connect(m_save, &QPushButton::clicked, this, [this] { runTask(LevelCompensationSave_Click()); });
    connect(m_unlock, &QPushButton::clicked, this, [this] { UnlockCompValues_Click(); });
    connect(m_sanity, &QPushButton::clicked, this, [this] { SanityCheck_Click(); });
}

// Starts a coroutine without waiting for it to finish. The window may be destroyed while the task
// is suspended, so the error handler holds a QPointer, which turns null in that case, and the
// message is dropped instead of touching a deleted window.
void LevelCompensation::runTask(QCoro::Task<> task)
{
    QPointer<LevelCompensation> self(this);
    launch(std::move(task), [self](const std::string& what) {
        if (self)
            self->m_state.prompts.message(kUnexpected.arg(QString::fromStdString(what)), kCaption,
                                          Prompts::Buttons::Ok, Prompts::Icon::Critical);
    });
}

// Texts are taken as they stand, without parsing or range checks, so a half-typed number such as
// "0." is passed on as well.
CompensationCells LevelCompensation::readControls() const
{
    // What the window has no control for (the date stamp, the averaging
    // stored in the image) comes from the Compensation.
    CompensationCells cells = m_compensation.cells();
    for (int k = 0; k < kCellGroups; ++k)
        for (int r = 0; r <= kNominalRow; ++r)
            cells.cell(k, r) = m_cells[k][r]->text();
    cells.GainCorrCH1 = m_gainCorrCH1->text();
    cells.GainCorrCH2 = m_gainCorrCH2->text();
    cells.GainCorrAvg = m_gainCorrAvg->text();
    cells.TimebaseFactor = m_timebaseFactor->text();
    // The list position is passed on, so a shown "-1" goes over as 2, and no selection as -1.
    cells.ClockAdjust = m_clockAdjust->currentIndex();
    cells.SerialNumber = m_serialNumber->text();
    cells.GainTolerance = m_gainTolerance->text();
    cells.DACTolerance = m_dacTolerance->text();
    cells.ADCTolerance = m_adcTolerance->text();
    return cells;
}

// The caller must have set m_showing. Each setText that changes a field emits textChanged at once,
// and without the flag storeEdit would read a window that is half new and half old and send that
// mix back as an edit.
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
    m_serialNumber->setText(cells.SerialNumber);
    m_gainTolerance->setText(cells.GainTolerance);
    m_dacTolerance->setText(cells.DACTolerance);
    m_adcTolerance->setText(cells.ADCTolerance);
    // Date and time are formed from the cells each time they are shown. They go one way, from the
    // Compensation to the window.
    m_compDate->setText(CompDateText(cells));
    m_compTime->setText(CompTimeText(cells));
}

void LevelCompensation::showValues()
{
    // The window's own edit coming back: what it shows is what the user is
    // typing, and rewriting it would move the cursor.
    if (m_editing)
        return;
    // Covers the whole fill, so that none of the change signals it causes is taken for a user's
    // edit.
    m_showing = true;
    writeControls(m_compensation.cells());
    m_showing = false;
}

// Sends the complete set of cells for any single change, so typing "1.0" into an empty field leads
// to three calls. m_editing stays set during edit(), because a valuesChanged emitted from inside
// it comes straight back to showValues.
void LevelCompensation::storeEdit()
{
    if (m_showing)
        return;
    m_editing = true;
    m_compensation.edit(readControls());
    m_editing = false;
}

// Opens the window only when an instrument is present; otherwise the user gets a message. For a
// window that is already visible, show() changes nothing, and the two calls after it bring it to
// the front.
void LevelCompensation::menuLevelCompensation_Click()
{
    if (!m_state.instrument.present()) {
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
    m_compensation.askRestoreDefaults();
}

// The normal background comes from the averaging field, because that field is neither marked as
// failed nor disabled by the lock.
void LevelCompensation::clearFails()
{
    const QColor backColor = m_adcAverages->palette().color(QPalette::Active, QPalette::Base);
    auto clear = [&](QLineEdit* box) {
        // Starting from the application's palette, not the box's own, also drops the red that
        // markFail put into the disabled colours; the next two lines set only the active and
        // inactive ones.
        QPalette p = QApplication::palette(box);
        p.setColor(QPalette::Active, QPalette::Base, backColor);
        p.setColor(QPalette::Inactive, QPalette::Base, backColor);
        box->setPalette(p);
    };
    for (auto* b : {m_gainCorrCH1, m_gainCorrCH2, m_gainCorrAvg, m_timebaseFactor})
        clear(b);
    // The nominal row is left out, as showCheck does not mark it either. The two loops must cover
    // the same rows, or a red mark would stay behind.
    for (const auto& group : m_cells)
        for (int r = 0; r < kNominalRow; ++r)
            clear(group[r]);
}

// Earlier marks are removed first, so the red fields are those of this report alone and a
// corrected value loses its mark at the next check.
void LevelCompensation::showCheck(const ToleranceReport& report)
{
    clearFails();
    auto markFail = [](QLineEdit* box) {
        QPalette p = box->palette();
        // Without a colour group the colour applies to active, inactive and disabled alike, so a
        // failed field shows red while the values are locked too.
        p.setColor(QPalette::Base, QColor(255, 0, 0));
        box->setPalette(p);
    };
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
}

// Hands back only the verdict. The fields are marked by showCheck, which runs when the
// Compensation signals toleranceChecked.
bool LevelCompensation::CheckTolerances()
{
    return m_compensation.checkTolerances();
}

void LevelCompensation::SanityCheck_Click()
{
    if (CheckTolerances())
        m_state.prompts.message(kPassed, kTitlePassed, Prompts::Buttons::Ok, Prompts::Icon::Information);
    else
        m_state.prompts.message(kOutside, kTitleFailed, Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

// Covers the fields a user may change by hand. The channel gains, the serial number and the
// nominal row are not in the list and keep the read-only state they were created with, whether the
// window is locked or not.
void LevelCompensation::setLocked(bool locked)
{
    QList<QWidget*> editable{m_gainCorrAvg, m_timebaseFactor, m_clockAdjust,
                             m_gainTolerance, m_dacTolerance, m_adcTolerance};
    for (const auto& group : m_cells)
        for (int r = 0; r < kNominalRow; ++r)
            editable.append(group[r]);
    for (QWidget* w : editable) {
        w->setEnabled(!locked);
        // The cast gives null for the combo box, which has no read-only state; for it, disabling
        // alone is the lock.
        if (auto* box = qobject_cast<QLineEdit*>(w))
            box->setReadOnly(locked);
    }
}

void LevelCompensation::UnlockCompValues_Click()
{
    // No separate flag records the lock: the average gain field stands for all fields setLocked
    // handles, so it must stay in that list. If it is enabled, the values are unlocked and this
    // click locks them. The button names the next action, so after locking it reads "Unlock".
    const bool lock = m_gainCorrAvg->isEnabled();
    m_unlock->setText(lock ? kUnlockText : kLockText);
    setLocked(lock);
}

QCoro::Task<> LevelCompensation::LevelCompensationLoad_Click()
{
    co_await m_compensation.load();
}

QCoro::Task<> LevelCompensation::LevelCompensationSave_Click()
{
    // Checked before the question, so the user is not asked to confirm a save that would not be
    // started.
    if (m_compensation.transferRunning())
        co_return;
    // With AskForSave off, the prompt is skipped and the save goes ahead. With it on, any answer
    // other than Yes ends here, before the save has begun.
    if (AskForSave
        && m_state.prompts.message(kAskOverwrite, kTitleSave, Prompts::Buttons::YesNo,
                                   Prompts::Icon::Question)
               != Prompts::Answer::Yes)
        co_return;
    co_await m_compensation.save();
}

// Sets the buttons from three separate states of the Compensation. It runs once at construction
// and then on each workStateChanged, and it works everything out anew, so it does not depend on
// which state changed or in what order.
void LevelCompensation::showWorkState()
{
    const bool held = m_compensation.transferRunning();
    const bool measuring = m_compensation.measurementHeld();
    const bool offered = m_compensation.instrumentFunctionsOffered();
    // Unlike load and save, restoring the defaults does not depend on the instrument functions
    // being offered, only on no transfer being under way.
    m_clear->setEnabled(!held);
    m_load->setEnabled(!held && offered);
    m_save->setEnabled(!held && offered);
    // The measurement's waits leave the window live: a load, a save or an
    // edit in between would mix with the values being measured.
    m_start->setEnabled(!measuring && offered);
    for (QWidget* w : {static_cast<QWidget*>(m_unlock), static_cast<QWidget*>(m_sanity)})
        w->setEnabled(!measuring);
    // Only the CH1 boxes are switched; enabling the CH2 boxes here would let them drift away from
    // the twins they mirror.
    for (QCheckBox* c : m_ch1Columns)
        c->setEnabled(!measuring);
}

QCoro::Task<> LevelCompensation::LevelCompensationStart_Click()
{
    // Start is not greyed out by a transfer as such, so the handler turns the click away itself.
    // It also keeps a second procedure from starting while one is running.
    if (m_compensation.transferRunning() || m_compensation.procedureRunning())
        co_return;
    // The count is brought into 1 to 100 and written back, so the field shows what is really used:
    // an entry of 250 becomes 100, and 0 becomes 1.
    const int averages = std::clamp(roundHalfEvenToInt(textValue(m_adcAverages->text())), 1, 100);
    m_adcAverages->setText(QString::number(averages));
    LevelCompensationProcedure::Choice choice;
    // The choice is copied before the first wait, so the run works with the boxes as they stood at
    // the click. The CH1 boxes speak for both channels.
    for (std::size_t c = 0; c < choice.columns.size(); ++c)
        choice.columns[c] = m_ch1Columns[c]->isChecked();
    choice.averages = averages;
    co_await m_compensation.runProcedure(choice);
}

void LevelCompensation::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // the window manager restoring it is not an opening
    // The stop is started but not awaited, so the window can appear, and viewOpened can run, while
    // the instrument has yet to answer.
    runTask(m_compensation.stopAcquisition());
    m_compensation.viewOpened();
    // Set again at each opening, so switching the question off lasts no longer than the current
    // showing of the window.
    AskForSave = true;
}

// Mirrors showEvent: minimizing the window through the window manager is spontaneous and does not
// count as closing, so viewOpened and viewClosed stay paired.
void LevelCompensation::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        m_compensation.viewClosed();
}

// QDialog brings Escape, the title bar's close button, accept and reject through here, so this one
// place decides whether the window may close. A running measurement is cancelled and the window
// hides at once; a transfer keeps it open.
void LevelCompensation::done(int result)
{
    if (m_compensation.procedure().measuring()) {
        // Closing during the measurement is its Cancel: it stops at its next
        // step, without another prompt or command.
        m_compensation.procedure().cancel();
    } else if (m_compensation.transferRunning()) {
        // A load or a save is not cut short (half an image in the
        // instrument, or a result nobody sees); it takes about a second,
        // and the window stays open until it has ended.
        return;
    }
    // Closing only hides the window; its values stay in the image (not in
    // the instrument) until it is shown again.
    QDialog::done(result);
}

} // namespace tavilon
