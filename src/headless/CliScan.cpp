// tavilon-cli scan: every instrument found, one line each.
#include "headless/CliOutput.h"
#include "headless/CliSubcommands.h"

#include <cstdio>

namespace tavilon::cli {

namespace {

// An empty list: the scan adds nothing to the shared options.
QList<Opt> options()
{
    return {};
}

void readOptions(const Reader&, Command&) {}

QCoro::Task<int> execute(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    const auto found = co_await scope.scan(preferredPort, cmd.port);
    // Finding nothing counts as a failure, so a script can test the exit code and standard output
    // stays empty, without even the header.
    if (found.empty()) {
        say(QStringLiteral("no oscilloscope found"));
        co_return kNoInstrument;
    }
    std::printf("port\tfirmware\tserial\n");
    for (const auto& f : found)
        std::printf("%s\tV%d.%d\t%s\n", qPrintable(f.port), f.firmwareMajor, f.firmwareMinor,
                    qPrintable(f.serialNumber));
    // Stdio buffers a pipe or file in blocks, so the lines are pushed out before the code is
    // returned.
    std::fflush(stdout);
    co_return kOk;
}

} // namespace

const SubcommandDefinition kScanCommand{
    Subcommand::Scan, "scan",
    "list the instruments found (port, firmware, serial number)",
    options, readOptions, execute};

} // namespace tavilon::cli
