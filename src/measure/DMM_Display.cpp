/*
 * Shows one chosen measurement as large digits in a window of its own and limits how often those
 * digits change. The window writes each choice straight into a settings struct held by the readout
 * object, so the choices survive when closing destroys the window. Callers offer each waveform or
 * spectrum as a function that yields text, and the readout calls it only while the window is
 * visible and an update is due. The window's timer raises the due flag and the readout lowers it
 * on use, except at the fastest rate, where it stays raised.
 */
#include "measure/DMM_Display.h"

#include "measure/Readout.h"

#include "platform/AccessibleNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavilon {

namespace {

// The order matters: the combo box index is what the text functions receive, and takeSpectrum()
// accepts entries from index 13, "Fund. Freq.", up to the last, 17. Inserting an entry shifts
// both.
const char* const kMeasurements[DMM_Display::kMeasurementCount] = {
    "Low", "High", "Mid", "DC Mean", "Amplitude", "AC RMS", "Rise Time", "Fall Time", "Period",
    "Frequency", "Duty Cycle", "Pos. Width", "Neg. Width", "Fund. Freq.", "THD (audio)",
    "THD+N (audio)", "THD", "THD+N"};
// The position selects the timer interval in kIntervalMs. Entry 0 is special: it leaves the due
// flag raised, so updates are not held back.
const char* const kRates[4] = {"Max.", "5 per sec", "2 per sec", "1 per sec"};

// The full digit size, from which fitValueFont() shrinks.
constexpr int kValuePoints = 48;

} // namespace

// Keeps a reference to the settings, not a copy, so they must outlive the window.
DMM_Display::DMM_Display(DmmSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("DMM_Display"));
    setWindowTitle(QString::fromLatin1(kCaption));
    // Closing destroys the widgets together with their selections; the next show() builds a new
    // window from the settings.
    setAttribute(Qt::WA_DeleteOnClose);

    DMM_Measurement = new QComboBox;
    DMM_Measurement->setObjectName(QStringLiteral("DMM_Measurement"));
    for (const char* m : kMeasurements)
        DMM_Measurement->addItem(QString::fromLatin1(m));
    DMM_Update_Rate = new QComboBox;
    DMM_Update_Rate->setObjectName(QStringLiteral("DMM_Update_Rate"));
    for (const char* r : kRates)
        DMM_Update_Rate->addItem(QString::fromLatin1(r));

    QFont channelFont = font();
    channelFont.setPointSize(12);
    channelFont.setBold(true);
    DMM_CH1 = new QRadioButton(QStringLiteral("CH1"));
    DMM_CH1->setObjectName(QStringLiteral("DMM_CH1"));
    DMM_CH2 = new QRadioButton(QStringLiteral("CH2"));
    DMM_CH2->setObjectName(QStringLiteral("DMM_CH2"));
    for (QRadioButton* b : {DMM_CH1, DMM_CH2})
        b->setFont(channelFont);
    DMM_CH1->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    DMM_CH2->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));

    // The read-out: large bold fixed-width digits on a light red panel.
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("DMM_Panel"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setStyleSheet(QStringLiteral("#DMM_Panel { background: rgb(255, 210, 210); }"));
    DMM_Value = new QLineEdit;
    DMM_Value->setObjectName(QStringLiteral("DMM_Value"));
    DMM_Value->setAccessibleName(QStringLiteral("Reading"));
    DMM_Value->setReadOnly(true);
    DMM_Value->setFrame(false);
    DMM_Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DMM_Value->setFocusPolicy(Qt::NoFocus);
    DMM_Value->setStyleSheet(QStringLiteral("background: transparent;"));
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSize(kValuePoints);
    digits.setBold(true);
    DMM_Value->setFont(digits);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(8, 4, 8, 4);
    panelLayout->addWidget(DMM_Value);

    auto* choices = new QGridLayout;
    choices->addWidget(new QLabel(QStringLiteral("Measurement:")), 0, 0);
    choices->addWidget(DMM_Measurement, 0, 1);
    choices->addWidget(new QLabel(QStringLiteral("Update rate:")), 1, 0);
    choices->addWidget(DMM_Update_Rate, 1, 1);
    DMM_Mean = new QCheckBox(QStringLiteral("Mean"));
    DMM_Mean->setObjectName(QStringLiteral("DMM_Mean"));
    DMM_Mean->setToolTip(QStringLiteral("Show the mean over the records of the waveform statistics "
                                        "(Statistics on in the Waveform Measurements window)"));
    // Off until the owner reports that a mean is available; DmmReadout sets the real state right
    // after construction.
    DMM_Mean->setEnabled(false);
    auto* channels = new QHBoxLayout;
    channels->addWidget(DMM_CH1);
    channels->addWidget(DMM_CH2);
    channels->addWidget(DMM_Mean);
    channels->addStretch(1);
    choices->addLayout(channels, 0, 2, 2, 1);
    choices->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(panel, 1);

    DMM_Timer = new QTimer(this);
    DMM_Timer->setObjectName(QStringLiteral("DMM_Timer"));
    connect(DMM_Timer, &QTimer::timeout, this, &DMM_Display::DMM_Timer_Timer);

    // Switching channels makes both radio buttons emit toggled, so only the one turned on may
    // store its number.
    connect(DMM_CH1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_settings.DMM_Chan = 1;
    });
    connect(DMM_CH2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_settings.DMM_Chan = 2;
    });
    connect(DMM_Mean, &QCheckBox::toggled, this, [this](bool on) { m_settings.DMM_Mean = on; });
    connect(DMM_Measurement, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_settings.DMM_Measurement_ListIndex = index; });
    // Index -1 occurs briefly while showSettings() runs. It is stored but must not index the
    // interval table.
    connect(DMM_Update_Rate, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_settings.DMM_UpdateRate_ListIndex = index;
        if (index >= 0 && index < 4)
            DMM_Timer->setInterval(kIntervalMs[index]);
    });

    // Loading: the selections from the choices kept while the window was closed.
    showSettings();
    DMM_Value->setText(QString::fromLatin1(kNoValue));
    DMM_Timer->start();

    // Wide enough for the longest read-out ("-123.4 mV", "100.00 %") at full size.
    DMM_Value->setMinimumWidth(DMM_Value->fontMetrics().horizontalAdvance(QStringLiteral("-888.88 kHz")) + 8);
    adjustSize();
    fillAccessibleNames(*this);
}

void DMM_Display::showSettings()
{
    // Each selection's handler stores what it shows, so the choices are read
    // first.
    const DmmSettings shown = m_settings;
    (shown.DMM_Chan == 1 ? DMM_CH1 : DMM_CH2)->setChecked(true);
    DMM_Mean->setChecked(shown.DMM_Mean);
    DMM_Measurement->setCurrentIndex(shown.DMM_Measurement_ListIndex);
    // Clearing the selection first makes the change signal fire even when the wanted index is
    // already current. A freshly filled combo box stands at 0, so selecting 0 directly would emit
    // nothing and the timer would keep its default interval of 0 ms. The clearing also stores -1
    // in the settings, which the line below replaces from the copy.
    DMM_Update_Rate->setCurrentIndex(-1);
    DMM_Update_Rate->setCurrentIndex(shown.DMM_UpdateRate_ListIndex);
}

// Only marks an update as due; the digits change when the next waveform or spectrum arrives.
void DMM_Display::DMM_Timer_Timer()
{
    m_settings.DMM_Update_Enabled = true;
}

int DMM_Display::timerInterval() const
{
    return DMM_Timer->interval();
}

void DMM_Display::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitValueFont();
}

void DMM_Display::fitValueFont()
{
    // The digits keep their size while they fit and shrink when the window is
    // made narrower, so the value stays whole and legible.
    QFont f = DMM_Value->font();
    // Starts from the full size each time, so the digits grow back when the window is widened.
    f.setPointSize(kValuePoints);
    const QString sample = QStringLiteral("-888.88 kHz");
    const int room = std::max(1, DMM_Value->width() - 8);
    // Tries 48, 46, 44 and so on against the width of a fixed sample, not the current reading, so
    // the size does not jump as values change. It stops at 12 points even if the sample is still
    // too wide.
    while (f.pointSize() > 12 && QFontMetrics(f).horizontalAdvance(sample) > room)
        f.setPointSize(f.pointSize() - 2);
    // Setting an unchanged font is skipped to avoid needless layout work during resizing.
    if (f != DMM_Value->font())
        DMM_Value->setFont(f);
}

DmmReadout::DmmReadout(QWidget& windowParent, QObject* parent)
    : QObject(parent)
    , m_parent(windowParent)
{
}

void DmmReadout::show()
{
    // Builds a window on the first call and again after a close; a window that still exists is
    // only brought forward.
    if (!m_window) {
        m_window = new DMM_Display(settings, &m_parent);
        m_window->DMM_Mean->setEnabled(m_meanAvailable);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DmmReadout::resetSettings()
{
    // Assigned in place because an open window refers to this same object; its widgets then have
    // to be refreshed to match.
    settings = DmmSettings{};
    if (m_window)
        m_window->showSettings();
}

void DmmReadout::setMeanAvailable(bool available)
{
    // Remembered even without a window, so that one opened later starts with the right state.
    m_meanAvailable = available;
    if (m_window)
        m_window->DMM_Mean->setEnabled(available);
}

bool DmmReadout::visible() const
{
    return m_window && m_window->isVisible();
}

// The text function runs only when a reading will be shown, so a hidden window or an update not
// yet due costs no formatting.
void DmmReadout::takeWaveform(const std::function<QString(int index, int channel)>& textOf)
{
    // A window that exists but is hidden loses its old reading, so it does not reappear with a
    // stale value.
    if (!visible()) {
        if (m_window)
            m_window->DMM_Value->setText(QString::fromLatin1(DMM_Display::kNoValue));
        return;
    }
    DMM_Display& w = *m_window;
    // Undoes the lock that takeSpectrum() puts on the channel buttons, even when no update is due.
    w.DMM_CH1->setEnabled(true);
    w.DMM_CH2->setEnabled(true);
    if (!settings.DMM_Update_Enabled)
        return;
    // At "Max." (index 0) the flag stays raised and the next waveform is shown too. At the slower
    // rates it is lowered here, and waveforms are skipped until the timer raises it again.
    if (w.DMM_Update_Rate->currentIndex() > 0)
        settings.DMM_Update_Enabled = false;
    const int channel = w.DMM_CH1->isChecked() ? 1 : 2;
    const int index = w.DMM_Measurement->currentIndex();
    if (index >= 0 && index < DMM_Display::kMeasurementCount)
        showReadout(w.DMM_Value, textOf(index, channel));
}

// Follows the same steps as takeWaveform(), but the text function gets no channel.
void DmmReadout::takeSpectrum(const std::function<QString(int index)>& textOf)
{
    if (!visible()) {
        if (m_window)
            m_window->DMM_Value->setText(QString::fromLatin1(DMM_Display::kNoValue));
        return;
    }
    DMM_Display& w = *m_window;
    // The spectrum is of one channel, chosen in the spectrum window.
    w.DMM_CH1->setEnabled(false);
    w.DMM_CH2->setEnabled(false);
    if (!settings.DMM_Update_Enabled)
        return;
    if (w.DMM_Update_Rate->currentIndex() != 0)
        settings.DMM_Update_Enabled = false;
    const int index = w.DMM_Measurement->currentIndex();
    // Only entries 13 to 17 can be read from a spectrum. With "Frequency" (index 9) selected, for
    // example, the text function is not called and the display keeps its last text.
    if (index >= 13 && index < DMM_Display::kMeasurementCount)
        showReadout(w.DMM_Value, textOf(index));
}

} // namespace tavilon
