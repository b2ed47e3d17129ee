#include "app/MainPanel.h"
#include "app/Program.h"
#include "app/frmAbout.h"
#include "platform/Launch.h"
#include "sim/PtyServer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Writes PNGs of the main window and the About window once the start-up has
// shown the panel, then ends the program.
void takeScreenshots(tavilon::Program& program, const QString& directory)
{
    QTimer::singleShot(500, [&program, directory] {
        QDir().mkpath(directory);
        bool ok = program.panel().grab().save(QDir(directory).filePath(QStringLiteral("main-panel.png")));
        tavilon::frmAbout& about = program.about();
        about.show();
        QTimer::singleShot(300, [&program, &about, directory, ok] {
            const bool aboutOk = about.grab().save(QDir(directory).filePath(QStringLiteral("about.png")));
            about.hide();
            std::fprintf(stderr, "screenshots %s in %s\n", ok && aboutOk ? "written" : "FAILED",
                         qPrintable(directory));
            QCoreApplication::exit(ok && aboutOk ? 0 : 1);
            (void)program;
        });
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavilon"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavilon II"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Control and display program of the Tavilon II oscilloscope."));
    parser.addHelpOption();
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Start a virtual instrument on a pseudo-terminal and try it first."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Try only the serial port at <path> (it must still identify itself)."),
                                  QStringLiteral("path"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("After start-up, write PNGs of the main and About windows into <dir> and quit."),
                                        QStringLiteral("dir"));
    parser.addOption(simulate);
    parser.addOption(port);
    parser.addOption(screenshot);
    parser.process(app);

    tavilon::Startup::Options options;
    std::unique_ptr<tavilon::sim::PtyServer> server;
    if (parser.isSet(simulate)) {
        server = std::make_unique<tavilon::sim::PtyServer>(tavilon::sim::SimOptions{});
        if (server->start()) {
            options.preferredPort = server->portPath();
            std::fprintf(stderr, "virtual instrument on %s\n", qPrintable(server->portPath()));
        } else {
            std::fprintf(stderr, "could not start the virtual instrument (no pseudo-terminal)\n");
        }
    }
    if (parser.isSet(port))
        options.onlyPort = parser.value(port);

    int result = 0;
    {
        tavilon::Program program(options);
        tavilon::launch(program.start(), [](const std::string& what) {
            QMessageBox::critical(nullptr, QStringLiteral("Tavilon II"),
                                  QStringLiteral("The program could not start: %1").arg(QString::fromStdString(what)));
            QCoreApplication::exit(1);
        });
        if (parser.isSet(screenshot)) {
            const QString dir = parser.value(screenshot);
            // The panel is shown at the end of the start-up; grab it then.
            auto* poll = new QTimer(&app);
            poll->setInterval(50);
            QObject::connect(poll, &QTimer::timeout, [poll, &program, dir] {
                if (!program.panel().isVisible())
                    return;
                poll->stop();
                takeScreenshots(program, dir);
            });
            poll->start();
        }
        result = app.exec();
    }
    if (server)
        server->stop();
    return result;
}
