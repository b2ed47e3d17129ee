#pragma once

#include <QToolButton>

namespace tavilon {

// One arrow of the generator's digit steppers. It holds the value of the digit
// it sits on (0..9) and steps that value by one in its own direction when
// clicked (repeating while held). A step that would leave the range changes
// nothing and emits nothing, which is what keeps a digit from carrying into
// its neighbour.
class DigitSpinner final : public QToolButton {
    Q_OBJECT
public:
    enum class Direction { Up, Down };

    explicit DigitSpinner(Direction direction, QWidget* parent = nullptr);

    int value() const { return m_value; }
    // Emits valueChanged when the value changes, whoever sets it.
    void setValue(int value);
    void stepBy(int steps) { setValue(m_value + steps); }

    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = 9;

signals:
    void valueChanged(int value);

private:
    Direction m_direction;
    int m_value = 0;
};

} // namespace tavilon
