// tavilon-cli generator: the square-wave output's frequency and duty cycle.
#include "headless/CliOutput.h"
#include "headless/CliSubcommands.h"
#include "siggen/GeneratorSettings.h"

namespace tavilon::cli {

namespace {

QList<Opt> options()
{
    return {
        Opt(QStringLiteral("frequency"), QStringLiteral("Hertz, 250 to 2000000. Default: 2000."), QStringLiteral("hz")),
        Opt(QStringLiteral("duty"), QStringLiteral("Percent high, 1 to 99. Default: 50."), QStringLiteral("percent")),
    };
}

void readOptions(const Reader& r, Command& cmd)
{
    // Reader::integer throws for a value outside the range or one that is not a whole number, so
    // execute never sees one. The last argument is what an absent option gives.
    cmd.frequency = r.integer(QStringLiteral("frequency"), kMinFrequency, kMaxFrequency, 2000);
    cmd.duty = r.integer(QStringLiteral("duty"), 1, 99, 50);
}

QCoro::Task<int> execute(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    // A failed open ends the command with its own exit code, before any setting is sent.
    if (const int failed = co_await openInstrument(scope, cmd, preferredPort); failed != kOk)
        co_return failed;
    // The inner co_await sets the generator; finish turns that outcome into the exit code.
    co_return co_await finish(scope, co_await scope.setGenerator(cmd.frequency, cmd.duty));
}

} // namespace

const SubcommandDefinition kGeneratorCommand{
    Subcommand::Generator, "generator",
    "set the square-wave output's frequency and duty cycle",
    options, readOptions, execute};

} // namespace tavilon::cli
