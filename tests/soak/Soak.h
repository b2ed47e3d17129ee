#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace tavilon::soak {

// One user action as it was played: its name and parameters. Written as one
// line ("select | Panel | AmpGain(1) | 3"), read back by parse(), so a
// failing session prints a list that replay() plays again.
struct Step {
    QString action;
    QStringList args;

    QString toString() const;
    static std::optional<Step> parse(const QString& line);
    friend bool operator==(const Step&, const Step&) = default;
};

// A broken invariant: its function's name and what it saw.
struct Violation {
    QString invariant;
    QString detail;
};

// A generator whose results do not depend on the standard library's
// distributions: integers by rejection from the raw 64-bit stream, so the
// same seed plays the same session with any compiler or library.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}
    // Uniform in [0, n); n > 0.
    std::uint64_t below(std::uint64_t n);
    int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo) + 1)); }
    // One of the weights' indices, each as likely as its weight.
    int weighted(const std::vector<int>& weights);
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

private:
    std::mt19937_64 m_engine;
};

class Session;

// The result of playing steps: where the first invariant broke (-1: none).
struct Outcome {
    int failedAt = -1;
    Violation violation;
    bool failed() const { return failedAt >= 0; }
};

// A fresh program against a fresh virtual instrument (both seeded by `seed`),
// played `steps` random steps; the steps played are appended to `played`.
// `before` sees each step before it is played (a journal that outlives a
// crash).
Outcome playRandom(std::uint64_t seed, int steps, std::vector<Step>& played,
                   const std::function<void(const Step&)>& before = {});
// A fresh program against a fresh instrument, the given steps in order.
Outcome replay(std::uint64_t seed, const std::vector<Step>& steps);
// Delta debugging: the shortest list found (chunks, then single steps) for
// which `fails` still holds. `fails` plays each candidate in a fresh program
// (the campaign tool: a fresh process, which also survives a crash).
std::vector<Step> minimize(std::vector<Step> steps, const std::function<bool(const std::vector<Step>&)>& fails,
                           const std::function<void(const QString&)>& progress = {});

// The names of every invariant checked after each step, in order.
// What the player was offered to act on, over every session of the
// process: "window/control" for the controls of a window, "menu/entry" for
// menu entries, "window:name" for each window it reached. A step's target
// is named the same way (targetOf), so a campaign can say how much of the
// program its steps touched.
struct Coverage {
    std::set<QString> offered;
};
Coverage& coverage();
// The control or menu entry a step acts on ("" for the others).
QString targetOf(const Step& step);

QStringList invariantNames();
// The names of every action the random player picks from.
QStringList actionNames();

} // namespace tavilon::soak
