#pragma once

#include <QString>
#include <QWidget>

#include <stdexcept>

namespace tavilon {

// The objectName of one control of an array: controlName("Offset", 1) is "Offset(1)".
inline QString controlName(const char* base, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(index);
}

// Finds a control of the panel by its objectName ("AmpGain(1)"). A missing
// control or one of another type is a programming error and fails loudly.
template <typename T>
T* findControl(const QObject& root, const QString& name)
{
    T* found = root.findChild<T*>(name);
    if (!found)
        throw std::logic_error("control not found: " + name.toStdString());
    return found;
}

} // namespace tavilon
