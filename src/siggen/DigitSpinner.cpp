/*
 * Each click, including the repeats while the button is held, becomes a step through setValue(),
 * which refuses a value out of range or unchanged, so a slot that sets the same value again starts
 * no loop.
 */
#include "siggen/DigitSpinner.h"

namespace tavilon {

DigitSpinner::DigitSpinner(Direction direction, QWidget* parent)
    : QToolButton(parent), m_direction(direction)
{
    setArrowType(direction == Direction::Up ? Qt::UpArrow : Qt::DownArrow);
    setAutoRepeat(true);
    setAutoRepeatDelay(400);
    setAutoRepeatInterval(120);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(12, 12));
    connect(this, &QToolButton::clicked, this,
            [this] { stepBy(m_direction == Direction::Up ? 1 : -1); });
}

void DigitSpinner::setValue(int value)
{
    if (value < kMinimum || value > kMaximum || value == m_value)
        return;
    m_value = value;
    emit valueChanged(m_value);
}

} // namespace tavilon
