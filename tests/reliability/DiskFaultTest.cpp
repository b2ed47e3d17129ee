// Every file the program writes (data export, setup, picture, waveform
// session, roll log)
// against a full disk, a directory that is gone and a target that cannot be
// written: one clear message, nothing written before lost, and the program
// writes the next file as usual.
#include "acquisition/DataLog.h"

#include "common/ProgramRun.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runUntil;

namespace {

// A file-size limit stands in for a full disk while `write` runs.
void onAFullDisk(const std::function<void()>& write)
{
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100;
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    write();
    setrlimit(RLIMIT_FSIZE, &old);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Target {
    const char* name;
    const char* extension;
    bool log; // the roll log: written while a run goes on
};

const Target kTargets[] = {
    {"data export", ".csv", false},
    {"setup", ".vrx", false},
    {"picture", ".png", false},
    {"waveforms", ".sr", false},
    {"roll log", ".csv", true},
};

enum class Fault { FullDisk, DirectoryGone, ReadOnly };
const std::pair<Fault, const char*> kFaults[] = {
    {Fault::FullDisk, "full disk"},
    {Fault::DirectoryGone, "directory removed"},
    {Fault::ReadOnly, "read-only target"},
};

// Writes `path` the way a user does: the menu entry, or for the log the box
// and a roll run that is stopped after a while (or that a failure stops).
void writeFile(test::ProgramRun& run, const Target& target, const QString& path)
{
    const PanelControls& c = run.program->controls();
    run.prompts.files << path;
    if (!target.log) {
        const QString name = QString::fromLatin1(target.name);
        QAction* entry = name == QLatin1String("data export") ? c.menuExportData
                         : name == QLatin1String("setup")     ? c.menuSaveSetupAs
                         : name == QLatin1String("waveforms") ? c.menuSaveWaveforms
                                                              : c.menuSavePicture;
        entry->trigger();
        return;
    }
    c.RollMode->setChecked(true);
    c.TimeBase->setCurrentIndex(0); // 1000 points a second
    c.LogToFile->setChecked(true);
    if (!c.LogToFile->isChecked())
        return; // the file could not be opened
    ScopeAcquisition& acquisition = run.program->acquisition();
    c.RunScan->click();
    // The run starts its count afresh; then 300 points, or the end a
    // failure makes.
    runUntil([&] { return !acquisition.running() || acquisition.SampleCounter < 300; });
    runUntil([&] { return !acquisition.running() || acquisition.SampleCounter >= 300; });
    c.StopScan->click();
    runUntil([&] { return !acquisition.running(); });
    c.LogToFile->setChecked(false);
}

QStringList reports(const test::ScriptedPrompts& prompts)
{
    QStringList out;
    for (const auto& m : prompts.messages)
        if (m.buttons == Prompts::Buttons::Ok)
            out << m.title + QStringLiteral(": ") + m.text;
    return out;
}

TEST(DiskFaults, EveryFileAgainstEveryFault)
{
    test::ProgramRun run;
    ASSERT_TRUE(run.started);
    // A record on screen, for the waveform session.
    run.run();
    ASSERT_TRUE(run.waitForRecords(1));
    run.stop();
    ASSERT_TRUE(run.waitUntilIdle());
    QTemporaryDir dir;
    for (const Target& target : kTargets) {
        for (const auto& [fault, faultName] : kFaults) {
            SCOPED_TRACE(std::string(target.name) + " x " + faultName);
            QString path;
            const QByteArray earlier = "written before\r\n";
            switch (fault) {
            case Fault::FullDisk:
                path = dir.filePath(QString::fromLatin1(target.name).replace(' ', '-') + QLatin1String(target.extension));
                if (!target.log) {
                    QFile old(path);
                    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                    old.write(earlier);
                }
                break;
            case Fault::DirectoryGone: {
                const QString gone = dir.filePath(QStringLiteral("gone"));
                QDir().mkpath(gone);
                QDir(gone).removeRecursively();
                path = gone + QStringLiteral("/file") + QLatin1String(target.extension);
                break;
            }
            case Fault::ReadOnly:
                // A file system nobody may create files in, root included.
                path = QStringLiteral("/proc/tavilon-test") + QLatin1String(target.extension);
                break;
            }
            run.prompts.messages.clear();
            if (fault == Fault::FullDisk)
                onAFullDisk([&] { writeFile(run, target, path); });
            else
                writeFile(run, target, path);

            // One clear message.
            const QStringList said = reports(run.prompts);
            EXPECT_EQ(said.size(), 1) << said.join(QStringLiteral(" | ")).toStdString();
            // Nothing written before is lost.
            if (fault == Fault::FullDisk && !target.log) {
                EXPECT_EQ(contents(path), earlier);
            }
            if (fault == Fault::FullDisk && target.log) {
                const QByteArray log = contents(path);
                EXPECT_TRUE(log.startsWith(DataLog::kHeader));
                EXPECT_TRUE(log.endsWith("\r\n")); // whole lines only
                for (const QByteArray& line : log.split('\n').mid(1)) {
                    if (!line.isEmpty()) {
                        EXPECT_EQ(line.count(','), 2) << line.toStdString();
                    }
                }
            }
            EXPECT_FALSE(run.program->state().flags.ScanRunning);

            // The next file is written as usual.
            run.prompts.messages.clear();
            const QString good = dir.filePath(QStringLiteral("good") + QLatin1String(target.extension));
            QFile::remove(good);
            writeFile(run, target, good);
            EXPECT_TRUE(reports(run.prompts).isEmpty()) << reports(run.prompts).join(QStringLiteral(" | ")).toStdString();
            EXPECT_GT(contents(good).size(), 100);
            run.program->controls().ScopeMode->setChecked(true);
        }
    }
    // No temporary file is left beside the targets.
    const QStringList expected{"data-export.csv", "good.csv", "good.png", "good.sr", "good.vrx",
                               "picture.png", "roll-log.csv", "setup.vrx", "waveforms.sr"};
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

} // namespace
