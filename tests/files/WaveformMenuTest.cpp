#include "files/OpenWaveformDialog.h"
#include "files/SigrokSession.h"
#include "files/WaveformController.h"
#include "model/GlobalFunctions.h"

#include "common/ProgramFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>

namespace tavilon {
namespace {

// Answers the next modal dialog that comes up (a Qt file dialog or the
// program's own) with `act`, as a user at the keyboard would.
void answerNextDialog(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}

// Types a path into a Qt file dialog and presses Enter.
void typeFileName(QWidget* modal, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_TRUE(dialog) << modal->metaObject()->className();
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
    edit->setText(path);
    QTest::keyClick(edit, Qt::Key_Return);
}

template <typename T>
T* child(QWidget& root, const char* name)
{
    return findControl<T>(root, QString::fromLatin1(name));
}

// The channels differ in gain and 0 V level, and the record in shape, so a
// mix-up of CH1 and CH2 shows in volts.
void fillRecord(Program& program)
{
    MainPanel& panel = program.panel();
    child<QComboBox>(panel, "AmpGain(1)")->setCurrentIndex(2);
    child<QComboBox>(panel, "AmpGain(2)")->setCurrentIndex(5);
    child<VbScrollBar>(panel, "Offset(1)")->setVbValue(12000);
    child<VbScrollBar>(panel, "Offset(2)")->setVbValue(20000);
    DisplayRecord& d = program.state().DisplayData;
    for (int r = 1; r <= DisplayRecord::kRows; ++r) {
        d(r, DisplayRecord::kCh1X) = r - 1;
        d(r, DisplayRecord::kCh2X) = r - 1;
        d(r, DisplayRecord::kCh1Y) = 50 + 30 * std::sin(r * 0.05);
        d(r, DisplayRecord::kCh2Y) = 10 + (r % 40);
    }
}

// The volts a point of the display record stands for, as the export says.
double volts(Program& program, int channel, double percent)
{
    const auto i = static_cast<std::size_t>(channel);
    const int gain = program.controls().AmpGain[i]->currentIndex();
    return VoltsPerUnit(gain, program.state().timing.ProbeFactor[i])
           * (percent - (100 - program.plot().GetGndPos(channel)));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole program with Qt's own (non-native) dialogs behind its prompts.
struct WaveformMenuRealDialogs : ::testing::Test {
    InstantClock clock;
    Program program{Startup::Options{}, Program::Environment{nullptr, &clock, nullptr}};
    QTemporaryDir dir;

    void SetUp() override
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        ASSERT_TRUE(dir.isValid());
        program.initPanel();
        program.panel().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.panel()));
    }
    void trigger(const char* action) { child<QAction>(program.panel(), action)->trigger(); }
};

TEST_F(WaveformMenuRealDialogs, SaveThenOpenGivesTheSameVolts)
{
    fillRecord(program);
    const int points = program.state().instrument.ValidRecordLength;

    // Save Waveforms: the name typed without ".sr" gets it.
    answerNextDialog([this](QWidget* modal) { typeFileName(modal, dir.filePath(QStringLiteral("record"))); });
    trigger("menuSaveWaveforms");
    const QString path = dir.filePath(QStringLiteral("record.sr"));
    const WaveformsRead saved = sigrok::read(fileBytes(path));
    ASSERT_TRUE(saved.waveforms) << saved.error.toStdString();
    const Waveforms& w = *saved.waveforms;
    // The real, timing-corrected sample interval of the time base.
    EXPECT_NEAR(w.sampleRate, 1.0 / program.state().timing.SampleInterval, 0.5);
    ASSERT_EQ(w.channels.size(), 2u); // no reference holds data yet
    EXPECT_EQ(w.channels[0].name, QStringLiteral("CH1"));
    EXPECT_EQ(w.channels[1].name, QStringLiteral("CH2"));
    const DisplayRecord& d = program.state().DisplayData;
    for (int ch = 1; ch <= 2; ++ch) {
        const auto& v = w.channels[static_cast<std::size_t>(ch - 1)].volts;
        ASSERT_EQ(static_cast<int>(v.size()), points);
        for (int r : {1, 2, 100, points}) {
            const double expected = volts(program, ch, d(r, DisplayRecord::channelY(ch)));
            EXPECT_NEAR(v[static_cast<std::size_t>(r - 1)], expected, 1e-6 * (1 + std::abs(expected)))
                << "CH" << ch << " point " << r;
        }
    }

    // Open Waveform: the file dialog, then which channel into which reference.
    answerNextDialog([path](QWidget* modal) {
        typeFileName(modal, path);
        answerNextDialog([](QWidget* question) {
            auto* dialog = qobject_cast<OpenWaveformDialog*>(question);
            ASSERT_TRUE(dialog) << question->metaObject()->className();
            child<QComboBox>(*dialog, "WaveformChannel")->setCurrentIndex(1); // CH2
            child<QComboBox>(*dialog, "WaveformReference")->setCurrentIndex(1); // REF2
            dialog->accept();
        });
    });
    trigger("menuOpenWaveform");
    EXPECT_TRUE(program.controls().ShowRef[2]->isChecked());
    EXPECT_TRUE(program.waveforms().holds(2));
    EXPECT_FALSE(program.waveforms().holds(1));
    for (int r = 1; r <= points; ++r)
        ASSERT_NEAR(d(r, DisplayRecord::kRef2Y), d(r, DisplayRecord::kCh2Y), 1e-4) << "point " << r;
    EXPECT_EQ(program.controls().StatusBar->text().toStdString(), "REF2: CH2 of record.sr");
}

using WaveformMenu = test::ProgramFixture;

// A session holds a time trace: both entries belong to the time view, and
// neither does anything elsewhere (a trace opened there would overwrite the
// X/Y pair's or the spectrum's reference).
TEST_F(WaveformMenu, SaveAndOpenWaveformsAreOfferedInTheTimeViewOnly)
{
    DisplayRecord& d = state.DisplayData;
    d(5, DisplayRecord::kRef1Y) = 42;
    for (const char* name : {"menuSaveWaveforms", "menuOpenWaveform"}) {
        SCOPED_TRACE(name);
        QAction* entry = control<QAction>(name);
        EXPECT_TRUE(entry->isVisible());
        EXPECT_TRUE(entry->isEnabled());
        for (const char* view : {"ModeXY", "DoFFT"}) {
            SCOPED_TRACE(view);
            control<QCheckBox>(view)->setChecked(true);
            EXPECT_FALSE(entry->isEnabled());
            // Even when reached, it asks for no file and changes nothing.
            prompts.files = {QStringLiteral("/tmp/never-written.sr")};
            prompts.fileDialogTitles.clear();
            if (QByteArray(name) == "menuOpenWaveform")
                program.waveforms().menuOpenWaveform_Click();
            else
                program.waveforms().menuSaveWaveforms_Click();
            EXPECT_TRUE(prompts.fileDialogTitles.isEmpty());
            EXPECT_EQ(d(5, DisplayRecord::kRef1Y), 42);
            control<QCheckBox>(view)->setChecked(false);
            EXPECT_TRUE(entry->isEnabled());
        }
    }
}

TEST_F(WaveformMenu, SavesAtTheRealRateWithTheReferencesHoldingDataAndNothingWhenNothingDoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.sr"));
    // A fresh record holds no waveform.
    prompts.files = {path};
    program.waveforms().menuSaveWaveforms_Click();
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text, QString::fromLatin1(WaveformController::kNothingToSave));

    // A unit whose clock runs 0.5 % fast: the real interval at 0.1 ms/div
    // is 10 us / 1.005, and the session's rate is that one's, not the
    // label's 100 kHz.
    state.comp.TimebaseFactor = 1.005;
    control<QComboBox>("TimeBase")->setCurrentIndex(9);
    control<QComboBox>("TimeBase")->setCurrentIndex(8);
    fillRecord(program);
    control<QPushButton>("SaveToRef(1)")->click();
    prompts.files = {path};
    program.waveforms().menuSaveWaveforms_Click();
    const WaveformsRead saved = sigrok::read(fileBytes(path));
    ASSERT_TRUE(saved.waveforms) << saved.error.toStdString();
    EXPECT_EQ(saved.waveforms->sampleRate, 100500);
    ASSERT_EQ(saved.waveforms->channels.size(), 3u);
    EXPECT_EQ(saved.waveforms->channels[2].name, QStringLiteral("REF1"));
    EXPECT_EQ(saved.waveforms->channels[2].volts, saved.waveforms->channels[0].volts);
}

// A reference shorter than the record (100 samples of a file) beside a
// record of full length: the record's channels are written whole, the
// reference when shown (its points without data NaN, a gap in the sigrok
// tools), and not at all when hidden.
TEST_F(WaveformMenu, SavesTheRecordWholeBesideAShortReferenceShownOrHidden)
{
    QTemporaryDir dir;
    fillRecord(program);
    const int points = state.instrument.ValidRecordLength;
    ASSERT_GT(points, 100);
    Waveforms shortFile;
    shortFile.sampleRate = 1.0 / state.timing.SampleInterval;
    shortFile.channels = {{QStringLiteral("A0"), {}}};
    for (int i = 0; i < 100; ++i)
        shortFile.channels[0].volts.push_back(0.01 * i - 0.3);
    const QString shortPath = dir.filePath(QStringLiteral("short.sr"));
    {
        QFile f(shortPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sigrok::write(shortFile, nullptr));
    }
    program.waveforms().chooseChannel = [](const QString&, const QStringList&) {
        return std::optional<OpenWaveformDialog::Choice>(OpenWaveformDialog::Choice{0, 1});
    };
    prompts.files = {shortPath};
    program.waveforms().menuOpenWaveform_Click();
    ASSERT_TRUE(program.waveforms().holds(1)) << prompts.texts().join(QLatin1Char('|')).toStdString();

    const struct {
        bool shown;
        QStringList names;
    } cases[] = {
        {true, {QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("REF1")}},
        {false, {QStringLiteral("CH1"), QStringLiteral("CH2")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown ? "REF1 shown" : "REF1 hidden");
        control<QCheckBox>("ShowRef(1)")->setChecked(c.shown);
        const QString path = dir.filePath(c.shown ? QStringLiteral("shown.sr") : QStringLiteral("hidden.sr"));
        prompts.files = {path};
        program.waveforms().menuSaveWaveforms_Click();
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
        const WaveformsRead saved = sigrok::read(fileBytes(path));
        ASSERT_TRUE(saved.waveforms) << saved.error.toStdString();
        QStringList names;
        for (const auto& ch : saved.waveforms->channels) {
            names << ch.name;
            EXPECT_EQ(static_cast<int>(ch.volts.size()), points) << ch.name.toStdString();
        }
        EXPECT_EQ(names, c.names);
        if (!c.shown)
            continue;
        const std::vector<double>& ref = saved.waveforms->channels[2].volts;
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR(ref[static_cast<std::size_t>(i)], shortFile.channels[0].volts[static_cast<std::size_t>(i)],
                        1e-5)
                << "point " << i;
        for (int i = 100; i < points; ++i)
            ASSERT_TRUE(std::isnan(ref[static_cast<std::size_t>(i)])) << "point " << i;
        // The CH1 samples past the reference's end are the record's.
        EXPECT_NEAR(saved.waveforms->channels[0].volts[static_cast<std::size_t>(points - 1)],
                    volts(program, 1, state.DisplayData(points, DisplayRecord::kCh1Y)), 1e-5);
    }
}

// Open Waveform reads a CSV only as far as the record's points need (what
// follows is never read), and refuses a file too large to be of use before
// reading it.
TEST_F(WaveformMenu, OpenWaveformReadsACsvOnlyAsFarAsTheRecordNeeds)
{
    QTemporaryDir dir;
    const int rows = std::min(state.instrument.RecordLength, DisplayRecord::kRows);
    const double interval = state.timing.SampleInterval;
    // A log at twice the record's rate: every second line is taken.
    QByteArray text = "\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r\n";
    for (int i = 0; i < 2 * rows - 1; ++i)
        text += QByteArray::number(i * interval / 2, 'g', 10) + ",0," + QByteArray::number(i % 7) + "\r\n";
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.write("this line and the rest are no waveforms\r\n");
        f.write(QByteArray(100000, '\0'));
    }
    // A file larger than any is of use, whatever its first lines hold.
    const QString huge = dir.filePath(QStringLiteral("huge.csv"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        ASSERT_TRUE(f.resize(WaveformController::kMaxFileBytes + 1)); // sparse: no disk used
    }
    int asked = 0;
    program.waveforms().chooseChannel = [&asked](const QString&, const QStringList&) {
        ++asked;
        return std::optional<OpenWaveformDialog::Choice>(OpenWaveformDialog::Choice{1, 2});
    };
    prompts.files = {huge};
    program.waveforms().menuOpenWaveform_Click();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("larger than"))) << prompts.messages[0].text.toStdString();
    EXPECT_EQ(asked, 0);

    prompts.messages.clear();
    prompts.files = {csv};
    program.waveforms().menuOpenWaveform_Click();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(asked, 1);
    const DisplayRecord& d = state.DisplayData;
    const double k = VoltsPerUnit(control<QComboBox>("AmpGain(2)")->currentIndex(), state.timing.ProbeFactor[2]);
    const double g = 100 - program.plot().GetGndPos(2);
    for (int r : {1, 2, 3, rows})
        EXPECT_NEAR(d(r, DisplayRecord::kRef2Y), (2 * (r - 1)) % 7 / k + g, 1e-6) << "point " << r;
}

// Outside input: each file is refused with one message, and nothing changes
// (the reference, its switch, and no question about channels).
TEST_F(WaveformMenu, OpenWaveformRefusesHostileFilesChangingNothing)
{
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    Waveforms good;
    good.sampleRate = 1000;
    good.channels = {{QStringLiteral("A0"), {1, 2, 3}}};
    const QByteArray session = sigrok::write(good, nullptr);
    struct Case {
        const char* what;
        QString path;
    };
    const std::vector<Case> cases{
        {"not a waveform file", write("notes.txt", "just some notes\n")},
        {"a CSV with NaN", write("nan.csv", "\"time(s)\",\"CH1(V)\"\r\n0,1\r\n1e-5,nan\r\n")},
        {"a CSV of rate 0", write("still.csv", "\"time(s)\",\"CH1(V)\"\r\n0,1\r\n0,2\r\n")},
        {"a cut-off session", write("cut.sr", session.left(session.size() / 2))},
        {"a missing file", dir.filePath(QStringLiteral("absent.sr"))},
    };
    DisplayRecord& d = state.DisplayData;
    d(5, DisplayRecord::kRef1Y) = 42;
    int asked = 0;
    program.waveforms().chooseChannel = [&asked](const QString&, const QStringList&) {
        ++asked;
        return std::optional<OpenWaveformDialog::Choice>(OpenWaveformDialog::Choice{0, 1});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.messages.clear();
        prompts.files = {c.path};
        program.waveforms().menuOpenWaveform_Click();
        ASSERT_EQ(prompts.messages.size(), 1);
        EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Open Waveform"));
        EXPECT_TRUE(prompts.messages[0].text.startsWith(QStringLiteral("Cannot open ") + c.path));
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(d(5, DisplayRecord::kRef1Y), 42);
        EXPECT_FALSE(control<QCheckBox>("ShowRef(1)")->isChecked());
        EXPECT_FALSE(program.waveforms().holds(1));
    }
}

// A capture of the sigrok demo device into REF2: 1 MHz against the record's
// 100 kHz, so every tenth sample, and the status line says so.
TEST_F(WaveformMenu, OpensASigrokDemoCaptureIntoREF2)
{
    const QString sigrokCli = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (sigrokCli.isEmpty())
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps installs it)";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.sr"));
    QProcess p;
    p.start(sigrokCli, {QStringLiteral("-d"), QStringLiteral("demo"), QStringLiteral("--config"),
                        QStringLiteral("samplerate=1m"), QStringLiteral("--samples"), QStringLiteral("1000"),
                        QStringLiteral("-o"), path});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const WaveformsRead demo = sigrok::read(fileBytes(path));
    ASSERT_TRUE(demo.waveforms) << demo.error.toStdString();

    ASSERT_DOUBLE_EQ(state.timing.SampleInterval, 1e-5); // 0.1 ms/div
    control<QComboBox>("AmpGain(2)")->setCurrentIndex(1);
    QStringList offered;
    program.waveforms().chooseChannel = [&offered](const QString&, const QStringList& channels) {
        offered = channels;
        return std::optional<OpenWaveformDialog::Choice>(OpenWaveformDialog::Choice{0, 2});
    };
    prompts.files = {path};
    program.waveforms().menuOpenWaveform_Click();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(offered.value(0), QStringLiteral("A0"));
    const auto& a0 = demo.waveforms->channels[0].volts;
    const DisplayRecord& d = state.DisplayData;
    const double k = VoltsPerUnit(1, state.timing.ProbeFactor[2]);
    const double g = 100 - program.plot().GetGndPos(2);
    for (int r : {1, 2, 50, 100})
        EXPECT_NEAR(d(r, DisplayRecord::kRef2Y), a0[static_cast<std::size_t>(10 * (r - 1))] / k + g, 1e-9)
            << "point " << r;
    EXPECT_EQ(d(101, DisplayRecord::kRef2Y), DisplayRecord::kNoData); // past the capture's end
    EXPECT_EQ(d(1, DisplayRecord::kRef1Y), 0.0);                       // REF1 untouched
    EXPECT_TRUE(control<QCheckBox>("ShowRef(2)")->isChecked());
    EXPECT_EQ(control<QLabel>("StatusBar")->text().toStdString(),
              "REF2: A0 of demo.sr, resampled from 1 MSa/s to 100 kSa/s (nearest point)");
}

} // namespace
} // namespace tavilon
