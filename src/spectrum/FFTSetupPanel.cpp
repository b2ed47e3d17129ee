/*
 * Builds a small tool window of radio buttons and a check box and keeps it in step with a shared
 * options object. User choices go out through the toggled handlers to that object, and its changed
 * signal comes back to showOptions(), which selects the matching buttons. Because setting a button
 * from code also raises toggled, m_following tells the two directions apart: while it is true the
 * handlers pass nothing on. The constructor makes the buttons first, then the layout, then the
 * first selection.
 */
#include "spectrum/FFTSetupPanel.h"

#include "platform/AccessibleNames.h"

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
// The divisions are exact: 45, 435, 3570 and 2700 twips give 3, 29, 238 and 180 pixels.
constexpr int kLeft = 45 / kTwipsPerPixel;
constexpr int kTop = 435 / kTwipsPerPixel;
constexpr int kWidth = 3570 / kTwipsPerPixel;
constexpr int kHeight = 2700 / kTwipsPerPixel;

} // namespace

FFTSetupPanel::FFTSetupPanel(SpectrumOptions& options, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_options(options)
{
    setObjectName(QStringLiteral("FFTSetupPanel"));
    setWindowTitle(QString::fromLatin1(kCaption));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    // The buttons are made without a parent; adding them to the box's layout gives them one, so
    // the box owns them and its button group.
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
    using Option = SpectrumOptions::Option;
    FFTlin = option("FFTlin", "linear", Option::Scale, 1);
    FFTlog = option("FFTlog", "logarithmic", Option::Scale, 2);
    FFTmag = option("FFTmag", "Voltage", Option::Display, 1);
    FFTpower = option("FFTpower", "Power", Option::Display, 2);
    FFTFilter[1] = option("FFTFilterNone", "None", Option::Filter, 1);
    FFTFilter[2] = option("FFTFilterHamming", "Hamming", Option::Filter, 2);
    FFTFilter[3] = option("FFTFilterHanning", "Hanning", Option::Filter, 3);
    FFTFilter[4] = option("FFTFilterBlackman", "Blackman", Option::Filter, 4);
    left->addWidget(group("VerticalScaleFrame", QStringLiteral("Vertical Scale"), {FFTlin, FFTlog}));
    left->addWidget(group("DisplayFrame", QStringLiteral("Display"), {FFTmag, FFTpower}));
    columns->addLayout(left);
    columns->addWidget(group("FilterFrame", QStringLiteral("Filter"),
                             {FFTFilter[1], FFTFilter[2], FFTFilter[3], FFTFilter[4]}),
                       0, Qt::AlignTop);
    layout->addLayout(columns);

    VectorAverage = new QCheckBox(QStringLiteral("Vector Average"));
    VectorAverage->setObjectName(QStringLiteral("VectorAverage"));
    // The handler also runs when code sets the box, hence the test of m_following.
    connect(VectorAverage, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_following)
            m_options.chooseVectorAverage(on);
    });
    layout->addWidget(VectorAverage);
    layout->addStretch(1);

    // The size the window is given, or more where the system's font needs it.
    const QSize needed = sizeHint();
    // This has to follow the filling of the layout, since the size hint is taken from its
    // contents.
    setFixedSize(std::max(kWidth, needed.width()), std::max(kHeight, needed.height()));
    move(kLeft, kTop);
    fillAccessibleNames(*this);

    // The options in force, each option button's selection acting as its
    // click (the data is cleared); later changes are only shown.
    showOptions(true);
    // Connected after the first selection, so a change raised by those clicks does not re-enter
    // showOptions().
    connect(&m_options, &SpectrumOptions::changed, this, [this] { showOptions(false); });
}

QRadioButton* FFTSetupPanel::option(const char* name, const char* text, SpectrumOptions::Option which, int value)
{
    auto* button = new QRadioButton(QString::fromLatin1(text));
    button->setObjectName(QString::fromLatin1(name));
    // Switching from one button to another toggles both; testing `on` lets only the newly selected
    // one report its value.
    connect(button, &QRadioButton::toggled, this, [this, which, value](bool on) {
        if (on && !m_following)
            m_options.choose(which, value);
    });
    return button;
}

void FFTSetupPanel::showOptions(bool asClicks)
{
    using Option = SpectrumOptions::Option;
    m_following = true;
    VectorAverage->setChecked(m_options.values().VectorAverage);
    // The check box above is always set silently. With asClicks the flag drops here, so each radio
    // button that becomes checked calls choose(); one already checked raises no signal.
    m_following = !asClicks;
    (m_options.value(Option::Scale) == 1 ? FFTlin : FFTlog)->setChecked(true);
    (m_options.value(Option::Display) == 1 ? FFTmag : FFTpower)->setChecked(true);
    // The value is used directly as the index, so it must be 1 to 4: 2 selects Hamming, while slot
    // 0 holds a null pointer.
    FFTFilter[m_options.value(Option::Filter)]->setChecked(true);
    m_following = false;
}

void FFTSetupPanel::closeEvent(QCloseEvent* event)
{
    // Only the spectrum view (or the program's end) takes the window away,
    // by hiding it.
    event->ignore();
}

void FFTSetupPanel::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed without effect; other keys get the default handling.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavilon
