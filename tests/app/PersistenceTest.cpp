#include "ListedScope.h"
#include "app/Program.h"
#include "files/LastSetup.h"
#include "files/SetupController.h"
#include "files/WaveformController.h"
#include "measure/DMM_Display.h"
#include "measure/Measurements.h"
#include "measure/WaveformMeasurer.h"
#include "model/MathTrace.h"
#include "panel/MainPanel.h"
#include "common/ProgramRun.h"
#include "measure/FFT_Measurements.h"
#include "siggen/SignalGen.h"
#include "spectrum/FFTSetupPanel.h"
#include "spectrum/SpectrumController.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"
#include "common/WireFrames.h"
#include "platform/FindControl.h"
#include "platform/VbScrollBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tavilon {
namespace {

// A temporary home: the user's configuration and data folders point into a
// fresh folder for the test and back afterwards.
struct TemporaryHome : ::testing::Test {
    QTemporaryDir home;
    std::vector<std::pair<const char*, QByteArray>> saved;

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            saved.emplace_back(name, qgetenv(name));
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        ASSERT_TRUE(LastSetup::path().startsWith(home.path()));
        ASSERT_TRUE(WaveformController::referencesPath().startsWith(home.path()));
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    // The window program as main() makes it (keeping the user's folders),
    // started without an instrument.
    std::unique_ptr<Program> start(bool defaults = false)
    {
        Startup::Options options;
        options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
        options.defaults = defaults;
        auto program = std::make_unique<Program>(options, Program::Environment{&prompts, nullptr, nullptr, true});
        program->panel().unloadHooks.endProgram = [this] { ended = true; };
        test::runTask(program->start());
        return program;
    }
    // File > Exit, to its end.
    void exit(Program& program)
    {
        ended = false;
        findControl<QAction>(program.panel(), QStringLiteral("menuExit"))->trigger();
        EXPECT_TRUE(test::runUntil([this] { return ended; }));
    }

    test::ScriptedPrompts prompts;
    bool ended = false;
};

template <typename T>
T* control(Program& program, const char* name)
{
    return findControl<T>(program.panel(), QString::fromLatin1(name));
}

// The position of a group's first value among the setup's values.
std::size_t valueIndex(const char* key)
{
    std::size_t values = 0;
    for (const SetupLine& line : setupLines()) {
        if (line.item == SetupItem::Key) {
            if (QByteArray(line.key) == key)
                return values;
        } else {
            ++values;
        }
    }
    ADD_FAILURE() << "no group " << key;
    return 0;
}

using Persistence = TemporaryHome;

TEST_F(Persistence, TheLastPanelAndTheReferencesComeBackAfterARestart)
{
    std::vector<SetupValue> factory;
    std::vector<double> ref1;
    std::vector<double> ref2;
    {
        auto first = start();
        factory = first->setupFiles().panelValues();
        // A panel unlike the factory one, the channels unlike each other.
        control<QComboBox>(*first, "TimeBase")->setCurrentIndex(10);
        control<QComboBox>(*first, "AmpGain(2)")->setCurrentIndex(3);
        control<QCheckBox>(*first, "ShowChan(2)")->setChecked(false);
        control<QCheckBox>(*first, "Cursors")->setChecked(true);
        control<QRadioButton>(*first, "TriggerCH2")->setChecked(true);
        // Two different references.
        DisplayRecord& d = first->state().DisplayData;
        for (int r = 1; r <= DisplayRecord::kRows; ++r) {
            d(r, DisplayRecord::kCh1X) = r - 1;
            d(r, DisplayRecord::kCh2X) = r - 1;
            d(r, DisplayRecord::kCh1Y) = 20 + 0.01 * r;
            d(r, DisplayRecord::kCh2Y) = 80 - 0.003 * r;
        }
        control<QPushButton>(*first, "SaveToRef(1)")->click();
        control<QPushButton>(*first, "SaveToRef(2)")->click();
        for (int r = 1; r <= DisplayRecord::kRows; ++r) {
            ref1.push_back(d(r, DisplayRecord::kRef1Y));
            ref2.push_back(d(r, DisplayRecord::kRef2Y));
        }
        // REF1 hidden at the exit, REF2 shown.
        control<QCheckBox>(*first, "ShowRef(1)")->setChecked(false);
        // The references are written at once, the panel at the exit.
        EXPECT_TRUE(QFile::exists(WaveformController::referencesPath()));
        EXPECT_FALSE(QFile::exists(LastSetup::path()));
        exit(*first);
        EXPECT_TRUE(QFile::exists(LastSetup::path()));
    }

    auto second = start();
    EXPECT_EQ(control<QComboBox>(*second, "TimeBase")->currentIndex(), 10);
    EXPECT_EQ(control<QComboBox>(*second, "AmpGain(2)")->currentIndex(), 3);
    EXPECT_EQ(control<QComboBox>(*second, "AmpGain(1)")->currentIndex(), 0);
    EXPECT_FALSE(control<QCheckBox>(*second, "ShowChan(2)")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*second, "Cursors")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(*second, "TriggerCH2")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(*second, "ShowRef(1)")->isChecked()) << "hidden at the exit";
    EXPECT_TRUE(control<QCheckBox>(*second, "ShowRef(2)")->isChecked());
    // The note stands over the cursor read-out, which the restored cursors
    // write into the status line at every redraw.
    EXPECT_TRUE(control<QCheckBox>(*second, "Cursors")->isChecked());
    EXPECT_EQ(second->panel().statusBar()->currentMessage(), QString::fromLatin1(LastSetup::kAppliedStatus));
    EXPECT_TRUE(second->waveforms().holds(1));
    EXPECT_TRUE(second->waveforms().holds(2));
    // The references are kept in volts: at the same scale they come back to
    // the rounding of the last digit.
    const DisplayRecord& d = second->state().DisplayData;
    for (int r = 1; r <= second->state().instrument.RecordLength; ++r) {
        ASSERT_NEAR(d(r, DisplayRecord::kRef1Y), ref1[static_cast<std::size_t>(r - 1)], 1e-9) << "REF1 point " << r;
        ASSERT_NEAR(d(r, DisplayRecord::kRef2Y), ref2[static_cast<std::size_t>(r - 1)], 1e-9) << "REF2 point " << r;
    }
    second.reset();

    // --defaults: the factory panel; the references are there but not shown.
    auto third = start(true);
    EXPECT_EQ(third->setupFiles().panelValues(), factory);
    EXPECT_FALSE(control<QCheckBox>(*third, "ShowRef(1)")->isChecked());
    EXPECT_TRUE(third->waveforms().holds(1));
    EXPECT_NEAR(third->state().DisplayData(7, DisplayRecord::kRef1Y), ref1[6], 1e-9);
    // REF2 was saved at CH2's 0.1 V/div; at the factory 1 V/div its volts
    // are drawn a tenth as far from the 0 V level in the middle.
    EXPECT_NEAR(third->state().DisplayData(7, DisplayRecord::kRef2Y), 50 + (ref2[6] - 50) / 10, 1e-9);
}

// A saved setup that cannot be used whole changes nothing: the panel is the
// factory one, and the status line says why.
TEST_F(Persistence, ADamagedLastSetupIsIgnoredWithANote)
{
    std::vector<SetupValue> factory;
    {
        auto fresh = start();
        factory = fresh->setupFiles().panelValues();
    }
    std::vector<SetupValue> refused = factory;
    refused[valueIndex("AmpGainCH2.ListIndex")] = SetupValue::integer(3);
    refused[valueIndex("TimeBase.ListIndex")] = SetupValue::integer(99); // past the list
    const QByteArray whole = writeSetup(refused);
    ASSERT_FALSE(whole.isEmpty());
    std::vector<SetupValue> changed = factory;
    changed[valueIndex("AmpGainCH2.ListIndex")] = SetupValue::integer(3);
    const QByteArray good = writeSetup(changed);
    const auto changedTo = [&factory](const char* key, SetupValue value) {
        std::vector<SetupValue> values = factory;
        values[valueIndex("AmpGainCH2.ListIndex")] = SetupValue::integer(3);
        values[valueIndex(key)] = value;
        return writeSetup(values);
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        QString says; // why, in the note
    };
    const std::vector<Case> cases{
        {"a value a control refuses, after a change", whole, "TimeBase.ListIndex"},
        {"no gain selected", changedTo("AmpGainCH1.ListIndex", SetupValue::integer(-1)), "AmpGainCH1.ListIndex"},
        {"no time base selected", changedTo("TimeBase.ListIndex", SetupValue::integer(-1)), "TimeBase.ListIndex"},
        {"a window function out of range", changedTo("FFTFilterVal", SetupValue::longValue(9)), "FFTFilterVal"},
        {"cut off", good.left(good.size() / 2), "Problem encountered at or after setting AmpGainCH2.ListIndex!"},
        {"not a setup", QByteArray("\x89PNG\r\n\x1a\n garbage", 17), "line 1 is no line of a setup file"},
        {"empty", QByteArray(), "the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(QFileInfo(LastSetup::path()).absolutePath());
        QFile f(LastSetup::path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        prompts.messages.clear();
        auto program = start();
        EXPECT_EQ(program->setupFiles().panelValues(), factory);
        EXPECT_EQ(control<QComboBox>(*program, "AmpGain(2)")->currentIndex(), 0);
        const QString note = control<QLabel>(*program, "StatusBar")->text();
        EXPECT_TRUE(note.startsWith(QStringLiteral("The last setup could not be used"))) << note.toStdString();
        EXPECT_TRUE(note.contains(c.says)) << note.toStdString();
        EXPECT_FALSE(note.contains(QStringLiteral("setting !"))) << note.toStdString();
        // Only the no-instrument message: the note is no message box.
        EXPECT_EQ(prompts.messages.size(), 1);
    }
    // The good one is applied.
    QFile f(LastSetup::path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(good);
    f.close();
    auto program = start();
    EXPECT_EQ(control<QComboBox>(*program, "AmpGain(2)")->currentIndex(), 3);
}

// Kept references that cannot be read are left out whole, with a note.
TEST_F(Persistence, DamagedReferencesAreLeftOutWithANote)
{
    QByteArray kept;
    {
        auto first = start();
        DisplayRecord& d = first->state().DisplayData;
        for (int r = 1; r <= DisplayRecord::kRows; ++r)
            d(r, DisplayRecord::kCh1Y) = 30;
        control<QPushButton>(*first, "SaveToRef(1)")->click();
        QFile f(WaveformController::referencesPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        kept = f.readAll();
    }
    QFile f(WaveformController::referencesPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(kept.left(kept.size() - 100)); // cut inside REF1's rows
    f.close();
    auto program = start();
    EXPECT_FALSE(program->waveforms().holds(1));
    EXPECT_FALSE(control<QCheckBox>(*program, "ShowRef(1)")->isChecked());
    EXPECT_EQ(program->state().DisplayData(1, DisplayRecord::kRef1Y), 0.0);
    EXPECT_EQ(control<QLabel>(*program, "StatusBar")->text(),
              QString::fromLatin1(WaveformController::kReferencesDamaged));
}

// The start-up's bytes on the wire: with no saved setup exactly those of a
// program that keeps nothing; with a saved setup more (its gains reach the
// idle instrument), unless --defaults asks for the factory panel.
TEST_F(Persistence, WithNoSavedSetupTheStartUpIsTodaysOnTheWire)
{
    const auto startWith = [this](bool defaults) {
        test::ListedScope listed;
        EXPECT_TRUE(listed.valid());
        test::FakeScope& scope = listed.scope;
        Startup::Options options;
        options.defaults = defaults;
        Program program(options, Program::Environment{&prompts, &listed.clock, &listed.enumerator, true});
        program.device().link().setTimeouts(test::kHangLimit, test::kHangLimit);
        program.panel().unloadHooks.endProgram = [] {};
        test::runTask(program.start());
        EXPECT_TRUE(test::runUntil([&] { return scope.received().size() >= 13; }));
        // Whatever else the start sends arrives meanwhile.
        test::runUntil([] { return false; }, std::chrono::milliseconds(300));
        const QByteArray wire = scope.received();
        program.device().close();
        return wire;
    };
    const QByteArray today("\x04\x06\x01\x05\x0a\x26\x03\x40\xe7\x32\x41\x73\x99", 13);
    EXPECT_EQ(startWith(false), today);

    std::vector<SetupValue> values;
    {
        auto program = start();
        control<QComboBox>(*program, "AmpGain(1)")->setCurrentIndex(4);
        exit(*program);
    }
    ASSERT_TRUE(QFile::exists(LastSetup::path()));
    EXPECT_EQ(startWith(true), today);
    EXPECT_GT(startWith(false).size(), today.size());
}

// The frames a Run sends up to its first arming, as text.
std::string firstPass(test::ProgramRun& run)
{
    // What was sent before (the gains and the generator set while idle) is
    // no part of it.
    test::runUntil([] { return false; }, std::chrono::milliseconds(300));
    run.server.takeReceived();
    run.run();
    EXPECT_TRUE(run.waitForRecords(1));
    run.stop();
    QStringList settings;
    for (const auto& f : test::frames(run.receivedThroughStop())) {
        if (f.code == cmd::kArmRecord)
            break;
        QString text = QString::number(f.code);
        for (int p : f.params)
            text += QLatin1Char(' ') + QString::number(p);
        settings << text;
    }
    EXPECT_TRUE(run.waitUntilIdle());
    return settings.join(QStringLiteral(" | ")).toStdString();
}

// Restore Defaults after a panel unlike the factory one: the next Run sends
// the instrument what it sends after a factory start-up.
TEST(RestoreDefaults, TheNextRunSendsWhatItSendsAfterAFactoryStart)
{
    std::string factory;
    {
        test::ProgramRun fresh;
        ASSERT_TRUE(fresh.started);
        factory = firstPass(fresh);
    }
    test::ProgramRun changed;
    ASSERT_TRUE(changed.started);
    changed.control<QComboBox>("Attenuation(1)")->setCurrentIndex(1);
    changed.control<QComboBox>("AmpGain(2)")->setCurrentIndex(4);
    changed.control<QComboBox>("TimeBase")->setCurrentIndex(12);
    changed.control<QRadioButton>("TriggerCH2")->setChecked(true);
    changed.control<QRadioButton>("TriggerFalling")->setChecked(true);
    changed.control<VbScrollBar>("Offset(1)")->setVbValue(9000);
    changed.control<QAction>("menuRestoreDefaults")->trigger();
    EXPECT_EQ(firstPass(changed), factory);
    EXPECT_FALSE(factory.empty());
}

} // namespace
} // namespace tavilon

namespace tavilon {
namespace {

// The math trace and the statistics are kept with the last setup, beside the
// setup file, which stays the setup file Save Setup writes; Restore Defaults
// and --defaults give their factory choices.
TEST_F(Persistence, TheMathTraceAndTheStatisticsComeBackBesideTheSetupFile)
{
    QByteArray setupWithout;
    {
        auto first = start();
        exit(*first);
        QFile f(LastSetup::path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        setupWithout = f.readAll();
    }
    {
        auto first = start();
        control<QCheckBox>(*first, "ShowMath")->setChecked(true);
        control<QComboBox>(*first, "MathOp")->setCurrentIndex(3);
        control<QComboBox>(*first, "MathScale")->setCurrentIndex(5);
        control<VbScrollBar>(*first, "MathPos")->setVbValue(8000);
        first->measurements().setStatisticsOn(true);
        first->dmm().settings.DMM_Mean = true;
        exit(*first);
    }
    // The setup file holds what it held without them, line for line.
    QFile f(LastSetup::path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), setupWithout);
    EXPECT_TRUE(QFile::exists(LastSetup::morePath()));

    auto second = start();
    EXPECT_TRUE(control<QCheckBox>(*second, "ShowMath")->isChecked());
    EXPECT_EQ(control<QComboBox>(*second, "MathOp")->currentIndex(), 3);
    EXPECT_EQ(control<QComboBox>(*second, "MathScale")->currentIndex(), 5);
    EXPECT_EQ(control<VbScrollBar>(*second, "MathPos")->vbValue(), 8000);
    EXPECT_TRUE(second->measurements().statisticsOn());
    EXPECT_TRUE(second->dmm().settings.DMM_Mean);
    // The kept math trace is offered to the measurements as at a click.
    EXPECT_TRUE(second->measurements().offered(kMathTrace));

    second->restoreDefaults();
    EXPECT_FALSE(control<QCheckBox>(*second, "ShowMath")->isChecked());
    EXPECT_EQ(control<QComboBox>(*second, "MathOp")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>(*second, "MathScale")->currentIndex(), kMathScaleDefault);
    EXPECT_EQ(control<VbScrollBar>(*second, "MathPos")->vbValue(), 16000);
    EXPECT_FALSE(second->measurements().statisticsOn());
    second.reset();

    auto third = start(true);
    EXPECT_FALSE(control<QCheckBox>(*third, "ShowMath")->isChecked());
    EXPECT_FALSE(third->measurements().statisticsOn());
}


// The measurement windows' choices are kept under "<window>/<control>" as
// switches ("true", "false") and list indexes. A file of those keys (as the
// program wrote it when the windows were made at start) is taken in with the
// windows never opened, and written back under the same keys.
TEST_F(Persistence, TheMeasurementChoicesOfAnOlderLastViewComeBackUnderTheSameKeys)
{
    const std::map<QString, QString> kept{
        {"Measurements/EnableMeas(1)", "true"},    {"Measurements/EnableMeas(2)", "false"},
        {"Measurements/EnableMeasMath", "true"},   {"Measurements/MeasureLow", "false"},
        {"Measurements/MeasureHigh", "true"},      {"Measurements/MeasureMid", "true"},
        {"Measurements/MeasureDCMean", "true"},    {"Measurements/MeasureAmplitude", "true"},
        {"Measurements/MeasureACRMS", "false"},    {"Measurements/MeasureRiseTime", "true"},
        {"Measurements/MeasureFallTime", "true"},  {"Measurements/MeasurePeriod", "true"},
        {"Measurements/MeasureFrequency", "true"}, {"Measurements/MeasureDutyCycle", "true"},
        {"Measurements/MeasurePosWidth", "true"},  {"Measurements/MeasureNegWidth", "false"},
        {"Measurements/Annotate(1)", "false"},     {"Measurements/Annotate(2)", "true"},
        {"Measurements/AnnotateMath", "false"},    {"Measurements/Trf_Thresholds", "1"},
        {"FFT_Measurements/CalcCH1", "false"},     {"FFT_Measurements/CalcCH2", "true"},
        {"FFT_Measurements/DisplayPercent", "false"}, {"FFT_Measurements/DisplaydB", "true"},
        {"FFT_Measurements/PeakWidth", "2"},       {"Statistics", "true"},
    };
    QDir().mkpath(QFileInfo(LastSetup::morePath()).absolutePath());
    {
        QSettings file(LastSetup::morePath(), QSettings::IniFormat);
        for (const auto& [key, value] : kept)
            file.setValue(key, value);
    }
    auto program = start();
    EXPECT_EQ(program->panel().findChild<Measurements*>(), nullptr);
    EXPECT_EQ(program->panel().findChild<FFT_Measurements*>(), nullptr);
    exit(*program);

    const QSettings written(LastSetup::morePath(), QSettings::IniFormat);
    std::map<QString, QString> measurementKeys;
    for (const QString& key : written.allKeys())
        if (key.startsWith(QLatin1String("Measurements/")) || key.startsWith(QLatin1String("FFT_Measurements/"))
            || key == QLatin1String("Statistics"))
            measurementKeys[key] = written.value(key).toString();
    EXPECT_EQ(measurementKeys, kept);

    // A window opened after such a start shows what was taken in. Its
    // choices are every check box, option button and list it has (the
    // statistics switch kept on its own).
    auto again = start();
    Measurements& w = again->measurementsWindow();
    std::set<QString> inWindows{QStringLiteral("Statistics")};
    for (QWidget* window : std::initializer_list<QWidget*>{&w, &again->fftMeasurementsWindow()}) {
        const QString prefix = window->objectName() + QLatin1Char('/');
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (b->isCheckable() && b != w.Statistics)
                inWindows.insert(prefix + b->objectName());
        for (QComboBox* l : window->findChildren<QComboBox*>())
            inWindows.insert(prefix + l->objectName());
    }
    std::set<QString> keys;
    for (const auto& [key, value] : kept)
        keys.insert(key);
    EXPECT_EQ(inWindows, keys);
    EXPECT_FALSE(w.rows[static_cast<std::size_t>(WaveMeasure::ACRMS)]->isChecked());
    EXPECT_FALSE(w.EnableMeas[2]->isChecked());
    EXPECT_EQ(w.Trf_Thresholds->currentIndex(), 1);
    EXPECT_TRUE(w.Statistics->isChecked());
    FFT_Measurements& f = again->fftMeasurementsWindow();
    EXPECT_TRUE(f.CalcCH2->isChecked());
    EXPECT_TRUE(f.DisplaydB->isChecked());
    EXPECT_EQ(f.PeakWidth->currentText(), "5");
    exit(*again);
}

// Every choice of the panel and of the tool windows as the user sees it:
// each check box and option button, list, scroll bar and the generator's
// digits, by window and name, with whether it is enabled.
std::map<QString, QString> choicesShown(Program& program)
{
    program.dmm().show();
    // The windows made on their first opening, opened late: they show what
    // their objects hold.
    program.controls().menuSignalGen->trigger();
    if (!program.spectrum().setupPanel()) {
        program.spectrum().showSetup(true);
        program.spectrum().showSetup(false);
    }
    const std::vector<QWidget*> windows{&program.panel(), program.signalGen(), &program.measurementsWindow(),
                                        &program.fftMeasurementsWindow(), program.spectrum().setupPanel(),
                                        program.dmm().window()};
    std::map<QString, QString> shown;
    for (QWidget* window : windows) {
        const QString prefix = window->objectName() + QLatin1Char('/');
        const auto enabled = [](QWidget* w) { return w->isEnabledTo(w->window()) ? " on" : " off"; };
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (b->isCheckable() && !b->objectName().isEmpty())
                shown[prefix + b->objectName()] = QString::number(b->isChecked()) + enabled(b);
        for (QComboBox* l : window->findChildren<QComboBox*>())
            if (!l->objectName().isEmpty())
                shown[prefix + l->objectName()] = l->currentText() + enabled(l);
        for (VbScrollBar* bar : window->findChildren<VbScrollBar*>())
            if (!bar->objectName().isEmpty())
                shown[prefix + bar->objectName()] =
                    QStringLiteral("%1 of %2..%3").arg(bar->vbValue()).arg(bar->vbMin()).arg(bar->vbMax())
                    + enabled(bar);
    }
    for (QLineEdit* digit : program.signalGen()->findChildren<QLineEdit*>())
        shown[QStringLiteral("SignalGen/") + digit->objectName()] = digit->text();
    return shown;
}

// What the setup file does not hold is kept beside it: a restart shows every
// control of the panel and the tool windows as at the exit, and the first
// Run sends the instrument what it sent before the exit.
TEST_F(Persistence, EveryChoiceComesBackAndTheFirstRunSendsTheSameAfterARestart)
{
    using Change = std::function<void(test::ProgramRun&)>;
    const auto check = [](const char* window, const char* name, bool on) -> Change {
        return [=](test::ProgramRun& run) {
            findControl<QAbstractButton>(*run.panel().findChild<QWidget*>(QString::fromLatin1(window)),
                                         QString::fromLatin1(name))
                ->setChecked(on);
        };
    };
    const auto pick = [](const char* window, const char* name, int index) -> Change {
        return [=](test::ProgramRun& run) {
            findControl<QComboBox>(*run.panel().findChild<QWidget*>(QString::fromLatin1(window)),
                                   QString::fromLatin1(name))
                ->setCurrentIndex(index);
        };
    };
    // Two sessions, as the full-record view takes the horizontal position
    // out of reach.
    const std::vector<std::vector<Change>> sessions{
        {
            // CH1 through a 1:10 probe, AC-coupled after sitting off centre;
            // CH2 at 1:1, DC.
            [](test::ProgramRun& run) { run.control<VbScrollBar>("Offset(1)")->setVbValue(9000); },
            [](test::ProgramRun& run) { run.control<QComboBox>("Attenuation(1)")->setCurrentIndex(1); },
            [](test::ProgramRun& run) { run.control<QComboBox>("Coupling(1)")->setCurrentIndex(1); },
            [](test::ProgramRun& run) { run.control<QComboBox>("AmpGain(1)")->setCurrentIndex(2); },
            [](test::ProgramRun& run) { run.control<QRadioButton>("TriggerCH1")->setChecked(true); },
            [](test::ProgramRun& run) { run.control<QRadioButton>("TriggerBoth")->setChecked(true); },
            [](test::ProgramRun& run) { run.control<QComboBox>("Holdoff")->setCurrentIndex(3); },
            [](test::ProgramRun& run) { run.control<QCheckBox>("HorPosFine")->setChecked(true); },
            [](test::ProgramRun& run) { run.control<VbScrollBar>("HorPos")->setVbValue(250); },
            [](test::ProgramRun& run) { run.control<QCheckBox>("ShowMath")->setChecked(true); },
            [](test::ProgramRun& run) { run.control<QCheckBox>("Cursors")->setChecked(true); },
            [](test::ProgramRun& run) { run.control<QRadioButton>("CursorMath")->setChecked(true); },
            check("Measurements", "MeasureLow", false),
            check("Measurements", "EnableMeas(2)", false),
            check("Measurements", "Annotate(1)", false),
            pick("Measurements", "Trf_Thresholds", 1),
            check("FFT_Measurements", "CalcCH2", true),
            check("FFT_Measurements", "DisplaydB", true),
            pick("FFT_Measurements", "PeakWidth", 2),
            check("FFTSetupPanel", "VectorAverage", true),
            [](test::ProgramRun& run) {
                run.program->dmm().show();
                DMM_Display* dmm = run.program->dmm().window();
                dmm->DMM_Measurement->setCurrentIndex(5);
                dmm->DMM_Update_Rate->setCurrentIndex(0);
                dmm->DMM_CH2->setChecked(true);
            },
            [](test::ProgramRun& run) {
                run.control<QAction>("menuSignalGen")->trigger();
                findControl<QPushButton>(*run.program->signalGen(), controlName("kHz_x10", 5))->click();
                findControl<QPushButton>(*run.program->signalGen(), controlName("Duty_x10", 3))->click();
            },
        },
        {
            [](test::ProgramRun& run) { run.control<QCheckBox>("ShowFullRecord")->setChecked(true); },
            [](test::ProgramRun& run) { run.control<QComboBox>("Attenuation(2)")->setCurrentIndex(1); },
        },
    };
    std::map<QString, QString> factory;
    for (std::size_t session = 0; session < sessions.size(); ++session) {
        SCOPED_TRACE(session == 0 ? "probe, coupling, trigger, position and the tool windows" : "full record");
        std::map<QString, QString> atExit;
        std::string sentBefore;
        {
            test::ProgramRun run({}, nullptr, true);
            ASSERT_TRUE(run.started);
            if (session == 0)
                factory = choicesShown(*run.program);
            for (const Change& change : sessions[session])
                change(run);
            sentBefore = firstPass(run);
            atExit = choicesShown(*run.program);
            run.control<QAction>("menuExit")->trigger();
            ASSERT_TRUE(test::runUntil([&run] { return run.panel().unloaded(); }));
        }
        test::ProgramRun again({}, nullptr, true);
        ASSERT_TRUE(again.started);
        const std::map<QString, QString> restored = choicesShown(*again.program);
        for (const auto& [name, value] : atExit) {
            const auto found = restored.find(name);
            EXPECT_EQ((found == restored.end() ? QString() : found->second).toStdString(), value.toStdString())
                << name.toStdString();
        }
        EXPECT_EQ(firstPass(again), sentBefore);
        if (session == 0) {
            // The changes reached the controls compared (the comparison is
            // not of two factory panels), and CH1 goes back to its offset at
            // DC.
            EXPECT_NE(restored.at("SignalGen/Digit(4)"), factory.at("SignalGen/Digit(4)"));
            EXPECT_NE(restored.at("MainPanel/Attenuation(1)"), factory.at("MainPanel/Attenuation(1)"));
            again.control<QComboBox>("Coupling(1)")->setCurrentIndex(0);
            EXPECT_EQ(again.control<VbScrollBar>("Offset(1)")->vbValue(), 9000);
        }
        again.control<QAction>("menuExit")->trigger();
        ASSERT_TRUE(test::runUntil([&again] { return again.panel().unloaded(); }));
    }
}

} // namespace
} // namespace tavilon
