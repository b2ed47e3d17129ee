// End-to-end frame rate: the real main window (offscreen) against the
// virtual instrument on a pseudo-terminal paced at 1,000,000 baud, running
// continuously with Auto trigger and no averaging, in the time view and in
// the spectrum view, each also with the measurement windows open (they
// measure every record). Prints the measured frames per second beside the
// link-bound limit of one frame:
//   1 / (5 x 1 ms command pauses + max(0, acquisition time - 1 ms)
//        + bytes sent each way per frame x 10 us)
// where a time-view record holds RecordLength points of both channels and a
// spectrum-view record 2 x RecordLength points of one channel. Each command
// and its reply follow one another on the link, so the command's bytes
// count as well as the reply's.
//
// Beside it, the same records fetched by a bare loop on the program's own
// link (arm, wait out the sampling, poll, trigger word, four blocks; nothing
// decoded beyond the blocks, nothing drawn or measured): what this test rig
// itself allows. The pseudo-terminal and the virtual instrument's thread add
// some tens of microseconds to every transaction that no program can hide;
// the program's rate beside the bare loop's shows how much of its own work
// still shows on the link. The time
// view with the measurement windows open is also run with the math trace
// (CH1 - CH2) and the statistics on, to show what they add.
//
// Arguments: seconds per measurement (10), the views and the time bases
// (see main).
//
// Also prints what the acquisition costs: CPU seconds per second of
// acquisition (and per frame) of the program's thread (getrusage of the GUI
// thread, where everything of the program runs), and of the whole process,
// which adds the virtual instrument's thread.
#include "BenchEventLoop.h"
#include "panel/MainPanel.h"
#include "app/Program.h"
#include "platform/Launch.h"
#include "acquisition/RecordTransfer.h"
#include "acquisition/ScopeLoopState.h"
#include "sim/PtyServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

using bench::runFor;
using bench::runUntil;

constexpr double kSampleInterval[21] = {2e-8, 4e-8, 1e-7, 2e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5,
                                        2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 0.01,
                                        0.02, 0.05, 0.1};

// CPU time (user + system) in seconds of the calling thread or the process.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Fetches records the way the scope loop does, with nothing around it, until
// `seconds` have passed; counts the complete ones.
QCoro::Task<> bareLoop(tavilon::Program& program, bool spectrum, double seconds, int& records, bool& done)
{
    auto& device = program.device();
    auto& state = program.state();
    tavilon::RecordBuffers buffers;
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < seconds * 1e9) {
        if (spectrum)
            (co_await device.armSingleChannel(1)).value();
        else
            (co_await device.armRecord()).value();
        const auto notBefore = state.clock.now()
            + tavilon::samplingTime(spectrum, state.instrument.RecordLength, state.timing.SampleInterval,
                                    state.comp.TimebaseFactor);
        if (state.clock.now() < notBefore)
            co_await state.clock.pauseUntil(notBefore);
        while ((co_await device.pollRecord(state.instrument.BlockLength)).value() < 1) {
        }
        (co_await device.readTriggerWord()).value();
        if (co_await tavilon::ReadRecord(device, state.instrument.BlockLength, spectrum, buffers)
            != tavilon::LinkStatus::Ok)
            break;
        ++records;
    }
    done = true;
}

enum class View { Time, TimeMeasured, TimeMathStatistics, Spectrum, SpectrumMeasured };

const char* viewName(View v)
{
    switch (v) {
    case View::Time: return "time view";
    case View::TimeMeasured: return "time view, measurement and multimeter windows open";
    case View::TimeMathStatistics: return "time view, measurement and multimeter windows open, math and statistics on";
    case View::Spectrum: return "spectrum view";
    case View::SpectrumMeasured: return "spectrum view, spectrum measurement and multimeter windows open";
    }
    return "";
}

bool measure(int timeBaseIndex, double seconds, View view)
{
    const bool spectrum = view == View::Spectrum || view == View::SpectrumMeasured;
    tavilon::sim::SimOptions sim;
    sim.firmware = 107;
    sim.paced = true;
    tavilon::sim::PtyServer server(sim);
    if (!server.start()) {
        std::printf("could not start the virtual instrument\n");
        return false;
    }
    tavilon::Startup::Options options;
    options.onlyPort = server.portPath();
    tavilon::Program program(options);
    bool started = false;
    tavilon::launch(
        [](tavilon::Program& p, bool& done) -> QCoro::Task<> {
            co_await p.start();
            done = true;
        }(program, started),
        [](const std::string& what) { std::printf("start-up failed: %s\n", what.c_str()); });
    if (!runUntil([&] { return started; }, 20000) || !program.state().instrument.present()) {
        std::printf("no instrument found on %s\n", qPrintable(server.portPath()));
        return false;
    }
    auto& panel = program.panel();
    panel.findChild<QTimer*>(QStringLiteral("FrameTimer"))->stop();
    panel.findChild<QRadioButton*>(QStringLiteral("TriggerAuto"))->setChecked(true);
    panel.findChild<QComboBox*>(QStringLiteral("AcqAvg"))->setCurrentIndex(0);
    panel.findChild<QRadioButton*>(QStringLiteral("RunCont"))->setChecked(true);
    panel.findChild<QComboBox*>(QStringLiteral("TimeBase"))->setCurrentIndex(timeBaseIndex);
    panel.findChild<QCheckBox*>(QStringLiteral("DoFFT"))->setChecked(spectrum);
    // The measurements run with every record while their windows are shown.
    const bool timeMeasured = view == View::TimeMeasured || view == View::TimeMathStatistics;
    if (timeMeasured)
        panel.findChild<QAction*>(QStringLiteral("menuMeasurements"))->trigger();
    if (view == View::TimeMathStatistics) {
        panel.findChild<QCheckBox*>(QStringLiteral("ShowMath"))->setChecked(true);
        panel.findChild<QComboBox*>(QStringLiteral("MathOp"))->setCurrentIndex(1);
        panel.findChild<QCheckBox*>(QStringLiteral("Statistics"))->setChecked(true);
    }
    if (view == View::SpectrumMeasured)
        panel.findChild<QAction*>(QStringLiteral("menuFFTMeasurements"))->trigger();
    if (timeMeasured || view == View::SpectrumMeasured)
        panel.findChild<QAction*>(QStringLiteral("menuDMM_Display"))->trigger();
    panel.findChild<QPushButton*>(QStringLiteral("RunScan"))->click();
    runFor(1000); // settle: first pass sends every setting

    const auto& instrument = program.state().instrument;
    const std::uint32_t before = panel.FrameCount;
    const double threadBefore = cpuSeconds(RUSAGE_THREAD);
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    runFor(static_cast<int>(seconds * 1000));
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const double threadCpu = cpuSeconds(RUSAGE_THREAD) - threadBefore;
    const double processCpu = cpuSeconds(RUSAGE_SELF) - processBefore;
    const std::uint32_t frames = panel.FrameCount - before;
    panel.findChild<QPushButton*>(QStringLiteral("StopScan"))->click();
    runFor(200);

    // The bare loop, on the same instrument set up the same way, for the
    // same time. Its reads do not end with the program's (stopped) run.
    program.device().link().setScanRunningSource({});
    int bareRecords = 0;
    bool bareDone = false;
    QElapsedTimer bareClock;
    bareClock.start();
    tavilon::launch(bareLoop(program, spectrum, seconds, bareRecords, bareDone),
                    [](const std::string& what) { std::printf("bare loop failed: %s\n", what.c_str()); });
    runFor(static_cast<int>(seconds * 1000));
    runUntil([&] { return bareDone; }, 20000);
    const double bareFps = bareRecords / (bareClock.nsecsElapsed() / 1e9);

    const int points = spectrum ? 2 * instrument.RecordLength : instrument.RecordLength;
    const double acquisition = points * kSampleInterval[timeBaseIndex];
    // From the instrument: acks of the arm (9 or 37), 34, 35, 36, the ready
    // status, the trigger word and four blocks. To it: the arm (37 with its
    // channel), the poll and 34, 35, 36 with the block length.
    const int bytes = 4 + 1 + 2 + 4 * 2 * instrument.BlockLength + (spectrum ? 2 : 1) + 2 + 3 * 2;
    const double frameTime = 5e-3 + std::max(0.0, acquisition - 1e-3) + bytes * 10e-6;
    const double limit = 1.0 / frameTime;
    const double fps = frames / elapsed;
    std::printf("%s, time base %2d: %6.2f frames/s measured, link-bound limit %6.2f frames/s, "
                "ratio %.3f (goal >= 0.90) over %.1f s, firmware %d\n",
                viewName(view), timeBaseIndex, fps, limit, fps / limit, elapsed, instrument.FirmwareVersion);
    std::printf("    bare link loop on this rig: %6.2f frames/s, ratio %.3f; the program's rate is %.3f of it\n",
                bareFps, bareFps / limit, bareFps > 0 ? fps / bareFps : 0.0);
    std::printf("    CPU: program %.3f s/s (%.2f ms a frame), with the virtual instrument %.3f s/s\n",
                threadCpu / elapsed, frames ? 1e3 * threadCpu / frames : 0.0, processCpu / elapsed);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double seconds = 10;
    if (argc > 1)
        seconds = std::max(1.0, std::atof(argv[1]));
    // An optional second argument picks views by number (0 time, 1 time
    // with the measurement windows, 2 also math and statistics, 3 spectrum,
    // 4 spectrum with its windows), "0,1" say; a third the time bases.
    const QStringList views = argc > 2 ? QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','))
                                       : QStringList{"0", "1", "2", "3", "4"};
    const QStringList bases = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','))
                                       : QStringList{"4", "8"};
    bool ok = true;
    for (View view : {View::Time, View::TimeMeasured, View::TimeMathStatistics, View::Spectrum, View::SpectrumMeasured})
        for (int index : {4, 8})
            if (views.contains(QString::number(static_cast<int>(view))) && bases.contains(QString::number(index)))
                ok = measure(index, seconds, view) && ok;
    return ok ? 0 : 1;
}
