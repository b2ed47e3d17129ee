/*
 * Turns the argument list into a Command, a help text or an error text, and later runs the
 * Command. The kSubcommands table drives both halves: parseCommandLine finds the entry by name and
 * uses its options and read functions, and run finds it again by id. Parsing does not touch the
 * instrument. A new subcommand needs an entry in the table, and its name also has to be added to
 * the two error texts that spell out the list.
 */
#include "headless/CliCommand.h"

#include "headless/CliSubcommands.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <array>

namespace tavilon::cli {

namespace {

// In the order the general help lists them.
const std::array<const SubcommandDefinition*, 7> kSubcommands{
    &kScanCommand,    &kCaptureCommand,   &kSpectrumCommand, &kLogCommand,
    &kMeasureCommand, &kGeneratorCommand, &kServeCommand,
};

QString subcommandHelp(const SubcommandDefinition& info, QCommandLineParser& parser)
{
    QString text = parser.helpText();
    // The parser knows the program, not the subcommand.
    static const QRegularExpression usage(QStringLiteral("^Usage: \\S+ \\[options\\]"));
    // The pattern is anchored to the start and replaces the program name with "tavilon-cli" and
    // the subcommand. If it does not match, the parser's text is kept as it is.
    text.replace(usage, QStringLiteral("Usage: tavilon-cli %1 [options]").arg(QString::fromLatin1(info.name)));
    return text;
}

} // namespace

QString generalHelp()
{
    QString text = QStringLiteral(
        "Usage: tavilon-cli <subcommand> [options]\n"
        "Drives the Tavilon II oscilloscope from the command line, without a display.\n\n"
        "Subcommands:\n");
    // Names are padded to 11 characters so the summaries line up: "capture" gets four spaces,
    // "generator" two.
    for (const SubcommandDefinition* s : kSubcommands)
        text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(s->name).leftJustified(11), QString::fromLatin1(s->summary));
    text += QStringLiteral(
        "\nEvery subcommand takes --port <path>, --simulate and --help (tavilon-cli capture --help).\n"
        "  -v, --version  Print the version and exit.\n"
        "  -h, --help     Print this summary and exit.\n\n"
        "Exit status: 0 success, 1 output not written, 2 bad arguments, 3 no instrument,\n"
        "4 no answer or no record in time, 5 port lost, 6 log stopped: sample rate not\n"
        "sustained, 130 interrupted.\n");
    return text;
}

Parsed parseCommandLine(const QStringList& args)
{
    Parsed out;
    // The first argument is the program's own name, so fewer than two means nothing was typed
    // after it.
    if (args.size() < 2) {
        out.error = QStringLiteral("a subcommand is missing; one of: scan, capture, spectrum, log, measure, generator, serve");
        return out;
    }
    const QString name = args.at(1);
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        out.help = generalHelp();
        return out;
    }
    const SubcommandDefinition* info = nullptr;
    for (const SubcommandDefinition* s : kSubcommands)
        if (name == QLatin1String(s->name))
            info = s;
    if (!info) {
        out.error = QStringLiteral("unknown subcommand '%1'; one of: scan, capture, spectrum, log, measure, generator, serve")
                        .arg(name);
        return out;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(info->summary));
    // With this mode -port is read as --port and not as the four short options p, o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(Opt({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Print these options and exit.")));
    parser.addOptions(commonOptions());
    // Only the chosen subcommand's options are added, so an option known only to another one is a
    // parse error.
    parser.addOptions(info->options());

    QStringList rest = args;
    // The parser skips the program name at index 0, which must stay. The subcommand left in place
    // would count as a positional argument and be refused below.
    rest.removeAt(1);
    // parse only reports a failure, whereas process would print the message and end the program
    // itself.
    if (!parser.parse(rest)) {
        out.error = parser.errorText();
        return out;
    }
    // Help is answered before any value is read, so it works even next to an invalid option value.
    if (parser.isSet(QStringLiteral("help"))) {
        out.help = subcommandHelp(*info, parser);
        return out;
    }
    if (!parser.positionalArguments().isEmpty()) {
        out.error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return out;
    }

    // The readers throw Error on bad values. The command is stored last, so after an error the
    // result holds only the text.
    try {
        const Reader r(parser);
        Command cmd;
        cmd.subcommand = info->id;
        cmd.port = r.value(QStringLiteral("port"));
        cmd.simulate = r.has(QStringLiteral("simulate"));
        info->read(r, cmd);
        cmd.setup.generatorFrequency = 2000;
        cmd.setup.generatorDuty = 50;
        out.command = cmd;
    } catch (const Error& e) {
        out.error = e.text;
    }
    return out;
}

QCoro::Task<int> run(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    // A Command from parseCommandLine carries an id taken from this table, so the kFailed below is
    // reached only by one with an id that is not listed.
    for (const SubcommandDefinition* s : kSubcommands)
        if (s->id == cmd.subcommand)
            co_return co_await s->run(scope, cmd, preferredPort);
    co_return kFailed;
}

} // namespace tavilon::cli
