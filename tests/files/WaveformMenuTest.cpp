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

TEST_F(WaveformMenu, SaveWaveformsIsOfferedInTheTimeViewOnly)
{
    QAction* save = control<QAction>("menuSaveWaveforms");
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(save->isEnabled());
    control<QCheckBox>("ModeXY")->setChecked(true);
    EXPECT_FALSE(save->isEnabled());
    control<QCheckBox>("ModeXY")->setChecked(false);
    EXPECT_TRUE(save->isEnabled());
    control<QCheckBox>("DoFFT")->setChecked(true);
    EXPECT_FALSE(save->isEnabled());
    // Even when reached, it writes nothing outside the time view.
    prompts.files = {QStringLiteral("/tmp/never-written.sr")};
    program.waveforms().menuSaveWaveforms_Click();
    EXPECT_TRUE(prompts.fileDialogTitles.isEmpty());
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
