#pragma once

#include <QScrollBar>

namespace tavilon {

// A scroll bar with the classic Min/Max/Value contract, where Min may exceed
// Max: Min is always at the top (or left) end and Max at the bottom (or
// right). The horizontal-cursor bars, for example, run from 10000 at the top
// to 0 at the bottom. Value is kept inside the range whenever the range
// changes. vbChanged fires for every change of Value, from the user or from
// code, as the handlers expect.
class VbScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit VbScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    int vbMin() const { return m_min; }
    int vbMax() const { return m_max; }
    int vbValue() const { return m_value; }

    void setVbMin(int min) { setVbRange(min, m_max); }
    void setVbMax(int max) { setVbRange(m_min, max); }
    void setVbRange(int min, int max);
    void setVbValue(int value);
    void setSmallChange(int step) { setSingleStep(step); }
    void setLargeChange(int step) { setPageStep(step); }

signals:
    void vbChanged(int value);

private:
    int toInternal(int value) const;
    int fromInternal(int internal) const;
    void onInternalChanged(int internal);

    int m_min = 0;
    int m_max = 32767;
    int m_value = 0;
    bool m_syncing = false;
};

} // namespace tavilon
