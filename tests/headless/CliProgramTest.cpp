// tavilon-cli as a shell runs it: a process, its exit status, its output
// read back with Python's csv and json modules.
#include "common/Python.h"
#include "common/RunTask.h"
#include "files/SigrokSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using tavilon::test::runPython;
using tavilon::test::runUntil;

namespace {

const QString kCli = QStringLiteral(TAVILON_CLI_PROGRAM);
const QString kSim = QStringLiteral(TAVILON_SIM_PROGRAM);
// How long a process may take on a loaded machine.
constexpr int kProcessLimitMs = 60000;

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result runCli(const QStringList& args)
{
    QProcess p;
    p.start(kCli, args);
    Result r;
    if (!p.waitForFinished(kProcessLimitMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every name in a folder, hidden ones included.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The virtual instrument as its own process; the port it serves.
struct SimProcess {
    explicit SimProcess(const QStringList& args)
    {
        process.start(kSim, args);
        if (process.waitForStarted(kProcessLimitMs) && runUntil([this] { return process.canReadLine(); }))
            port = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~SimProcess()
    {
        process.kill();
        process.waitForFinished(kProcessLimitMs);
    }
    QProcess process;
    QString port;
};

int lineCount(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count('\n')) : 0;
}

// Checks a capture of the virtual instrument's square wave on CH2 (2 kHz,
// 0 to 3.3 V): per record, the levels and the frequency from the rising
// crossings of the middle level.
const char* kSquareWaveCheck = R"(
import csv, json, sys
def check(times, ch2):
    assert 800 <= len(times) <= 810, len(times)
    lo, hi = min(ch2), max(ch2)
    assert -0.25 < lo < 0.25 and 3.05 < hi < 3.55, (lo, hi)
    rises = [times[i] for i in range(1, len(ch2)) if ch2[i - 1] < 1.65 <= ch2[i]]
    f = (len(rises) - 1) / (rises[-1] - rises[0])
    assert abs(f - 2000) < 40, f
records = {}
with open(sys.argv[1], newline='') as f:
    rows = list(csv.reader(f))
assert rows[0] == ['record', 'time(s)', 'CH1(V)', 'CH2(V)'], rows[0]
for r in rows[1:]:
    records.setdefault(int(r[0]), []).append([float(x) for x in r[1:]])
assert sorted(records) == [1, 2, 3], sorted(records)
for rec in records.values():
    check([p[0] for p in rec], [p[2] for p in rec])
with open(sys.argv[2]) as f:
    lines = [json.loads(l) for l in f]
assert [l['record'] for l in lines] == [1, 2], lines
for l in lines:
    assert len(l['ch1_v']) == len(l['time_s'])
    check(l['time_s'], l['ch2_v'])
print('ok')
)";

TEST(CliProgram, CapturesTheGeneratorsSquareWaveInVoltsAsCsvAndJsonLines)
{
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("capture.csv"));
    const QString jsonPath = dir.filePath(QStringLiteral("capture.jsonl"));
    const QStringList settings{"--simulate", "--trigger", "ch2", "--level", "1.6", "--gain2", "0.5",
                               "--timebase", "0.1 ms/div"};
    const Result csv = runCli(QStringList{"capture", "--count", "3", "-o", csvPath} + settings);
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    const Result json = runCli(QStringList{"capture", "--count", "2", "--format", "jsonl"} + settings);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    QFile jsonFile(jsonPath);
    ASSERT_TRUE(jsonFile.open(QIODevice::WriteOnly));
    jsonFile.write(json.out);
    jsonFile.close();

    const auto py = runPython(QString::fromLatin1(kSquareWaveCheck), {csvPath, jsonPath});
    if (!py.available)
        GTEST_SKIP() << "no python3";
    EXPECT_EQ(py.out.trimmed(), "ok") << py.err.toStdString();
}

// --format sr: a sigrok session per record, numbered with --count, read
// back with the program's own reader: the generator's square wave on CH2 in
// volts at the time base's rate.
TEST(CliProgram, CapturesSigrokSessionsOneFilePerRecord)
{
    QTemporaryDir dir;
    const QStringList settings{"--simulate", "--trigger", "ch2", "--level", "1.6", "--gain2", "0.5",
                               "--timebase", "0.1 ms/div", "--format", "sr"};
    const Result two = runCli(QStringList{"capture", "--count", "2", "-o", dir.filePath(QStringLiteral("run.sr"))}
                              + settings);
    ASSERT_EQ(two.exitCode, 0) << two.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("run.sr"))));
    for (const char* name : {"run-1.sr", "run-2.sr"}) {
        SCOPED_TRACE(name);
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const tavilon::WaveformsRead read = tavilon::sigrok::read(f.readAll());
        ASSERT_TRUE(read.waveforms) << read.error.toStdString();
        const tavilon::Waveforms& w = *read.waveforms;
        EXPECT_NEAR(w.sampleRate, 1e5, 1e3); // 0.1 ms/div, within the clock's trim
        ASSERT_EQ(w.channels.size(), 2u);
        EXPECT_EQ(w.channels[0].name, QStringLiteral("CH1"));
        EXPECT_EQ(w.channels[1].name, QStringLiteral("CH2"));
        EXPECT_GE(w.channels[1].volts.size(), 800u);
        const auto [low, high] = std::minmax_element(w.channels[1].volts.begin(), w.channels[1].volts.end());
        EXPECT_NEAR(*low, 0.0, 0.25);
        EXPECT_NEAR(*high, 3.3, 0.25);
    }
    const QString single = dir.filePath(QStringLiteral("single.sr"));
    const Result one = runCli(QStringList{"capture", "-o", single} + settings);
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_TRUE(QFile::exists(single));

    // A session goes to a file, and only a capture makes one: refused
    // before anything is sent or written.
    const Result toStdout = runCli(QStringList{"capture"} + settings);
    EXPECT_EQ(toStdout.exitCode, 2);
    EXPECT_TRUE(toStdout.err.contains("--output")) << toStdout.err.toStdString();
    const QString spectrum = dir.filePath(QStringLiteral("spectrum.sr"));
    const Result notCapture = runCli({"spectrum", "--simulate", "--format", "sr", "-o", spectrum});
    EXPECT_EQ(notCapture.exitCode, 2);
    EXPECT_FALSE(QFile::exists(spectrum));
}

// A session's sample rate is the rate the unit's clock really runs at, as
// its stored timing correction says, not the time base's nominal rate. This
// unit's clock is 0.5 % slow; the trim it stores takes 0.4 % of that away
// and its correction factor 0.999 the rest: at 0.1 ms/div (nominally
// 100 kHz) the session says 99900 Hz.
TEST(CliProgram, ASessionCarriesTheCorrectedSampleRate)
{
    SimProcess sim({"--unpaced", "--clock-error", "0.005"});
    ASSERT_FALSE(sim.port.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slow-clock.sr"));
    const Result r = runCli({"capture", "--port", sim.port, "--timebase", "0.1 ms/div", "--format", "sr", "-o", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const tavilon::WaveformsRead read = tavilon::sigrok::read(contents(path));
    ASSERT_TRUE(read.waveforms) << read.error.toStdString();
    EXPECT_EQ(read.waveforms->sampleRate, 99900.0);
}

TEST(CliProgram, MeasuresAndSpectrumReadBack)
{
    const Result frequency = runCli({"measure", "--simulate", "--trigger", "ch2", "--level", "1.6", "--channels", "2",
                                     "--value", "frequency"});
    ASSERT_EQ(frequency.exitCode, 0) << frequency.err.toStdString();
    EXPECT_NEAR(frequency.out.trimmed().toDouble(), 2000, 40);

    const Result all = runCli({"measure", "--simulate", "--json", "--gain1", "0.2"});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const auto py = runPython(QStringLiteral(R"(
import json, sys
m = json.loads(sys.argv[1])
assert abs(m['ch1']['frequency_hz'] - 1000) < 20, m['ch1']
assert abs(m['ch1']['amplitude_v'] - 2.0) < 0.3, m['ch1']
assert abs(m['ch2']['high_v'] - 3.3) < 0.25, m['ch2']
print('ok')
)"),
                              {QString::fromUtf8(all.out)});
    if (!py.available)
        GTEST_SKIP() << "no python3";
    EXPECT_EQ(py.out.trimmed(), "ok") << py.err.toStdString();

    // The spectrum: its strongest line at the sine's 1 kHz on CH1, 0 dB.
    const Result spectrum = runCli({"spectrum", "--simulate", "--scale", "db", "--timebase", "0.2 ms/div"});
    ASSERT_EQ(spectrum.exitCode, 0) << spectrum.err.toStdString();
    const auto peak = runPython(QStringLiteral(R"(
import csv, io, sys
rows = list(csv.reader(io.StringIO(sys.argv[1])))
assert rows[0] == ['record', 'freq(Hz)', 'CH1(dB)', 'CH2(dB)'], rows[0]
data = [[float(x) for x in r] for r in rows[1:]]
assert len(data) == 512
best = max(data, key=lambda r: r[2])
assert abs(best[1] - 1000) < 30 and abs(best[2]) < 0.01, best
print('ok')
)"),
                                {QString::fromUtf8(spectrum.out)});
    EXPECT_EQ(peak.out.trimmed(), "ok") << peak.err.toStdString();
}

TEST(CliProgram, LogsForItsDurationAndStopsCleanlyOnSigint)
{
    QTemporaryDir dir;
    const QString timed = dir.filePath(QStringLiteral("timed.csv"));
    const Result r = runCli({"log", "--simulate", "--rate", "1000", "--duration", "2", "-o", timed});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(lineCount(timed), 2002); // the header and the points at 0 to 2 s

    const QString open = dir.filePath(QStringLiteral("open.csv"));
    QProcess p;
    p.start(kCli, {"log", "--simulate", "--rate", "1000", "-o", open});
    ASSERT_TRUE(p.waitForStarted(kProcessLimitMs));
    ASSERT_TRUE(runUntil([&] { return lineCount(open) > 300; }));
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(kProcessLimitMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    const auto py = runPython(QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], newline='') as f:
    rows = list(csv.reader(f))
assert rows[0] == ['time(s)', 'CH1(V)', 'CH2(V)']
for i, r in enumerate(rows[1:]):
    assert len(r) == 3 and abs(float(r[0]) - i * 0.001) < 1e-9, (i, r)
print(len(rows) - 1)
)"),
                              {open});
    if (!py.available)
        GTEST_SKIP() << "no python3";
    EXPECT_GE(py.out.trimmed().toInt(), 300) << py.err.toStdString();
}

TEST(CliProgram, EveryErrorHasItsExitCodeAndSaysWhy)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{}, 2, "subcommand"},
        {{"shoot"}, 2, "shoot"},
        {{"capture", "--gain1", "3"}, 2, "--gain1; allowed: 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01"},
        {{"capture", "--probe2", "10", "--gain2", "0.01"}, 2, "allowed: 10, 5, 2, 1, 0.5, 0.2, 0.1"},
        {{"capture", "--timebase", "3ms"}, 2, "--timebase; allowed: 0.2 us/div"},
        {{"capture", "--pretrigger", "100", "--timebase", "1us"}, 2, "allowed: 20 us/div"},
        {{"capture", "--trigger", "ch3"}, 2, "--trigger; allowed: auto, ch1, ch2"},
        {{"capture", "--level", "50"}, 2, "--level; allowed: a number from -10 to 10 V"},
        {{"capture", "--average", "3"}, 2, "--average; allowed: 1, 2, 5, 10, 20, 50, 100"},
        {{"capture", "--pretrigger", "900"}, 2, "--pretrigger; allowed: a whole number from 0 to 800"},
        {{"capture", "--coupling1", "ac", "--position1", "2"}, 2, "--position1 cannot be used"},
        {{"capture", "--slope", "both", "--noise-reject"}, 2, "--noise-reject"},
        {{"capture", "--format", "xml"}, 2, "allowed: csv, jsonl"},
        {{"capture", "--bogus"}, 2, "bogus"},
        {{"log", "--rate", "7"}, 2, "--rate; allowed: 1000 Samples/sec"},
        {{"generator", "--frequency", "10"}, 2, "--frequency; allowed: a whole number from 250 to 2000000"},
        {{"measure", "--value", "speed"}, 2, "--value; allowed: low, high"},
        // A session's folder that is not there, or no folder, is named as such.
        {{"capture", "--format", "sr", "-o", "/nonexistent-tavilon-folder/x.sr"}, 1,
         "the folder /nonexistent-tavilon-folder does not exist"},
        {{"capture", "--format", "sr", "-o", "/dev/null/x.sr"}, 1, "/dev/null is no folder"},
        {{"capture", "--port", "/dev/null-no-such-port"}, 3, "no oscilloscope answered"},
        {{"scan", "--port", "/dev/null-no-such-port"}, 3, "no oscilloscope found"},
        // A 1 V sine never reaches 1.5 V: no trigger, no record.
        {{"capture", "--simulate", "--trigger", "ch1", "--level", "1.5", "--timeout", "1"}, 4, "no record arrived"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }

    const Result help = runCli({"capture", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--gain1", "--coupling2", "--probe1", "--position2", "--timebase", "--trigger",
                               "--slope", "--level", "--noise-reject", "--pretrigger", "--average", "--count",
                               "--format", "--output", "--port", "--simulate"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}

TEST(CliProgram, APortThatVanishesEndsTheRunWithItsExitCode)
{
    QProcess sim;
    sim.start(kSim, {});
    ASSERT_TRUE(sim.waitForStarted(kProcessLimitMs));
    ASSERT_TRUE(runUntil([&] { return sim.canReadLine(); }));
    const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    QProcess cli;
    cli.start(kCli, {"log", "--port", port, "--rate", "1000", "-o", path});
    ASSERT_TRUE(cli.waitForStarted(kProcessLimitMs));
    ASSERT_TRUE(runUntil([&] { return lineCount(path) > 100; }));
    sim.kill();
    sim.waitForFinished(kProcessLimitMs);
    ASSERT_TRUE(cli.waitForFinished(kProcessLimitMs));
    EXPECT_EQ(cli.exitCode(), 5) << cli.readAllStandardError().toStdString();
    // What was logged before stays, line by line.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("\r\n"));
}

TEST(CliProgram, ALogConvertsEachChannelWithItsOwnGainPositionProbeAndZeroLevel)
{
    // Two DC sources on a unit whose channels idle at different converter
    // levels. CH1 is AC-coupled: it reads 0 V at the centre, converted with
    // the zero level of its AC-coupled amplifier (40 counts up); CH2 is
    // DC-coupled through a 1:10 probe at ten times CH1's volts per division,
    // its 0 V three divisions below the centre.
    SimProcess sim({"--unpaced", "--noise", "0", "--ch1", "dc:0.6", "--ch2", "dc:-3.1", "--probe2", "10", "--eadc1",
                    "0,0,40", "--eadc2", "-22"});
    ASSERT_FALSE(sim.port.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    const Result r = runCli({"log", "--port", sim.port, "--rate", "1000", "--duration", "0.05", "--coupling1", "ac",
                             "--gain1", "0.2", "--probe2", "10", "--gain2", "2", "--position2", "-3", "-o", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QList<QByteArray> lines = contents(path).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 52); // the header and the points at 0 to 50 ms
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].trimmed().split(',');
        ASSERT_EQ(cells.size(), 3) << i;
        EXPECT_NEAR(cells[0].toDouble(), static_cast<double>(i - 1) * 0.001, 1e-12) << i;
        // A tenth of a division at each channel's sensitivity.
        EXPECT_NEAR(cells[1].toDouble(), 0.0, 0.02) << i;
        EXPECT_NEAR(cells[2].toDouble(), -3.1, 0.2) << i;
    }
}

TEST(CliProgram, AnExistingFileIsReplacedOnlyOnceThereIsDataForIt)
{
    QTemporaryDir dir;
    const QString keep = dir.filePath(QStringLiteral("keep.csv"));
    const QByteArray earlier = "earlier results\n";
    const auto writeEarlier = [&] {
        QFile f(keep);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(earlier) == earlier.size();
    };

    struct Case {
        QStringList args;
        int exitCode;
    };
    const std::vector<Case> failures = {
        {{"capture", "--port", "/dev/nonexistent"}, 3},
        {{"spectrum", "--port", "/dev/nonexistent"}, 3},
        {{"measure", "--port", "/dev/nonexistent"}, 3},
        {{"log", "--port", "/dev/nonexistent"}, 3},
        // A 1 V sine never reaches 1.5 V: no trigger, no record.
        {{"capture", "--simulate", "--trigger", "ch1", "--level", "1.5", "--timeout", "1"}, 4},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ASSERT_TRUE(writeEarlier());
        const Result r = runCli(c.args + QStringList{"-o", keep});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(contents(keep), earlier);
        EXPECT_EQ(entries(dir.path()), QStringList{"keep.csv"}) << "no temporary left";
    }

    // A log interrupted before its first point (one comes every six minutes).
    ASSERT_TRUE(writeEarlier());
    QProcess log;
    log.start(kCli, {"log", "--simulate", "--rate", "10 Samples/hr", "-o", keep});
    ASSERT_TRUE(log.waitForStarted(kProcessLimitMs));
    // The run has begun once its temporary file is there.
    ASSERT_TRUE(runUntil([&] { return entries(dir.path()).size() == 2; }));
    ::kill(static_cast<pid_t>(log.processId()), SIGINT);
    ASSERT_TRUE(log.waitForFinished(kProcessLimitMs));
    EXPECT_EQ(log.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(log.exitCode(), 130) << log.readAllStandardError().toStdString();
    EXPECT_EQ(contents(keep), earlier);
    EXPECT_EQ(entries(dir.path()), QStringList{"keep.csv"});

    // A capture that succeeds replaces the file a link points to: the link
    // stays a link, the file keeps its permissions.
    const QString results = dir.filePath(QStringLiteral("results.csv"));
    const QString latest = dir.filePath(QStringLiteral("latest.csv"));
    QFile::remove(keep);
    ASSERT_TRUE(writeEarlier() && QFile::rename(keep, results));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(results, mode));
    ASSERT_TRUE(QFile::link(results, latest));
    const Result capture = runCli({"capture", "--simulate", "-o", latest});
    ASSERT_EQ(capture.exitCode, 0) << capture.err.toStdString();
    EXPECT_TRUE(QFileInfo(latest).isSymLink());
    EXPECT_TRUE(contents(results).startsWith("\"record\",\"time(s)\"")) << contents(results).left(80).toStdString();
    EXPECT_EQ(QFile::permissions(results) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), mode);
    EXPECT_EQ(entries(dir.path()), (QStringList{"latest.csv", "results.csv"}));
}

} // namespace

// --math and --stats read back: the math column equals CH1 - CH2 row by row,
// the statistics count every record and the math trace's mean is the
// difference of the channels' means (the demonstration bench: a sine on
// CH1, the generator's square wave on CH2).
TEST(CliProgram, TheMathTraceAndTheStatisticsReadBack)
{
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("math.csv"));
    const Result capture = runCli({"capture", "--simulate", "--math", "ch1-ch2", "--gain1", "0.2", "-o", csvPath});
    ASSERT_EQ(capture.exitCode, 0) << capture.err.toStdString();
    const Result product = runCli({"capture", "--simulate", "--math", "ch1*ch2", "--format", "jsonl"});
    ASSERT_EQ(product.exitCode, 0) << product.err.toStdString();
    const Result stats = runCli({"measure", "--simulate", "--count", "6", "--stats", "--json", "--math", "ch1-ch2",
                                 "--gain1", "0.2"});
    ASSERT_EQ(stats.exitCode, 0) << stats.err.toStdString();
    const auto py = runPython(QStringLiteral(R"(
import csv, json, math, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert list(rows[0].keys()) == ['record', 'time(s)', 'CH1(V)', 'CH2(V)', 'Math(V)'], rows[0].keys()
assert len(rows) > 700, len(rows)
for r in rows:
    assert abs(float(r['Math(V)']) - (float(r['CH1(V)']) - float(r['CH2(V)']))) < 1e-6, r
p = json.loads(sys.argv[2])
assert len(p['math_v2']) == len(p['ch1_v'])
for a, b, m in zip(p['ch1_v'], p['ch2_v'], p['math_v2']):
    assert abs(m - a * b) < 1e-6 * max(1, abs(m)), (a, b, m)
s = json.loads(sys.argv[3])
assert s['records'] == 6, s['records']
for trace in ('ch1', 'ch2', 'math'):
    for name, v in s[trace].items():
        assert v['count'] + v['not_found'] == 6, (trace, name, v)
        if v['count'] > 0:
            assert v['min'] <= v['mean'] <= v['max'], (trace, name, v)
mean = lambda t: s[t]['dc_mean_v']['mean']
assert abs(mean('math') - (mean('ch1') - mean('ch2'))) < 0.01, (mean('math'), mean('ch1'), mean('ch2'))
assert abs(s['ch1']['amplitude_v']['mean'] - 2.0) < 0.3, s['ch1']['amplitude_v']
assert s['ch2']['frequency_hz']['count'] == 6 and s['ch2']['frequency_hz']['std'] < 20, s['ch2']['frequency_hz']
print('ok')
)"),
                              {csvPath, QString::fromUtf8(product.out.split('\n').first()), QString::fromUtf8(stats.out)});
    if (!py.available)
        GTEST_SKIP() << "no python3";
    EXPECT_EQ(py.out.trimmed(), "ok") << py.err.toStdString();

    // The product's levels are named in square volts, as capture names its
    // column (math_v2); the channels keep volts. A spread is a sample
    // standard deviation and never a rounding residue.
    const Result productJson = runCli({"measure", "--simulate", "--json", "--math", "ch1*ch2"});
    ASSERT_EQ(productJson.exitCode, 0) << productJson.err.toStdString();
    const Result productStats =
        runCli({"measure", "--simulate", "--count", "3", "--stats", "--json", "--math", "ch1*ch2"});
    ASSERT_EQ(productStats.exitCode, 0) << productStats.err.toStdString();
    const auto names = runPython(QStringLiteral(R"(
import json, sys
levels = ['low', 'high', 'mid', 'dc_mean', 'amplitude', 'ac_rms']
for text in sys.argv[1:3]:
    m = json.loads(text)
    for name in levels:
        assert name + '_v2' in m['math'] and name + '_v' not in m['math'], (name, sorted(m['math']))
        assert name + '_v' in m['ch1'] and name + '_v2' not in m['ch1'], (name, sorted(m['ch1']))
    assert 'frequency_hz' in m['math'] and 'period_s' in m['math'], sorted(m['math'])
s = json.loads(sys.argv[2])
for trace in ('ch1', 'ch2', 'math'):
    for name, v in s[trace].items():
        std = v['std']
        assert std is None or std == 0 or std > 1e-12 * max(abs(v['min']), abs(v['max'])), (trace, name, v)
print('ok')
)"),
                                 {QString::fromUtf8(productJson.out), QString::fromUtf8(productStats.out)});
    EXPECT_EQ(names.out.trimmed(), "ok") << names.err.toStdString();

    // The table: a line per measurement and trace, square volts for a product.
    const Result table = runCli({"measure", "--simulate", "--count", "3", "--stats", "--math", "ch1*ch2"});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList lines = QString::fromUtf8(table.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2 + 3 * 13) << table.out.toStdString();
    EXPECT_EQ(lines[0], "Statistics over 3 records");
    EXPECT_TRUE(lines[1].startsWith("Measurement  Trace")) << lines[1].toStdString();
    const QString mathMean = lines[2 + 3 * 3 + 2]; // DC Mean, Math
    EXPECT_TRUE(mathMean.startsWith("DC Mean      Math")) << mathMean.toStdString();
    EXPECT_TRUE(mathMean.contains(QString::fromUtf8(" V\u00b2"))) << mathMean.toStdString();
    const QStringList cells = mathMean.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(cells.size(), 2);
    EXPECT_EQ(cells[cells.size() - 2], "3"); // found in every record
    EXPECT_EQ(cells.last(), "0");

    // Bad choices name the argument and the allowed values.
    const Result bad = runCli({"measure", "--simulate", "--math", "ch1/ch2"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("ch1+ch2, ch1-ch2, ch2-ch1, ch1*ch2")) << bad.err.toStdString();
}
