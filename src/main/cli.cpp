// tavilon-cli: the instrument from a shell, without a display.
#include "acquisition/DataLog.h"
#include "headless/CliCommand.h"
#include "headless/HeadlessScope.h"
#include "headless/RemoteScope.h"
#include "headless/ReplacingFile.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/Launch.h"
#include "sim/PtyServer.h"

#include "TavilonVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace tavilon;
using namespace tavilon::cli;

namespace {

int g_signalPipe[2] = {-1, -1};

extern "C" void onSignal(int)
{
    const char byte = 1;
    // Nothing else is safe here; the event loop reads the pipe.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

void say(const QString& text)
{
    std::fprintf(stderr, "tavilon-cli: %s\n", qPrintable(text));
}

int exitFor(HeadlessScope::Outcome outcome)
{
    switch (outcome) {
    case HeadlessScope::Outcome::Ok:
        return kOk;
    case HeadlessScope::Outcome::NoInstrument:
        return kNoInstrument;
    case HeadlessScope::Outcome::Timeout:
        return kTimeout;
    case HeadlessScope::Outcome::PortLost:
        return kPortLost;
    case HeadlessScope::Outcome::Interrupted:
        return kInterrupted;
    case HeadlessScope::Outcome::Overrun:
        return kOverrun;
    }
    return kFailed;
}

// Where the records go: a file or standard output, written as they come. A
// file replaces what was at its path only once the first write is complete.
class Output {
public:
    bool open(const QString& path)
    {
        m_toFile = !path.isEmpty();
        if (!m_toFile)
            return m_file.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
        if (!m_target.create(path)) {
            m_error = m_target.errorString();
            return false;
        }
        m_file.setFileName(m_target.writePath());
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    bool write(const QByteArray& bytes)
    {
        if (m_file.write(bytes) != bytes.size() || !m_file.flush())
            return false;
        if (m_toFile && !m_target.place()) {
            m_error = m_target.errorString();
            return false;
        }
        return true;
    }
    QString errorString() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }

private:
    bool m_toFile = false;
    ReplacingFile m_target;
    QFile m_file;
    QString m_error;
};

QCoro::Task<int> finish(HeadlessScope& scope, HeadlessScope::Outcome outcome)
{
    if (outcome != HeadlessScope::Outcome::Ok && outcome != HeadlessScope::Outcome::Interrupted)
        say(scope.failureText());
    co_return exitFor(outcome);
}

QCoro::Task<int> run(HeadlessScope& scope, const Command& cmd, const QString& preferredPort)
{
    if (cmd.subcommand == Subcommand::Scan) {
        const auto found = co_await scope.scan(preferredPort, cmd.port);
        if (found.empty()) {
            say(QStringLiteral("no oscilloscope found"));
            co_return kNoInstrument;
        }
        std::printf("port\tfirmware\tserial\n");
        for (const auto& f : found)
            std::printf("%s\tV%d.%d\t%s\n", qPrintable(f.port), f.firmwareMajor, f.firmwareMinor,
                        qPrintable(f.serialNumber));
        std::fflush(stdout);
        co_return kOk;
    }

    // The output first: a file that cannot be written is known before the
    // instrument is touched.
    Output out;
    ReplacingFile logFile;
    DataLog log;
    if (cmd.subcommand == Subcommand::Log) {
        const bool opened = cmd.output.isEmpty() ? log.openDescriptor(STDOUT_FILENO)
                                                 : logFile.create(cmd.output) && log.open(logFile.writePath());
        if (!opened) {
            const QString reason = logFile.errorString().isEmpty() ? log.errorString() : logFile.errorString();
            say(QStringLiteral("cannot write %1: %2").arg(cmd.output, reason));
            co_return kFailed;
        }
    } else if (cmd.format == Format::Sigrok) {
        // Each session is written whole when its record is in; its folder
        // must take files.
        const QFileInfo folder(QFileInfo(cmd.output).absolutePath());
        if (!folder.isDir() || !folder.isWritable()) {
            const QString why = !folder.exists()   ? QStringLiteral("the folder %1 does not exist")
                                : !folder.isDir() ? QStringLiteral("%1 is no folder")
                                                  : QStringLiteral("the folder %1 does not take files");
            say(QStringLiteral("cannot write %1: %2").arg(cmd.output, why.arg(folder.filePath())));
            co_return kFailed;
        }
    } else if (cmd.subcommand != Subcommand::Generator && cmd.subcommand != Subcommand::Serve
               && !out.open(cmd.output)) {
        say(QStringLiteral("cannot write %1: %2").arg(cmd.output, out.errorString()));
        co_return kFailed;
    }

    const auto opened = co_await scope.open(preferredPort, cmd.port);
    if (opened != HeadlessScope::Outcome::Ok)
        co_return co_await finish(scope, opened);
    scope.recordLimit = std::chrono::milliseconds(static_cast<long long>(cmd.recordTimeout * 1000));

    switch (cmd.subcommand) {
    case Subcommand::Scan:
        break;
    case Subcommand::Generator:
        co_return co_await finish(scope, co_await scope.setGenerator(cmd.frequency, cmd.duty));
    case Subcommand::Serve:
        co_return co_await serveRemote(scope, cmd.listen, QStringLiteral(TAVILON_VERSION));
    case Subcommand::Capture:
    case Subcommand::Spectrum:
        for (int record = 1; record <= cmd.count; ++record) {
            QByteArray bytes;
            if (cmd.subcommand == Subcommand::Capture) {
                const auto outcome = co_await scope.acquireRecord(cmd.setup);
                if (outcome != HeadlessScope::Outcome::Ok)
                    co_return co_await finish(scope, outcome);
                if (cmd.format == Format::Sigrok) {
                    const QString why = writeCaptureSession(scope, cmd, record);
                    if (!why.isEmpty()) {
                        co_await scope.stopInstrument();
                        say(QStringLiteral("cannot write %1: %2")
                                .arg(sessionFileName(cmd.output, record, cmd.count), why));
                        co_return kFailed;
                    }
                    continue;
                }
                bytes = captureRecord(scope, cmd, record);
            } else {
                const auto outcome = co_await scope.acquireSpectrum(cmd.setup);
                if (outcome != HeadlessScope::Outcome::Ok)
                    co_return co_await finish(scope, outcome);
                bytes = spectrumRecord(scope, cmd, record);
            }
            if (!out.write(bytes)) {
                co_await scope.stopInstrument();
                say(QStringLiteral("cannot write the output: %1").arg(out.errorString()));
                co_return kFailed;
            }
        }
        co_await scope.stopInstrument();
        co_return kOk;
    case Subcommand::Measure: {
        // Each record is measured as it comes; with --stats the numbers are
        // summed up once all are in, otherwise each record's are printed.
        WaveformStatistics stats;
        for (int record = 1; record <= cmd.count; ++record) {
            const auto outcome = co_await scope.acquireRecord(cmd.setup);
            if (outcome != HeadlessScope::Outcome::Ok)
                co_return co_await finish(scope, outcome);
            const WaveformResult result = measure(scope, cmd);
            if (cmd.stats) {
                stats.add(result);
                continue;
            }
            if (!out.write(measurementOutput(result, cmd))) {
                co_await scope.stopInstrument();
                say(QStringLiteral("cannot write the output: %1").arg(out.errorString()));
                co_return kFailed;
            }
        }
        co_await scope.stopInstrument();
        if (cmd.stats && !out.write(statisticsOutput(stats, cmd.count, cmd))) {
            say(QStringLiteral("cannot write the output: %1").arg(out.errorString()));
            co_return kFailed;
        }
        co_return kOk;
    }
    case Subcommand::Log: {
        const bool toFile = !cmd.output.isEmpty();
        // The file takes the old one's place once its first line is out.
        const auto placeFile = [&logFile, toFile] { return !toFile || logFile.place(); };
        const auto outcome = co_await scope.logRoll(cmd.setup, cmd.duration, log, placeFile);
        log.close();
        if (scope.logFailed()) {
            if (toFile && !logFile.placed())
                say(QStringLiteral("cannot write %1: %2; the file was left as it was")
                        .arg(cmd.output, logFile.errorString().isEmpty() ? log.errorString() : logFile.errorString()));
            else
                say(QStringLiteral("the log could not be written; the points written so far are kept"));
            co_return kFailed;
        }
        // Ended before its first point: nothing was logged, and a file
        // given with --output was left as it was.
        if (outcome == HeadlessScope::Outcome::Ok && scope.pointsLogged() == 0 && scope.stopRequested())
            co_return kInterrupted;
        co_return co_await finish(scope, outcome);
    }
    }
    co_return kFailed;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavilon-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVILON_VERSION));
    QLocale::setDefault(QLocale::c());

    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 2 && (args.at(1) == QLatin1String("--version") || args.at(1) == QLatin1String("-v"))) {
        std::printf("tavilon-cli %s\n", TAVILON_VERSION);
        return kOk;
    }
    const Parsed parsed = parseCommandLine(args);
    if (!parsed.help.isEmpty()) {
        std::fputs(qPrintable(parsed.help), stdout);
        return kOk;
    }
    if (!parsed.command) {
        say(parsed.error);
        say(QStringLiteral("see tavilon-cli --help"));
        return kBadArguments;
    }
    Command cmd = *parsed.command;

    // SIGINT and SIGTERM end the running operation cleanly: the instrument is
    // stopped and what was written stays.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        say(QStringLiteral("cannot set up signal handling"));
        return kFailed;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::unique_ptr<sim::PtyServer> server;
    QString preferred;
    if (cmd.simulate) {
        // The demonstration bench of the window program.
        sim::SimOptions bench;
        bench.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Sine, 1.0, 0.0, 1000.0}};
        bench.bench[1] = {sim::ChannelBench::Tip::Generator, 1, {}};
        server = std::make_unique<sim::PtyServer>(bench);
        if (!server->start()) {
            say(QStringLiteral("could not start the virtual instrument (no pseudo-terminal)"));
            return kNoInstrument;
        }
        preferred = server->portPath();
        if (cmd.port.isEmpty())
            cmd.port = preferred;
    }

    SystemClock clock;
    LinuxDeviceEnumerator devices;
    int result = kFailed;
    {
        HeadlessScope scope(clock, devices);
        QSocketNotifier signalWatch(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalWatch, &QSocketNotifier::activated, &scope, [&scope] {
            char buffer[16];
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            scope.stop();
        });
        // Started from the event loop, so that an operation that ends at
        // once (nothing to try) still ends the loop.
        QTimer::singleShot(0, &scope, [&scope, &cmd, &preferred, &result] {
            launch(
                [](HeadlessScope& s, Command c, QString p, int& r) -> QCoro::Task<> {
                    r = co_await run(s, c, p);
                    QCoreApplication::exit(r);
                }(scope, cmd, preferred, result),
                [&result](const std::string& what) {
                    say(QString::fromStdString(what));
                    result = kFailed;
                    QCoreApplication::exit(kFailed);
                });
        });
        app.exec();
    }
    if (server)
        server->stop();
    return result;
}
