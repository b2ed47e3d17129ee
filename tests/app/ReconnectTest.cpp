#include "app/Startup.h"
#include "calibration/Compensation.h"

#include "common/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runUntil;

namespace {

// A path of its own that can be pointed at another terminal, as a device
// node comes back when the unit is plugged in again.
class MovablePort {
public:
    bool pointAt(const QString& target)
    {
        QFile::remove(path());
        return QFile::link(target, path());
    }
    QString path() const { return m_dir.filePath(QStringLiteral("scope")); }

private:
    QTemporaryDir m_dir;
};

TEST(Reconnect, TheProgramFindsTheInstrumentAgainAfterALostPort)
{
    test::ProgramRun run; // the first unit, connected
    ASSERT_TRUE(run.started);
    Program& program = *run.program;
    const PanelControls& c = program.controls();
    MovablePort port;
    ASSERT_TRUE(port.pointAt(QStringLiteral("/dev/null-tavilon-gone")));
    program.startup().options.onlyPort = port.path();
    ASSERT_EQ(program.compensation().serialNumber(), QStringLiteral("10417"));
    // The window at a size of the user's, which the reconnection keeps.
    ASSERT_TRUE(program.panel().isVisible());
    const QSize chosen = program.panel().size() + QSize(120, 80);
    program.panel().resize(chosen);

    // The cable is pulled: Run goes, the watch starts and says so.
    run.server.stop();
    ASSERT_TRUE(runUntil([&] { return !c.RunScan->isEnabled(); }));
    EXPECT_TRUE(program.startup().watching());
    EXPECT_EQ(c.StatusBar->text(), QString::fromLatin1(Startup::kLostText));
    // Nothing comes back while nothing answers; the window stays live.
    runUntil([] { return false; }, 1500ms);
    EXPECT_FALSE(c.RunScan->isEnabled());
    EXPECT_TRUE(program.startup().watching());

    // Another unit at the watched path (its own serial number).
    sim::SimOptions second;
    second.paced = false;
    second.serialNumber = 20001;
    sim::PtyServer server(second);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(port.pointAt(server.portPath()));
    ASSERT_TRUE(runUntil([&] { return c.RunScan->isEnabled(); }, 20s));
    EXPECT_FALSE(program.startup().watching());
    EXPECT_EQ(c.StatusBar->text(), QString::fromLatin1(Startup::kReconnectedText).arg(program.state().instrument.portName));
    // Its compensation values were loaded, without a message.
    EXPECT_EQ(program.compensation().serialNumber(), QStringLiteral("20001"));
    EXPECT_TRUE(run.prompts.messages.size() <= 1); // the lost run's message at most
    EXPECT_EQ(program.panel().size(), chosen);

    // And it acquires.
    program.device().link().setTimeouts(test::kHangLimit, test::kHangLimit);
    c.RunSingle->setChecked(true);
    const auto frames = program.panel().FrameCount;
    c.RunScan->click();
    EXPECT_TRUE(runUntil([&] { return program.panel().FrameCount > frames && !program.acquisition().running(); }));
    server.stop();
}

} // namespace
