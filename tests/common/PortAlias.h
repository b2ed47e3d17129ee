#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace tavilon::test {

// A name of its own for a pseudo-terminal, to open it by. The serial port
// locks a device under its name, and the kernel hands a freed terminal
// number to the next process at once, while the process that had it may not
// have dropped its lock yet: opened as /dev/pts/N, a terminal of one test
// can be refused because of a test running next to it.
class PortAlias {
public:
    explicit PortAlias(const QString& target)
    {
        if (m_dir.isValid() && !target.isEmpty() && QFile::link(target, m_dir.filePath(QStringLiteral("tty"))))
            m_path = m_dir.filePath(QStringLiteral("tty"));
    }

    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace tavilon::test
