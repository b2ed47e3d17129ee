#include "siggen/SignalGenerator.h"

#include "device/Instrument.h"
#include "link/InstrumentLink.h"
#include "link/LinkResult.h"
#include "model/AppState.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "siggen/GeneratorSettings.h"

#include <QString>

#include <stdexcept>

namespace tavilon {
namespace {

const QString kCaption = QStringLiteral("Signal Generator");
const QString kFailureText = QStringLiteral("The signal generator could not be set: %1.");

} // namespace

SignalGenerator::SignalGenerator(AppState& app, Instrument& device, QObject* parent)
    : QObject(parent), m_app(app), m_device(device)
{
}

void SignalGenerator::setValues(int hertz, int duty)
{
    if (hertz == m_freq && duty == m_duty)
        return;
    m_freq = hertz;
    m_duty = duty;
    emit valuesChanged();
}

QCoro::Task<> SignalGenerator::UpdateFrequencyAndDuty(bool ForceUpdate)
{
    const int freq = m_freq;
    const int duty = m_duty;
    const auto settings = generatorSettings(freq, duty);
    if (!ForceUpdate && m_app.flags.ScanRunning)
        co_return; // the acquisition loop sends it between two records
    if (!settings)
        throw std::invalid_argument(QStringLiteral("%1 Hz at %2 % is outside what it can produce")
                                        .arg(freq)
                                        .arg(duty)
                                        .toStdString());
    co_await sendGeneratorSettings(m_device, *settings);
}

bool SignalGenerator::setFrequencyAndDuty(int hertz, int duty)
{
    if (hertz < kMinFrequency || hertz > kMaxFrequency || duty <= 0 || duty >= 100)
        return false;
    if (hertz == m_freq && duty == m_duty)
        return true;
    setValues(hertz, duty);
    apply();
    return true;
}

void SignalGenerator::stepFrequency(int delta)
{
    const int a = m_freq + delta;
    if (a >= kMinFrequency && a <= kMaxFrequency)
        m_freq = a;
    emit valuesChanged();
    apply();
}

void SignalGenerator::stepDuty(int delta)
{
    const int a = m_duty + delta;
    if (a > 0 && a < 100)
        m_duty = a;
    emit valuesChanged();
    apply();
}

void SignalGenerator::setFrequency(int hertz)
{
    m_freq = hertz;
    emit valuesChanged();
    apply();
}

void SignalGenerator::setDuty(int percent)
{
    m_duty = percent;
    emit valuesChanged();
    apply();
}

void SignalGenerator::apply()
{
    launch(applyAndCount(), [this](const std::string& what) {
        reportFailure(what);
        --m_sending;
    });
}

QCoro::Task<> SignalGenerator::applyAndCount()
{
    ++m_sending;
    try {
        co_await UpdateFrequencyAndDuty(false);
    } catch (const LinkFailure& failure) {
        --m_sending;
        // A lost port is told once for the whole program (a run going on
        // may already have said it); a closed port is the program's own end.
        const LinkStatus status = failure.status();
        if (status != LinkStatus::Closed && (status != LinkStatus::PortLost || m_device.link().claimLossReport()))
            reportFailure(failure.what());
        co_return;
    }
    --m_sending;
}

void SignalGenerator::reportFailure(const std::string& what)
{
    m_app.prompts.message(kFailureText.arg(QString::fromStdString(what)), kCaption, Prompts::Buttons::Ok,
                          Prompts::Icon::Warning);
}

void SignalGenerator::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    emit enabledChanged(!locked);
}

QCoro::Task<> RefreshSignalGen(SignalGenerator& gen, int& FreqVal_old, int& DutyVal_old)
{
    const int freq = gen.FreqVal();
    const int duty = gen.DutyVal();
    if (freq == FreqVal_old && duty == DutyVal_old)
        co_return;
    // The values read here are the ones sent (UpdateFrequencyAndDuty takes
    // them before it first waits). Remembering these rather than reading the
    // generator again afterwards keeps a change made during the send pending
    // for the next pass instead of losing it.
    co_await gen.UpdateFrequencyAndDuty(true);
    FreqVal_old = freq;
    DutyVal_old = duty;
}

} // namespace tavilon
