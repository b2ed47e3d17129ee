// Every operation that talks to the instrument, against every fault the
// virtual instrument can commit, as one table: the program must not crash or
// hang, must say what went wrong once, must stay usable, must keep Run only
// while the port is there, must keep every roll point it received and must
// never announce a save the instrument does not hold.
#include "calibration/Compensation.h"
#include "siggen/SignalGenerator.h"
#include "platform/Launch.h"
#include "sim/SimCommandLine.h"

#include "app/Startup.h"

#include "common/ProgramRun.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runUntil;

namespace {

// The link's limits in the matrix: a silent instrument is noticed quickly.
constexpr auto kLinkLimit = 300ms;
// How long an operation may take to end once the fault has happened.
constexpr auto kEndLimit = 2000ms;

struct Bench {
    explicit Bench(sim::SimOptions options) : run(options, &clock)
    {
        if (!run.started)
            return;
        run.program->device().link().setTimeouts(kLinkLimit, kLinkLimit);
        run.prompts.messages.clear();
    }
    const PanelControls& c() { return run.program->controls(); }
    Program& program() { return *run.program; }

    InstantClock clock;
    test::ProgramRun run;
    QTemporaryDir dir;
    QString logPath;
};

struct Operation {
    const char* name;
    const char* moment;                 // where the fault strikes (tavilon-sim --fault form)
    std::function<void(Bench&)> start;
    std::function<bool(Bench&)> busy;   // the operation has not ended yet
    bool continuous = false;            // a run that goes on after a harmless fault; the test stops it
};

bool acquiring(Bench& b)
{
    return b.program().acquisition().running();
}

void runContinuously(Bench& b)
{
    b.c().RunCont->setChecked(true);
    b.c().RunScan->click();
}

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> ops = {
        {"scope run", "block:2#2", runContinuously, acquiring, true},
        {"spectrum run", "block:3#2",
         [](Bench& b) {
             b.c().DoFFT->setChecked(true);
             runContinuously(b);
         },
         acquiring, true},
        {"roll run", "packets:150",
         [](Bench& b) {
             b.c().RollMode->setChecked(true);
             b.c().TimeBase->setCurrentIndex(0); // 1000 points a second
             b.logPath = b.dir.filePath(QStringLiteral("roll.csv"));
             b.run.prompts.files << b.logPath;
             b.c().LogToFile->setChecked(true);
             b.run.prompts.messages.clear();
             b.c().RunScan->click();
         },
         acquiring, true},
        {"generator change", "cmd:64", [](Bench& b) { b.program().generator().setFrequency(5000); },
         [](Bench& b) { return b.program().generator().sending(); }},
        {"compensation load", "image-read",
         [](Bench& b) { launch(b.program().compensation().load(), {}); },
         [](Bench& b) { return b.program().compensation().transferRunning(); }},
        {"compensation save", "image-save:100",
         [](Bench& b) { launch(b.program().compensation().save(), {}); },
         [](Bench& b) { return b.program().compensation().transferRunning(); }},
        {"guided compensation", "reading#5",
         [](Bench& b) {
             // The user shorts the probe tips when asked to and answers the rest.
             b.run.prompts.respond = [&b](const test::ScriptedPrompts::Message& m) -> std::optional<Prompts::Answer> {
                 if (m.text.startsWith(QStringLiteral("Please short both probes")))
                     b.run.server.withInstrument([](sim::VirtualInstrument& i) {
                         for (int ch = 1; ch <= 2; ++ch)
                             i.frontEnd().bench(ch).tip = sim::ChannelBench::Tip::Ground;
                         i.frontEnd().refresh();
                     });
                 return std::nullopt;
             };
             launch(b.program().compensation().runProcedure({}), {});
         },
         // The procedure, then the save it goes on to.
         [](Bench& b) {
             return b.program().compensation().procedureRunning()
                    || b.program().compensation().transferRunning();
         }},
        {"probe compensation", "block:1#2",
         [](Bench& b) { b.c().menuProbeCalibration->trigger(); }, acquiring, true},
    };
    return ops;
}

struct Fault {
    const char* kind;
    const char* suffix; // options after the moment
};
const Fault kFaults[] = {
    {"vanish", ""}, {"stall", ",resume=1"}, {"garbage", ""}, {"short", ""}, {"wrong-reply", ""}, {"extra-bytes", ""},
};

// One message as the printed table shows it: its title and the start of its text.
QString summary(const test::ScriptedPrompts::Message& m)
{
    return m.title + QStringLiteral(": ") + m.text.left(80).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// One row of the printed table: operation | fault | end | what the user was told.
QString tableRow(const QString& operation, const QString& spec, bool ended, const QStringList& said)
{
    return QStringLiteral("%1 | %2 | %3 | %4")
        .arg(operation.leftJustified(20), spec.leftJustified(34), QLatin1String(ended ? "ended" : "HUNG"),
             said.isEmpty() ? QStringLiteral("(no message)") : said.join(QStringLiteral(" / ")));
}

TEST(FaultMatrix, EveryOperationAgainstEveryFault)
{
    QStringList table;
    for (const Operation& op : operations()) {
        for (const Fault& fault : kFaults) {
            const QString spec = QStringLiteral("%1@%2%3").arg(QLatin1String(fault.kind), QLatin1String(op.moment),
                                                                QLatin1String(fault.suffix));
            SCOPED_TRACE((QLatin1String(op.name) + QStringLiteral(" x ") + spec).toStdString());
            const auto parsed = sim::parseFault(spec);
            ASSERT_TRUE(parsed);
            const bool vanish = parsed->kind == sim::FaultSpec::Kind::Vanish;

            sim::SimOptions options;
            options.noise = 0.5;
            Bench b(options);
            ASSERT_TRUE(b.run.started);
            b.run.server.withInstrument([&](sim::VirtualInstrument& i) { i.setFault(*parsed); });

            // What the program says from the start of the operation on (a
            // vanished port may be reported before the test sees the fault).
            const qsizetype before = b.run.prompts.messages.size();
            op.start(b);
            const bool struck = runUntil(
                [&] { return b.run.server.withInstrument([](sim::VirtualInstrument& i) { return i.faultHappened(); }); },
                10s);
            ASSERT_TRUE(struck) << "the operation never reached the fault's moment";

            // No hang: it ends by itself, or (a run that carries on) after Stop.
            bool ended = runUntil([&] { return !op.busy(b); }, kEndLimit);
            if (!ended && op.continuous) {
                b.c().StopScan->click();
                ended = runUntil([&] { return !op.busy(b); }, kEndLimit);
            }
            // A fault the protocol cannot see (a wrong sample, a stray byte)
            // leaves a long operation going on as usual: it ends when its
            // work is done.
            const bool visible = vanish || parsed->kind == sim::FaultSpec::Kind::Stall
                                 || parsed->kind == sim::FaultSpec::Kind::ShortBlock;
            if (!ended && !visible)
                ended = runUntil([&] { return !op.busy(b); }, 60s);
            EXPECT_TRUE(ended) << "still busy after the fault";
            runUntil([] { return false; }, 100ms); // late messages

            // A failure is reported once; exactly once when the instrument is
            // gone. (A fault the protocol cannot see, such as random sample
            // values, leaves the operation going on as before.)
            static const QRegularExpression failureWords(
                QStringLiteral("lost|did not answer|failed at|stopped|[Cc]ould not"));
            QStringList said;
            int failures = 0;
            for (qsizetype i = before; i < b.run.prompts.messages.size(); ++i) {
                const auto& m = b.run.prompts.messages[i];
                EXPECT_FALSE(m.text.trimmed().isEmpty());
                const bool failure = m.text.contains(failureWords);
                failures += failure ? 1 : 0;
                // The table shows what was reported, not the procedure's own prompts.
                if (failure || m.buttons == Prompts::Buttons::Ok)
                    said << summary(m);
            }
            if (vanish)
                EXPECT_EQ(failures, 1) << said.join(QStringLiteral(" | ")).toStdString();
            else
                EXPECT_LE(failures, 1) << said.join(QStringLiteral(" | ")).toStdString();

            // Run only while the port is there; the panel unlocked.
            EXPECT_EQ(b.c().RunScan->isEnabled(), !vanish);
            EXPECT_TRUE(b.c().TimeBase->isEnabled());
            EXPECT_FALSE(b.program().state().flags.ScanRunning);

            // The roll log holds every point the program took, line by line.
            if (!b.logPath.isEmpty()) {
                QFile log(b.logPath);
                ASSERT_TRUE(log.open(QIODevice::ReadOnly));
                const QList<QByteArray> lines = log.readAll().split('\n');
                EXPECT_EQ(lines.size() - 2, b.program().acquisition().SampleCounter);
                EXPECT_TRUE(lines.back().isEmpty());
                for (qsizetype i = 1; i + 1 < lines.size(); ++i)
                    ASSERT_EQ(lines[i].count(','), 2) << "line " << i;
            }

            // A save is announced only when the instrument holds what was saved.
            for (const auto& m : b.run.prompts.messages) {
                if (m.text != QStringLiteral("Compensation values saved into oscilloscope!"))
                    continue;
                const auto stored = b.run.server.withInstrument([](sim::VirtualInstrument& i) {
                    CompensationTables::Image words{};
                    for (int w = 0; w < CompensationTables::kImageWords; ++w)
                        words[static_cast<std::size_t>(w)] = i.imageWord(w);
                    return words;
                });
                EXPECT_EQ(stored, b.program().state().comp.CompensationImage);
            }

            // Still usable: with the instrument there (a stall has resumed),
            // a single record in scope mode arrives.
            if (!vanish) {
                b.run.server.withInstrument([](sim::VirtualInstrument& i) { i.setFault({}); });
                runUntil([&] {
                    return !b.run.server.withInstrument([](sim::VirtualInstrument& i) { return i.stalled(); });
                });
                // Speed is not what this checks: the link gets the program's
                // usual limits back, so a loaded machine cannot fail it.
                b.program().device().link().setTimeouts(InstrumentLink::kReplyTimeout,
                                                        InstrumentLink::kDataTimeout);
                b.run.prompts.messages.clear();
                b.c().ScopeMode->setChecked(true);
                b.c().DoFFT->setChecked(false);
                b.c().RunSingle->setChecked(true);
                const auto frames = b.program().panel().FrameCount;
                b.c().RunScan->click();
                EXPECT_TRUE(runUntil([&] { return b.program().panel().FrameCount > frames && !acquiring(b); }, 10s))
                    << "no record after the fault";
                for (const auto& m : b.run.prompts.messages)
                    ADD_FAILURE() << "after the fault: " << m.title.toStdString() << ": " << m.text.toStdString();
            }

            table << tableRow(QString::fromLatin1(op.name), spec, ended, said);
        }
    }
    // The outcome of every cell, for the record.
    std::printf("%s\n", qPrintable(table.join(QLatin1Char('\n'))));
}

} // namespace

namespace {

// The start-up against every fault where it reads the instrument's stored
// values, and a vanish at each of its other conversations: the program
// starts, says what went wrong at most once, and offers Run only with the
// port there.
TEST(FaultMatrix, StartUp)
{
    QStringList table;
    QStringList specs;
    for (const Fault& fault : kFaults)
        specs << QStringLiteral("%1@image-read%2").arg(QLatin1String(fault.kind), QLatin1String(fault.suffix));
    specs << QStringLiteral("vanish@cmd:5") << QStringLiteral("vanish@cmd:38") << QStringLiteral("stall@cmd:1");
    for (const QString& spec : specs) {
        SCOPED_TRACE(spec.toStdString());
        const auto parsed = sim::parseFault(spec);
        ASSERT_TRUE(parsed);
        sim::SimOptions options;
        options.paced = false;
        options.fault = *parsed;
        sim::PtyServer server(options);
        ASSERT_TRUE(server.start());
        test::PortAlias alias(server.portPath());
        test::ScriptedPrompts prompts;
        Startup::Options startOptions;
        startOptions.onlyPort = alias.path();
        Program program(startOptions, Program::Environment{&prompts, nullptr, nullptr});
        program.panel().unloadHooks.endProgram = [] {};

        bool started = false;
        launch(
            [](Program& p, bool& done) -> QCoro::Task<> {
                co_await p.start();
                done = true;
            }(program, started),
            {});
        // The link's own limits (one second) bound every wait of the start.
        EXPECT_TRUE(runUntil([&] { return started; }, 10s)) << "the start did not end";
        const bool struck = server.withInstrument([](sim::VirtualInstrument& i) { return i.faultHappened(); });
        EXPECT_TRUE(struck) << "the start never reached the fault's moment";
        runUntil([] { return false; }, 200ms);

        QStringList said;
        for (const auto& m : prompts.messages)
            said << summary(m);
        EXPECT_LE(said.size(), 1) << said.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(program.panel().isVisible());
        const bool vanish = parsed->kind == sim::FaultSpec::Kind::Vanish;
        const bool silent = parsed->kind == sim::FaultSpec::Kind::Stall && parsed->code == 1;
        if (!silent) {
            EXPECT_EQ(program.controls().RunScan->isEnabled(), !vanish);
        }
        table << tableRow(QStringLiteral("start-up"), spec, started, said);
        program.device().link().shutdown();
        server.stop();
    }
    std::printf("%s\n", qPrintable(table.join(QLatin1Char('\n'))));
}

} // namespace
