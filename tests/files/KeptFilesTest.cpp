// What the program keeps for the next start (the references, the last
// setup) may fail to be written: the user learns of it where it stays in
// view, in the status line after any other text of the same command, and at
// exit in one message box, since the closing window's status line is not
// read.
#include "files/LastSetup.h"
#include "files/OpenWaveformDialog.h"
#include "files/SigrokSession.h"
#include "files/WaveformController.h"

#include "common/ProgramFixture.h"
#include "common/QtDialogDriver.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

namespace tavilon {
namespace {

// One of the user's folders (an XDG variable) moved below a plain file,
// where no folder can be made, for the life of the object. (Permissions
// would not stop a test run as root.)
class UnusableFolder {
public:
    explicit UnusableFolder(const char* variable)
        : m_variable(variable)
        , m_before(qgetenv(variable))
    {
        QFile plain(m_dir.filePath(QStringLiteral("plain")));
        EXPECT_TRUE(plain.open(QIODevice::WriteOnly));
        qputenv(variable, QFile::encodeName(m_dir.filePath(QStringLiteral("plain/folder"))));
    }
    ~UnusableFolder()
    {
        if (m_before.isNull())
            qunsetenv(m_variable);
        else
            qputenv(m_variable, m_before);
    }
    UnusableFolder(const UnusableFolder&) = delete;
    UnusableFolder& operator=(const UnusableFolder&) = delete;

private:
    QTemporaryDir m_dir;
    const char* m_variable;
    QByteArray m_before;
};

const QString kNotKept = QString::fromLatin1(WaveformController::kReferencesNotKept).arg(QString());
const QString kSetupNotKept = QString::fromLatin1(LastSetup::kNotSavedStatus).arg(QString());

using KeptReferences = test::ProgramFixture;

// Open Waveform writes its status text first: the failure to keep the
// references comes after it and stays.
TEST_F(KeptReferences, AFailureAfterOpenWaveformStaysInTheStatusLine)
{
    QTemporaryDir dir;
    Waveforms w;
    w.sampleRate = 1.0 / state.timing.SampleInterval;
    w.channels = {{QStringLiteral("A0"), {0.5, 0.25, 0}}};
    const QString path = dir.filePath(QStringLiteral("three.sr"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sigrok::write(w, nullptr));
    }
    program.waveforms().userFolders = true;
    program.waveforms().chooseChannel = [](const QString&, const QStringList&) {
        return std::optional<OpenWaveformDialog::Choice>(OpenWaveformDialog::Choice{0, 1});
    };
    {
        UnusableFolder data("XDG_DATA_HOME");
        prompts.files = {path};
        program.waveforms().menuOpenWaveform_Click();
    }
    EXPECT_TRUE(program.waveforms().holds(1));
    EXPECT_TRUE(control<QLabel>("StatusBar")->text().startsWith(kNotKept))
        << control<QLabel>("StatusBar")->text().toStdString();

    // Written, the loaded text is what stays.
    prompts.files = {path};
    program.waveforms().menuOpenWaveform_Click();
    EXPECT_EQ(control<QLabel>("StatusBar")->text().toStdString(), "REF1: A0 of three.sr");
}

// At exit, whatever could not be kept is said in one message box through
// the program's own prompts (Qt's message box): the setup, the references
// whose last write failed (tried once more), or both in the same box.
TEST(KeptAtExit, AFailureIsOneMessageBox)
{
    const struct {
        const char* what;
        bool configUnusable;
        bool dataUnusable;
        QStringList lines; // the starts of the message's lines
    } cases[] = {
        {"all kept", false, false, {}},
        {"the setup", true, false, {kSetupNotKept}},
        {"the references", false, true, {kNotKept}},
        {"both", true, true, {kSetupNotKept, kNotKept}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<UnusableFolder> config;
        std::optional<UnusableFolder> data;
        if (c.configUnusable)
            config.emplace("XDG_CONFIG_HOME");
        if (c.dataUnusable)
            data.emplace("XDG_DATA_HOME");
        test::QtDialogDriver driver;
        Startup::Options options;
        options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
        Program program(options, Program::Environment{nullptr, nullptr, nullptr, true});
        bool ended = false;
        program.panel().unloadHooks.endProgram = [&ended] { ended = true; };
        test::runTask(program.start());
        DisplayRecord& d = program.state().DisplayData;
        for (int r = 1; r <= DisplayRecord::kRows; ++r)
            d(r, DisplayRecord::kCh1Y) = 30;
        findControl<QPushButton>(program.panel(), QStringLiteral("SaveToRef(1)"))->click();
        driver.messages.clear(); // the start-up's word that no instrument answered

        findControl<QAction>(program.panel(), QStringLiteral("menuExit"))->trigger();
        ASSERT_TRUE(test::runUntil([&ended] { return ended; }));
        if (c.lines.isEmpty()) {
            EXPECT_TRUE(driver.messages.isEmpty()) << driver.messages.join(QLatin1Char('|')).toStdString();
            continue;
        }
        ASSERT_EQ(driver.messages.size(), 1) << driver.messages.join(QLatin1Char('|')).toStdString();
        const QStringList lines = driver.messages[0].split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), c.lines.size()) << driver.messages[0].toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(c.lines[i])) << lines[i].toStdString();
    }
}

} // namespace
} // namespace tavilon
