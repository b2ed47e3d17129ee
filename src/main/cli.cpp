// tavilon-cli: the instrument from a shell, without a display.
#include "headless/CliCommand.h"
#include "headless/CliOutput.h"
#include "headless/HeadlessScope.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/Launch.h"
#include "sim/PtyServer.h"

#include "TavilonVersion.h"

#include <QCoreApplication>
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

// Has to be global because a signal handler receives no context. The handler writes to end 1 and
// the event loop watches end 0.
int g_signalPipe[2] = {-1, -1};

// The write result is dropped on purpose: if the non-blocking pipe is full, the bytes already
// waiting in it will wake the event loop anyway.
extern "C" void onSignal(int)
{
    const char byte = 1;
    // Nothing else is safe here; the event loop reads the pipe.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavilon-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVILON_VERSION));
    // Default-constructed QLocale objects now use the C locale, so numbers they format or parse
    // have a decimal point whatever the user's language.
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
    // A copy, because the port may be filled in below.
    Command cmd = *parsed.command;

    // SIGINT and SIGTERM end the running operation cleanly: the instrument is
    // stopped and what was written stays.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        say(QStringLiteral("cannot set up signal handling"));
        return kFailed;
    }
    // Installed only after the pipe exists, so the handler never writes to descriptor -1.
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
        // The virtual port replaces only an empty port choice; a port named by the user stays in
        // cmd.port, and run() receives both.
        preferred = server->portPath();
        if (cmd.port.isEmpty())
            cmd.port = preferred;
    }

    SystemClock clock;
    LinuxDeviceEnumerator devices;
    // Stays a failure unless run() completes and overwrites it.
    int result = kFailed;
    {
        // This block destroys the notifier and then the scope before the virtual instrument is
        // stopped; the clock and the enumerator outlive both.
        HeadlessScope scope(clock, devices);
        QSocketNotifier signalWatch(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalWatch, &QSocketNotifier::activated, &scope, [&scope] {
            char buffer[16];
            // Empties the pipe, or the notifier would fire again at once. The loop ends because a
            // read from the empty non-blocking pipe returns -1; a blocking pipe would hang the
            // event loop here.
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            // Does not leave the event loop itself; that happens when run() returns and its result
            // is stored.
            scope.stop();
        });
        // Started from the event loop, so that an operation that ends at
        // once (nothing to try) still ends the loop.
        QTimer::singleShot(0, &scope, [&scope, &cmd, &preferred, &result] {
            // The coroutine lambda captures nothing and takes parameters instead: parameters live
            // in the coroutine frame, while captures would vanish with the temporary lambda at the
            // first suspension. Command and port are copied; scope and result are references to
            // objects that outlive the loop.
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
