// Closing the compensation window while it talks to the instrument, in the
// whole program: the guided measurement stops as at a Cancel, the panel stays
// locked until it has, and a save is never cut short.

#include "app/Program.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"
#include "device/CommandCodes.h"
#include "link/InstrumentLink.h"
#include "model/AppState.h"
#include "panel/MainPanel.h"
#include "platform/Clock.h"
#include "platform/Launch.h"

#include "BenchPort.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"
#include "common/WireFrames.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

using namespace tavilon;
using tavilon::test::BenchPort;
using tavilon::test::runTask;
using tavilon::test::runUntil;
using tavilon::test::ScriptedPrompts;

namespace {

const QString kShort = QStringLiteral("Please short both probes to ground (i.e. connect probe tips with ground leads)!");
const QString kProbe1x = QStringLiteral("Please set both probes to 1:1 (1x)");
const QString kProbe10x = QStringLiteral("Please set both probes to 1:10 (10x)");
const QString kDisconnect = QStringLiteral("Please disconnect both probes from the oscilloscope");
const QString kSaved = QStringLiteral("Compensation values saved into oscilloscope!");

// How the user closes the window.
enum class Close { Escape, TitleBar };

// The user at the bench does what a prompt asks before answering it.
void actOnPrompt(sim::VirtualInstrument& instrument, const QString& text)
{
    auto& fe = instrument.frontEnd();
    for (int ch = 1; ch <= 2; ++ch) {
        auto& b = fe.bench(ch);
        if (text == kShort)
            b.tip = sim::ChannelBench::Tip::Ground;
        else if (text == kProbe1x)
            b.probe = 1;
        else if (text == kProbe10x)
            b.probe = 10;
        else if (text == kDisconnect)
            b.tip = sim::ChannelBench::Tip::Open;
    }
    fe.refresh();
}

// Answers Qt's own message boxes as they open, as a user reads and clicks
// them: acts on the bench, then OK (or Yes).
class DialogUser final : public QObject {
public:
    explicit DialogUser(std::function<void(const QString&)> act) : m_act(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    ~DialogUser() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || event->type() != QEvent::Show)
            return false;
        texts << box->text();
        m_act(box->text());
        QPointer<QMessageBox> shown(box);
        QMetaObject::invokeMethod(
            box,
            [shown] {
                if (!shown)
                    return;
                QAbstractButton* accept = shown->button(QMessageBox::Ok);
                (accept ? accept : shown->button(QMessageBox::Yes))->click();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(const QString&)> m_act;
};

// A unit whose gains, offset-DAC zeros and converter offsets differ per
// channel, fresh from the factory (never calibrated): what the measurement
// finds differs from the defaults the window starts with.
sim::SimOptions freshUnit()
{
    sim::SimOptions o;
    o.factory = sim::SimOptions::Factory::NeverCalibrated;
    o.errors.gain = {1.031, 0.976};
    o.errors.eDac[0] = {6.4, -3.7, 11.2};
    o.errors.eDac[1] = {-8.3, 4.6, -5.1};
    o.errors.eAdc[0] = {3.0, -2.5, 4.2};
    o.errors.eAdc[1] = {-3.6, 2.2, -1.7};
    return o;
}

// The whole program over the virtual instrument (in-process, so that what
// is written is seen the moment it is written), its panel shown and the
// instrument's image loaded as at start-up. With real dialogs the program's
// own prompts show Qt's message boxes, which a DialogUser answers.
struct ProgramAtTheBench {
    explicit ProgramAtTheBench(bool realDialogs, Clock* otherClock = nullptr)
        : program(Startup::Options{},
                  Program::Environment{realDialogs ? nullptr : &scripted, otherClock ? otherClock : &clock, nullptr})
    {
        auto t = std::make_unique<BenchPort>(freshUnit());
        port = t.get();
        InstrumentLink& link = program.device().link();
        link.attach(std::move(t));
        link.setTimeouts(test::kHangLimit, test::kHangLimit);
        const auto act = [this](const QString& text) { actOnPrompt(port->instrument(), text); };
        if (realDialogs)
            dialogs = std::make_unique<DialogUser>(act);
        else
            scripted.respond = [act](const ScriptedPrompts::Message& m) -> std::optional<Prompts::Answer> {
                act(m.text);
                return std::nullopt;
            };
        AppState& state = program.state();
        state.instrument.ScopeCommPort = 3;
        state.instrument.setFirmware(1, 7);
        program.initPanel();
        program.panel().show();
        program.compensation().InitialLoad = true;
        runTask(program.compensation().load());
        program.compensation().InitialLoad = false;
        box("ADC_averages")->setText(QStringLiteral("1"));
        port->written.clear();
    }

    LevelCompensation& window() { return program.levelCompensationWindow(); }
    QPushButton* run() { return program.controls().RunScan; }
    QLineEdit* box(const QString& name) { return window().findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) { return window().findChild<QPushButton*>(name); }
    QStringList messages() const { return dialogs ? dialogs->texts : scripted.texts(); }
    void open() { program.controls().menuLevelCompensation->trigger(); }
    bool idle() { return !program.compensation().procedureRunning() && !program.compensation().transferRunning(); }

    // Every text box of the window by name: the cells, gains, dates.
    std::map<QString, QString> shown()
    {
        std::map<QString, QString> texts;
        for (QLineEdit* b : window().findChildren<QLineEdit*>())
            texts[b->objectName()] = b->text();
        return texts;
    }

    // Closes the window as the user does: Escape reaches the window from
    // whatever has the focus; the title bar's close comes from the window
    // system.
    void close(Close how)
    {
        if (how == Close::Escape) {
            QWidget* focus = window().focusWidget();
            QTest::keyClick(focus ? focus : &window(), Qt::Key_Escape);
        } else {
            window().windowHandle()->close();
        }
    }

    InstantClock clock;
    ScriptedPrompts scripted;
    // Outlives the program, so that whatever it still says while it ends is
    // answered too.
    std::unique_ptr<DialogUser> dialogs;
    Program program;
    BenchPort* port = nullptr;
};

// A clock on which a settling wait lets the event loop run once before it
// has passed, so that a close can come during it; it adds up the time
// waited. The pause before each command passes at once.
class SettlingClock final : public Clock {
public:
    std::function<void(std::chrono::milliseconds)> onWait;
    std::chrono::milliseconds total{0};

    QCoro::Task<> pause(std::chrono::milliseconds duration) override
    {
        if (duration > InstrumentLink::kCommandPause) {
            if (onWait)
                onWait(duration);
            co_await yieldToEventLoop();
        }
        total += duration;
    }
    void sleep(std::chrono::milliseconds duration) override { total += duration; }
};

// What was there the moment the window was closed.
struct AtClose {
    bool done = false;
    qsizetype prompts = 0;
    qsizetype written = 0;
    std::map<QString, QString> shown;
    bool visible = true;
    bool procedureRunning = false;
    bool runEnabled = true;
};

} // namespace

// Closed in the middle of the DC 1x column, by Escape or the title bar, with
// the program's prompts scripted or as Qt's own message boxes: the
// measurement stops as at a Cancel. Nothing more is asked or sent (Run,
// pressed at once, stays locked until the measurement has ended), and the
// window opened again shows what was measured, in force in the tables.
TEST(ClosingDuringTheMeasurement, CountsAsCancel)
{
    const struct {
        const char* name;
        Close how;
        bool realDialogs;
    } cases[] = {
        {"Escape", Close::Escape, false},
        {"title bar", Close::TitleBar, false},
        {"Escape, Qt's dialogs", Close::Escape, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramAtTheBench bench(c.realDialogs);
        bench.open();
        ASSERT_TRUE(bench.window().isVisible());

        // Four gain readings and CH1's DC 1x rows 0..3 are in; the close
        // comes while the instrument is asked for the next reading.
        AtClose at;
        auto* progress = bench.window().findChild<QProgressBar*>(QStringLiteral("LevelCompensationProgress"));
        bench.port->onWrite = [&](const QByteArray& frame) {
            if (at.done || progress->value() < 8 || static_cast<unsigned char>(frame.at(0)) != cmd::kReadConverters)
                return;
            at.done = true;
            QMetaObject::invokeMethod(
                &bench.window(),
                [&] {
                    at.prompts = bench.messages().size();
                    at.written = bench.port->written.size();
                    at.shown = bench.shown();
                    bench.close(c.how);
                    at.visible = bench.window().isVisible();
                    at.procedureRunning = bench.program.compensation().procedureRunning();
                    at.runEnabled = bench.run()->isEnabled();
                    // The user goes on at the panel at once.
                    QTest::mouseClick(bench.run(), Qt::LeftButton);
                },
                Qt::QueuedConnection);
        };
        QTest::mouseClick(bench.button("LevelCompensationStart"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return at.done && bench.idle(); }));
        ASSERT_TRUE(at.done);

        EXPECT_FALSE(at.visible);
        EXPECT_TRUE(at.procedureRunning) << "the close came while a reading was under way";
        EXPECT_FALSE(at.runEnabled) << "the panel is locked until the measurement has ended";
        EXPECT_EQ(bench.messages().mid(at.prompts).join(QStringLiteral(" | ")).toStdString(), "")
            << "no prompt after the close";
        EXPECT_EQ(bench.port->written.mid(at.written), QByteArray())
            << "nothing sent after the close, neither by the measurement nor by Run";
        EXPECT_FALSE(bench.program.state().flags.ScanRunning);
        EXPECT_TRUE(bench.run()->isEnabled()) << "the lock ends with the measurement";
        EXPECT_TRUE(bench.program.panel().menuBar()->isEnabled());
        const auto sent = test::codes(test::frames(bench.port->written));
        EXPECT_EQ(std::count(sent.begin(), sent.end(), cmd::kWriteImageByte), 0) << "nothing saved";

        // What was measured differs from the defaults the window had.
        const auto& measured = at.shown;
        EXPECT_NE(measured.at("GainCorrCH1"), measured.at("GainCorrCH2"));
        EXPECT_NE(measured.at("CH1_DAC_DC_x1(0)"), measured.at("CH1_DAC_DC_x1(7)"));

        bench.open();
        ASSERT_TRUE(bench.window().isVisible());
        EXPECT_EQ(bench.shown(), measured) << "opened again, the window shows what was measured";
        EXPECT_DOUBLE_EQ(bench.program.state().comp.zeroOffsetDAC(1, 0, 0),
                         measured.at("CH1_DAC_DC_x1(0)").toDouble());
        EXPECT_DOUBLE_EQ(bench.program.state().comp.GainCorrection, measured.at("GainCorrAvg").toDouble());
        EXPECT_TRUE(bench.button("LevelCompensationStart")->isEnabled());
        bench.window().hide();
    }
}

// A close during one of the long settling waits (3 s before each gain
// reading) does not hold the measurement, and the panel's lock, for the
// rest of it.
TEST(ClosingDuringTheMeasurement, DoesNotSitOutASettlingWait)
{
    SettlingClock clock;
    ProgramAtTheBench bench(false, &clock);
    bench.open();
    // CH2's offset DAC at code 419: the wait before CH1's first gain reading.
    const test::WireFrame dac419{cmd::kOffsetDac, {144 + 419 / 256, 419 % 256}};
    bool dacSet = false;
    bench.port->onWrite = [&](const QByteArray& frame) { dacSet = dacSet || test::frames(frame).front() == dac419; };
    std::optional<std::chrono::milliseconds> waitedAtClose;
    clock.onWait = [&](std::chrono::milliseconds) {
        if (!dacSet || waitedAtClose)
            return;
        waitedAtClose = clock.total;
        QMetaObject::invokeMethod(&bench.window(), [&] { bench.close(Close::Escape); }, Qt::QueuedConnection);
    };
    QTest::mouseClick(bench.button("LevelCompensationStart"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return waitedAtClose && bench.idle(); }));

    EXPECT_FALSE(bench.window().isVisible());
    EXPECT_LE((clock.total - *waitedAtClose).count(), 100);
    EXPECT_TRUE(bench.run()->isEnabled());
}

// A save is not cut short by a close: neither the one the measurement ends
// with nor one of "Save Values to Scope". The window stays open until the
// instrument holds the whole image and the result has been shown.
TEST(ClosingDuringASave, IsRefusedUntilTheSaveHasEnded)
{
    const struct {
        const char* name;
        const char* button;
        Close how;
    } cases[] = {
        {"the measurement's save, Escape", "LevelCompensationStart", Close::Escape},
        {"the measurement's save, title bar", "LevelCompensationStart", Close::TitleBar},
        {"Save Values to Scope, Escape", "LevelCompensationSave", Close::Escape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramAtTheBench bench(false);
        bench.open();
        bool closed = false;
        bool visibleAfterClose = false;
        bench.port->onWrite = [&](const QByteArray& frame) {
            if (closed || static_cast<unsigned char>(frame.at(0)) != cmd::kWriteImageByte)
                return;
            closed = true;
            QMetaObject::invokeMethod(
                &bench.window(),
                [&] {
                    bench.close(c.how);
                    visibleAfterClose = bench.window().isVisible();
                },
                Qt::QueuedConnection);
        };
        QTest::mouseClick(bench.button(c.button), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return closed && bench.idle(); }));

        EXPECT_TRUE(visibleAfterClose);
        EXPECT_TRUE(bench.window().isVisible());
        EXPECT_EQ(bench.messages().last(), kSaved);
        std::array<int, 128> stored{};
        for (int i = 0; i < 128; ++i)
            stored[static_cast<std::size_t>(i)] = bench.port->instrument().imageWord(i);
        EXPECT_EQ(stored, bench.program.compensation().compensationImage());
        EXPECT_TRUE(bench.run()->isEnabled());

        // Now it closes.
        bench.close(c.how);
        EXPECT_FALSE(bench.window().isVisible());
    }
}

namespace {

// How the user leaves the program.
enum class Leave { FileExit, CloseBox };

void leave(ProgramAtTheBench& bench, Leave how)
{
    if (how == Leave::FileExit)
        bench.program.controls().menuExit->trigger();
    else
        bench.program.panel().windowHandle()->close();
}

// What the program did after the user left it.
struct AfterLeaving {
    bool left = false;
    qsizetype prompts = 0;
    qsizetype written = 0;
    // Whether the guided measurement, a load or a save still talked to the
    // instrument when the unload stopped it.
    std::optional<bool> busyAtStop;
    bool ended = false;
};

// Watches for the unload's stop and the end of the program.
void watchTheUnload(ProgramAtTheBench& bench, AfterLeaving& after)
{
    bench.program.panel().unloadHooks.endProgram = [&after] { after.ended = true; };
    const auto previous = bench.port->onWrite;
    bench.port->onWrite = [&bench, &after, previous](const QByteArray& frame) {
        if (after.left && !after.busyAtStop && static_cast<unsigned char>(frame.at(0)) == cmd::kStop)
            after.busyAtStop = !bench.idle();
        if (previous)
            previous(frame);
    };
}

} // namespace

// File > Exit and the main window's close box in the middle of the
// measurement: it stops as at a Cancel before the program ends, as closing
// its window makes it stop. Nothing more is asked, nothing is reported
// (the port is not closed under it), and the unload's stop is the last
// thing sent.
TEST(LeavingTheProgram, DuringTheMeasurementCountsAsCancel)
{
    const struct {
        const char* name;
        Leave how;
        bool realDialogs;
    } cases[] = {
        {"File > Exit", Leave::FileExit, false},
        {"close box", Leave::CloseBox, false},
        {"close box, Qt's dialogs", Leave::CloseBox, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramAtTheBench bench(c.realDialogs);
        bench.open();
        AfterLeaving after;
        auto* progress = bench.window().findChild<QProgressBar*>(QStringLiteral("LevelCompensationProgress"));
        bench.port->onWrite = [&](const QByteArray& frame) {
            if (after.left || progress->value() < 8 || static_cast<unsigned char>(frame.at(0)) != cmd::kReadConverters)
                return;
            after.left = true;
            QMetaObject::invokeMethod(
                &bench.program.panel(),
                [&] {
                    after.prompts = bench.messages().size();
                    after.written = bench.port->written.size();
                    leave(bench, c.how);
                },
                Qt::QueuedConnection);
        };
        watchTheUnload(bench, after);
        QTest::mouseClick(bench.button("LevelCompensationStart"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return after.ended && bench.idle(); }));

        EXPECT_EQ(bench.messages().mid(after.prompts).join(QStringLiteral(" | ")).toStdString(), "")
            << "nothing asked or reported after leaving";
        ASSERT_TRUE(after.busyAtStop.has_value());
        EXPECT_FALSE(*after.busyAtStop) << "the measurement had ended when the unload stopped the instrument";
        EXPECT_EQ(test::codes(test::frames(bench.port->written.mid(after.written))), std::vector<int>{cmd::kStop})
            << "after leaving, the unload's stop alone";
        EXPECT_TRUE(bench.program.panel().unloaded());
        EXPECT_FALSE(bench.program.device().isOpen());
    }
}

// File > Exit and the close box during a save, "Save Values to Scope" or the
// one the measurement ends with: the save finishes first, so the instrument
// holds the whole image (not half of it) and the user sees that it was saved.
TEST(LeavingTheProgram, DuringASaveLetsItFinish)
{
    const struct {
        const char* name;
        const char* button;
        Leave how;
    } cases[] = {
        {"Save Values to Scope, File > Exit", "LevelCompensationSave", Leave::FileExit},
        {"Save Values to Scope, close box", "LevelCompensationSave", Leave::CloseBox},
        {"the measurement's save, close box", "LevelCompensationStart", Leave::CloseBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramAtTheBench bench(false);
        bench.open();
        AfterLeaving after;
        bench.port->onWrite = [&](const QByteArray& frame) {
            if (after.left || static_cast<unsigned char>(frame.at(0)) != cmd::kWriteImageByte)
                return;
            after.left = true;
            after.prompts = bench.messages().size();
            QMetaObject::invokeMethod(&bench.program.panel(), [&] { leave(bench, c.how); }, Qt::QueuedConnection);
        };
        watchTheUnload(bench, after);
        QTest::mouseClick(bench.button(c.button), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return after.ended && bench.idle(); }));

        EXPECT_EQ(bench.messages().mid(after.prompts).join(QStringLiteral(" | ")).toStdString(), kSaved.toStdString());
        std::array<int, 128> stored{};
        for (int i = 0; i < 128; ++i)
            stored[static_cast<std::size_t>(i)] = bench.port->instrument().imageWord(i);
        EXPECT_EQ(stored, bench.program.compensation().compensationImage()) << "the whole image is in the instrument";
        ASSERT_TRUE(after.busyAtStop.has_value());
        EXPECT_FALSE(*after.busyAtStop) << "the save had ended when the unload stopped the instrument";
        EXPECT_EQ(test::codes(test::frames(bench.port->written)).back(), cmd::kStop);
        EXPECT_TRUE(bench.program.panel().unloaded());
        EXPECT_FALSE(bench.program.device().isOpen());
    }
}
