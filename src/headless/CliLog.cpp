// tavilon-cli log: roll mode streamed into a log until a duration is logged
// or the run is stopped.
#include "acquisition/DataLog.h"
#include "frontend/FrontEndTables.h"
#include "headless/CliOutput.h"
#include "headless/CliSubcommands.h"

#include <unistd.h>

namespace tavilon::cli {

namespace {

QList<Opt> options()
{
    // Roll mode builds on the channel options alone, matching readOptions below, which calls
    // readChannels and not readScope.
    return channelOptions() << QList<Opt>{
               Opt(QStringLiteral("rate"),
                   QStringLiteral("Points per second as the roll mode lists them (\"1000\", \"200 Samples/sec\", "
                                  "\"30 Samples/min\"). Default: 1 Sample/sec."),
                   QStringLiteral("rate")),
               Opt(QStringLiteral("duration"),
                   QStringLiteral("Seconds of signal to log: the points whose time is at most this, so at least the "
                                  "one at 0; without it, until Ctrl-C or SIGTERM."),
                   QStringLiteral("seconds")),
               Opt({QStringLiteral("o"), QStringLiteral("output")},
                   QStringLiteral("Write the log to <file> instead of standard output."), QStringLiteral("file")),
           };
}

// --rate: one of the roll time bases, as points per second, minute or hour.
int rollTimeBase(const Reader& r)
{
    // The text is taken apart from the right: time suffix, sample word, number. "30 Samples/min"
    // loses "/min" (per becomes 60) and "Samples", leaving 30, which is compared as 30 / 60 = 0.5
    // points per second. Without a suffix the number counts per second.
    QString text = r.value(QStringLiteral("rate")).trimmed();
    double per = 1;
    for (const auto& [suffix, seconds] : {std::pair{"/sec", 1.0}, {"/s", 1.0}, {"/min", 60.0}, {"/hr", 3600.0}}) {
        if (text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) {
            text.chop(static_cast<int>(qstrlen(suffix)));
            per = seconds;
            break;
        }
    }
    text = text.trimmed();
    // The longest word comes first: "Samples" also ends in "S", and cutting only that letter would
    // leave "Sample" behind, which is no number.
    for (const char* word : {"Samples", "Sample", "S"})
        if (text.endsWith(QLatin1String(word), Qt::CaseInsensitive)) {
            text.chop(static_cast<int>(qstrlen(word)));
            break;
        }
    // The empty unit still allows a prefix, so "1kS/s" arrives here as "1k" and gives 1000.
    const auto v = quantity(text, QString());
    int found = -1;
    QStringList allowed;
    for (int i = 0; i < kRollTimeBaseCount; ++i) {
        const RollTimeBase& row = kRollTimeBases[static_cast<std::size_t>(i)];
        allowed << QString::fromLatin1(row.sampleRate);
        // Both sides are points per second: 0.5 fits a row with a SampleInterval of 2 s. near
        // absorbs the rounding of the two divisions.
        if (v && near(*v / per, 1.0 / row.SampleInterval))
            found = i;
    }
    // Text that is no number ends here too. fail throws, so the index returned is a valid row.
    if (found < 0)
        r.fail(QStringLiteral("rate"), allowed.join(QStringLiteral(", ")));
    return found;
}

void readOptions(const Reader& r, Command& cmd)
{
    readChannels(r, cmd.setup);
    cmd.setup.timeBase = 9; // 1 Sample/sec
    if (r.has(QStringLiteral("rate")))
        cmd.setup.timeBase = rollTimeBase(r);
    // The unit allows a prefix, so "500ms" gives 0.5. A duration of 0 stands for no limit, which
    // is why a 0 given by the user has to be refused in the next step.
    cmd.duration = r.number(QStringLiteral("duration"), 0, 1e9, 0, QStringLiteral("s"));
    if (r.has(QStringLiteral("duration")) && cmd.duration <= 0)
        r.fail(QStringLiteral("duration"), QStringLiteral("a number of seconds above 0"));
    cmd.output = outputPath(r);
}

QCoro::Task<int> execute(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    // The log first: a file that cannot be written is known before the
    // instrument is touched.
    ReplacingFile logFile;
    DataLog log;
    // The && order matters: the log opens the path that logFile.create has prepared, and is not
    // tried when that failed. Points go to writePath, not yet to the name the user gave.
    const bool opened = cmd.output.isEmpty() ? log.openDescriptor(STDOUT_FILENO)
                                             : logFile.create(cmd.output) && log.open(logFile.writePath());
    if (!opened) {
        // If logFile has no error to report, the failure came from the log itself.
        const QString reason = logFile.errorString().isEmpty() ? log.errorString() : logFile.errorString();
        say(QStringLiteral("cannot write %1: %2").arg(cmd.output, reason));
        co_return kFailed;
    }

    if (const int failed = co_await openInstrument(scope, cmd, preferredPort); failed != kOk)
        co_return failed;
    const bool toFile = !cmd.output.isEmpty();
    // The file takes the old one's place once its first line is out.
    const auto placeFile = [&logFile, toFile] { return !toFile || logFile.place(); };
    // log and logFile are locals of this coroutine, so the references handed over stay valid while
    // logRoll is awaited. For standard output placeFile has nothing to do and returns true.
    const auto outcome = co_await scope.logRoll(cmd.setup, cmd.duration, log, placeFile);
    log.close();
    // Whether the file was placed decides the message: before that the user's old file is
    // untouched, afterwards the new one holds the points written so far.
    if (scope.logFailed()) {
        if (toFile && !logFile.placed())
            say(QStringLiteral("cannot write %1: %2; the file was left as it was")
                    .arg(cmd.output, logFile.errorString().isEmpty() ? log.errorString() : logFile.errorString()));
        else
            say(QStringLiteral("the log could not be written; the points written so far are kept"));
        co_return kFailed;
    }
    // Ended before its first point: nothing was logged, and a file given
    // with --output was left as it was.
    if (outcome == HeadlessScope::Outcome::Ok && scope.pointsLogged() == 0 && scope.stopRequested())
        co_return kInterrupted;
    co_return co_await finish(scope, outcome);
}

} // namespace

const SubcommandDefinition kLogCommand{
    Subcommand::Log, "log",
    "roll mode: stream points to a log until a duration or Ctrl-C",
    options, readOptions, execute};

} // namespace tavilon::cli
