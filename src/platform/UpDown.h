#pragma once

#include <QWidget>

class QToolButton;

namespace tavilon {

// An up-down control: a pair of arrow buttons, no text field, holding an
// integer value in a range. The up arrow raises the value by one, the down
// arrow lowers it; holding an arrow repeats. valueChanged fires for every
// change, from the user or from code, and only on a real change, so setting
// the value it already has runs no handler. The interface follows QSpinBox
// (value, setValue, setRange, minimum, maximum).
class UpDown final : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }

    void setValue(int value);
    // The value is pulled into the new range (firing valueChanged when it moves).
    void setRange(int min, int max);
    void setMinimum(int min) { setRange(min, std::max(min, m_max)); }
    void setMaximum(int max) { setRange(std::min(m_min, max), max); }

    // Steps as a click on an arrow does.
    void stepUp() { setValue(m_value + 1); }
    void stepDown() { setValue(m_value - 1); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void valueChanged(int value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateArrows();

    QToolButton* m_up;
    QToolButton* m_down;
    int m_min = 0;
    int m_max = 10;
    int m_value = 0;
};

} // namespace tavilon
