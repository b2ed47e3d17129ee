#include "acquisition/DataLog.h"

#include <QFile>

namespace tavilon {

DataLog::DataLog() = default;

DataLog::~DataLog()
{
    close();
}

bool DataLog::open(const QString& path)
{
    close();
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: the lines wait in m_pending, so that after a failed write
    // nothing of them can reach the file later.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    m_cuttable = true;
    return start(std::move(file));
}

bool DataLog::openDescriptor(int fd)
{
    close();
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return false;
    // Someone else's descriptor (perhaps appending to a file): never cut.
    m_cuttable = false;
    return start(std::move(file));
}

bool DataLog::start(std::unique_ptr<QFile> file)
{
    m_file = std::move(file);
    m_committed = 0;
    m_error.clear();
    m_pending = QByteArray(kHeader);
    if (!flush()) {
        m_file.reset();
        return false;
    }
    return true;
}

void DataLog::close()
{
    if (!m_file)
        return;
    flush();
    m_file->close();
    m_file.reset();
    m_pending.clear();
}

QByteArray DataLog::formatLine(double time, double ch1, double ch2)
{
    // QByteArray::number is locale-independent: always a period.
    QByteArray line = QByteArray::number(time, 'g', 10);
    line += ',';
    line += QByteArray::number(ch1, 'g', 10);
    line += ',';
    line += QByteArray::number(ch2, 'g', 10);
    line += "\r\n";
    return line;
}

bool DataLog::append(double time, double ch1, double ch2)
{
    if (!m_file)
        return false;
    m_pending += formatLine(time, ch1, ch2);
    return true;
}

bool DataLog::flush()
{
    if (!m_file)
        return false;
    if (m_pending.isEmpty())
        return true;
    const qint64 written = m_file->write(m_pending);
    if (written != m_pending.size()) {
        // A write that failed part-way (a full disk) may have left the start
        // of a line behind: the file ends with the last line that went out
        // whole. A descriptor handed in keeps what went out.
        m_error = m_file->errorString();
        if (written > 0)
            m_committed += m_pending.lastIndexOf('\n', written - 1) + 1;
        if (m_cuttable)
            m_file->resize(m_committed);
        m_pending.clear();
        return false;
    }
    m_committed += written;
    m_pending.clear();
    return true;
}

QString DataLog::errorString() const
{
    if (!m_error.isEmpty())
        return m_error;
    return m_file ? m_file->errorString() : QString();
}

} // namespace tavilon
