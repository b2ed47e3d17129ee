#include "app/Startup.h"

#include "app/AppState.h"
#include "app/MainPanel.h"
#include "app/StartupScreen.h"
#include "app/frmAbout.h"
#include "link/Commands.h"
#include "link/InstrumentLink.h"
#include "platform/Prompts.h"
#include "platform/SerialTransport.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace tavilon {

Startup::Startup(AppState& state, DeviceEnumerator& enumerator, MainPanel& panel, frmAbout& about,
                 StartupScreen& splash)
    : m_state(state)
    , m_finder(enumerator, state.clock)
    , m_panel(panel)
    , m_about(about)
    , m_splash(splash)
{
}

QCoro::Task<> Startup::Tavilon_Startup()
{
    m_state.flags.Initializing = true;
    m_about.findChild<QLabel*>(QStringLiteral("lblVersion"))->setText(QString::fromLatin1(frmAbout::kVersion));
    m_splash.setMessage(QString::fromLatin1(StartupScreen::kStarting));
    m_splash.showCentred();
    if (hooks.LevelCompensationClear_Click)
        hooks.LevelCompensationClear_Click();
    co_await FindInstrument();
    m_splash.setMessage(QString::fromLatin1(kInitializingGui));
    m_panel.Init();
    m_splash.hide();
    // Centred on the screen, at the size its controls need.
    m_panel.adjustSize();
    if (const QScreen* screen = m_panel.screen())
        m_panel.move(screen->availableGeometry().center() - m_panel.rect().center());
    m_panel.show();
}

QCoro::Task<> Startup::FindInstrument()
{
    m_splash.setMessage(QString::fromLatin1(kLookingForScope));
    const auto found =
        co_await m_finder.identify(m_finder.candidates(options.preferredPort, options.onlyPort));
    if (found)
        co_await connectInstrument(*found);
    else
        noInstrument();

    // Both paths: record sizes from the firmware, and the generator's power-on
    // values (dropped by the closed link without an instrument).
    InstrumentInfo& info = m_state.instrument;
    info.setFirmware(info.FirmwareMajor, info.FirmwareMinor);
    if (hooks.setGenerator) {
        try {
            co_await hooks.setGenerator(2000, 50);
        } catch (const LinkFailure&) {
            // An instrument that stops answering here still leaves a usable
            // program; the next transaction reports it.
        }
    }
}

QCoro::Task<> Startup::connectInstrument(const InstrumentFinder::Found& found)
{
    InstrumentInfo& info = m_state.instrument;
    info.ScopeCommPort = InstrumentFinder::portNumber(found.device.portName);
    info.portName = found.device.portName;
    m_state.link.attach(m_finder.openPort(found.device, found.latencySet));

    // Stop whatever the instrument was doing, then initialise it; the replies
    // are not examined.
    co_await m_state.link.SendCommand(cmd::kStop);
    co_await m_state.link.SendCommand(cmd::kInit);

    const auto [major, minor] = co_await InstrumentFinder::queryFirmware(m_state.link, m_state.clock);
    info.setFirmware(major, minor);
    info.FirmwareText = QString::fromLatin1(frmAbout::kFirmwarePrefix)
                        + QStringLiteral("V%1.%2").arg(major).arg(minor);
    m_about.setFirmwareText(info.FirmwareText);

    m_splash.setMessage(QString::fromLatin1(kReadingCalValues));
    if (hooks.setInitialLoad)
        hooks.setInitialLoad(true);
    if (hooks.LevelCompensationLoad_Click) {
        try {
            co_await hooks.LevelCompensationLoad_Click();
        } catch (const LinkFailure&) {
            // The tables keep their defaults; the start goes on.
        }
    }
    if (hooks.setInitialLoad)
        hooks.setInitialLoad(false);
    const QString serial = hooks.serialNumber ? hooks.serialNumber() : QString();
    m_about.setSerialText(QString::fromLatin1(frmAbout::kSerialPrefix) + serial);
}

void Startup::noInstrument()
{
    m_state.prompts.message(QString::fromLatin1(kNoInstrumentText), QString(), Prompts::Buttons::Ok);
    m_panel.findChild<QPushButton*>(QStringLiteral("RunScan"))->setEnabled(false);
    InstrumentInfo& info = m_state.instrument;
    info.ScopeCommPort = -1;
    info.portName.clear();
    info.FirmwareMajor = 0;
    info.FirmwareMinor = 0;
    info.FirmwareText = QString::fromLatin1(frmAbout::kFirmwarePrefix) + QString::fromLatin1(frmAbout::kNotAvailable);
    m_about.setFirmwareText(info.FirmwareText);
    if (hooks.setInitialLoad)
        hooks.setInitialLoad(false);
    m_about.setSerialText(QString::fromLatin1(frmAbout::kSerialPrefix) + QString::fromLatin1(frmAbout::kNotAvailable));
}

} // namespace tavilon
