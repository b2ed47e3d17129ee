/*
 * Runs the simulator as a separate process and checks what a caller relies on: the port path on
 * the first line of standard output, service on that port until termination, and the exit codes.
 * The first test reads the path, talks to the port through SerialTransport and then ends the
 * process. The second covers runs that end by themselves.
 */
#include "platform/SerialTransport.h"

#include "common/PortAlias.h"
#include "common/RunTask.h"
#include "SimTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runUntil;

namespace {

// The program's path is a string literal supplied by the build.
const QString kProgram = QStringLiteral(TAVILON_SIM_PROGRAM);
// How long the server process may take to start, answer or end on a loaded machine.
constexpr int kProcessLimitMs = 30000;

TEST(SimProgram, PrintsThePortPathFirstAndServesUntilTerminated)
{
    QProcess sim;
    sim.start(kProgram, {QStringLiteral("--firmware"), QStringLiteral("106")});
    ASSERT_TRUE(sim.waitForStarted(kProcessLimitMs));
    // Waits for a complete line, so the path cannot be read half-written.
    ASSERT_TRUE(runUntil([&] { return sim.canReadLine(); }));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    EXPECT_TRUE(path.startsWith(QStringLiteral("/dev/pts/"))) << path.toStdString();

    const tavilon::test::PortAlias alias(path);
    SerialTransport port;
    ASSERT_TRUE(port.open(alias.path())) << port.errorText().toStdString();
    // Two commands in one write; their replies follow each other, seven bytes of identity and two
    // of version.
    port.write(sim::test::bytes({4, 5}));
    ASSERT_TRUE(runUntil([&] { return port.bytesAvailable() >= 9; }));
    EXPECT_EQ(port.read(9), QByteArray("TAVILON") + sim::test::bytes({1, 6}));
    port.close();

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kProcessLimitMs));
    // On Unix terminate sends SIGTERM, whose default action would be reported as a crash. A normal
    // exit with code 0 therefore shows that the program handles the signal and shuts down itself.
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(SimProgram, HelpAndBadArguments)
{
    QProcess help;
    help.start(kProgram, {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(kProcessLimitMs));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char* option : {"--firmware", "--ch1", "--probe1", "--gain1", "--eadc1", "--edac1", "--clock-error",
                               "--noise", "--image", "--factory", "--unpaced"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option;

    QProcess bad;
    bad.start(kProgram, {QStringLiteral("--ch1"), QStringLiteral("sawtooth")});
    ASSERT_TRUE(bad.waitForFinished(kProcessLimitMs));
    EXPECT_EQ(bad.exitCode(), 2);
    // Errors go to standard error only, so a caller reading the first output line cannot mistake a
    // message for a port path.
    EXPECT_TRUE(bad.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(bad.readAllStandardError().isEmpty());
}

} // namespace
