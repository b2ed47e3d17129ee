// Roll mode end to end: the whole program against the virtual instrument's
// point stream, and against an in-memory port where the stream overruns,
// the log cannot be written, the port vanishes or the settings change while
// points are queued.
#include "acquisition/DataLog.h"
#include "acquisition/ScopeAcquisition.h"
#include "device/CommandCodes.h"
#include "link/Framing.h"

#include "common/ProgramFixture.h"
#include "common/ProgramRun.h"
#include "common/Python.h"
#include "common/WireFrames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <QTimer>

#include <atomic>
#include <csignal>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace tavilon;
using namespace tavilon::test;

namespace {

QList<QByteArray> lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out = f.readAll().split('\n');
    if (!out.isEmpty() && out.back().isEmpty())
        out.pop_back();
    return out;
}

std::vector<int> wireCodes(const QByteArray& bytes)
{
    return test::codes(test::frames(bytes));
}

QByteArray packets(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += QByteArray::fromRawData("\x80\x00\x40\x80", 4);
    return out;
}

// The fields of a log's data lines.
std::vector<QList<QByteArray>> dataFields(const QString& path)
{
    std::vector<QList<QByteArray>> out;
    const QList<QByteArray> all = lines(path);
    for (qsizetype i = 1; i < all.size(); ++i)
        out.push_back(all[i].trimmed().split(','));
    return out;
}

} // namespace

TEST(DataLogFile, HeaderAndLinesWithCrLfAndAPeriodWhateverTheLocale)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German));
    DataLog log;
    ASSERT_TRUE(log.open(path));
    EXPECT_TRUE(log.append(0, 1.25, -0.0048828125));
    EXPECT_TRUE(log.append(0.001, 3.3, 1e-7));
    EXPECT_TRUE(log.flush());
    log.close();
    QLocale::setDefault(before);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r\n"
                                      "0,1.25,-0.0048828125\r\n"
                                      "0.001,3.3,1e-07\r\n"));
}

TEST(DataLogFile, AFullDiskIsReportedAndAnUncreatableFileRefused)
{
    DataLog full;
    ASSERT_TRUE(QFile::exists("/dev/full"));
    // The header reaches the device only at the flush, which fails.
    EXPECT_FALSE(full.open("/dev/full"));
    DataLog none;
    EXPECT_FALSE(none.open("/nonexistent-dir/log.csv"));
    EXPECT_FALSE(none.isOpen());
}

namespace {

// The program on an in-memory port that acks every command; after the
// stream start (63) the test feeds packets itself.
struct RollPanel : ProgramFixture {
    QTemporaryDir dir;
    ScopeAcquisition& acq = program.acquisition();

    void SetUp() override
    {
        ProgramFixture::SetUp();
        control<QRadioButton>("RollMode")->setChecked(true);
    }
    QCheckBox* log() { return control<QCheckBox>("LogToFile"); }

    // Each stream start (63) brings `n` packets at once a moment later;
    // `starts` holds the points taken before each start and `intervals` the
    // sample interval the stream was started with.
    std::vector<qint64> starts;
    std::vector<double> intervals;
    void streamEachStart(int n)
    {
        port->setResponder([this, n](const QByteArray& written) {
            if (static_cast<unsigned char>(written.at(0)) == cmd::kRollStart) {
                starts.push_back(acq.SampleCounter);
                intervals.push_back(state.timing.SampleInterval);
                QTimer::singleShot(10, port, [this, n] { port->feed(packets(n)); });
            }
            return QByteArray(1, static_cast<char>(0xAA));
        });
    }
    // The points taken at each redraw.
    std::vector<qint64> drawnAt;
    void recordRedraws()
    {
        QObject::connect(&program.plot(), &PlotController::plotUpdated, &panel,
                         [this] { drawnAt.push_back(acq.SampleCounter); });
    }
};

} // namespace

TEST_F(RollPanel, EnteringRollModeOffersTheLogAndTakesTheScopeControlsAway)
{
    EXPECT_TRUE(control<QRadioButton>("RollMode")->isVisible());
    EXPECT_TRUE(log()->isEnabled());
    EXPECT_FALSE(log()->isChecked());
    for (const char* name : {"Persistence", "DoFFT", "ModeXY", "PreTriggerMode", "RunCont", "RunSingle",
                             "TriggerAuto", "TriggerLevel", "AcqAvg", "Delay"})
        EXPECT_FALSE(control<QWidget>(name)->isEnabled()) << name;
    EXPECT_TRUE(control<QRadioButton>("RunCont")->isChecked());
    EXPECT_FALSE(control<QWidget>("ShowFullRecord")->isVisible());
    EXPECT_FALSE(control<QWidget>("HorPos")->isEnabled());
    EXPECT_EQ(control<QComboBox>("TimeBase")->currentIndex(), 6);

    control<QRadioButton>("ScopeMode")->setChecked(true);
    EXPECT_FALSE(log()->isEnabled());
    for (const char* name : {"RunCont", "RunSingle", "TriggerAuto", "AcqAvg", "PreTriggerMode"})
        EXPECT_TRUE(control<QWidget>(name)->isEnabled()) << name;
    EXPECT_TRUE(control<QWidget>("ShowFullRecord")->isVisible());
}

TEST_F(RollPanel, TheLogBoxAsksForAFileNameAndTheOverwrite)
{
    const QString existing = dir.filePath("old.csv");
    QFile(existing).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        QString chosen;
        QList<Prompts::Answer> answers;
        bool checked;
        QString file; // the log's path, empty when none is open
    } cases[] = {
        {"no extension gets .csv", dir.filePath("run1"), {}, true, dir.filePath("run1.csv")},
        {"upper-case .CSV is kept", dir.filePath("RUN2.CSV"), {}, true, dir.filePath("RUN2.CSV")},
        {"mixed-case .Csv is kept", dir.filePath("run3.Csv"), {}, true, dir.filePath("run3.Csv")},
        {"a cancelled dialog leaves logging off", QString(), {}, false, QString()},
        {"No to the overwrite question", existing, {Prompts::Answer::No}, false, QString()},
        {"Yes to the overwrite question", existing, {Prompts::Answer::Yes}, true, existing},
        {"a file that cannot be created", dir.filePath("missing/run.csv"), {}, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        prompts.files = {c.chosen};
        prompts.answers = c.answers;
        log()->setChecked(true);
        EXPECT_EQ(log()->isChecked(), c.checked);
        EXPECT_EQ(acq.LogFileName, c.file);
        if (c.checked) {
            EXPECT_EQ(lines(c.file), QList<QByteArray>{"\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r"});
        }
        log()->setChecked(false);
    }
    // The refusals say why.
    prompts.files = {existing};
    prompts.answers = {Prompts::Answer::No};
    log()->setChecked(true);
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_EQ(prompts.messages.back().text, "File " + existing + " already exists! Overwrite?");
    EXPECT_EQ(prompts.messages.back().title, "Warning");
    prompts.files = {dir.filePath("missing/run.csv")};
    log()->setChecked(true);
    EXPECT_EQ(prompts.messages.back().text, "Make sure the file is not already open in another program.");
    EXPECT_EQ(prompts.messages.back().title, "Could not open file!");
}

TEST_F(RollPanel, AStreamFasterThanTheProgramStopsWithTheOverrunMessage)
{
    // After the stream start the port holds more than the queue can take.
    port->setResponder([this](const QByteArray& written) {
        QByteArray reply(1, static_cast<char>(0xAA));
        if (static_cast<unsigned char>(written.at(0)) == cmd::kRollStart)
            QTimer::singleShot(10, port, [this] { port->feed(QByteArray(31904, '\x40')); });
        return reply;
    });
    control<QPushButton>("RunScan")->click();
    ASSERT_TRUE(runUntil([&] { return !acq.running(); }));
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_EQ(prompts.messages.back().text, "Could not sustain desired sample rate. Acquisition will be stopped.");
    EXPECT_EQ(prompts.messages.back().title, "Acquisition Problem");
    EXPECT_EQ(port->bytesAvailable(), 0) << "the queue is discarded";
    EXPECT_FALSE(state.flags.ScanRunning);
    EXPECT_TRUE(control<QPushButton>("RunScan")->isEnabled());
}

TEST_F(RollPanel, ALogThatCannotBeWrittenStopsTheRunAndKeepsWhatWasWritten)
{
    prompts.files = {dir.filePath("run.csv")};
    log()->setChecked(true);
    ASSERT_TRUE(log()->isChecked());
    // The stream brings 50 points; the disk takes the header and about 100
    // bytes more (a file-size limit stands in for a full disk).
    port->setResponder([this](const QByteArray& written) {
        if (static_cast<unsigned char>(written.at(0)) == cmd::kRollStart) {
            QByteArray packets;
            for (int i = 0; i < 50; ++i)
                packets += QByteArray::fromRawData("\x80\x00\x40\x80", 4);
            QTimer::singleShot(10, port, [this, packets] { port->feed(packets); });
        }
        return QByteArray(1, static_cast<char>(0xAA));
    });
    const auto header = static_cast<rlim_t>(std::strlen(DataLog::kHeader));
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = header + 100;
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    control<QPushButton>("RunScan")->click();
    const bool ended = runUntil([&] { return !acq.running(); });
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(ended);

    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.back().text.startsWith(ScopeAcquisition::kLogWriteFailedText));
    EXPECT_EQ(prompts.messages.back().title, "Acquisition Problem");
    EXPECT_FALSE(log()->isChecked());
    EXPECT_TRUE(acq.LogFileName.isEmpty());
    EXPECT_FALSE(state.flags.ScanRunning);
    // What fitted is there, line by line.
    const QList<QByteArray> kept = lines(dir.filePath("run.csv"));
    ASSERT_GE(kept.size(), 2);
    EXPECT_EQ(kept[0], "\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r");
    EXPECT_TRUE(kept[1].startsWith("0,"));
}

TEST_F(RollPanel, AVanishedPortStopsTheRunWithTheLogCompleteUpToTheLastPoint)
{
    prompts.files = {dir.filePath("run.csv")};
    log()->setChecked(true);
    port->setResponder([this](const QByteArray& written) {
        if (static_cast<unsigned char>(written.at(0)) == cmd::kRollStart) {
            QByteArray packets;
            for (int i = 0; i < 7; ++i)
                packets += QByteArray::fromRawData("\x80\x00\x40\x80", 4);
            QTimer::singleShot(10, port, [this, packets] { port->feed(packets); });
        }
        return QByteArray(1, static_cast<char>(0xAA));
    });
    control<QPushButton>("RunScan")->click();
    // The device goes once the seven points are in.
    ASSERT_TRUE(runUntil([&] { return acq.SampleCounter >= 7; }));
    port->fail();
    ASSERT_TRUE(runUntil([&] { return !acq.running(); }));
    EXPECT_EQ(acq.SampleCounter, 7);
    EXPECT_EQ(lines(dir.filePath("run.csv")).size(), 1 + 7);
    EXPECT_TRUE(prompts.texts().contains(ScopeAcquisition::kPortLostText));
}

TEST_F(RollPanel, AGainChangeRestartsTheStreamWithoutClearingAndATimeBaseChangeClears)
{
    int streams = 0;
    port->setResponder([&](const QByteArray& written) {
        if (static_cast<unsigned char>(written.at(0)) == cmd::kRollStart) {
            ++streams;
            QByteArray packets;
            for (int i = 0; i < 5; ++i)
                packets += QByteArray::fromRawData("\x80\x00\x40\x80", 4);
            QTimer::singleShot(10, port, [this, packets] { port->feed(packets); });
        }
        return QByteArray(1, static_cast<char>(0xAA));
    });
    control<QPushButton>("RunScan")->click();
    ASSERT_TRUE(runUntil([&] { return acq.SampleCounter >= 5; }));
    // The start cleared the display: the stream fills it from the right.
    const int m = state.timing.DisplayPoints + 1;
    EXPECT_EQ(state.DisplayData(1, DisplayRecord::kCh1Y), DisplayRecord::kNoData);
    EXPECT_EQ(state.DisplayData(m - 5, DisplayRecord::kCh1Y), DisplayRecord::kNoData);
    EXPECT_NE(state.DisplayData(m - 4, DisplayRecord::kCh1Y), DisplayRecord::kNoData);
    EXPECT_EQ(state.DisplayData(m + 1, DisplayRecord::kCh1Y), state.DisplayData(m, DisplayRecord::kCh1Y));

    port->writes.clear();
    control<QComboBox>("AmpGain(1)")->setCurrentIndex(3);
    ASSERT_TRUE(runUntil([&] { return streams == 2 && acq.SampleCounter >= 10; }));
    const std::vector<int> sent = wireCodes(port->allWritten());
    // Each front-end update stops the instrument before its own command.
    const std::vector<int> expected{cmd::kStop, cmd::kPrescaler, cmd::kSamplePeriod, cmd::kStop, cmd::kGain,
                                    cmd::kStop, cmd::kOffsetDac, cmd::kStop, cmd::kOffsetDac, cmd::kRollStart};
    EXPECT_EQ(sent, expected);
    EXPECT_NE(state.DisplayData(m - 9, DisplayRecord::kCh1Y), DisplayRecord::kNoData) << "not cleared";

    control<QComboBox>("TimeBase")->setCurrentIndex(3);
    ASSERT_TRUE(runUntil([&] { return streams == 3; }));
    settle();
    EXPECT_EQ(state.DisplayData(m - 9, DisplayRecord::kCh1Y), DisplayRecord::kNoData) << "cleared";
    control<QPushButton>("StopScan")->click();
    ASSERT_TRUE(runUntil([&] { return !acq.running(); }));
}

TEST_F(RollPanel, RaisingTheRateTwiceKeepsTheTimesRisingWithEachPointsOwnInterval)
{
    prompts.files = {dir.filePath("run.csv")};
    log()->setChecked(true);
    ASSERT_TRUE(log()->isChecked());
    streamEachStart(30);
    // 10 points a second, then 100, then 1000; each change comes while the
    // points of the stream before are still being taken (the loop lets the
    // event loop run after every point).
    const int raised[] = {3, 0};
    std::size_t changes = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &panel, [&] {
        if (changes < 2 && starts.size() == changes + 1 && acq.SampleCounter >= starts.back() + 5)
            control<QComboBox>("TimeBase")->setCurrentIndex(raised[changes++]);
    });
    watch.start(0);
    control<QPushButton>("RunScan")->click();
    ASSERT_TRUE(runUntil([&] { return starts.size() == 3 && acq.SampleCounter >= starts.back() + 30; }));
    watch.stop();
    stopRunAndWait();
    ASSERT_EQ(intervals.size(), 3u);
    EXPECT_GT(intervals[0], intervals[1]);
    EXPECT_GT(intervals[1], intervals[2]);

    const auto fields = dataFields(dir.filePath("run.csv"));
    ASSERT_EQ(static_cast<qint64>(fields.size()), acq.SampleCounter);
    // Each point adds the interval of the stream that brought it.
    double expected = 0;
    double previous = -1;
    std::size_t stream = 0;
    for (std::size_t n = 0; n < fields.size(); ++n) {
        while (stream + 1 < starts.size() && static_cast<qint64>(n) >= starts[stream + 1])
            ++stream;
        if (n > 0)
            expected += intervals[stream];
        const double t = fields[n][0].toDouble();
        EXPECT_NEAR(t, expected, 1e-9) << "point " << n << " of stream " << stream;
        EXPECT_GT(t, previous) << "point " << n;
        previous = t;
    }
}

TEST_F(RollPanel, APassTakesTwentyPointsAtMostBetweenTwoRedraws)
{
    streamEachStart(21);
    recordRedraws();
    control<QPushButton>("RunScan")->click();
    ASSERT_TRUE(runUntil([&] { return acq.SampleCounter >= 21; }));
    settle();
    stopRunAndWait();
    EXPECT_EQ(acq.SampleCounter, 21);
    // The clear of the start draws an empty picture; then the first pass's
    // twenty points, then the twenty-first.
    std::vector<qint64> withPoints;
    for (qint64 n : drawnAt)
        if (n > 0)
            withPoints.push_back(n);
    EXPECT_EQ(withPoints, (std::vector<qint64>{20, 21}));
}

TEST_F(RollPanel, WhenTheLoopEndsThePictureShowsEveryPointTaken)
{
    // Each run ends in the middle of its second pass, with points queued.
    struct Case {
        const char* name;
        bool overrun; // else Stop
    } cases[] = {
        {"Stop, while the stream's last packets still arrive", false},
        {"an overrun", true},
    };
    streamEachStart(45);
    recordRedraws();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawnAt.clear();
        // The loop lets the event loop run after every point.
        QTimer watch;
        bool done = false;
        QObject::connect(&watch, &QTimer::timeout, &panel, [&] {
            if (done || !state.flags.ScanRunning || acq.SampleCounter <= 22)
                return;
            done = true;
            if (c.overrun) {
                port->feedNow(QByteArray(31904, '\x40'));
            } else {
                control<QPushButton>("StopScan")->click();
                // Packets already on their way when the stop went out.
                port->feedNow(packets(3));
            }
        });
        watch.start(0);
        control<QPushButton>("RunScan")->click();
        ASSERT_TRUE(runUntil([&] { return done && !acq.running(); }));
        watch.stop();
        ASSERT_GT(acq.SampleCounter, 20);
        ASSERT_LT(acq.SampleCounter, 40);
        ASSERT_FALSE(drawnAt.empty());
        EXPECT_EQ(drawnAt.back(), acq.SampleCounter) << "the last redraw shows the last point";
        settle();
    }
}

namespace {

using RollEntry = ProgramFixture;

} // namespace

TEST_F(RollEntry, RollModeUnchecksTheScopeViewsAndDrawsAScrollingTimeTraceWithCursors)
{
    struct Case {
        const char* name;
        std::vector<const char*> checked;
    } cases[] = {
        {"persistence, X/Y and pre-trigger", {"Persistence", "ModeXY", "PreTriggerMode"}},
        {"the spectrum view", {"DoFFT"}},
    };
    ScopeAcquisition& acq = program.acquisition();
    port->setResponder([this](const QByteArray& written) {
        if (static_cast<unsigned char>(written.at(0)) == cmd::kRollStart)
            QTimer::singleShot(10, port, [this] { port->feed(packets(5)); });
        return QByteArray(1, static_cast<char>(0xAA));
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control<QRadioButton>("ScopeMode")->setChecked(true);
        control<QCheckBox>("Cursors")->setChecked(true);
        for (const char* name : c.checked) {
            control<QCheckBox>(name)->setChecked(true);
            ASSERT_TRUE(control<QCheckBox>(name)->isChecked()) << name;
        }
        control<QRadioButton>("RollMode")->setChecked(true);
        for (const char* name : {"Persistence", "DoFFT", "ModeXY", "PreTriggerMode"}) {
            EXPECT_FALSE(control<QCheckBox>(name)->isChecked()) << name;
            EXPECT_FALSE(control<QCheckBox>(name)->isEnabled()) << name;
        }
        EXPECT_TRUE(control<QCheckBox>("Cursors")->isEnabled());

        std::vector<PlotSettings> drawn;
        const auto connection = QObject::connect(&program.plot(), &PlotController::plotUpdated, &panel,
                                                 [&] { drawn.push_back(program.plot().readSettings()); });
        control<QPushButton>("RunScan")->click();
        ASSERT_TRUE(runUntil([&] { return acq.SampleCounter >= 5; }));
        // The cursors stay offered and on during the run.
        EXPECT_TRUE(control<QCheckBox>("Cursors")->isEnabled());
        EXPECT_TRUE(control<QCheckBox>("Cursors")->isChecked());
        stopRunAndWait();
        QObject::disconnect(connection);
        ASSERT_FALSE(drawn.empty());
        for (const PlotSettings& p : drawn) {
            EXPECT_EQ(p.view, PlotView::Time);
            EXPECT_TRUE(p.rollMode);
            EXPECT_FALSE(p.persistence);
            EXPECT_TRUE(p.cursors);
        }
    }
}

TEST(RollRun, TheLogHoldsOneLineOfTheModelsVoltsPerPointAndASecondRunAppendsFromZero)
{
    sim::SimOptions sim;
    sim.noise = 0;
    sim.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Dc, 0.0, 1.5, 0.0}};
    sim.bench[1] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Dc, 0.0, -0.5, 0.0}};
    ProgramRun r(sim);
    ASSERT_TRUE(r.started);
    QTemporaryDir dir;
    const QString path = dir.filePath("roll.csv");
    r.prompts.files = {path};
    r.control<QRadioButton>("RollMode")->setChecked(true);
    r.control<QComboBox>("TimeBase")->setCurrentIndex(0); // 1000 samples per second
    r.control<QCheckBox>("LogToFile")->setChecked(true);
    ASSERT_EQ(r.program->acquisition().LogFileName, path);

    ScopeAcquisition& acq = r.program->acquisition();
    qint64 points[2] = {0, 0};
    for (qint64& n : points) {
        r.run();
        ASSERT_TRUE(runUntil([&] { return r.state().flags.ScanRunning && acq.SampleCounter >= 100; }));
        r.stop();
        ASSERT_TRUE(r.waitUntilIdle());
        n = acq.SampleCounter;
    }

    const QList<QByteArray> all = lines(path);
    ASSERT_EQ(all.size(), 1 + points[0] + points[1]);
    const double dt = r.state().timing.SampleInterval;
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QList<QByteArray> f = all[i].trimmed().split(',');
        ASSERT_EQ(f.size(), 3);
        const qint64 k = i - 1 < points[0] ? i - 1 : i - 1 - points[0]; // the second run starts at 0
        EXPECT_NEAR(f[0].toDouble(), k * dt, 1e-9) << i;
        // 1 V/div: a code step is 10 divisions / 256 codes = 39 mV; the
        // stream's fraction byte makes it finer.
        EXPECT_NEAR(f[1].toDouble(), 1.5, 0.04) << i;
        EXPECT_NEAR(f[2].toDouble(), -0.5, 0.04) << i;
    }

    // A spreadsheet-style reader takes the file as it is.
    const PythonRun reader = runPython("import csv,sys\n"
                                       "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                       "assert rows[0]==['time(s)','CH1(V)','CH2(V)'],rows[0]\n"
                                       "v=[[float(x) for x in r] for r in rows[1:]]\n"
                                       "print(len(v),sum(r[1] for r in v)/len(v),sum(r[2] for r in v)/len(v))\n",
                                       {path});
    if (!reader.available)
        GTEST_SKIP() << "no python3 to read the log back";
    ASSERT_TRUE(reader.finished);
    ASSERT_EQ(reader.exitCode, 0) << reader.err.toStdString();
    const QList<QByteArray> out = reader.out.trimmed().split(' ');
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].toLongLong(), points[0] + points[1]);
    EXPECT_NEAR(out[1].toDouble(), 1.5, 0.04);
    EXPECT_NEAR(out[2].toDouble(), -0.5, 0.04);
}

namespace {

// Holds the program off (its event loop does not run) until the virtual
// instrument has put out `n` packets of its current stream, so that they
// wait in the program's queue.
bool holdUntilPutOut(const std::atomic<long long>& sent, long long n)
{
    QElapsedTimer waited;
    waited.start();
    while (sent.load() < n) {
        if (waited.elapsed() > kHangLimit.count())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(RollRun, PointsQueuedBehindAChangeKeepTheSettingsTheyWereTakenWithOnEachChannel)
{
    // The two channels differ in gain, probe, offset and zero level, so a
    // point converted with the other channel's settings is off by volts.
    sim::SimOptions sim;
    sim.noise = 0;
    sim.bench[0] = {sim::ChannelBench::Tip::Source, 1, {sim::SourceSpec::Shape::Dc, 0.0, 1.5, 0.0}};
    sim.bench[1] = {sim::ChannelBench::Tip::Source, 10, {sim::SourceSpec::Shape::Dc, 0.0, -0.5, 0.0}};
    // Offset-DAC errors that leave the zero levels of the two channels about
    // 28 converter counts apart at CH2's gain (the calibration finds the DAC
    // code nearest to mid-scale, one code being some 30 counts there).
    sim.errors.eDac = {{{0, -0.05, 0}, {0, -0.17, 0}}};
    // Each stream start brings 60 points at 25,000 a second, then quiet.
    constexpr long long kPerStream = 60;
    sim.rollSpeedup = 25;
    sim.rollPacketLimit = kPerStream;
    // Streams started and packets put out in the current one (the observer
    // runs on the instrument's thread).
    std::atomic<int> streams{0};
    std::atomic<long long> sent{0};
    ProgramRun r(sim);
    ASSERT_TRUE(r.started);
    r.server.withInstrument([&](sim::VirtualInstrument& instrument) {
        instrument.setStreamObserver([&](const sim::RollPacket& p) {
            sent = p.index;
            if (p.index == 1)
                ++streams;
        });
    });

    QTemporaryDir dir;
    const QString path = dir.filePath("roll.csv");
    r.prompts.files = {path};
    r.control<QRadioButton>("RollMode")->setChecked(true);
    r.control<QComboBox>("TimeBase")->setCurrentIndex(0); // 1000 samples per second
    r.control<QComboBox>("Attenuation(2)")->setCurrentIndex(1); // 1:10
    r.control<QComboBox>("AmpGain(1)")->setCurrentIndex(0);
    r.control<QComboBox>("AmpGain(2)")->setCurrentIndex(6); // 0.1 V/div
    r.control<VbScrollBar>("Offset(2)")->setVbValue(18000);
    r.control<QCheckBox>("LogToFile")->setChecked(true);
    ASSERT_EQ(r.program->acquisition().LogFileName, path);

    ScopeAcquisition& acq = r.program->acquisition();
    r.run();
    // Twice, with a stream's points waiting in the queue: the CH1 gain and
    // the CH2 offset change while the loop is taking them.
    const struct {
        int gain1;
        int offset2;
    } changes[] = {{2, 14000}, {1, 16000}};
    // The loop lets the event loop run after every point; a watch there
    // holds the program off as soon as a stream begins, until all its points
    // are out, and then makes the change between two points of a pass. The
    // third stream, started with the last change, is taken as it comes.
    int stage = 0; // streams dealt with
    bool held = false;
    qint64 heldAt = 0;
    bool holdFailed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &r.panel(), [&] {
        if (stage > 2 || streams != stage + 1)
            return;
        if (!held) {
            held = true;
            holdFailed = holdFailed || !holdUntilPutOut(sent, kPerStream);
            heldAt = acq.SampleCounter;
            return;
        }
        if (acq.SampleCounter < heldAt + 3)
            return;
        if (stage < 2) {
            r.control<QComboBox>("AmpGain(1)")->setCurrentIndex(changes[stage].gain1);
            r.control<VbScrollBar>("Offset(2)")->setVbValue(changes[stage].offset2);
        }
        held = false;
        ++stage;
    });
    watch.start(0);
    ASSERT_TRUE(runUntil([&] { return stage == 3 && acq.SampleCounter >= heldAt + 10; }));
    watch.stop();
    ASSERT_FALSE(holdFailed);
    r.stop();
    ASSERT_TRUE(r.waitUntilIdle());

    const auto fields = dataFields(path);
    ASSERT_EQ(static_cast<qint64>(fields.size()), acq.SampleCounter);
    const double dt = r.state().timing.SampleInterval;
    for (std::size_t n = 0; n < fields.size(); ++n) {
        ASSERT_EQ(fields[n].size(), 3);
        // No change of rate: the time is the point's number times the interval.
        EXPECT_EQ(fields[n][0], QByteArray::number(static_cast<double>(n) * dt, 'g', 10)) << n;
        // A 10-bit step is 20 mV on CH1 at its coarsest gain and 2 mV on CH2.
        EXPECT_NEAR(fields[n][1].toDouble(), 1.5, 0.04) << "CH1, point " << n;
        EXPECT_NEAR(fields[n][2].toDouble(), -0.5, 0.02) << "CH2, point " << n;
    }
}
