/*
 * Keeps an integer inside a range and lets two arrow buttons step it. Clicks and calls from code
 * all end in setValue or setRange, which clamp, store the result, refresh the arrows and only then
 * emit valueChanged, so a handler already reads the new value. Whether an arrow is enabled is
 * worked out anew from value and range.
 */
#include "platform/UpDown.h"

#include <QEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavilon {

UpDown::UpDown(QWidget* parent)
    : QWidget(parent)
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {m_up, m_down}) {
        button->setAutoRepeat(true);
        button->setAutoRepeatDelay(400);
        button->setAutoRepeatInterval(80);
        // Clicking an arrow leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    connect(m_up, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &UpDown::stepDown);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateArrows();
}

void UpDown::setValue(int value)
{
    const int clamped = std::clamp(value, m_min, m_max);
    if (clamped == m_value)
        return;
    m_value = clamped;
    updateArrows();
    emit valueChanged(m_value);
}

void UpDown::setRange(int min, int max)
{
    m_min = min;
    // A maximum below the minimum is raised to it: setRange(5, 2) gives 5..5, so std::clamp gets
    // ordered bounds.
    m_max = std::max(min, max);
    const int clamped = std::clamp(m_value, m_min, m_max);
    // The arrows depend on the bounds too: with the value at 10, widening 0..10 to 0..20 enables
    // the up arrow although no signal follows.
    updateArrows();
    if (clamped != m_value) {
        m_value = clamped;
        updateArrows();
        emit valueChanged(m_value);
    }
}

QSize UpDown::sizeHint() const
{
    // As tall as a line edit or a drop-down list beside it, narrow as a scroll bar.
    const int width = std::max(16, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 2);
    const int height = std::max(22, fontMetrics().height() + 8);
    return {width, height};
}

void UpDown::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        updateArrows();
    QWidget::changeEvent(event);
}

void UpDown::updateArrows()
{
    // An arrow that cannot move the value any further is greyed out.
    m_up->setEnabled(m_value < m_max);
    m_down->setEnabled(m_value > m_min);
}

} // namespace tavilon
