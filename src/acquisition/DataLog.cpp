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
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return start(std::move(file));
}

bool DataLog::openDescriptor(int fd)
{
    close();
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return false;
    return start(std::move(file));
}

bool DataLog::start(std::unique_ptr<QFile> file)
{
    const QByteArray header(kHeader);
    if (file->write(header) != header.size() || !file->flush())
        return false;
    m_file = std::move(file);
    return true;
}

void DataLog::close()
{
    if (!m_file)
        return;
    m_file->flush();
    m_file->close();
    m_file.reset();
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
    const QByteArray line = formatLine(time, ch1, ch2);
    return m_file->write(line) == line.size();
}

bool DataLog::flush()
{
    return m_file && m_file->flush();
}

QString DataLog::errorString() const
{
    return m_file ? m_file->errorString() : QString();
}

} // namespace tavilon
