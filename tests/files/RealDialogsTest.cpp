// The file dialogs of the running program as a user meets them: the
// program's own prompts (Qt's file dialog and message boxes, not a script),
// operated by typing a name and pressing the dialog's button. A save over an
// existing file asks one question, the program's; Load Setup takes a name
// typed without its extension and says when there is no such file.
#include "app/Program.h"
#include "files/SetupCodec.h"
#include "platform/FileNames.h"
#include "platform/FindControl.h"
#include "platform/MemoryTransport.h"

#include "common/Bytes.h"
#include "common/QtDialogDriver.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <unistd.h>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace tavilon;
using namespace tavilon::test;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The program as it runs, with the prompts it makes for itself, over an
// in-memory port that acknowledges every frame.
struct RealDialogs : ::testing::Test {
    InstantClock clock;
    Program program{Startup::Options{}, Program::Environment{nullptr, &clock, nullptr}};
    MainPanel& panel = program.panel();
    QTemporaryDir dir;

    void SetUp() override
    {
        auto port = std::make_unique<MemoryTransport>();
        port->setResponder([](const QByteArray&) { return bytes({0xAA}); });
        InstrumentLink& link = program.device().link();
        link.attach(std::move(port));
        link.setTimeouts(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
        program.state().instrument.ScopeCommPort = 3;
        program.state().instrument.setFirmware(1, 7);
        program.initPanel();
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    template <typename T>
    T* control(const char* name) const
    {
        return findControl<T>(panel, QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(RealDialogs, ASaveOverAnExistingFileAsksOnlyTheProgramsQuestion)
{
    const struct {
        const char* what;
        const char* file;
        std::function<void(RealDialogs&)> save;
    } cases[] = {
        {"setup", "exists.vrx", [](RealDialogs& t) { t.control<QAction>("menuSaveSetupAs")->trigger(); }},
        {"data export", "exists.csv", [](RealDialogs& t) { t.control<QAction>("menuExportData")->trigger(); }},
        {"picture", "exists.png", [](RealDialogs& t) { t.control<QAction>("menuSavePicture")->trigger(); }},
        {"roll log", "log.csv",
         [](RealDialogs& t) {
             t.control<QRadioButton>("RollMode")->setChecked(true);
             t.control<QCheckBox>("LogToFile")->setChecked(true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        writeBytes(path, "old");
        QtDialogDriver driver;
        driver.typed = path;
        c.save(*this);
        EXPECT_EQ(driver.fileDialogs, 1);
        EXPECT_EQ(driver.messages, QStringList{overwriteQuestion(path)});
        EXPECT_TRUE(driver.refused.isEmpty() && driver.others.isEmpty());
        // Yes was the answer: the file was written.
        EXPECT_NE(fileBytes(path), "old");
    }
    EXPECT_TRUE(control<QCheckBox>("LogToFile")->isChecked());
}

TEST_F(RealDialogs, LoadSetupTakesANameWithoutItsExtensionAndSaysWhenThereIsNoSuchFile)
{
    // A setup saved with a gain the start-up panel does not have.
    const QString saved = dir.filePath("saved.vrx");
    control<QComboBox>("AmpGain(2)")->setCurrentIndex(6);
    {
        QtDialogDriver driver;
        driver.typed = saved;
        control<QAction>("menuSaveSetupAs")->trigger();
    }
    ASSERT_FALSE(fileBytes(saved).isEmpty());
    control<QComboBox>("AmpGain(2)")->setCurrentIndex(1);

    const struct {
        const char* typed;
        QString message;
    } cases[] = {
        {"saved", setupLoadedMessage(saved)},
        {"nothere", setupMissingMessage(dir.filePath("nothere.vrx"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QtDialogDriver driver;
        driver.typed = dir.filePath(QString::fromLatin1(c.typed));
        control<QAction>("menuLoadSetup")->trigger();
        EXPECT_EQ(driver.fileDialogs, 1);
        EXPECT_TRUE(driver.refused.isEmpty()) << "the dialog would not take the typed name";
        EXPECT_EQ(driver.messages, QStringList{c.message});
    }
    EXPECT_EQ(control<QComboBox>("AmpGain(2)")->currentIndex(), 6);
}

// Qt's file dialogs keep the last folder visited in Qt's own settings file
// in the configuration folder; the program keeps its last setup and
// references in the configuration and data folders. A test run keeps all of
// them in a folder of its own, never in the account's home.
TEST_F(RealDialogs, KeepTheirSettingsOutsideTheUsersHome)
{
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account && account->pw_dir);
    const QString accountHome = QDir(QFile::decodeName(account->pw_dir)).canonicalPath();
    const QString qtSettings = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    // Checked before a dialog is opened, so that a run without the
    // temporary folders stops before it writes the account's files.
    for (const QString& path : {qtSettings, QDir::homePath(),
                                QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)}) {
        const QString resolved = QFileInfo(path).absoluteFilePath();
        ASSERT_FALSE(resolved == accountHome || resolved.startsWith(accountHome + QLatin1Char('/')))
            << path.toStdString();
    }
    {
        QtDialogDriver driver;
        driver.typed = dir.filePath(QStringLiteral("visited.vrx"));
        control<QAction>("menuSaveSetupAs")->trigger();
        EXPECT_EQ(driver.fileDialogs, 1);
    }
    // The dialog kept its folder, in the temporary configuration folder.
    EXPECT_TRUE(QFile::exists(qtSettings)) << qtSettings.toStdString();
}
