#pragma once

#include "files/DataExport.h"
#include "headless/CliOptions.h"
#include "headless/HeadlessScope.h"
#include "headless/ReplacingFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <QCoroTask>

// What the subcommands of tavilon-cli share when they run: the messages on
// standard error, the exit code of an outcome, the output written as the
// records come, and the export's inputs for a record.
namespace tavilon::cli {

// A message on standard error, after the program's name.
void say(const QString& text);

int exitFor(HeadlessScope::Outcome outcome);
// The exit code of an outcome, its reason said when it is a failure.
QCoro::Task<int> finish(HeadlessScope& scope, HeadlessScope::Outcome outcome);

// The instrument the command names opened, with the command's time a record
// may take: kOk, or the exit code with the reason said.
QCoro::Task<int> openInstrument(HeadlessScope& scope, const Command& cmd, const QString& preferredPort);

// Where the records go: a file or standard output, written as they come. A
// file replaces what was at its path only once the first write is complete.
class Output {
public:
    bool open(const QString& path);
    bool write(const QByteArray& bytes);
    QString errorString() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }

private:
    bool m_toFile = false;
    ReplacingFile m_target;
    QFile m_file;
    QString m_error;
};

// The command's output opened; false (said) when it cannot be written.
bool openOutput(Output& out, const Command& cmd);
// One record's output written; on failure the instrument is stopped, the
// reason said and false returned.
QCoro::Task<bool> writeRecord(HeadlessScope& scope, Output& out, const QByteArray& bytes);

// The data export's inputs for the record the scope holds.
ExportInputs exportInputs(const HeadlessScope& scope, const Command& command);
// The CSV rows of one record turned into one JSON object: the same numbers,
// a key per column.
QByteArray jsonFromRows(const QByteArray& rows, int record, const QList<QByteArray>& keys);

} // namespace tavilon::cli
