#include "FakeScope.h"
#include "FakeSysfs.h"

#include "model/AppState.h"
#include "device/InstrumentFinder.h"
#include "panel/MainPanel.h"
#include "app/Startup.h"
#include "panel/StartupScreen.h"
#include "panel/frmAbout.h"
#include "calibration/Compensation.h"
#include "common/RunTask.h"
#include "common/HookSteps.h"

#include "common/ScriptedPrompts.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/MemoryTransport.h"
#include "platform/SerialTransport.h"
#include "siggen/SignalGenerator.h"
#include "sim/VirtualInstrument.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace tavilon {
namespace {

using test::FakeScope;
using test::FakeSysfs;

TEST(LinuxDeviceEnumerator, ListsTheBridgeDevicesInDevicePathOrderWithTheirLatency)
{
    FakeSysfs sys;
    sys.addDevice(QStringLiteral("ttyUSB0"), QStringLiteral("usb1/1-3"), QStringLiteral("/dev/null"), 16);
    sys.addDevice(QStringLiteral("ttyUSB7"), QStringLiteral("usb1/1-2"), QStringLiteral("/dev/null"), std::nullopt);
    sys.addDevice(QStringLiteral("ttyUSB2"), QStringLiteral("usb1/1-1"), QStringLiteral("/dev/null"), 16,
                  QStringLiteral("0403"), QStringLiteral("6001")); // same maker, other bridge
    sys.addDevice(QStringLiteral("ttyUSB3"), QStringLiteral("usb2/2-1"), QStringLiteral("/dev/null"), 1,
                  QStringLiteral("10c4"), QStringLiteral("6015"));

    LinuxDeviceEnumerator enumerator(sys.roots());
    const auto found = enumerator.candidates();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].portName, QStringLiteral("ttyUSB7"));
    EXPECT_EQ(found[0].portPath, sys.dev() + QStringLiteral("/ttyUSB7"));
    EXPECT_FALSE(found[0].latencyMs.has_value());
    EXPECT_EQ(found[1].portName, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(found[1].latencyMs, 16);

    EXPECT_TRUE(enumerator.setLatency(found[1], 2));
    EXPECT_EQ(sys.latency(QStringLiteral("ttyUSB0")), QStringLiteral("2"));
    // A device without the setting keeps having none.
    EXPECT_FALSE(enumerator.setLatency(found[0], 2));
    EXPECT_EQ(sys.latency(QStringLiteral("ttyUSB7")), QString());
}

TEST(InstrumentFinder, PortNumberIsTheNumberAtTheEndOfTheName)
{
    const std::pair<const char*, int> cases[] = {
        {"ttyUSB3", 3}, {"ttyUSB25", 25}, {"ttyACM0", 0}, {"pts/12", 12}, {"sim", 0}, {"", 0}};
    for (const auto& [name, number] : cases)
        EXPECT_EQ(InstrumentFinder::portNumber(QString::fromLatin1(name)), number) << name;
}

TEST(InstrumentFinder, PreferredPortComesFirstAndOnlyPortStandsAlone)
{
    FakeSysfs sys;
    sys.addDevice(QStringLiteral("ttyUSB0"), QStringLiteral("usb1/1-1"), QStringLiteral("/dev/null"), 16);
    sys.addDevice(QStringLiteral("ttyUSB1"), QStringLiteral("usb1/1-2"), QStringLiteral("/dev/zero"), 8);
    LinuxDeviceEnumerator enumerator(sys.roots());
    InstantClock clock;
    InstrumentFinder finder(enumerator, clock);

    const auto preferred = finder.candidates(QStringLiteral("/dev/pts/77"));
    ASSERT_EQ(preferred.size(), 3u);
    EXPECT_EQ(preferred[0].portPath, QStringLiteral("/dev/pts/77"));
    EXPECT_EQ(preferred[0].portName, QStringLiteral("pts/77"));
    EXPECT_EQ(preferred[1].portName, QStringLiteral("ttyUSB0"));

    // A listed port keeps what the system knows of it (its latency timer).
    const auto only = finder.candidates(QString(), sys.dev() + QStringLiteral("/ttyUSB1"));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].portName, QStringLiteral("ttyUSB1"));
    EXPECT_EQ(only[0].latencyMs, 8);
}

// The firmware query: the raw byte 5, then whatever has come when the wait
// is over. Exactly two bytes are major and minor; anything else is 1.0.
TEST(FirmwareQuery, ReplyFixesVersionAndRecordSizes)
{
    struct Case {
        QByteArray reply;
        int version;
        int block, record, valid;
    };
    const Case cases[] = {
        {QByteArray("\x01\x06", 2), 106, 220, 880, 880},
        {QByteArray("\x01\x07", 2), 107, 205, 820, 810},
        {QByteArray("\x02\x0c", 2), 212, 205, 820, 810},
        {QByteArray("\x01", 1), 100, 220, 880, 880},
        {QByteArray("\x01\x07\x00", 3), 100, 220, 880, 880},
        {QByteArray(), 100, 220, 880, 880},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toHex().toStdString());
        InstantClock clock;
        InstrumentLink link(clock);
        auto transport = std::make_unique<MemoryTransport>();
        MemoryTransport* port = transport.get();
        // The reply has arrived by the time the wait is over.
        port->setResponder([port, reply = c.reply](const QByteArray&) {
            port->feedNow(reply);
            return QByteArray();
        });
        link.attach(std::move(transport));

        Instrument device(link);
        const auto [major, minor] = test::runTask(device.queryFirmware(clock));
        InstrumentInfo info;
        info.setFirmware(major, minor);
        EXPECT_EQ(port->allWritten(), QByteArray(1, 5));
        EXPECT_EQ(clock.total, std::chrono::milliseconds(30));
        EXPECT_EQ(info.FirmwareVersion, c.version);
        EXPECT_EQ(info.BlockLength, c.block);
        EXPECT_EQ(info.RecordLength, c.record);
        EXPECT_EQ(info.ValidRecordLength, c.valid);
    }
}

// FindInstrument over a fake sysfs tree whose ports are real pseudo-terminals.
// The program waits a fixed 30 ms for the answers to the identification and
// firmware queries; here those waits last until the scope's answer is on the
// program's side of the terminal (ScopeClock), so that a loaded machine finds
// the scopes just as well. Each test names the scopes the clock watches.
class Discovery : public ::testing::Test {
protected:
    Discovery() { link.setTimeouts(test::kHangLimit, test::kHangLimit); }

    test::ScopeClock clock;
    InstrumentLink link{clock};
    test::ScriptedPrompts prompts;
    Instrument device{link};
    AppState state{clock, prompts};
    FakeSysfs sys;
    MainPanel panel{state, device};
    test::HookSteps initSteps;
    frmAbout about;
    StartupScreen splash;
    std::unique_ptr<LinuxDeviceEnumerator> enumerator;
    std::unique_ptr<InstrumentFinder> finder;
    std::unique_ptr<Startup> startup;

    Compensation levelComp{state, device};
    SignalGenerator generator{state, device};

    void TearDown() override { link.close(); }

    Startup::Windows windows() { return {panel, initSteps, about, splash, levelComp, generator}; }

    void makeStartup(DeviceEnumerator& devices)
    {
        startup.reset();
        finder = std::make_unique<InstrumentFinder>(devices, clock);
        startup = std::make_unique<Startup>(state, device, *finder, windows());
    }

    void find()
    {
        enumerator = std::make_unique<LinuxDeviceEnumerator>(sys.roots());
        makeStartup(*enumerator);
        test::runTask(startup->FindInstrument());
    }

    bool runEnabled() { return panel.findChild<QPushButton*>(QStringLiteral("RunScan"))->isEnabled(); }
};

TEST_F(Discovery, AnAdapterThatIsNoOscilloscopeGetsOneByteFourAndItsLatencyBack)
{
    FakeScope adapter{QByteArray()};
    FakeScope scope;
    ASSERT_TRUE(adapter.valid() && scope.valid());
    clock.scopes = {&adapter, &scope};
    sys.addDevice(QStringLiteral("ttyUSB0"), QStringLiteral("usb1/1-1"), adapter.path(), 16);
    sys.addDevice(QStringLiteral("ttyUSB3"), QStringLiteral("usb1/1-2"), scope.path(), 16);

    find();

    EXPECT_EQ(adapter.received(), QByteArray(1, 4));
    EXPECT_EQ(sys.latency(QStringLiteral("ttyUSB0")), QStringLiteral("16"));
    EXPECT_EQ(sys.latency(QStringLiteral("ttyUSB3")), QStringLiteral("2"));

    // Identification, then on the reopened port: stop, init, firmware query.
    EXPECT_TRUE(test::runUntil([&] { return scope.received().size() >= 4; }));
    EXPECT_EQ(scope.received().left(4), QByteArray("\x04\x06\x01\x05", 4));
    EXPECT_TRUE(link.IsOpen());

    const InstrumentInfo& info = state.instrument;
    EXPECT_EQ(info.ScopeCommPort, 3);
    EXPECT_EQ(info.portName, QStringLiteral("ttyUSB3"));
    EXPECT_EQ(info.FirmwareVersion, 107);
    EXPECT_EQ(info.BlockLength, 205);
    EXPECT_EQ(info.FirmwareText, QStringLiteral("Scope Firmware Version V1.7"));
    EXPECT_EQ(about.firmwareText(), QStringLiteral("Scope Firmware Version V1.7"));
    EXPECT_EQ(about.serialText(), QStringLiteral("Scope Serial# 4711"));
    EXPECT_EQ(splash.message(), QStringLiteral("Found scope, reading cal values..."));
    // The stored values were loaded without a word, then the generator got
    // its power-on values (38, 64, 65).
    EXPECT_TRUE(test::runUntil([&] { return scope.received().size() >= 4 + 1 + 2 + 3 + 3; }));
    EXPECT_EQ(scope.received().mid(4), QByteArray("\x0a\x26\x03\x40\xe7\x32\x41\x73\x99", 9));
    EXPECT_FALSE(levelComp.InitialLoad);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(runEnabled());
}

TEST_F(Discovery, OfTwoOscilloscopesTheFirstInDeviceOrderWinsAndTheOtherIsNeverTouched)
{
    FakeScope later;
    FakeScope first;
    clock.scopes = {&later, &first};
    // The device path decides the order, not the port name.
    sys.addDevice(QStringLiteral("ttyUSB0"), QStringLiteral("usb1/1-3"), later.path(), 16);
    sys.addDevice(QStringLiteral("ttyUSB5"), QStringLiteral("usb1/1-2"), first.path(), 16);

    find();

    EXPECT_EQ(state.instrument.ScopeCommPort, 5);
    EXPECT_TRUE(test::runUntil([&] { return first.received().size() >= 4; }));
    EXPECT_TRUE(later.received().isEmpty());
    EXPECT_EQ(sys.latency(QStringLiteral("ttyUSB0")), QStringLiteral("16"));
}

TEST_F(Discovery, WithoutAnInstrumentTheUserIsToldAndRunStaysDisabled)
{
    FakeScope adapter{QByteArray()};
    clock.scopes = {&adapter};
    sys.addDevice(QStringLiteral("ttyUSB0"), QStringLiteral("usb1/1-1"), adapter.path(), 16);
    // A listed device whose port cannot be opened.
    sys.addDevice(QStringLiteral("ttyUSB1"), QStringLiteral("usb1/1-2"), sys.dev() + QStringLiteral("/gone"), 4);

    find();

    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("Could not find any instrument attached to the computer. Please make sure the "
                             "unit is connected to the computer and the status light on the fron is turned on."));
    EXPECT_EQ(prompts.messages[0].buttons, Prompts::Buttons::Ok);
    EXPECT_FALSE(runEnabled());
    EXPECT_EQ(state.instrument.ScopeCommPort, -1);
    EXPECT_EQ(state.instrument.FirmwareVersion, 0);
    EXPECT_EQ(state.instrument.BlockLength, 220);
    EXPECT_EQ(state.instrument.RecordLength, 880);
    EXPECT_EQ(about.firmwareText(), QStringLiteral("Scope Firmware Version n/a"));
    EXPECT_EQ(about.serialText(), QStringLiteral("Scope Serial# n/a"));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(sys.latency(QStringLiteral("ttyUSB0")), QStringLiteral("16"));
    EXPECT_EQ(sys.latency(QStringLiteral("ttyUSB1")), QStringLiteral("4"));
    // The generator still gets its power-on values, which the closed link
    // drops without a word; nothing is loaded.
    EXPECT_EQ(generator.FreqVal(), 2000);
    EXPECT_EQ(generator.DutyVal(), 50);
}

TEST_F(Discovery, AGeneratorThatDoesNotAnswerAtStartIsReported)
{
    FakeScope scope{QByteArrayLiteral("TAVILON"), QByteArray("\x01\x07", 2), QByteArray(1, 38)};
    clock.scopes = {&scope};
    // The missing reply ends its wait at this limit.
    link.setTimeouts(std::chrono::seconds(5), std::chrono::seconds(5));
    sys.addDevice(QStringLiteral("ttyUSB0"), QStringLiteral("usb1/1-1"), scope.path(), 16);
    find();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Signal Generator"));
    EXPECT_TRUE(prompts.messages[0].text.contains(QString::fromLatin1(linkStatusText(LinkStatus::TimedOut))))
        << prompts.messages[0].text.toStdString();
    EXPECT_EQ(state.instrument.ScopeCommPort, 0); // the start goes on with the instrument
}

TEST_F(Discovery, ADeviceWithoutLatencySettingIsStillTried)
{
    FakeScope scope;
    clock.scopes = {&scope};
    sys.addDevice(QStringLiteral("ttyUSB2"), QStringLiteral("usb1/1-1"), scope.path(), std::nullopt);
    find();
    EXPECT_EQ(state.instrument.ScopeCommPort, 2);
    EXPECT_EQ(sys.latency(QStringLiteral("ttyUSB2")), QString());
}

// Counts how often the system's devices are listed.
class CountingEnumerator : public DeviceEnumerator {
public:
    explicit CountingEnumerator(DeviceEnumerator& inner) : m_inner(inner) {}
    std::vector<DeviceCandidate> candidates() override
    {
        ++listings;
        return m_inner.candidates();
    }
    bool setLatency(const DeviceCandidate& device, int milliseconds) override
    {
        return m_inner.setLatency(device, milliseconds);
    }
    int listings = 0;

private:
    DeviceEnumerator& m_inner;
};

// The virtual instrument's pseudo-terminal is tried before the system's
// devices are listed; they are listed (once) only when it does not answer,
// and then tried in their order.
TEST_F(Discovery, APreferredPseudoTerminalIsTriedBeforeTheDevicesAreListed)
{
    struct Case {
        const char* name;
        bool preferredAnswers;
        int listings;
    };
    const Case cases[] = {{"the preferred terminal answers", true, 0},
                          {"it does not: the listed device is found", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScope preferred{c.preferredAnswers ? QByteArrayLiteral("TAVILON") : QByteArray()};
        FakeScope listed;
        ASSERT_TRUE(preferred.valid() && listed.valid());
        // A name of a pseudo-terminal, as the virtual instrument's port is.
        ASSERT_TRUE(QFileInfo(preferred.path()).canonicalFilePath().startsWith(QStringLiteral("/dev/pts/")));
        clock.scopes = {&preferred, &listed};
        FakeSysfs fresh;
        fresh.addDevice(QStringLiteral("ttyUSB3"), QStringLiteral("usb1/1-1"), listed.path(), 16);
        LinuxDeviceEnumerator system(fresh.roots());
        CountingEnumerator counting(system);
        makeStartup(counting);
        startup->options.preferredPort = preferred.path();

        test::runTask(startup->FindInstrument());

        EXPECT_EQ(counting.listings, c.listings);
        EXPECT_EQ(preferred.received().left(1), QByteArray(1, 4));
        FakeScope& found = c.preferredAnswers ? preferred : listed;
        EXPECT_TRUE(test::runUntil([&] { return found.received().size() >= 4; }));
        EXPECT_EQ(found.received().left(4), QByteArray("\x04\x06\x01\x05", 4));
        if (c.preferredAnswers)
            EXPECT_TRUE(listed.received().isEmpty());
        else
            EXPECT_EQ(state.instrument.portName, QStringLiteral("ttyUSB3"));
        link.close();
        startup.reset();
    }
}

// The port the instrument answered on goes to the link as it is, not
// closed and opened again; taken a second time it is opened afresh.
TEST_F(Discovery, TheIdentifiedPortIsHandedOnOpen)
{
    FakeScope scope;
    ASSERT_TRUE(scope.valid());
    clock.scopes = {&scope};
    sys.addDevice(QStringLiteral("ttyUSB1"), QStringLiteral("usb1/1-1"), scope.path(), 16);
    LinuxDeviceEnumerator system(sys.roots());
    InstrumentFinder finder(system, clock);

    auto found = test::runTask(finder.find(QString(), QString()));
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->port && found->port->isOpen());
    const SerialTransport* answered = found->port.get();
    auto port = finder.takePort(*found);
    EXPECT_EQ(port.get(), answered);
    EXPECT_TRUE(port->isOpen());

    // Once that one is closed, a second take opens the port anew.
    port.reset();
    auto again = finder.takePort(*found);
    EXPECT_TRUE(again && again->isOpen());
}

TEST_F(Discovery, StartupRunsItsStepsInOrderAndShowsThePanelLast)
{
    enumerator = std::make_unique<LinuxDeviceEnumerator>(sys.roots());
    makeStartup(*enumerator);
    bool initRan = false;
    initSteps.fillSkipTableStep = [&] {
        initRan = true;
        EXPECT_EQ(splash.message(), QStringLiteral("Initializing GUI..."));
        EXPECT_FALSE(panel.isVisible());
        // The generator's values are in place before the panel's Init.
        EXPECT_EQ(generator.FreqVal(), 2000);
        EXPECT_EQ(generator.DutyVal(), 50);
    };
    state.flags.Initializing = false;

    test::runTask(startup->Tavilon_Startup());

    EXPECT_TRUE(initRan);
    EXPECT_FALSE(state.flags.Initializing);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(prompts.messages.size(), 1); // no instrument; the restore asked nothing
    EXPECT_FALSE(runEnabled()); // Init leaves the refusal of the failed search alone
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(),
              QStringLiteral("Version 1.4.2 (Build 2015-02-08)"));
    panel.hide();
}

// The start-up against the virtual instrument, with the real compensation
// window and the signal generator.
TEST_F(Discovery, VirtualInstrumentIdentifiesAndLoadsItsSerialNumber)
{
    for (int firmware : {106, 107}) {
        SCOPED_TRACE(firmware);
        sim::SimOptions options;
        options.firmware = firmware;
        options.serialNumber = 20931;
        auto instrument = std::make_shared<sim::VirtualInstrument>(options);
        FakeScope scope{[instrument](const QByteArray& command) {
            instrument->receive(command);
            return instrument->takeOutput();
        }};
        ASSERT_TRUE(scope.valid());
        clock.scopes = {&scope};

        FakeSysfs fresh;
        fresh.addDevice(QStringLiteral("ttyUSB4"), QStringLiteral("usb1/1-1"), scope.path(), 16);
        enumerator = std::make_unique<LinuxDeviceEnumerator>(fresh.roots());
        makeStartup(*enumerator);
        test::runTask(startup->FindInstrument());

        EXPECT_EQ(state.instrument.ScopeCommPort, 4);
        EXPECT_EQ(state.instrument.FirmwareVersion, firmware);
        EXPECT_EQ(state.instrument.BlockLength, firmware >= 107 ? 205 : 220);
        EXPECT_EQ(about.serialText(), QStringLiteral("Scope Serial# 20931"));
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
        link.close();
    }
}

} // namespace
} // namespace tavilon
