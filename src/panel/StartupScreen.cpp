/*
 * Builds and paints a frameless splash window whose title and message labels sit in one column.
 * The labels draw the text, while the window paints the rounded frame behind them. Showing it or
 * changing its message repaints at once, so progress appears even while startup code keeps the
 * event loop from running.
 */
#include "panel/StartupScreen.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace tavilon {

StartupScreen::StartupScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
    , m_message(new QLabel(QString::fromLatin1(kStarting)))
{
    setObjectName(QStringLiteral("StartupScreen"));

    auto* title = new QLabel(QStringLiteral("Tavilon II"));
    title->setObjectName(QStringLiteral("Title"));
    QFont titleFont = title->font();
    titleFont.setPointSize(18);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    m_message->setObjectName(QStringLiteral("Message"));
    QFont messageFont = m_message->font();
    messageFont.setPointSize(12);
    messageFont.setBold(true);
    m_message->setFont(messageFont);
    m_message->setAlignment(Qt::AlignCenter);
    // Room for the longest message, so the window never changes size.
    m_message->setMinimumWidth(
        QFontMetrics(messageFont).horizontalAdvance(QStringLiteral("Found scope, reading cal values...")) + 20);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 28, 36, 28);
    layout->setSpacing(18);
    layout->addWidget(title);
    layout->addWidget(m_message);
}

void StartupScreen::setMessage(const QString& text)
{
    // While hidden, the label just keeps the text for the first showing; setText alone would only
    // schedule a paint.
    m_message->setText(text);
    if (isVisible())
        repaint();
}

QString StartupScreen::message() const
{
    return m_message->text();
}

void StartupScreen::showCentred()
{
    // The size must be settled before centring: a 400x200 window on a 1920x1080 area at the origin
    // moves to (959 - 199, 539 - 99) = (760, 440).
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    repaint();
}

void StartupScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel pen reaches 1 pixel outside its path, so the 1.5 inset keeps the outline from
    // being clipped.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setBrush(palette().window());
    painter.setPen(QPen(palette().color(QPalette::Dark), 2.0));
    painter.drawRoundedRect(frame, 14, 14);
}

} // namespace tavilon
