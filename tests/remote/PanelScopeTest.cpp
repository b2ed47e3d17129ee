// The remote server in the window program: commands change the panel through
// its controls, so the same handlers run and the same bytes go out as for a
// user's change; the user's changes are what queries read; the Remote
// Control window reached from the menu serves a real client.
#include "common/ProgramFixture.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"
#include "remote/PanelScope.h"
#include "remote/RemoteControlWindow.h"
#include "remote/ScpiServer.h"
#include "remote/ScpiSession.h"
#include "siggen/SignalGenerator.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QTcpSocket>

#include <functional>

namespace tavilon::test {
namespace {

// Runs a session directly on the program's scope, without a socket. The base class is built before
// the members, so program already exists when the session is made from it.
struct PanelScopeTest : ProgramFixture {
    scpi::Session session{program.remoteScope(), QStringLiteral("9.9")};
    QByteArray answer;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        QObject::connect(&session, &scpi::Session::answerReady, [this](const QByteArray& bytes) { answer = bytes; });
    }
    // Runs one message to its end and returns the answer without its closing newline. A command
    // with no answer gives an empty array; chopping 0 bytes covers that case, since chopped() must
    // not be asked for more than there is.
    QByteArray send(const QByteArray& line)
    {
        answer.clear();
        runTask(session.execute(line));
        return answer.chopped(answer.isEmpty() ? 0 : 1);
    }
    // Takes the oldest entry off the error queue. An entry is a number, a comma and a quoted text,
    // so the part before the first comma is enough.
    int nextError() { return send(":SYST:ERR?").split(',').front().toInt(); }
};

// Each case makes the same change twice from the same starting state, first through the control
// and then by command, and compares the bytes sent and the state of the panel.
TEST_F(PanelScopeTest, ACommandSendsWhatTheUsersChangeSends)
{
    struct Case {
        const char* name;
        QByteArray command;
        std::function<void(ProgramFixture&)> user;
        std::function<void(ProgramFixture&)> back;
    };
    // The functions capture nothing and get the fixture as an argument. The gain list runs 1, 0.5,
    // 0.2 V/div, so index 2 is the 0.2 of the command.
    const Case cases[] = {
        {"gain", ":CHAN1:SCAL 0.2",
         [](ProgramFixture& f) { f.control<QComboBox>("AmpGain(1)")->setCurrentIndex(2); },
         [](ProgramFixture& f) { f.control<QComboBox>("AmpGain(1)")->setCurrentIndex(0); }},
        {"coupling", ":CHAN2:COUP AC",
         [](ProgramFixture& f) { f.control<QComboBox>("Coupling(2)")->setCurrentIndex(1); },
         [](ProgramFixture& f) { f.control<QComboBox>("Coupling(2)")->setCurrentIndex(0); }},
        {"trigger source", ":TRIG:SOUR CHAN2",
         [](ProgramFixture& f) { click(f.control<QRadioButton>("TriggerCH2")); },
         [](ProgramFixture& f) { click(f.control<QRadioButton>("TriggerAuto")); }},
        {"slope", ":TRIG:SLOP NEG",
         [](ProgramFixture& f) { click(f.control<QRadioButton>("TriggerFalling")); },
         [](ProgramFixture& f) { click(f.control<QRadioButton>("TriggerRising")); }},
        {"time base", ":TIM:SCAL 1ms",
         [](ProgramFixture& f) {
             // Found by its text, so the case does not depend on where the entry stands in the
             // list.
             auto* list = f.control<QComboBox>("TimeBase");
             list->setCurrentIndex(list->findText(QStringLiteral("1 ms/div")));
         },
         [](ProgramFixture& f) { f.control<QComboBox>("TimeBase")->setCurrentIndex(8); }},
        {"generator", ":GEN:FREQ 5000",
         [](ProgramFixture& f) {
             // The duty is handed back unchanged, because the command sets the frequency alone.
             f.program.generator().setValues(5000, f.program.generator().DutyVal());
             runTask(f.program.generator().UpdateFrequencyAndDuty(false));
         },
         [](ProgramFixture& f) {
             f.program.generator().setValues(2000, f.program.generator().DutyVal());
             runTask(f.program.generator().UpdateFrequencyAndDuty(false));
         }},
    };
    for (const Case& c : cases) {
        // The result is dropped, so that bytes from the setup or the previous case are not taken
        // for the user's.
        take();
        c.user(*this);
        const QByteArray byUser = take();
        // Idle, the gain and the generator go out at once; the rest waits
        // for the acquisition loop.
        const bool atOnce = QByteArray(c.name) == "gain" || QByteArray(c.name) == "generator";
        EXPECT_EQ(!byUser.isEmpty(), atOnce) << c.name;
        const QString panelAfterUser = QStringLiteral("%1 %2 %3")
                                           .arg(control<QComboBox>("AmpGain(1)")->currentIndex())
                                           .arg(control<QComboBox>("TimeBase")->currentIndex())
                                           .arg(control<QRadioButton>("TriggerCH2")->isChecked());
        // Without going back, the command would find its value already set, and a control that
        // does not change emits no change signal. The bytes this step causes are dropped too.
        c.back(*this);
        take();
        send(c.command);
        EXPECT_EQ(nextError(), 0) << c.name;
        const QByteArray byRemote = take();
        // For the cases that wait for the acquisition loop both sides are empty here. For the time
        // base and the trigger source, the panel texts compared below then show that the command
        // took hold.
        EXPECT_EQ(byRemote.toHex(' '), byUser.toHex(' ')) << c.name;
        const QString panelAfterRemote = QStringLiteral("%1 %2 %3")
                                             .arg(control<QComboBox>("AmpGain(1)")->currentIndex())
                                             .arg(control<QComboBox>("TimeBase")->currentIndex())
                                             .arg(control<QRadioButton>("TriggerCH2")->isChecked());
        EXPECT_EQ(panelAfterRemote, panelAfterUser) << c.name;
        c.back(*this);
    }
}

TEST_F(PanelScopeTest, QueriesReadTheUsersChanges)
{
    control<QComboBox>("AmpGain(2)")->setCurrentIndex(3);
    control<QComboBox>("Attenuation(2)")->setCurrentIndex(1);
    click(control<QRadioButton>("TriggerCH1"));
    control<QCheckBox>("ShowMath")->setChecked(true);
    // Index 3 is 0.1 V/div with a 1:1 probe, and the 10:1 probe makes that 1. PROB? has no leading
    // colon, so it stays under CHAN2.
    EXPECT_EQ(send(":CHAN2:SCAL?;PROB?;:TRIG:SOUR?;:MATH:DISP?"), "1;10;CHAN1;1");
}

// The identity carries the serial number of the compensation values in force,
// with no compensation window made; a window opened then shows it.
TEST_F(PanelScopeTest, IdentifiesWithTheSerialNumberOfTheValuesInForce)
{
    CompensationCells cells = program.compensation().cells();
    cells.SerialNumber = QStringLiteral("20417");
    program.compensation().edit(cells);
    EXPECT_EQ(send("*IDN?").split(',').value(2), "20417");
    // Has to come before the next call, which makes the window.
    EXPECT_FALSE(program.levelCompensationWindowMade());
    LevelCompensation& window = program.levelCompensationWindow();
    cells.SerialNumber = QStringLiteral("20418");
    program.compensation().edit(cells);
    // This edit was made after the window, so the field must follow the values and not just read
    // them once at the start.
    EXPECT_EQ(findControl<QLineEdit>(window, QStringLiteral("SerialNumber"))->text(), "20418");
}

TEST_F(PanelScopeTest, WhatTheDisabledControlRefusesTheCommandRefuses)
{
    click(control<QCheckBox>("PreTriggerMode"));
    // The refusal below rests on this button being disabled, so the test stops here if it is not.
    ASSERT_FALSE(control<QRadioButton>("TriggerBoth")->isEnabled());
    send(":TRIG:SLOP EITH");
    EXPECT_EQ(nextError(), scpi::kSettingsConflict);
    EXPECT_FALSE(control<QRadioButton>("TriggerBoth")->isChecked());
    // Too fast for pre-trigger mode, so the answer is a settings conflict and not a value out of
    // range.
    send(":TIM:SCAL 1us");
    EXPECT_EQ(nextError(), scpi::kSettingsConflict);
}

TEST_F(PanelScopeTest, AHeldPanelRefusesWithTheReason)
{
    // What the guided compensation measurement's lock does to the panel.
    panel.centralWidget()->setEnabled(false);
    send(":CHAN1:SCAL 0.5");
    // The reason is added to the standard text after a semicolon, inside the same quotes.
    EXPECT_EQ(send(":SYST:ERR?"), "-200,\"Execution error; " + PanelScope::kHeldText.toUtf8() + '"');
    EXPECT_EQ(control<QComboBox>("AmpGain(1)")->currentIndex(), 0);
    // A locked panel refuses changes only; queries are still answered.
    EXPECT_EQ(send(":CHAN1:SCAL?"), "1");
    panel.centralWidget()->setEnabled(true);
}

TEST_F(PanelScopeTest, TheWindowFromTheMenuServesAClientAndShowsItsCommands)
{
    QAction* entry = program.controls().menuRemoteControl;
    ASSERT_TRUE(entry->isVisible());
    entry->trigger();
    auto* window = panel.findChild<RemoteControlWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Remote Control"));
    EXPECT_EQ(window->RemoteState->text(), QStringLiteral("Not listening"));

    // Port 0 lets the system choose a free port, so the test cannot collide with one in use. The
    // real number is read from the server afterwards.
    window->RemoteAddress->setText(QStringLiteral("127.0.0.1:0"));
    window->RemoteListen->setChecked(true);
    scpi::Server& server = program.remoteServer();
    ASSERT_TRUE(server.isListening());
    EXPECT_EQ(window->RemoteState->text(), QStringLiteral("Listening on 127.0.0.1:%1").arg(server.port()));
    EXPECT_FALSE(window->RemoteAddress->isEnabled());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    // Connections and data arrive through the event loop, so the test keeps it running until the
    // effect shows.
    ASSERT_TRUE(runUntil([&] { return !server.clientText().isEmpty(); }));
    EXPECT_EQ(window->RemoteClient->text(), server.clientText());
    // Two messages go out in one write. The first sets and reads the gain; the second is refused,
    // as 0.3 is not in the list, and sends nothing back, so its outcome is looked for in the log.
    client.write(":CHAN1:SCAL 0.5;:CHAN1:SCAL?\n:CHAN1:SCAL 0.3\n");
    ASSERT_TRUE(runUntil([&] { return client.canReadLine(); }));
    EXPECT_EQ(client.readLine(), "0.5\n");
    EXPECT_EQ(control<QComboBox>("AmpGain(1)")->currentIndex(), 1);
    ASSERT_TRUE(runUntil([&] { return window->logLines().join('\n').contains(QStringLiteral("-222")); }));
    // Only the end of the line is compared, which leaves out whatever the log puts before the
    // command.
    EXPECT_TRUE(window->logLines().last().endsWith(QStringLiteral(":CHAN1:SCAL 0.3  -> -222 Data out of range; V/div with "
                                                                  "a 1:1 probe: 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01")))
        << window->logLines().last().toStdString();

    client.disconnectFromHost();
    // The server learns of the disconnect through events, so its client text does not empty at
    // once.
    ASSERT_TRUE(runUntil([&] { return server.clientText().isEmpty(); }));
    EXPECT_EQ(window->RemoteClient->text(), QStringLiteral("none"));
    window->RemoteListen->setChecked(false);
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(window->RemoteState->text(), QStringLiteral("Not listening"));
}

} // namespace
} // namespace tavilon::test
