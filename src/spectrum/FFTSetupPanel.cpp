#include "spectrum/FFTSetupPanel.h"

#include "model/AppState.h"
#include "platform/AccessibleNames.h"
#include "spectrum/SpectrumEngine.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavilon {

namespace {

// Twips of the window's place and size, at 15 twips a pixel.
constexpr int kTwipsPerPixel = 15;
constexpr int kLeft = 45 / kTwipsPerPixel;
constexpr int kTop = 435 / kTwipsPerPixel;
constexpr int kWidth = 3570 / kTwipsPerPixel;
constexpr int kHeight = 2700 / kTwipsPerPixel;

} // namespace

FFTSetupPanel::FFTSetupPanel(SpectrumSettings& settings, AppState& state, QAbstractButton& clearButton,
                             QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_settings(settings)
    , m_state(state)
    , m_clearData(clearButton)
{
    setObjectName(QStringLiteral("FFTSetupPanel"));
    setWindowTitle(QString::fromLatin1(kCaption));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    const auto group = [](const char* name, const QString& title, std::initializer_list<QRadioButton*> buttons) {
        auto* box = new QGroupBox(title);
        box->setObjectName(QString::fromLatin1(name));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(6, 2, 6, 2);
        v->setSpacing(0);
        auto* exclusive = new QButtonGroup(box);
        for (QRadioButton* b : buttons) {
            exclusive->addButton(b);
            v->addWidget(b);
        }
        return box;
    };
    FFTlin = option("FFTlin", "linear", &m_settings.FFTScaleVal, 1);
    FFTlog = option("FFTlog", "logarithmic", &m_settings.FFTScaleVal, 2);
    FFTmag = option("FFTmag", "Voltage", &m_settings.FFTDisplayVal, 1);
    FFTpower = option("FFTpower", "Power", &m_settings.FFTDisplayVal, 2);
    FFTFilter[1] = option("FFTFilterNone", "None", &m_settings.FFTFilterVal, 1);
    FFTFilter[2] = option("FFTFilterHamming", "Hamming", &m_settings.FFTFilterVal, 2);
    FFTFilter[3] = option("FFTFilterHanning", "Hanning", &m_settings.FFTFilterVal, 3);
    FFTFilter[4] = option("FFTFilterBlackman", "Blackman", &m_settings.FFTFilterVal, 4);
    left->addWidget(group("VerticalScaleFrame", QStringLiteral("Vertical Scale"), {FFTlin, FFTlog}));
    left->addWidget(group("DisplayFrame", QStringLiteral("Display"), {FFTmag, FFTpower}));
    columns->addLayout(left);
    columns->addWidget(group("FilterFrame", QStringLiteral("Filter"),
                             {FFTFilter[1], FFTFilter[2], FFTFilter[3], FFTFilter[4]}),
                       0, Qt::AlignTop);
    layout->addLayout(columns);

    VectorAverage = new QCheckBox(QStringLiteral("Vector Average"));
    VectorAverage->setObjectName(QStringLiteral("VectorAverage"));
    connect(VectorAverage, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.VectorAverage = on;
        if (m_state.flags.ScanRunning)
            clearData();
    });
    layout->addWidget(VectorAverage);
    layout->addStretch(1);

    // The size the window is given, or more where the system's font needs it.
    const QSize needed = sizeHint();
    setFixedSize(std::max(kWidth, needed.width()), std::max(kHeight, needed.height()));
    move(kLeft, kTop);
    fillAccessibleNames(*this);
}

QRadioButton* FFTSetupPanel::option(const char* name, const char* text, int* setting, int value)
{
    auto* button = new QRadioButton(QString::fromLatin1(text));
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QRadioButton::toggled, this, [this, setting, value](bool on) {
        if (!on)
            return;
        *setting = value;
        clearData();
    });
    return button;
}

void FFTSetupPanel::clearData()
{
    m_clearData.click();
}

void FFTSetupPanel::showPanel()
{
    show();
    if (!m_loaded) {
        m_loaded = true;
        load();
    }
}

void FFTSetupPanel::load()
{
    (m_settings.FFTScaleVal == 1 ? FFTlin : FFTlog)->setChecked(true);
    (m_settings.FFTDisplayVal == 1 ? FFTmag : FFTpower)->setChecked(true);
    const int filter = m_settings.FFTFilterVal;
    if (filter >= 1 && filter <= 4)
        FFTFilter[filter]->setChecked(true);
}

void FFTSetupPanel::closeEvent(QCloseEvent* event)
{
    // Only the spectrum view (or the program's end) takes the window away,
    // by hiding it.
    event->ignore();
}

void FFTSetupPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavilon
