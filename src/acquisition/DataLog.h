#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

namespace tavilon {

// The roll mode's log file: comma-separated text with CR LF line ends, a
// quoted header line and one line per point (time in seconds, CH1 and CH2 in
// volts), numbers with a period as decimal separator whatever the locale.
// Lines are kept in memory and handed to the operating system by flush(),
// which the roll loop calls after every pass; a write that fails is reported
// by flush() and leaves what was written before in the file, cut back to the
// last line that was whole (a descriptor handed in is never cut).
class DataLog {
public:
    static constexpr const char* kHeader = "\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r\n";

    DataLog();
    ~DataLog();
    DataLog(const DataLog&) = delete;
    DataLog& operator=(const DataLog&) = delete;

    // Creates (or truncates) the file and writes the header; false when the
    // file cannot be created or written.
    bool open(const QString& path);
    // Writes the log to an open file descriptor (standard output), which
    // stays open after close().
    bool openDescriptor(int fd);
    bool isOpen() const { return m_file != nullptr; }
    // Flushes and closes; nothing when no file is open.
    void close();

    bool append(double time, double ch1, double ch2);
    bool flush();
    QString errorString() const;

    // One data line: ten significant digits keep a 10-bit level and the
    // time of a point in an hour-long run at 1000 samples per second.
    static QByteArray formatLine(double time, double ch1, double ch2);

private:
    bool start(std::unique_ptr<QFile> file);

    std::unique_ptr<QFile> m_file;
    qint64 m_committed = 0; // bytes in the file up to the last successful flush
    bool m_cuttable = false; // a file of its own, which a failed write may be cut back
    QByteArray m_pending;    // lines appended since the last flush
    QString m_error;         // why the last write failed
};

} // namespace tavilon
