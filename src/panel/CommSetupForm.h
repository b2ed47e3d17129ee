#pragma once

#include <QDialog>

class QComboBox;

namespace tavilon {

// The Comm Setup window: reports the port the program found. The port
// cannot be changed while the program runs, so the list and Connect stay
// disabled. The window is rebuilt each time it is opened and really closes.
class CommSetupForm final : public QDialog {
    Q_OBJECT
public:
    // systemPorts: the serial ports of the system by name; portInUse: the
    // instrument's port name, empty without an instrument.
    CommSetupForm(const QStringList& systemPorts, const QString& portInUse, QWidget* parent = nullptr);

    // The serial ports the system knows, by name, in order.
    static QStringList systemPortNames();
};

} // namespace tavilon
