#pragma once

#include "sim/InProcessTransport.h"

#include <cstdint>
#include <functional>

namespace tavilon::sim {

// The virtual instrument in process with its time moved only by the
// program's polls and by the caller: each record poll (command 23) first
// moves it on by a step from the step draw, and advance() moves it on as the
// caller says. With a seeded draw the same program run meets the same
// instrument every time, on any machine; the steps' spread varies where
// records begin on a free-running signal. The bytes written reach the
// instrument at once; its answer arrives from the event loop.
class SteppedSimTransport final : public InProcessTransport {
    Q_OBJECT
public:
    // The seconds a record poll moves the instrument on.
    using StepDraw = std::function<double()>;
    // Steps uniform in [minStep, maxStep) from a generator seeded with `seed`.
    static StepDraw uniformSteps(std::uint32_t seed, double minStep = 20e-6, double maxStep = 3e-3);

    SteppedSimTransport(SimOptions options, StepDraw stepDraw, QObject* parent = nullptr);

    bool write(const QByteArray& bytes) override;

    // Told of every write's bytes (the frames the program sends) before the
    // instrument sees them.
    std::function<void(const QByteArray&)> onWrite;

    // Nothing on its way to the program: closed, or no bytes unread, none
    // waiting in the instrument and no delivery pending.
    bool quiet() const;

private:
    void process() override;

    StepDraw m_stepDraw;
};

} // namespace tavilon::sim
