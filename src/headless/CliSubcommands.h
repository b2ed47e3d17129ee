#pragma once

#include "headless/CliOptions.h"
#include "headless/HeadlessScope.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// The subcommands of tavilon-cli, one file each (CliScan.cpp, CliCapture.cpp,
// ...): what each adds to the shared options, how it reads them into the
// command, and how it runs.
namespace tavilon::cli {

struct SubcommandDefinition {
    Subcommand id;
    const char* name;
    const char* summary;
    // The subcommand's own options, after --help, --port and --simulate.
    QList<Opt> (*options)();
    // Its options read into the command (an Error for a value it refuses).
    void (*read)(const Reader& r, Command& cmd);
    // The command run: the output opened before the instrument, then the
    // instrument; the exit code.
    QCoro::Task<int> (*run)(HeadlessScope& scope, const Command& cmd, const QString& preferredPort);
};

extern const SubcommandDefinition kScanCommand;
extern const SubcommandDefinition kCaptureCommand;
extern const SubcommandDefinition kSpectrumCommand;
extern const SubcommandDefinition kLogCommand;
extern const SubcommandDefinition kMeasureCommand;
extern const SubcommandDefinition kGeneratorCommand;
extern const SubcommandDefinition kServeCommand;

} // namespace tavilon::cli
