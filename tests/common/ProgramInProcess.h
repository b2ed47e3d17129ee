#pragma once

#include "acquisition/ScopeAcquisition.h"
#include "app/Program.h"
#include "calibration/Compensation.h"
#include "device/CommandCodes.h"
#include "device/Instrument.h"
#include "display/PlotController.h"
#include "link/InstrumentLink.h"
#include "panel/MainPanel.h"
#include "platform/Clock.h"
#include "platform/FindControl.h"
#include "platform/Transport.h"
#include "sim/VirtualInstrument.h"

#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QPushButton>
#include <QTimer>

#include <memory>
#include <random>

namespace tavilon::test {

// The virtual instrument in process, its time moved only by the program's
// polls and by the test: each record poll (command 23) first moves it on by
// a step drawn from a seeded generator, and advance() moves it on as the test
// says. The same program run therefore meets the same instrument every time,
// on any machine; the steps' spread varies where records begin on a
// free-running signal.
class SteppedSimTransport final : public Transport {
public:
    SteppedSimTransport(sim::SimOptions options, std::uint32_t stepSeed, double minStep = 20e-6,
                        double maxStep = 3e-3)
        : m_instrument(std::move(options)), m_rng(stepSeed), m_step(minStep, maxStep)
    {
    }

    sim::VirtualInstrument& instrument() { return m_instrument; }
    // Moves the instrument's time on; what it then sends (a roll stream)
    // arrives from the event loop.
    void advance(double seconds)
    {
        m_instrument.advance(seconds);
        schedule();
    }

    bool isOpen() const override { return m_open; }
    void close() override
    {
        m_open = false;
        m_rx.clear();
    }
    qint64 bytesAvailable() const override { return m_rx.size(); }
    QByteArray read(qint64 n) override
    {
        const QByteArray out = m_rx.left(n);
        m_rx.remove(0, out.size());
        return out;
    }
    void discardInput() override
    {
        m_rx.clear();
        m_instrument.takeOutput();
    }
    bool write(const QByteArray& bytes) override
    {
        if (!m_open)
            return false;
        if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.front()) == cmd::kPollRecord)
            m_instrument.advance(m_step(m_rng));
        m_instrument.receive(bytes);
        schedule();
        return true;
    }
    qint64 inputBufferSize() const override { return 32000; }

private:
    // Replies arrive from the event loop, never inside write().
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            const QByteArray out = m_instrument.takeOutput();
            if (m_open && !out.isEmpty()) {
                m_rx.append(out);
                emit readyRead();
            }
        });
    }

    sim::VirtualInstrument m_instrument;
    std::mt19937 m_rng;
    std::uniform_real_distribution<double> m_step;
    QByteArray m_rx;
    bool m_open = true;
    bool m_scheduled = false;
};

// The whole program with instant pauses, started without finding an
// instrument and then connected to a SteppedSimTransport the way the start-up
// connects the instrument it finds (Stop, Init, the firmware's record sizes,
// the compensation values stored in the instrument).
struct ProgramInProcess {
    explicit ProgramInProcess(sim::SimOptions sim, std::uint32_t stepSeed = 1)
    {
        options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
        program = std::make_unique<Program>(options, Program::Environment{&prompts, &clock, nullptr});
        runTask(program->start());
        prompts.messages.clear(); // that no instrument was found

        const int firmware = sim.firmware;
        auto t = std::make_unique<SteppedSimTransport>(std::move(sim), stepSeed);
        instrument = t.get();
        Instrument& device = program->device();
        device.link().attach(std::move(t));
        device.link().setTimeouts(kHangLimit, kHangLimit);
        runTask(device.stop());
        runTask(device.initialize());
        InstrumentInfo& info = program->state().instrument;
        info.portName = QStringLiteral("/dev/ttyUSB1");
        info.ScopeCommPort = 1;
        info.setFirmware(firmware / 100, firmware % 100);
        Compensation& levelComp = program->compensation();
        levelComp.InitialLoad = true;
        runTask(levelComp.load());
        levelComp.InitialLoad = false;
        program->controls().RunScan->setEnabled(true);

        MainPanel& p = program->panel();
        p.unloadHooks.endProgram = [] {};
        // FrameCount counts the records of a run, not those of the last second.
        control<QTimer>("FrameTimer")->stop();
        started = true;
    }

    MainPanel& panel() { return program->panel(); }
    AppState& state() { return program->state(); }
    template <typename T>
    T* control(const char* name)
    {
        return findControl<T>(panel(), QString::fromLatin1(name));
    }
    void run() { control<QPushButton>("RunScan")->click(); }
    void stop() { control<QPushButton>("StopScan")->click(); }
    bool waitUntilIdle() { return runUntil([&] { return !program->acquisition().running(); }); }

    InstantClock clock;
    ScriptedPrompts prompts;
    Startup::Options options;
    std::unique_ptr<Program> program;
    SteppedSimTransport* instrument = nullptr;
    bool started = false;
};

} // namespace tavilon::test
