/*
 * Builds the window that shows and edits the generator's frequency and duty cycle. Steppers and
 * preset buttons only ask the generator for a change; its valuesChanged signal then brings
 * showValues() to rewrite the digits and steppers from the generator's values. As rewriting a
 * stepper also makes it signal, SpinnersLive is false meanwhile and the change handlers do
 * nothing. The digit arrays are indexed by power of ten, 0 being the units.
 */
#include "siggen/SignalGen.h"

#include "platform/AccessibleNames.h"
#include "siggen/DigitSpinner.h"
#include "siggen/SignalGenerator.h"

#include "platform/FindControl.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavilon {
namespace {

const QString kCaption = QStringLiteral("Signal Generator");

// Place value of a digit index: 0 gives 1, 3 gives 1000. An int is enough for the seven digits.
int powerOfTen(int exponent)
{
    int p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// Gap between the digit groups of the frequency (millions, thousands, units).
constexpr int kGroupGap = 8;
constexpr int kDigitWidth = 30;
constexpr int kSpinnerHeight = 18;

QLineEdit* makeDigitBox(const QString& name, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setAlignment(Qt::AlignCenter);
    QFont font = box->font();
    font.setFamily(QStringLiteral("monospace"));
    // Lets Qt choose another fixed-width font where no family of that name exists.
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(18);
    font.setBold(true);
    box->setFont(font);
    box->setFixedWidth(kDigitWidth);
    return box;
}

DigitSpinner* makeSpinner(const QString& name, DigitSpinner::Direction direction, QWidget* parent)
{
    auto* spinner = new DigitSpinner(direction, parent);
    spinner->setObjectName(name);
    spinner->setFixedSize(kDigitWidth, kSpinnerHeight);
    return spinner;
}

// Accessible names of a digit and its arrows, by the digit's place value:
// "Frequency 1 kHz digit", "Frequency 1 kHz digit up", "... down".
void nameDigit(const QString& place, QLineEdit* digit, DigitSpinner* up, DigitSpinner* down)
{
    digit->setAccessibleName(place + QStringLiteral(" digit"));
    up->setAccessibleName(place + QStringLiteral(" digit up"));
    down->setAccessibleName(place + QStringLiteral(" digit down"));
}

QLabel* makeUnitLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    return label;
}

} // namespace

SignalGen::SignalGen(SignalGenerator& generator, QWidget* parent)
    : QWidget(parent, Qt::Window), m_generator(generator)
{
    setObjectName(QStringLiteral("SignalGen"));
    setWindowTitle(kCaption);
    // The controls have to exist before their names are filled in and showValues() writes to them.
    buildControls();
    fillAccessibleNames(*this);

    // The generator's values as they stand, and from now on as they change.
    showValues();
    setEnabled(m_generator.enabled());
    connect(&m_generator, &SignalGenerator::valuesChanged, this, &SignalGen::showValues);
    connect(&m_generator, &SignalGenerator::enabledChanged, this, &SignalGen::setEnabled);
}

SignalGen::~SignalGen() = default;

void SignalGen::buildControls()
{
    auto* top = new QHBoxLayout;
    top->setSpacing(28);
    top->addWidget(buildFrequencyDisplay());
    top->addWidget(buildDutyDisplay());
    top->addStretch(1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* outer = new QVBoxLayout(this);
    // Holds the window at the size its contents ask for, so the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addLayout(top);
    outer->addWidget(line);
    outer->addWidget(buildPresets());
}

// "Frequency" [seven digits with a stepper above and below each] "Hz", the
// digits grouped in threes from the right.
QWidget* SignalGen::buildFrequencyDisplay()
{
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);

    auto* caption = makeUnitLabel(QStringLiteral("Frequency"), panel);
    grid->addWidget(caption, 1, 0, Qt::AlignVCenter);
    grid->setColumnMinimumWidth(1, 6);

    int column = 2;
    // From the millions down, so that the highest digit stands on the left. Digit 6 takes column
    // 2, digits 5 to 3 columns 4 to 6, digits 2 to 0 columns 8 to 10; columns 3 and 7 are the
    // gaps.
    for (int i = kFreqDigits - 1; i >= 0; --i) {
        m_digitUp[i] = makeSpinner(controlName("DigitUp", i), DigitSpinner::Direction::Up, panel);
        m_digit[i] = makeDigitBox(controlName("Digit", i), panel);
        m_digitDown[i] = makeSpinner(controlName("DigitDown", i), DigitSpinner::Direction::Down, panel);
        static const char* const kPlaces[kFreqDigits] = {"1 Hz",   "10 Hz",   "100 Hz", "1 kHz",
                                                          "10 kHz", "100 kHz", "1 MHz"};
        nameDigit(QStringLiteral("Frequency ") + QLatin1String(kPlaces[i]), m_digit[i], m_digitUp[i],
                  m_digitDown[i]);
        grid->addWidget(m_digitUp[i], 0, column);
        grid->addWidget(m_digit[i], 1, column);
        grid->addWidget(m_digitDown[i], 2, column);
        // Connected to valueChanged and not to clicked: a stepper at its end still gets clicks,
        // but its value stays, so no step is asked for. The index is captured by value because the
        // loop is long over when the signal comes.
        connect(m_digitUp[i], &DigitSpinner::valueChanged, this, [this, i] { DigitUp_Change(i); });
        connect(m_digitDown[i], &DigitSpinner::valueChanged, this,
                [this, i] { DigitDown_Change(i); });
        ++column;
        if (i == 6 || i == 3)
            grid->setColumnMinimumWidth(column++, kGroupGap);
    }
    grid->setColumnMinimumWidth(column++, 4);
    grid->addWidget(makeUnitLabel(QStringLiteral("Hz"), panel), 1, column, Qt::AlignVCenter);
    return panel;
}

// "Duty" [two digits with their steppers] "%".
QWidget* SignalGen::buildDutyDisplay()
{
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);

    grid->addWidget(makeUnitLabel(QStringLiteral("Duty"), panel), 1, 0, Qt::AlignVCenter);
    grid->setColumnMinimumWidth(1, 6);
    int column = 2;
    // Tens first, then units, in columns 2 and 3; the spacer is column 4 and the percent sign
    // column 5.
    for (int i = kDutyDigits - 1; i >= 0; --i) {
        m_dutyUp[i] = makeSpinner(controlName("DutyUp", i), DigitSpinner::Direction::Up, panel);
        m_duty[i] = makeDigitBox(controlName("Duty", i), panel);
        m_dutyDown[i] = makeSpinner(controlName("DutyDown", i), DigitSpinner::Direction::Down, panel);
        // arg() replaces only the numbered marker, so the last percent sign stays and digit 1 gets
        // the place "Duty 10 %".
        nameDigit(QStringLiteral("Duty %1 %").arg(i == 0 ? 1 : 10), m_duty[i], m_dutyUp[i], m_dutyDown[i]);
        grid->addWidget(m_dutyUp[i], 0, column);
        grid->addWidget(m_duty[i], 1, column);
        grid->addWidget(m_dutyDown[i], 2, column);
        connect(m_dutyUp[i], &DigitSpinner::valueChanged, this, [this, i] { DutyUp_Change(i); });
        connect(m_dutyDown[i], &DigitSpinner::valueChanged, this, [this, i] { DutyDown_Change(i); });
        ++column;
    }
    grid->setColumnMinimumWidth(column++, 4);
    grid->addWidget(makeUnitLabel(QStringLiteral("%"), panel), 1, column, Qt::AlignVCenter);
    return panel;
}

// The preset columns, one row per digit 1..9 so that the buttons of one digit
// line up across the columns; the duty column stands apart on the right.
QWidget* SignalGen::buildPresets()
{
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);

    // One column of presets: the range of indices to show, the label for an index and the method
    // that receives it on a click.
    struct Column {
        const char* name;
        int first;
        int last;       // last visible index; the rest up to 9 exist hidden
        QString (*text)(int);
        void (SignalGen::*handler)(int);
    };
    // The visible frequencies run from 300 Hz to 2 MHz, inside the 250 to 2000000 Hz of
    // kMinFrequency and kMaxFrequency; 200 Hz and 3 MHz would lie outside.
    const Column columns[] = {
        {"Hz_x100", 3, 9, [](int i) { return QStringLiteral("%1 Hz").arg(i * 100); },
         &SignalGen::Hz_x100_Click},
        {"kHz_x1", 1, 9, [](int i) { return QStringLiteral("%1 kHz").arg(i); },
         &SignalGen::kHz_x1_Click},
        {"kHz_x10", 1, 9, [](int i) { return QStringLiteral("%1 kHz").arg(i * 10); },
         &SignalGen::kHz_x10_Click},
        {"kHz_x100", 1, 9, [](int i) { return QStringLiteral("%1 kHz").arg(i * 100); },
         &SignalGen::kHz_x100_Click},
        {"MHz_x1", 1, 2, [](int i) { return QStringLiteral("%1 MHz").arg(i); },
         &SignalGen::MHz_x1_Click},
        {"Duty_x10", 1, 9, [](int i) { return QStringLiteral("%1 %").arg(i * 10); },
         &SignalGen::Duty_x10_Click},
    };

    int gridColumn = 0;
    for (const Column& c : columns) {
        // The separator takes a grid column itself, number 5 after the frequency columns 0 to 4,
        // which puts the duty buttons in column 6. It spans the nine button rows.
        if (QLatin1String(c.name) == QLatin1String("Duty_x10")) {
            auto* line = new QFrame(panel);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            grid->addWidget(line, 0, gridColumn++, 9, 1, Qt::AlignHCenter);
            grid->setColumnMinimumWidth(gridColumn - 1, 16);
        }
        // Indices past the last visible one get a named and connected button too, but it stays
        // hidden and out of the layout.
        for (int i = c.first; i <= 9; ++i) {
            auto* button = new QPushButton(c.text(i), panel);
            button->setObjectName(controlName(c.name, i));
            button->setFocusPolicy(Qt::TabFocus);
            button->setMinimumWidth(72);
            // Copied, because the lambda outlives the local array that c refers to.
            const auto handler = c.handler;
            connect(button, &QPushButton::clicked, this, [this, handler, i] { (this->*handler)(i); });
            if (i <= c.last) {
                // Row i - 1 keeps a digit on one row: 300 Hz stands in row 2 beside 3 kHz, and
                // rows 0 and 1 of its column stay empty.
                grid->addWidget(button, i - 1, gridColumn);
            } else {
                button->hide();
            }
        }
        ++gridColumn;
    }
    return panel;
}

void SignalGen::showValues()
{
    // Padded with zeros to a fixed width, so that digit i can be counted from the right: 1000
    // becomes "0001000", and i = 3 reads position 7 - 1 - 3 = 3, the 1.
    const QString freqText = QString::number(m_generator.FreqVal()).rightJustified(kFreqDigits, QLatin1Char('0'));
    const QString dutyText = QString::number(m_generator.DutyVal()).rightJustified(kDutyDigits, QLatin1Char('0'));
    // Without this, a stepper set below would signal its new value and step the generator again.
    SpinnersLive = false;
    for (int i = 0; i < kFreqDigits; ++i) {
        const QChar d = freqText.at(freqText.size() - 1 - i);
        m_digit[i]->setText(QString(d));
        // Both arrows take the digit: a click has moved only one of them, and the other must
        // follow to step from the right value.
        m_digitUp[i]->setValue(d.digitValue());
        m_digitDown[i]->setValue(d.digitValue());
    }
    for (int i = 0; i < kDutyDigits; ++i) {
        const QChar d = dutyText.at(dutyText.size() - 1 - i);
        m_duty[i]->setText(QString(d));
        m_dutyUp[i]->setValue(d.digitValue());
        m_dutyDown[i]->setValue(d.digitValue());
    }
    SpinnersLive = true;
}

// Each stepper moves the frequency in its own direction whenever its value
// changes; at the end of its range (up at 9, down at 0) it does not change, so
// a digit never carries into the next one. A step the range refuses still
// makes the generator tell the window to show its values, which puts the
// stepper back on its digit.
void SignalGen::DigitUp_Change(int Index)
{
    // A click up on the 1 kHz digit at 1000 Hz moves that stepper from 1 to 2 and asks for a step
    // of +1000.
    if (SpinnersLive)
        m_generator.stepFrequency(powerOfTen(Index));
}

void SignalGen::DigitDown_Change(int Index)
{
    if (SpinnersLive)
        m_generator.stepFrequency(-powerOfTen(Index));
}

void SignalGen::DutyUp_Change(int Index)
{
    // The step is in percentage points: Index 1 asks for 10.
    if (SpinnersLive)
        m_generator.stepDuty(powerOfTen(Index));
}

void SignalGen::DutyDown_Change(int Index)
{
    if (SpinnersLive)
        m_generator.stepDuty(-powerOfTen(Index));
}

// The presets ask for an absolute value in hertz, Index times the unit of the column, and leave
// the display to showValues(). Index 3 here asks for 300.
void SignalGen::Hz_x100_Click(int Index) { m_generator.setFrequency(Index * 100); }
void SignalGen::kHz_x1_Click(int Index) { m_generator.setFrequency(Index * 1000); }
void SignalGen::kHz_x10_Click(int Index) { m_generator.setFrequency(Index * 10000); }
void SignalGen::kHz_x100_Click(int Index) { m_generator.setFrequency(Index * 100000); }
void SignalGen::MHz_x1_Click(int Index) { m_generator.setFrequency(Index * 1000000); }
// In percent: Index 7 asks for 70.
void SignalGen::Duty_x10_Click(int Index) { m_generator.setDuty(10 * Index); }

void SignalGen::closeEvent(QCloseEvent* event)
{
    // Hidden, not destroyed: it opens again where the user left it.
    event->ignore();
    // An ignored close event leaves the window on the screen, so it has to be hidden here.
    hide();
}

} // namespace tavilon
