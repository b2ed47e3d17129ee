/*
 * Maps a range that may run backwards onto a Qt scroll bar that counts up from 0. The value proper
 * is m_value: calls from code clamp it and push the position to the bar, moves by the user arrive
 * through onInternalChanged, and both paths emit vbChanged after storing.
 */
#include "platform/VbScrollBar.h"

#include <algorithm>
#include <cstdlib>

namespace tavilon {

VbScrollBar::VbScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    connect(this, &QAbstractSlider::valueChanged, this, &VbScrollBar::onInternalChanged);
    setVbRange(m_min, m_max);
}

// The Qt bar always runs 0 .. |Max - Min| from its top/left end; position 0
// is Min whichever way the range runs.
int VbScrollBar::toInternal(int value) const
{
    // With Min 10000 and Max 0, the value 9000 is position 1000.
    return m_min <= m_max ? value - m_min : m_min - value;
}

int VbScrollBar::fromInternal(int internal) const
{
    return m_min <= m_max ? m_min + internal : m_min - internal;
}

void VbScrollBar::setVbRange(int min, int max)
{
    m_min = min;
    m_max = max;
    const int low = std::min(min, max);
    const int high = std::max(min, max);
    const int clamped = std::clamp(m_value, low, high);
    // Changing the bar's range or position emits valueChanged synchronously. The flag stops
    // onInternalChanged from taking such an intermediate position for a user's move and emitting
    // vbChanged itself.
    m_syncing = true;
    QScrollBar::setRange(0, std::abs(max - min));
    QScrollBar::setValue(toInternal(clamped));
    m_syncing = false;
    if (clamped != m_value) {
        m_value = clamped;
        emit vbChanged(m_value);
    }
}

void VbScrollBar::setVbValue(int value)
{
    const int clamped = std::clamp(value, std::min(m_min, m_max), std::max(m_min, m_max));
    if (clamped == m_value)
        return;
    m_value = clamped;
    m_syncing = true;
    QScrollBar::setValue(toInternal(clamped));
    m_syncing = false;
    emit vbChanged(m_value);
}

void VbScrollBar::onInternalChanged(int internal)
{
    if (m_syncing)
        return;
    const int value = fromInternal(internal);
    if (value == m_value)
        return;
    m_value = value;
    emit vbChanged(m_value);
}

} // namespace tavilon
