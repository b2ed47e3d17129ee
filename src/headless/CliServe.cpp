// tavilon-cli serve: remote control over TCP until SIGINT or SIGTERM.
#include "headless/CliOutput.h"
#include "headless/CliSubcommands.h"
#include "headless/RemoteScope.h"

#include <QCoreApplication>

namespace tavilon::cli {

namespace {

QList<Opt> options()
{
    return {Opt(QStringLiteral("listen"),
                QStringLiteral("Listen on [ADDR:]PORT (\"5025\", \"0.0.0.0:5025\", \"[::1]:5025\"; port 0: "
                               "any free one). Default: 127.0.0.1:5025, this computer only."),
                QStringLiteral("[addr:]port"))};
}

void readOptions(const Reader& r, Command& cmd)
{
    // Without --listen the command keeps the address its ListenAddress was constructed with.
    if (r.has(QStringLiteral("listen"))) {
        const auto where = scpi::parseListenAddress(r.value(QStringLiteral("listen")));
        if (!where)
            r.fail(QStringLiteral("listen"), QStringLiteral("[ADDR:]PORT with a port from 0 to 65535"));
        // Reached only with a parsed address, because fail() does not return.
        cmd.listen = *where;
    }
}

// The instrument is opened before serveRemote is called, so a missing instrument ends the command
// with its own exit code and no client is ever served. The exit code is otherwise whatever
// serveRemote returns.
QCoro::Task<int> execute(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    // openInstrument has already given the reason on standard error, so the code is passed on as
    // it is.
    if (const int failed = co_await openInstrument(scope, cmd, preferredPort); failed != kOk)
        co_return failed;
    // The program's version, as *IDN? reports it.
    co_return co_await serveRemote(scope, cmd.listen, QCoreApplication::applicationVersion());
}

} // namespace

const SubcommandDefinition kServeCommand{
    Subcommand::Serve, "serve",
    "serve remote control (SCPI over TCP) until Ctrl-C or SIGTERM",
    options, readOptions, execute};

} // namespace tavilon::cli
