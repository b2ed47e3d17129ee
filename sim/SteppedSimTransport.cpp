/*
 * Feeds the program's bytes straight to the instrument and leaves the replies for a scheduled
 * process(). The poll's time step comes before receive(), so a poll already sees a record that
 * this step completed.
 */
#include "sim/SteppedSimTransport.h"

#include "device/CommandCodes.h"

#include <random>

namespace tavilon::sim {

SteppedSimTransport::StepDraw SteppedSimTransport::uniformSteps(std::uint32_t seed, double minStep, double maxStep)
{
    // The generator lives inside the closure, so a copied StepDraw carries its own state and
    // repeats the same steps from there.
    return [rng = std::mt19937(seed), step = std::uniform_real_distribution<double>(minStep, maxStep)]() mutable {
        return step(rng);
    };
}

SteppedSimTransport::SteppedSimTransport(SimOptions options, StepDraw stepDraw, QObject* parent)
    : InProcessTransport(std::move(options), parent), m_stepDraw(std::move(stepDraw))
{
}

bool SteppedSimTransport::write(const QByteArray& bytes)
{
    if (!m_open)
        return false;
    if (onWrite)
        onWrite(bytes);
    // Only the first byte is examined: a poll behind another command in one write moves no time.
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.front()) == cmd::kPollRecord)
        m_instrument.advance(m_stepDraw());
    m_instrument.receive(bytes);
    schedule();
    return true;
}

bool SteppedSimTransport::quiet() const
{
    return !m_open || (bytesAvailable() == 0 && m_instrument.pendingOutput() == 0 && !scheduled());
}

void SteppedSimTransport::process()
{
    const QByteArray out = m_instrument.takeOutput();
    if (m_open && !out.isEmpty())
        handOver(out);
    // Checked after the handover, so bytes kept from before the vanish go out first.
    if (m_open && m_instrument.vanished())
        lose();
}

} // namespace tavilon::sim
