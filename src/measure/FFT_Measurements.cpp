/*
 * Builds the spectrum window and keeps its controls equal to the state of the SpectrumMeasurer it
 * was given. A user's click goes to the measurer; its choicesChanged and resultsChanged signals
 * come back to showChoices and showResults, which refill the controls from it. The window holds no
 * results of its own, so a refill may run at any time after construction. Both fills run once
 * before the signals are connected, so opening the window changes nothing in the measurer. The
 * show and hide events report whether the window is visible.
 */
#include "measure/FFT_Measurements.h"

#include "measure/Readout.h"

#include "measure/SpectrumMeasurer.h"
#include "platform/AccessibleNames.h"
#include "platform/FindControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavilon {

namespace {

// Entry 0 is a blank, so the harmonic's number is the index here, in FreqHarm and AmplHarm, and in
// the rows of the table.
const char* const kHarmonics[11] = {"",
                                    "Fundamental",
                                    "2nd Harmonic",
                                    "3rd Harmonic",
                                    "4th Harmonic",
                                    "5th Harmonic",
                                    "6th Harmonic",
                                    "7th Harmonic",
                                    "8th Harmonic",
                                    "9th Harmonic",
                                    "10th Harmonic"};

// The field has no parent yet; the layout it is added to hands it to the window, which then owns
// it. Read-only and without focus, it is skipped by the Tab key and takes no typing.
QLineEdit* readout(const QString& name, bool centred)
{
    auto* out = new QLineEdit;
    out->setObjectName(name);
    out->setReadOnly(true);
    out->setFocusPolicy(Qt::NoFocus);
    if (centred)
        out->setAlignment(Qt::AlignCenter);
    // The width comes from a long sample text in the field's own font plus 16 pixels for frame and
    // margins, so it follows the font size.
    out->setMinimumWidth(out->fontMetrics().horizontalAdvance(QStringLiteral("888.88 kHz")) + 16);
    return out;
}

QLabel* heading(const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

} // namespace

// The window flag makes this a separate window even when it has a parent; the parent then only
// owns it and keeps it in front.
FFT_Measurements::FFT_Measurements(SpectrumMeasurer& measurer, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_measurer(measurer)
{
    setObjectName(QString::fromLatin1(SpectrumMeasurer::kWindowName));
    setWindowTitle(QString::fromLatin1(kCaption));

    QFont bold = font();
    bold.setBold(true);
    CalcCH1 = new QRadioButton(QStringLiteral("CH1"));
    CalcCH1->setObjectName(QStringLiteral("CalcCH1"));
    CalcCH1->setFont(bold);
    CalcCH1->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    CalcCH2 = new QRadioButton(QStringLiteral("CH2"));
    CalcCH2->setObjectName(QStringLiteral("CalcCH2"));
    CalcCH2->setFont(bold);
    CalcCH2->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    // Option buttons with the same parent exclude each other by default, and all four end up as
    // children of this window. Without a group for each pair, choosing a display format would
    // clear the channel.
    auto* channelGroup = new QButtonGroup(this);
    channelGroup->addButton(CalcCH1);
    channelGroup->addButton(CalcCH2);

    PeakWidth = new QComboBox;
    PeakWidth->setObjectName(QStringLiteral("PeakWidth"));
    // Entries are added in the measurer's order, so a list index can be passed to
    // setPeakWidthIndex as it is.
    for (int i = 0; i < SpectrumMeasurer::kPeakWidthCount; ++i)
        PeakWidth->addItem(QString::number(SpectrumMeasurer::peakWidth(i)));
    DisplayPercent = new QRadioButton(QStringLiteral("%"));
    DisplayPercent->setObjectName(QStringLiteral("DisplayPercent"));
    DisplaydB = new QRadioButton(QStringLiteral("dB"));
    DisplaydB->setObjectName(QStringLiteral("DisplaydB"));
    auto* formatGroup = new QButtonGroup(this);
    formatGroup->addButton(DisplayPercent);
    formatGroup->addButton(DisplaydB);
    DisplayPercent->setChecked(true);

    auto* top = new QHBoxLayout;
    top->addWidget(CalcCH1);
    top->addWidget(CalcCH2);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("Peak Width (pts.):")));
    top->addWidget(PeakWidth);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("Display format:")));
    top->addWidget(DisplayPercent);
    top->addWidget(DisplaydB);
    top->addStretch(1);

    auto* table = new QGridLayout;
    table->setVerticalSpacing(2);
    table->addWidget(heading("Harmonic Spectrum:"), 0, 0, 1, 3);
    for (int m = 1; m <= 10; ++m) {
        table->addWidget(new QLabel(QString::fromLatin1(kHarmonics[m])), m, 0);
        FreqHarm[static_cast<std::size_t>(m)] = readout(controlName("FreqHarm", m), true);
        AmplHarm[static_cast<std::size_t>(m)] = readout(controlName("AmplHarm", m), true);
        FreqHarm[static_cast<std::size_t>(m)]->setAccessibleName(QString::fromLatin1(kHarmonics[m])
                                                                 + QStringLiteral(" frequency"));
        AmplHarm[static_cast<std::size_t>(m)]->setAccessibleName(QString::fromLatin1(kHarmonics[m])
                                                                 + QStringLiteral(" amplitude"));
        table->addWidget(FreqHarm[static_cast<std::size_t>(m)], m, 1);
        table->addWidget(AmplHarm[static_cast<std::size_t>(m)], m, 2);
    }

    auto* distortion = new QGridLayout;
    distortion->setVerticalSpacing(2);
    distortion->addWidget(heading("Distortion:"), 0, 0, 1, 2);
    THD = readout(QStringLiteral("THD"), false);
    THDN = readout(QStringLiteral("THDN"), false);
    Noise = readout(QStringLiteral("Noise"), false);
    THDAudio = readout(QStringLiteral("THDAudio"), false);
    THDNAudio = readout(QStringLiteral("THDNAudio"), false);
    NoiseAudio = readout(QStringLiteral("NoiseAudio"), false);
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"THD", THD}, {"THD+N", THDN}, {"Noise", Noise},
        {"THD (audio)", THDAudio}, {"THD+N (audio)", THDNAudio}, {"Noise (audio)", NoiseAudio}};
    // Row 0 holds the heading. After the six fields `line` is 7, an empty row that takes all the
    // stretch and so keeps the fields together at the top.
    int line = 1;
    for (const auto& [label, field] : fields) {
        distortion->addWidget(new QLabel(QString::fromLatin1(label)), line, 0);
        distortion->addWidget(field, line, 1);
        ++line;
    }
    distortion->setRowStretch(line, 1);

    auto* columns = new QHBoxLayout;
    columns->addLayout(table);
    columns->addSpacing(16);
    columns->addLayout(distortion);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(columns);
    // The size can be fixed only now, when the layouts hold every control and the size hint is
    // complete.
    setFixedSize(sizeHint());
    fillAccessibleNames(*this);

    // These fills come before the connections: checking a button or setting the list index here
    // would otherwise be sent to the measurer as a user's choice.
    showChoices();
    showResults();
    SpectrumMeasurer& m = m_measurer;
    // `clicked` comes only from the user, not from setChecked, so showChoices does not send the
    // channel back.
    connect(CalcCH1, &QRadioButton::clicked, this, [&m] { m.chooseChannel(1); });
    connect(CalcCH2, &QRadioButton::clicked, this, [&m] { m.chooseChannel(2); });
    // One connection serves both formats: choosing "%" unchecks "dB", which sends false. `toggled`
    // also follows setChecked, so a fill from showChoices may return to the measurer the value it
    // already holds.
    connect(DisplaydB, &QRadioButton::toggled, this, [&m](bool on) { m.setDecibels(on); });
    connect(PeakWidth, &QComboBox::currentIndexChanged, this, [&m](int index) { m.setPeakWidthIndex(index); });
    connect(&m, &SpectrumMeasurer::choicesChanged, this, &FFT_Measurements::showChoices);
    connect(&m, &SpectrumMeasurer::resultsChanged, this, &FFT_Measurements::showResults);
}

std::array<QLineEdit*, 6> FFT_Measurements::distortionFields() const
{
    return {THD, THDN, Noise, THDAudio, THDNAudio, NoiseAudio};
}

// Only the chosen button of each pair is checked; its group unchecks the other. Any channel but 1
// is shown as CH2. Qt signals only a real change, so filling in equal values sends nothing.
void FFT_Measurements::showChoices()
{
    const int channel = m_measurer.channel();
    (channel == 1 ? CalcCH1 : CalcCH2)->setChecked(true);
    (m_measurer.decibels() ? DisplaydB : DisplayPercent)->setChecked(true);
    PeakWidth->setCurrentIndex(m_measurer.peakWidthIndex());
    const QString color = QString::fromLatin1(channel == 1 ? "color: rgb(255, 0, 0);" : "color: rgb(0, 0, 255);");
    for (int m = 1; m <= 10; ++m) {
        FreqHarm[static_cast<std::size_t>(m)]->setStyleSheet(color);
        AmplHarm[static_cast<std::size_t>(m)]->setStyleSheet(color);
    }
    for (QLineEdit* field : distortionFields())
        field->setStyleSheet(color);
}

// Results are read from the measurer at each call, with the harmonic's number as index on both
// sides; element 0 is not used.
void FFT_Measurements::showResults()
{
    const SpectrumMeasureResult& r = m_measurer.results();
    for (int m = 1; m <= 10; ++m) {
        showReadout(FreqHarm[static_cast<std::size_t>(m)], r.FreqHarm[static_cast<std::size_t>(m)]);
        showReadout(AmplHarm[static_cast<std::size_t>(m)], r.AmplHarm[static_cast<std::size_t>(m)]);
    }
    showReadout(THD, r.THD);
    showReadout(THDN, r.THDN);
    showReadout(Noise, r.Noise);
    showReadout(THDAudio, r.THDAudio);
    showReadout(THDNAudio, r.THDNAudio);
    showReadout(NoiseAudio, r.NoiseAudio);
}

void FFT_Measurements::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // isVisible() is passed rather than a constant because Qt also sends show and hide events when
    // a window is restored or minimised, and a minimised window still counts as visible.
    m_measurer.setViewShown(isVisible());
}

void FFT_Measurements::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_measurer.setViewShown(isVisible());
}

void FFT_Measurements::closeEvent(QCloseEvent* event)
{
    // Ignoring the event stops Qt from closing the window itself. hide() then leads to hideEvent,
    // which is how the measurer learns of it.
    event->ignore();
    hide();
}

} // namespace tavilon
