/*
 * Builds a dialog that shows the port in use among the system's serial ports, and lists those
 * ports in natural order. The constructor works only from the names passed to it and does not
 * query the system itself; systemPortNames does that and can be called without a window. No
 * signals are connected, so the controls show a state and start nothing.
 */
#include "panel/CommSetupForm.h"

#include "platform/AccessibleNames.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>

#include <algorithm>

namespace tavilon {

CommSetupForm::CommSetupForm(const QStringList& systemPorts, const QString& portInUse, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CommSetupForm"));
    setWindowTitle(QStringLiteral("Comm Setup"));
    // The dialog deletes itself on closing, so it must be created with new, and a pointer kept to
    // it is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* automatic = new QRadioButton(QStringLiteral("Auto"));
    automatic->setObjectName(QStringLiteral("CommAuto"));
    auto* manual = new QRadioButton(QStringLiteral("Manual"));
    manual->setObjectName(QStringLiteral("CommManual"));
    auto* group = new QButtonGroup(this);
    group->addButton(automatic);
    group->addButton(manual);
    automatic->setChecked(true);
    manual->setEnabled(false);

    auto* ports = new QComboBox;
    ports->setObjectName(QStringLiteral("CommPort"));
    QStringList names = systemPorts;
    // A port in use that the system list lacks is added at the end, so that it can still be
    // selected; with an empty name the box shows no selection.
    if (!portInUse.isEmpty() && !names.contains(portInUse))
        names.append(portInUse);
    ports->addItems(names);
    ports->setCurrentIndex(portInUse.isEmpty() ? -1 : static_cast<int>(names.indexOf(portInUse)));
    ports->setEnabled(false);
    ports->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ports->setMinimumContentsLength(10);

    auto* connectButton = new QPushButton(QStringLiteral("Connect"));
    connectButton->setObjectName(QStringLiteral("Connect"));
    connectButton->setEnabled(false);
    connectButton->setAutoDefault(false);

    // The widgets were created without a parent; adding them to this layout makes them children of
    // the dialog, which then deletes them.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->addWidget(automatic, 0, 0);
    grid->addWidget(manual, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Port:")), 0, 1);
    grid->addWidget(ports, 1, 1);
    grid->addWidget(connectButton, 2, 1, Qt::AlignRight);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    fillAccessibleNames(*this);
}

QStringList CommSetupForm::systemPortNames()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
    // ttyS2 before ttyS10: by the name's stem, then by its number.
    auto stem = [](const QString& name) {
        int end = name.size();
        // The bound on end matters for a name made of digits alone, whose stem is empty.
        while (end > 0 && name.at(end - 1).isDigit())
            --end;
        return end;
    };
    std::sort(names.begin(), names.end(), [&stem](const QString& a, const QString& b) {
        const int sa = stem(a);
        const int sb = stem(b);
        const int byStem = QStringView(a).left(sa).compare(QStringView(b).left(sb));
        if (byStem != 0)
            return byStem < 0;
        // With equal stems, fewer digits means a smaller number as long as there are no leading
        // zeros: COM3 comes before COM10. With equally many digits, plain text order is also
        // numeric order, so no conversion that could overflow is needed.
        if (a.size() - sa != b.size() - sb)
            return a.size() - sa < b.size() - sb;
        return a < b;
    });
    return names;
}

} // namespace tavilon
