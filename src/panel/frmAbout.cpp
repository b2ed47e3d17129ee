/*
 * Builds the About dialog in its constructor: a drawn icon beside the title and three changeable
 * lines, then fixed text and an OK button. The version, firmware and serial labels are kept as
 * members, and the setters write straight into them. Until a setter is called, firmware and serial
 * show their prefix followed by the not-available text. The labels start without a parent; the
 * layouts hand them to the dialog, which then owns them.
 */
#include "panel/frmAbout.h"

#include "platform/AccessibleNames.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavilon {
namespace {

// The program's icon: a small screen with a trace.
QPixmap scopeIcon(int size, qreal ratio)
{
    // The bitmap is allocated in device pixels, but once the ratio is set the painter works in
    // logical units: size 48 at ratio 2 gives 96x96 pixels, still drawn as 48x48. The transparent
    // fill is needed because a new pixmap's contents are undefined.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF screen(2, 6, size - 4, size - 12);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(10, 30, 10));
    p.drawRoundedRect(screen, 4, 4);
    QPainterPath trace;
    const qreal mid = screen.center().y();
    const qreal amp = screen.height() * 0.3;
    // Forty segments trace one and a half sine periods, 4 units in from the screen's sides. The
    // sine is subtracted because y grows downwards. For size 48, mid is 24 and amp 10.8, so x runs
    // from 6 to 42, and i = 20 gives the trough at (24, 34.8).
    for (int i = 0; i <= 40; ++i) {
        const qreal x = screen.left() + 4 + (screen.width() - 8) * i / 40.0;
        const qreal y = mid - amp * std::sin(i / 40.0 * 2 * M_PI * 1.5);
        if (i == 0)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    p.setPen(QPen(QColor(0, 220, 0), 2));
    // Without this the screen's fill brush would also fill the open path.
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
    return pixmap;
}

QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* label(const QString& name, const QString& text)
{
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

} // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
    , m_version(label(QStringLiteral("lblVersion"), QString::fromLatin1(kVersion)))
    , m_firmware(label(QStringLiteral("LblScopeFirmware"),
                       QString::fromLatin1(kFirmwarePrefix) + QString::fromLatin1(kNotAvailable)))
    , m_serial(label(QStringLiteral("LblScopeSerial"),
                     QString::fromLatin1(kSerialPrefix) + QString::fromLatin1(kNotAvailable)))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Tavilon II"));

    auto* icon = label(QStringLiteral("picIcon"), QString());
    icon->setPixmap(scopeIcon(48, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);

    auto* title = label(QStringLiteral("lblTitle"), QStringLiteral("Tavilon II Oscilloscope"));
    QFont titleFont = title->font();
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(title);
    text->addWidget(m_version);
    text->addSpacing(6);
    text->addWidget(m_firmware);
    text->addWidget(m_serial);

    auto* head = new QHBoxLayout;
    head->setSpacing(16);
    head->addWidget(icon);
    // The stretch goes to the text column, so spare width never widens the icon's place.
    head->addLayout(text, 1);

    auto* notice = label(QStringLiteral("lblDisclaimer"),
                         QStringLiteral("Control and display software for the Tavilon II USB oscilloscope.\n"
                                        "This program is free software under the GNU GPL, version 3 or later."));
    auto* mail = label(QStringLiteral("lblSupport"), QStringLiteral("Support: support@tavilon.example"));
    auto* web = label(QStringLiteral("lblWeb"), QStringLiteral("Web: https://www.tavilon.example"));
    for (QLabel* l : {mail, web})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    ok->setMinimumWidth(90);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(10);
    layout->addLayout(head);
    layout->addWidget(separator());
    layout->addWidget(notice);
    layout->addWidget(mail);
    layout->addWidget(web);
    layout->addWidget(separator());
    layout->addLayout(buttons);
    // Keeps the dialog at its layout's size hint, so it follows the labels when a setter brings in
    // a longer text.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Runs last because it searches the dialog's children and their layouts, which exist only once
    // everything is added. The OK button is already named by its own text.
    fillAccessibleNames(*this);
}

void frmAbout::setVersionText(const QString& text)
{
    m_version->setText(text);
}

// Replaces the whole line, so the caller must include kFirmwarePrefix if it is to stay;
// setSerialText works the same way with kSerialPrefix.
void frmAbout::setFirmwareText(const QString& text)
{
    m_firmware->setText(text);
}

void frmAbout::setSerialText(const QString& text)
{
    m_serial->setText(text);
}

// Returns the full line as shown, prefix included, not the bare version.
QString frmAbout::firmwareText() const
{
    return m_firmware->text();
}

QString frmAbout::serialText() const
{
    return m_serial->text();
}

} // namespace tavilon
