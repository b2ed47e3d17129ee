#include "app/Startup.h"

#include "model/AppState.h"
#include "panel/MainPanel.h"
#include "panel/StartupScreen.h"
#include "panel/frmAbout.h"
#include "calibration/Compensation.h"
#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "siggen/SignalGenerator.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "platform/SerialTransport.h"
#include "platform/StartupTrace.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace tavilon {

namespace {

// Does, on a hidden window, the work of its first showing that does not
// show anything: styles, layout at its natural size, and the size of every
// child (the plot draws its picture at its size). Rendering a single pixel
// is Qt's way of delivering the children's pending resizes without showing
// the window.
void layOutHidden(QWidget& window)
{
    window.ensurePolished();
    window.adjustSize();
    QPixmap pixel(1, 1);
    window.render(&pixel, QPoint(), QRegion(0, 0, 1, 1));
}

} // namespace

Startup::Startup(AppState& state, Instrument& device, InstrumentFinder& finder, Windows windows)
    : m_state(state)
    , m_device(device)
    , m_finder(finder)
    , m_with(windows)
    , m_panel(windows.panel)
    , m_about(windows.about)
    , m_splash(windows.splash)
{
    m_watch.setInterval(kWatchInterval);
    QObject::connect(&m_watch, &QTimer::timeout, &m_panel, [this] {
        if (m_searching)
            return;
        launch(
            [](Startup& self) -> QCoro::Task<> {
                if (co_await self.lookForInstrument())
                    self.m_watch.stop();
            }(*this),
            {});
    });
    QObject::connect(&m_device.link(), &InstrumentLink::connectionLost, &m_panel, [this] { watchForInstrument(); });
}

void Startup::setStatus(const QString& text)
{
    if (QLabel* line = m_panel.controls().StatusBar)
        line->setText(text);
}

void Startup::watchForInstrument()
{
    setStatus(QString::fromLatin1(kLostText));
    m_watch.start();
}

QCoro::Task<bool> Startup::lookForInstrument()
{
    if (m_searching || m_device.isOpen())
        co_return m_device.isOpen();
    m_searching = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_searching};
    auto found = co_await m_finder.find(options.preferredPort, options.onlyPort);
    if (!found)
        co_return false;
    try {
        co_await connectInstrument(*found);
        // The generator's values, which the unit lost with its power.
        co_await m_with.generator.UpdateFrequencyAndDuty(true);
    } catch (const LinkFailure&) {
        // Gone again: the next look tries anew.
        m_device.close();
        co_return false;
    }
    if (!m_device.isOpen())
        co_return false;
    // The panel keeps its settings; the next Run sends them all.
    m_panel.instrumentReturned();
    setStatus(QString::fromLatin1(kReconnectedText).arg(m_state.instrument.portName));
    co_return true;
}

QCoro::Task<> Startup::Tavilon_Startup()
{
    m_state.flags.Initializing = true;
    m_about.setVersionText(QString::fromLatin1(frmAbout::kVersion));
    m_splash.setMessage(QString::fromLatin1(StartupScreen::kStarting));
    m_splash.showCentred();
    startupTrace("splash shown");
    m_with.compensation.restoreDefaults();
    co_await FindInstrument();
    m_splash.setMessage(QString::fromLatin1(kInitializingGui));
    startupTrace("instrument set up");
    m_panel.Init(m_with.init);
    startupTrace("panel initialised");
    m_splash.hide();
    // Centred on the screen, at the size its controls need.
    m_panel.adjustSize();
    if (const QScreen* screen = m_panel.screen())
        m_panel.move(screen->availableGeometry().center() - m_panel.rect().center());
    m_panel.show();
    startupTrace("panel shown");
}

QCoro::Task<> Startup::FindInstrument()
{
    m_splash.setMessage(QString::fromLatin1(kLookingForScope));
    std::optional<InstrumentFinder::Found> found;
    if (m_searchBegun) {
        Search search = std::move(*m_searchBegun);
        m_searchBegun.reset();
        found = co_await search;
    } else {
        found = co_await m_finder.find(options.preferredPort, options.onlyPort);
    }
    startupTrace(found ? "instrument identified" : "no instrument");
    if (found)
        co_await connectInstrument(*found);
    else
        noInstrument();

    // Both paths: record sizes from the firmware, and the generator's power-on
    // values (dropped by the closed link without an instrument).
    InstrumentInfo& info = m_state.instrument;
    info.setFirmware(info.FirmwareMajor, info.FirmwareMinor);
    SignalGenerator& generator = m_with.generator;
    generator.setValues(2000, 50);
    startupTrace("compensation values loaded");
    try {
        co_await generator.UpdateFrequencyAndDuty(false);
    } catch (const LinkFailure& failure) {
        // An instrument that stops answering here still leaves a usable
        // program; the user learns that the output is not set, unless the
        // load of its values has just said that it does not answer.
        if (!(found && m_with.compensation.loadFailed()))
            generator.reportFailure(failure.what());
    }
}

QCoro::Task<> Startup::connectInstrument(InstrumentFinder::Found& found)
{
    InstrumentInfo& info = m_state.instrument;
    info.ScopeCommPort = InstrumentFinder::portNumber(found.device.portName);
    info.portName = found.device.portName;
    m_device.link().attach(m_finder.takePort(found));

    // Stop whatever the instrument was doing, then initialise it; the replies
    // are not examined.
    co_await m_device.stop();
    co_await m_device.initialize();
    startupTrace("stop and initialise sent");

    // The firmware's reply is collected a fixed time after its request; at
    // the start the main window, still hidden, is laid out meanwhile (a
    // window already shown keeps the size it has).
    auto firmware = m_device.queryFirmware(m_state.clock);
    if (!m_panel.isVisible()) {
        layOutHidden(m_panel);
        startupTrace("panel laid out");
    }
    const auto [major, minor] = co_await std::move(firmware);
    info.setFirmware(major, minor);
    info.FirmwareText = QString::fromLatin1(frmAbout::kFirmwarePrefix)
                        + QStringLiteral("V%1.%2").arg(major).arg(minor);
    m_about.setFirmwareText(info.FirmwareText);

    startupTrace("firmware read");
    m_splash.setMessage(QString::fromLatin1(kReadingCalValues));
    Compensation& levelComp = m_with.compensation;
    levelComp.InitialLoad = true;
    try {
        co_await levelComp.load();
    } catch (const LinkFailure&) {
        // The tables keep their defaults; the start goes on.
    }
    levelComp.InitialLoad = false;
    const QString serial = levelComp.serialNumber();
    m_about.setSerialText(QString::fromLatin1(frmAbout::kSerialPrefix) + serial);
}

void Startup::noInstrument()
{
    m_state.prompts.message(QString::fromLatin1(kNoInstrumentText), QString(), Prompts::Buttons::Ok);
    m_panel.controls().RunScan->setEnabled(false);
    InstrumentInfo& info = m_state.instrument;
    info.ScopeCommPort = -1;
    info.portName.clear();
    info.FirmwareMajor = 0;
    info.FirmwareMinor = 0;
    info.FirmwareText = QString::fromLatin1(frmAbout::kFirmwarePrefix) + QString::fromLatin1(frmAbout::kNotAvailable);
    m_about.setFirmwareText(info.FirmwareText);
    m_with.compensation.InitialLoad = false;
    m_about.setSerialText(QString::fromLatin1(frmAbout::kSerialPrefix) + QString::fromLatin1(frmAbout::kNotAvailable));
}

} // namespace tavilon
