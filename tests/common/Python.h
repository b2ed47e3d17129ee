#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tavilon::test {

// A run of `python3 -c script args...`, for checking that a file the
// program wrote reads back in a common tool. `available` is false when the
// machine has no python3.
struct PythonRun {
    bool available = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline PythonRun runPython(const QString& script, const QStringList& args)
{
    PythonRun run;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return run;
    run.available = true;
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), script} + args);
    run.finished = process.waitForFinished(60000);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace tavilon::test
