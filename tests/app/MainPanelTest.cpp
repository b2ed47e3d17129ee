/*
 * Drives a real MainPanel without hardware and checks what it shows, which steps and handlers it
 * triggers, and which bytes it sends. Nearly all tests find controls by name, act on them as a
 * user would, and compare a recorded list of events with the expected order. The in-memory port
 * answers for the instrument and scripted prompts collect the message boxes, so a refusal can be
 * read back as text. Unloading runs as a task: tests that start it from the window wait for its
 * end before looking at the link. The last two tests build their own objects, one to run the real
 * event loop, one for the connection form.
 */
#include "device/Instrument.h"
#include "model/AppState.h"
#include "panel/CommSetupForm.h"
#include "panel/MainPanel.h"
#include "common/RunTask.h"
#include "common/HookSteps.h"
#include "common/ScriptedPrompts.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/FindControl.h"
#include "platform/MemoryTransport.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tavilon {
namespace {

// The members are built in the order they are declared and destroyed in reverse. Each one takes
// references to earlier ones (link needs clock, device needs link, panel needs state and device),
// so moving a line up can hand out a reference to an object that does not exist yet.
class Panel : public ::testing::Test {
protected:
    InstantClock clock;
    InstrumentLink link{clock};
    test::ScriptedPrompts prompts;
    Instrument device{link};
    AppState state{clock, prompts};
    MainPanel panel{state, device};
    test::HookSteps initSteps;
    // Not owned: the link holds the transport. It stays null until connectInstrument() has run, so
    // only tests that connect may use it.
    MemoryTransport* port = nullptr;

    // Replaces the panel's own way of ending the program, so an unload inside a test does not
    // reach for the test process. Tests that care about the end put their own hook here.
    Panel() { panel.unloadHooks.endProgram = [] {}; }

    // An instrument on an in-memory port that acks every command.
    void connectInstrument()
    {
        // The raw pointer must be taken before the move, since afterwards the unique_ptr is empty.
        auto transport = std::make_unique<MemoryTransport>();
        transport->setResponder([](const QByteArray&) { return QByteArray(1, '\0'); });
        port = transport.get();
        link.attach(std::move(transport));
        // Attaching the transport is not enough for a test: the panel's idea of being connected is
        // set here by hand. Any port number does; the lock test below uses -1 for no instrument.
        state.instrument.ScopeCommPort = 3;
    }

    // Looks a control up by type and exact object name, index included, as in "AmpGain(1)".
    template <typename T>
    T* control(const char* name)
    {
        return findControl<T>(panel, QString::fromLatin1(name));
    }
};

TEST_F(Panel, InitCallsTheOtherConcernsInOrderAndLeavesTheStartState)
{
    QStringList steps;
    // Makes a hook that appends its name. The list is captured by reference and must outlive the
    // hooks; the name is a pointer to a literal, so copying it is enough.
    auto step = [&steps](const char* name) { return [&steps, name] { steps << QString::fromLatin1(name); }; };
    test::HookSteps& h = initSteps;
    h.fillSkipTableStep = step("skip");
    h.resetMeasurementSelectionStep = step("measurements");
    h.resetDMMSettingsStep = step("dmm");
    h.ShowFullRecordStep = step("fullrecord");
    h.UpdatePlotStep = step("plot");
    // Leaves entry 1 selected on purpose. The check for "1 V/div" further down then passes only if
    // Init itself goes back to entry 0 after this step.
    h.InitGain_ComboStep = [&](int channel, int gain) {
        steps << QStringLiteral("gain %1 %2").arg(channel).arg(gain);
        auto* list = control<QComboBox>(channel == 1 ? "AmpGain(1)" : "AmpGain(2)");
        list->clear();
        list->addItems({QStringLiteral("1 V/div"), QStringLiteral("0.5 V/div")});
        list->setCurrentIndex(1);
    };
    // Fills 21 entries, 0 to 20, and ends with none selected. Signals are blocked because adding
    // the first item to an empty combo box selects it; without that, the time base handler would
    // record a change that Init did not make.
    h.SetHorAxisUnitsStep = [&](int units) {
        steps << QStringLiteral("units %1").arg(units);
        auto* list = control<QComboBox>("TimeBase");
        const QSignalBlocker quiet(list);
        for (int i = 0; i <= 20; ++i)
            list->addItem(QString::number(i));
        list->setCurrentIndex(-1);
    };
    h.scale_x_axisStep = [&](int lo, int hi) { steps << QStringLiteral("x %1 %2").arg(lo).arg(hi); };
    h.scale_y_axisStep = step("y");
    h.setSpectrumDefaultsStep = step("spectrum");
    // Checked inside the hook, as the flag must already be down when this step runs, not merely by
    // the end of Init.
    h.ScopeModeStep = [&] {
        steps << QStringLiteral("scopemode");
        EXPECT_FALSE(state.flags.Initializing);
    };
    h.CursorsStep = step("cursors");
    h.HorPosStep = step("horpos");
    h.clearLogFileNameStep = step("log");

    // Handlers that run because Init selects or clicks, as a user would.
    QStringList handlers;
    // Connected before Init so that only its own selections are recorded. The hold-off handler is
    // there to show silence: the list gets filled, yet no "holdoff" entry is expected.
    QObject::connect(control<QComboBox>("Attenuation(2)"), &QComboBox::currentIndexChanged,
                     [&](int i) { handlers << QStringLiteral("attenuation2 %1").arg(i); });
    QObject::connect(control<QComboBox>("AcqAvg"), &QComboBox::currentIndexChanged,
                     [&](int i) { handlers << QStringLiteral("avg %1").arg(i); });
    QObject::connect(control<QComboBox>("Holdoff"), &QComboBox::currentIndexChanged,
                     [&](int i) { handlers << QStringLiteral("holdoff %1").arg(i); });
    QObject::connect(control<QComboBox>("TimeBase"), &QComboBox::currentIndexChanged,
                     [&](int i) { handlers << QStringLiteral("timebase %1").arg(i); });
    QObject::connect(control<QPushButton>("ResetOffset(1)"), &QPushButton::clicked, [&] { handlers << QStringLiteral("reset1"); });
    QObject::connect(control<QPushButton>("ResetTriggerLevel"), &QPushButton::clicked, [&] { handlers << QStringLiteral("resettrig"); });

    state.timing.HorDivisions = 20;
    connectInstrument();
    panel.Init(initSteps);

    // Compares order as well as content. "plot" stands twice, once before the gain lists are
    // filled and once after the cursors.
    EXPECT_EQ(steps, (QStringList{"skip", "measurements", "dmm", "fullrecord", "plot", "gain 1 1", "gain 2 1",
                                  "units 1", "x 0 20", "y", "spectrum", "scopemode", "cursors", "plot", "horpos",
                                  "log"}));
    EXPECT_EQ(handlers, (QStringList{"attenuation2 0", "avg 0", "timebase 8", "reset1", "resettrig"}));
    EXPECT_FALSE(state.flags.Initializing);

    EXPECT_TRUE(control<QPushButton>("RunScan")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("StopScan")->isEnabled());
    EXPECT_EQ(control<VbScrollBar>("Offset(1)")->vbValue(), 16000);
    EXPECT_EQ(control<VbScrollBar>("Offset(2)")->vbValue(), 16000);
    EXPECT_EQ(control<VbScrollBar>("TriggerLevel")->vbValue(), 512);
    EXPECT_EQ(control<QComboBox>("AmpGain(1)")->currentText(), QStringLiteral("1 V/div"));
    EXPECT_EQ(control<QComboBox>("AmpGain(2)")->currentText(), QStringLiteral("1 V/div"));
    EXPECT_EQ(control<QComboBox>("Attenuation(1)")->currentText(), QStringLiteral("1:1"));
    EXPECT_EQ(control<QComboBox>("Coupling(2)")->currentText(), QStringLiteral("DC"));
    EXPECT_EQ(control<QComboBox>("AcqAvg")->currentText(), QStringLiteral("No Avg"));
    EXPECT_EQ(control<QLabel>("AcqCount")->text(), QStringLiteral("0"));
    EXPECT_TRUE(control<QRadioButton>("TriggerAuto")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("TriggerRising")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("Cursor(1)")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("Cursors")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("DoFFT")->isChecked());
    EXPECT_EQ(control<VbScrollBar>("Delay")->vbValue(), 0);
    EXPECT_EQ(control<QComboBox>("TimeBase")->currentIndex(), 8);
    // The last index of the 21 entries that the units hook put into the time base list.
    EXPECT_EQ(state.timing.TimeMaxIdx, 20);
    EXPECT_EQ(control<VbScrollBar>("HorCursorScrollbar1")->pageStep(), 250);
    EXPECT_EQ(control<VbScrollBar>("VertCursorScrollbar2")->pageStep(), 200);

    auto* holdoff = control<QComboBox>("Holdoff");
    ASSERT_EQ(holdoff->count(), 64);
    EXPECT_EQ(holdoff->currentIndex(), -1);
    // Samples both ends of the decades. After entry 0, each decade has nine entries: index i gives
    // the digit (i - 1) % 9 + 1 times ten to the power (i - 1) / 9, in microseconds. For 27 that
    // is 9 times 100, so 900 us; for 54 it is 9 times 100000, so 900 ms. Seven decades and the
    // zero make 64 entries.
    const std::pair<int, const char*> entries[] = {{0, "0 us"}, {9, "9 us"}, {10, "10 us"}, {19, "100 us"},
                                                   {27, "900 us"}, {28, "1 ms"}, {54, "900 ms"}, {55, "1 s"},
                                                   {63, "9 s"}};
    for (const auto& [index, text] : entries)
        EXPECT_EQ(holdoff->itemText(index), QString::fromLatin1(text)) << index;
    // The range must match the list's indexes, 0 to 63. It starts at 0 although the list itself
    // has nothing selected.
    auto* upDownHoldoff = control<UpDown>("UpDownHoldoff");
    EXPECT_EQ(upDownHoldoff->minimum(), 0);
    EXPECT_EQ(upDownHoldoff->maximum(), 63);
    EXPECT_EQ(upDownHoldoff->value(), 0);
}

TEST_F(Panel, InitWithoutHooksStillReachesTheStartState)
{
    panel.Init(initSteps);
    EXPECT_FALSE(state.flags.Initializing);
    EXPECT_EQ(control<QComboBox>("AcqAvg")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>("Holdoff")->count(), 64);
    // With the units hook unset nothing fills this list, so there is no entry 8 to select.
    EXPECT_EQ(control<QComboBox>("TimeBase")->currentIndex(), -1);
}

TEST_F(Panel, PictureEntriesStayHiddenWithoutThePictureExport)
{
    panel.Init(initSteps);
    EXPECT_FALSE(control<QAction>("menuSavePicture")->isVisible());
    EXPECT_FALSE(control<QAction>("menuCopyPicture")->isVisible());
    EXPECT_FALSE(control<QAction>("menuRemoteControl")->isVisible());

    // An entry appears only when something listens to its signal. Init decides this, which is why
    // it has to run a second time after the connections.
    QObject::connect(&panel, &MainPanel::savePictureRequested, [] {});
    QObject::connect(&panel, &MainPanel::copyPictureRequested, [] {});
    QObject::connect(&panel, &MainPanel::showRemoteControlRequested, [] {});
    panel.Init(initSteps);
    EXPECT_TRUE(control<QAction>("menuSavePicture")->isVisible());
    EXPECT_TRUE(control<QAction>("menuCopyPicture")->isVisible());
    EXPECT_TRUE(control<QAction>("menuRemoteControl")->isVisible());
    EXPECT_EQ(control<QAction>("menuRemoteControl")->text(), QStringLiteral("Remote Control\u2026"));
}

TEST_F(Panel, LockDisplayControls)
{
    // The first three fields are the situation, the rest the expected state: Run needs an
    // instrument and no lock, Stop follows the lock, the mode buttons are its opposite, and the
    // spectrum box depends on pre-trigger mode alone.
    struct Case {
        bool instrument;
        bool preTrigger;
        bool lock;
        bool run, stop, modes, fft;
    };
    const Case cases[] = {
        {true, false, true, false, true, false, true},
        {true, false, false, true, false, true, true},
        // Without an instrument Run stays disabled when a run ends.
        {false, false, false, false, false, true, true},
        {false, false, true, false, true, false, true},
        // Pre-trigger mode takes the spectrum view away on every call.
        {true, true, false, true, false, true, false},
        {true, true, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.instrument << c.preTrigger << c.lock);
        // The cases share one panel, so each sets its starting point again. Stop begins opposite
        // to what is expected, and the spectrum box begins enabled and checked because a
        // pre-trigger case leaves it off.
        state.instrument.ScopeCommPort = c.instrument ? 3 : -1;
        control<QPushButton>("RunScan")->setEnabled(c.instrument);
        control<QPushButton>("StopScan")->setEnabled(!c.lock);
        auto* fft = control<QCheckBox>("DoFFT");
        fft->setEnabled(true);
        fft->setChecked(true);
        control<QCheckBox>("PreTriggerMode")->setChecked(c.preTrigger);

        panel.LockDisplayControls(c.lock);

        EXPECT_EQ(control<QPushButton>("RunScan")->isEnabled(), c.run);
        EXPECT_EQ(control<QPushButton>("StopScan")->isEnabled(), c.stop);
        EXPECT_EQ(control<QRadioButton>("ScopeMode")->isEnabled(), c.modes);
        EXPECT_EQ(control<QRadioButton>("RollMode")->isEnabled(), c.modes);
        EXPECT_EQ(fft->isEnabled(), c.fft);
        EXPECT_EQ(fft->isChecked(), c.fft);
    }
}

TEST_F(Panel, GuardedMenusRefuseWithoutAnInstrument)
{
    int opened = 0;
    int runs = 0;
    QObject::connect(&panel, &MainPanel::showProbeCalibrationRequested, [&] { ++opened; });
    QObject::connect(&panel, &MainPanel::showLevelCompensationRequested, [&] { ++opened; });
    QObject::connect(control<QPushButton>("RunScan"), &QPushButton::clicked, [&] { ++runs; });

    control<QAction>("menuProbeCalibration")->trigger();
    control<QAction>("menuLevelCompensation")->trigger();

    // An assertion that ends the test, since the lines below index into the list.
    ASSERT_EQ(prompts.messages.size(), 2);
    const QString text = QStringLiteral("This function is only available when the oscilloscope is connected!");
    EXPECT_EQ(prompts.messages[0].text, text);
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Probe Calibration"));
    EXPECT_EQ(prompts.messages[1].text, text);
    EXPECT_EQ(prompts.messages[1].title, QStringLiteral("Level and Timing Compnesation"));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(runs, 0);
}

TEST_F(Panel, GuardedMenusOpenTheirWindowsWithAnInstrument)
{
    connectInstrument();
    QStringList events;
    QObject::connect(&panel, &MainPanel::showProbeCalibrationRequested,
                     [&] { events << QStringLiteral("probe window"); });
    QObject::connect(&panel, &MainPanel::showLevelCompensationRequested,
                     [&] { events << QStringLiteral("level window"); });
    QObject::connect(control<QPushButton>("RunScan"), &QPushButton::clicked, [&] { events << QStringLiteral("run"); });

    control<QAction>("menuProbeCalibration")->trigger();
    control<QAction>("menuLevelCompensation")->trigger();

    EXPECT_TRUE(prompts.messages.isEmpty());
    // Only the probe entry starts a run, and it does so after its window was asked for. The level
    // entry opens its window and leaves the acquisition alone.
    EXPECT_EQ(events, (QStringList{"probe window", "run", "level window"}));
}

// Nothing connected to the entry: no window to open, so no run either.
TEST_F(Panel, ProbeCompensationWithoutItsWindowDoesNothing)
{
    // Connected, so that the missing window is the only reason left for doing nothing; otherwise
    // the refusal message would come first.
    connectInstrument();
    int runs = 0;
    QObject::connect(control<QPushButton>("RunScan"), &QPushButton::clicked, [&] { ++runs; });

    control<QAction>("menuProbeCalibration")->trigger();

    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(runs, 0);
}

TEST_F(Panel, CommSetupStopsARunningAcquisitionFirst)
{
    QStringList events;
    QObject::connect(&panel, &MainPanel::showCommSetupRequested, [&] { events << QStringLiteral("comm setup"); });
    QObject::connect(control<QPushButton>("StopScan"), &QPushButton::clicked, [&] {
        events << QStringLiteral("stop");
        // Plays the part of the real stop. With the flag cleared, the second trigger below finds
        // nothing running and goes straight to the form.
        state.flags.ScanRunning = false;
    });
    state.flags.ScanRunning = true;
    // Locking enables the Stop button. Qt ignores click() on a disabled button, so without this no
    // "stop" could be recorded.
    panel.LockDisplayControls(true);

    control<QAction>("menuCommSetup")->trigger();
    control<QAction>("menuCommSetup")->trigger();

    EXPECT_EQ(events, (QStringList{"stop", "comm setup", "comm setup"}));
}

TEST_F(Panel, FrameRateShowsTheAcquisitionsOfTheLastSecond)
{
    auto* timer = control<QTimer>("FrameTimer");
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
    auto* rate = control<QLineEdit>("FrameRate");
    EXPECT_EQ(rate->text(), QStringLiteral("0"));

    panel.FrameCount = 5;
    // Called directly instead of waiting a second. No event loop runs here, so the real timer
    // cannot fire in between and take the count of 5 away.
    panel.FrameTimer_Timer();
    EXPECT_EQ(rate->text(), QStringLiteral("5"));
    EXPECT_EQ(panel.FrameCount, 0u);
    panel.FrameTimer_Timer();
    EXPECT_EQ(rate->text(), QStringLiteral("0"));
}

TEST_F(Panel, UnloadStopsTheInstrumentClosesThePortAndTheLogThenEnds)
{
    connectInstrument();
    QStringList events;
    QObject::connect(&panel, &MainPanel::closeLogRequested, [&] { events << QStringLiteral("log closed"); });
    QObject::connect(&panel, &MainPanel::saveStateRequested, [&] { events << QStringLiteral("state saved"); });
    QObject::connect(&panel, &MainPanel::hideToolWindowsRequested, [&] { events << QStringLiteral("tools hidden"); });
    panel.unloadHooks.endProgram = [&] { events << QStringLiteral("end"); };
    panel.show();

    // File > Exit goes the same way as the close box.
    control<QAction>("menuExit")->trigger();
    // The trigger may return before the unload is over, so the events are compared only after
    // unloaded() is true.
    ASSERT_TRUE(test::runUntil([&] { return panel.unloaded(); }));

    // One byte of value 6 (count first, then value), and nothing else over the whole unload. The
    // port is read after the link has closed, so closing must leave the transport alive.
    EXPECT_EQ(port->allWritten(), QByteArray(1, 6));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(events, (QStringList{"log closed", "state saved", "tools hidden", "end"}));
    // Once unloaded the window really closes.
    EXPECT_TRUE(panel.close());
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(Panel, UnloadWithTheInstrumentGoneStillEnds)
{
    connectInstrument();
    port->setResponder({}); // no reply any more
    // Short limits keep the wait for the missing reply brief. The byte is still expected just once
    // below, so it is not sent again after the timeout.
    link.setTimeouts(std::chrono::milliseconds(20), std::chrono::milliseconds(20));
    bool ended = false;
    panel.unloadHooks.endProgram = [&] { ended = true; };

    panel.close(); // the close box
    ASSERT_TRUE(test::runUntil([&] { return ended; }));
    EXPECT_EQ(port->allWritten(), QByteArray(1, 6));
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(Panel, UnloadWithoutAnInstrumentSendsNothing)
{
    bool ended = false;
    panel.unloadHooks.endProgram = [&] { ended = true; };
    // Runs the unload task itself to its end, without the window's close event and with no
    // transport attached.
    test::runTask(panel.Form_Unload());
    EXPECT_TRUE(ended);
}

// A tool window of the program: closing it only hides it, so it keeps its
// values for the next opening.
class HidingToolWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        // An ignored close event makes QWidget::close() return false even though the window then
        // hides. Qt takes that as a refusal and drops a quit that asks the windows first.
        event->ignore();
        hide();
    }
};

TEST(PanelEnd, FileExitEndsTheProgramWithToolWindowsOpen)
{
    // Built here rather than in the fixture, whose constructor replaces the hook that this test
    // wants to see at work.
    InstantClock clock;
    InstrumentLink link{clock};
    test::ScriptedPrompts prompts;
    Instrument device{link};
    AppState state{clock, prompts};
    MainPanel panel{state, device}; // ends the program its own way
    // Two of them: asked to close, the first one hides and answers no, and
    // the second is not asked at all.
    HidingToolWindow measurements;
    HidingToolWindow spectrumMeasurements;
    panel.show();
    measurements.show();
    spectrumMeasurements.show();

    // Fires once exec() is running. Ending the program before the loop has started would have no
    // effect on it, and the test would hang until the guard.
    QTimer::singleShot(0, &panel, [&] { findControl<QAction>(panel, QStringLiteral("menuExit"))->trigger(); });
    bool stuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Turns a hang into a failure: after 20 seconds the loop is left with code 1, so both checks
    // below report it.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    guard.start(20000);
    const int code = QCoreApplication::exec();

    EXPECT_FALSE(stuck) << "the program did not end";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(panel.unloaded());
}

TEST(CommSetupForm, ListsTheSystemPortsWithTheOneInUseSelected)
{
    struct Case {
        QString inUse;
        QStringList expected;
        int selected;
    };
    const QStringList system{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB3")};
    // A port in use that the system lists is selected where it stands, index 2 for ttyUSB3. No
    // port gives no selection. An unlisted one is added at the end, behind indexes 0 to 2, and so
    // gets 3.
    const Case cases[] = {
        {QStringLiteral("ttyUSB3"), system, 2},
        {QString(), system, -1},
        // The virtual instrument's terminal is not among the system's serial ports.
        {QStringLiteral("pts/4"), system + QStringList{QStringLiteral("pts/4")}, 3},
    };
    for (const Case& c : cases) {
        CommSetupForm form(system, c.inUse);
        auto* list = findControl<QComboBox>(form, QStringLiteral("CommPort"));
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        EXPECT_EQ(items, c.expected);
        EXPECT_EQ(list->currentIndex(), c.selected);
        // The list only informs here: automatic choice is checked, and the list, Connect and the
        // manual option are all disabled, whichever port is in use.
        EXPECT_FALSE(list->isEnabled());
        EXPECT_FALSE(findControl<QPushButton>(form, QStringLiteral("Connect"))->isEnabled());
        EXPECT_TRUE(findControl<QRadioButton>(form, QStringLiteral("CommAuto"))->isChecked());
        EXPECT_FALSE(findControl<QRadioButton>(form, QStringLiteral("CommManual"))->isEnabled());
    }
}

} // namespace
} // namespace tavilon
