// tavilon-sim: the virtual instrument on a pseudo-terminal.

#include "sim/PtyServer.h"
#include "sim/SimCommandLine.h"

#include "TavilonVersion.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // Block the stop signals before any thread starts, so that only sigwait
    // below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    const auto line = tavilon::sim::parseSimCommandLine(QCoreApplication::arguments());
    // Help is looked at first, then version, then the error, so arguments that set both help and
    // an error print the help and exit with 0. Status 2 stands for bad arguments, 1 for a terminal
    // that did not open.
    if (line.help) {
        std::fputs(tavilon::sim::simHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("tavilon-sim %s\n", TAVILON_VERSION);
        return 0;
    }
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "tavilon-sim: %s\n(see tavilon-sim --help)\n", line.error.toLocal8Bit().constData());
        return 2;
    }

    tavilon::sim::PtyServer server(line.options);
    if (!server.start()) {
        std::fprintf(stderr, "tavilon-sim: could not open a pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", server.portPath().toLocal8Bit().constData());
    // Into a pipe or file stdout is fully buffered: without the flush the path would stay in the
    // buffer while main waits below.
    std::fflush(stdout);

    int signal = 0;
    // A stop signal that came earlier is still pending, so sigwait returns at once and stop()
    // runs.
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
