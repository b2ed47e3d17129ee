#include "panel/MainPanel.h"
#include "acquisition/ScopeAcquisition.h"
#include "app/Program.h"
#include "remote/ScpiServer.h"
#include "panel/StartupScreen.h"
#include "panel/frmAbout.h"
#include "platform/Launch.h"
#include "platform/Prompts.h"
#include "platform/StartupTrace.h"
#include "sim/PtyServer.h"
#include "calibration/Compensation.h"
#include "calibration/LevelCompensation.h"
#include "spectrum/FFTSetupPanel.h"
#include "spectrum/SpectrumController.h"

#include "TavilonVersion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPushButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QAbstractButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Opens a tool window through its menu entry, writes its picture and hides it again.
bool grabToolWindow(QAction* entry, const QString& title, const QString& path)
{
    entry->trigger();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == title) {
            const bool saved = w->grab().save(path);
            w->hide();
            return saved;
        }
    }
    return false;
}

// Writes the picture of a shown window found by its caption.
bool grabShownWindow(const QString& title, const QString& path)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w->grab().save(path);
    return false;
}

// A roll-mode run at 200 samples per second, once the stream has filled a
// good part of the screen; then `done`.
void takeRollScreenshot(tavilon::Program& program, const QDir& dir, std::shared_ptr<bool> ok,
                        std::function<void()> done)
{
    const tavilon::PanelControls& c = program.controls();
    if (program.acquisition().running()) {
        QTimer::singleShot(100, [&program, dir, ok, done] { takeRollScreenshot(program, dir, ok, done); });
        return;
    }
    c.DoFFT->setChecked(false);
    c.RollMode->setChecked(true);
    c.TimeBase->setCurrentIndex(2);
    c.RunScan->click();
    QTimer::singleShot(1500, [&program, dir, ok, done] {
        *ok &= program.panel().grab().save(dir.filePath(QStringLiteral("main-panel-roll.png")));
        program.controls().StopScan->click();
        done();
    });
}

// The spectrum view during an acquisition, linear then logarithmic, with its
// "FFT Setup" window; then `done`.
void takeSpectrumScreenshots(tavilon::Program& program, const QDir& dir, std::shared_ptr<bool> ok,
                             std::function<void()> done)
{
    // The run before has been stopped; a new one starts once its loop has ended.
    const tavilon::PanelControls& c = program.controls();
    if (program.acquisition().running()) {
        QTimer::singleShot(100, [&program, dir, ok, done] { takeSpectrumScreenshots(program, dir, ok, done); });
        return;
    }
    c.DoFFT->setChecked(true);
    c.menuFFTMeasurements->trigger();
    c.RunScan->click();
    QTimer::singleShot(2500, [&program, dir, ok, done] {
        *ok &= program.panel().grab().save(dir.filePath(QStringLiteral("main-panel-spectrum.png")));
        *ok &= grabShownWindow(QStringLiteral("Spectrum Measurements"),
                               dir.filePath(QStringLiteral("spectrum-measurements.png")));
        tavilon::FFTSetupPanel& setup = *program.spectrum().setupPanel();
        *ok &= setup.grab().save(dir.filePath(QStringLiteral("fft-setup.png")));
        setup.scaleButton(2).click();
        QTimer::singleShot(2500, [&program, dir, ok, done] {
            *ok &= program.panel().grab().save(dir.filePath(QStringLiteral("main-panel-spectrum-log.png")));
            program.controls().StopScan->click();
            takeRollScreenshot(program, dir, ok, done);
        });
    });
}

// The probe-compensation window, opened from its menu entry right after the
// run before was stopped, over the continuous run it starts; then `done`.
void takeProbeCompensationScreenshot(tavilon::Program& program, const QDir& dir, std::shared_ptr<bool> ok,
                                     std::function<void()> done)
{
    program.controls().menuProbeCalibration->trigger();
    QTimer::singleShot(1500, [&program, dir, ok, done] {
        const QString title = QStringLiteral("Probe Compensation");
        *ok &= grabShownWindow(title, dir.filePath(QStringLiteral("probe-compensation.png")));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title)
                w->close();
        program.controls().StopScan->click();
        done();
    });
}

// The compensation window in the middle of its guided measurement: the
// prompts are answered as a user at the bench would (`groundInputs` shorts
// the virtual instrument's probe tips when asked to), and the window is
// grabbed while the DC 1x cells fill; then `done`. The measurement is left
// running; the program ends after the last picture.
void takeCalibrationScreenshot(tavilon::Program& program, const QDir& dir, std::shared_ptr<bool> ok,
                               std::function<void()> groundInputs, std::function<void()> done)
{
    program.controls().menuLevelCompensation->trigger();
    tavilon::LevelCompensation& window = program.levelCompensationWindow();
    const tavilon::Compensation& compensation = program.compensation();
    auto* look = new QTimer(&window);
    look->setInterval(100);
    QObject::connect(look, &QTimer::timeout, [look, &window, &compensation, dir, ok, groundInputs, done] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (box->text().startsWith(QStringLiteral("Please short both probes")))
                groundInputs();
            if (QAbstractButton* accept = box->button(QMessageBox::Ok))
                accept->click();
            return;
        }
        const auto* progress = window.findChild<QProgressBar*>(QStringLiteral("LevelCompensationProgress"));
        const bool measuring = compensation.procedureRunning() && progress && progress->value() >= 8;
        if (compensation.procedureRunning() && !measuring)
            return;
        look->stop();
        look->deleteLater();
        // A measurement that ended early (the instrument lost) has no picture.
        *ok &= measuring && window.grab().save(dir.filePath(QStringLiteral("level-compensation-running.png")));
        done();
    });
    look->start();
    if (auto* start = window.findChild<QPushButton*>(QStringLiteral("LevelCompensationStart")))
        start->click();
}

// Writes PNGs of the main window at rest, the About window, the start-up
// screen, the Comm Setup window and, with an instrument, the main window during an acquisition and the signal-generator,
// compensation and probe-compensation windows; then ends the program.
void takeScreenshots(tavilon::Program& program, const QString& directory, std::function<void()> groundInputs)
{
    QDir().mkpath(directory);
    const QDir dir(directory);
    auto ok = std::make_shared<bool>(true);
    QTimer::singleShot(500, [&program, dir, ok, groundInputs] {
        *ok &= program.panel().grab().save(dir.filePath(QStringLiteral("main-panel.png")));
        program.about().show();
        QTimer::singleShot(300, [&program, dir, ok, groundInputs] {
            *ok &= program.about().grab().save(dir.filePath(QStringLiteral("about.png")));
            program.about().hide();
            const tavilon::PanelControls& c = program.controls();
            // The start-up screen as it was last seen, and the port choice.
            tavilon::StartupScreen& splash = program.splash();
            splash.showCentred();
            *ok &= splash.grab().save(dir.filePath(QStringLiteral("startup-screen.png")));
            splash.hide();
            *ok &= grabToolWindow(c.menuCommSetup, QStringLiteral("Comm Setup"),
                                  dir.filePath(QStringLiteral("comm-setup.png")));
            const bool running = c.RunScan->isEnabled();
            if (running) {
                // The running picture shows what a user reads a signal with:
                // triggered on CH1, with the cursors, the levels and the
                // measurements (annotated in the plot) and the multimeter on.
                c.TriggerCH1->setChecked(true);
                c.Cursors->setChecked(true);
                c.DisplayLevels->setChecked(true);
                c.menuMeasurements->trigger();
                c.menuDMM_Display->trigger();
                c.RunScan->click();
            }
            QTimer::singleShot(running ? 2000 : 0, [&program, dir, ok, running, groundInputs] {
                if (running) {
                    *ok &= program.panel().grab().save(dir.filePath(QStringLiteral("main-panel-running.png")));
                    *ok &= grabShownWindow(QStringLiteral("Waveform Measurements"),
                                           dir.filePath(QStringLiteral("measurements.png")));
                    *ok &= grabShownWindow(QStringLiteral("DMM Display"),
                                           dir.filePath(QStringLiteral("dmm-display.png")));
                    const tavilon::PanelControls& c = program.controls();
                    c.StopScan->click();
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->windowTitle() == QStringLiteral("Waveform Measurements")
                            || w->windowTitle() == QStringLiteral("DMM Display"))
                            w->close();
                    *ok &= grabToolWindow(c.menuSignalGen, QStringLiteral("Signal Generator"),
                                          dir.filePath(QStringLiteral("signal-generator.png")));
                    *ok &= grabToolWindow(c.menuLevelCompensation,
                                          QStringLiteral("Level and Timing Compensation"),
                                          dir.filePath(QStringLiteral("level-compensation.png")));
                }
                const auto finish = [dir, ok] {
                    std::fprintf(stderr, "screenshots %s in %s\n", *ok ? "written" : "FAILED",
                                 qPrintable(dir.path()));
                    QTimer::singleShot(300, [ok] { QCoreApplication::exit(*ok ? 0 : 1); });
                };
                if (!running) {
                    finish();
                    return;
                }
                takeSpectrumScreenshots(program, dir, ok, [&program, dir, ok, finish, groundInputs] {
                    takeProbeCompensationScreenshot(program, dir, ok, [&program, dir, ok, finish, groundInputs] {
                        takeCalibrationScreenshot(program, dir, ok, groundInputs, finish);
                    });
                });
            });
        });
    });
}

// Traces the moment the main window is first exposed on the screen.
class ShownTrace : public QObject {
public:
    explicit ShownTrace(QWidget& panel) : m_panel(panel)
    {
        if (tavilon::startupTraceOn())
            m_panel.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The widget's first paint follows the exposure of its window.
        // (A widget rendered off screen while hidden is painted too.)
        if (watched == &m_panel && event->type() == QEvent::Paint && m_panel.isVisible()) {
            tavilon::startupTrace("main window on screen");
            m_panel.removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget& m_panel;
};

} // namespace

int main(int argc, char* argv[])
{
    tavilon::startupTrace("main entered");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Control and display program of the Tavilon II oscilloscope."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Start a virtual instrument on a pseudo-terminal and try it first."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Try only the serial port at <path> (it must still identify itself)."),
                                  QStringLiteral("path"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("After start-up, write PNGs of the windows into <dir> and quit."),
                                        QStringLiteral("dir"));
    parser.addOption(simulate);
    parser.addOption(port);
    const QCommandLineOption defaults(QStringLiteral("defaults"),
                                      QStringLiteral("Start with the factory panel instead of the setup kept at the last exit."));
    parser.addOption(screenshot);
    parser.addOption(defaults);
    const QCommandLineOption remote(QStringLiteral("remote"),
                                    QStringLiteral("Serve remote control (SCPI over TCP) on [ADDR:]PORT; without an "
                                                   "address on 127.0.0.1 only."),
                                    QStringLiteral("[addr:]port"));
    parser.addOption(remote);

    // Help and version are answered without the window system, so that they
    // work on any terminal, display or not.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v"
            || arg == "--version") {
            QCoreApplication core(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("tavilon"));
            QCoreApplication::setApplicationVersion(QStringLiteral(TAVILON_VERSION));
            parser.process(core); // prints the help or the version and ends the program
            return 0;
        }
    }

    QApplication app(argc, argv);
    tavilon::startupTrace("application made");
    tavilon::Program::setUpApplication();
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVILON_VERSION));
    parser.process(app);

    tavilon::Startup::Options options;
    std::unique_ptr<tavilon::sim::PtyServer> server;
    if (parser.isSet(simulate)) {
        // The demonstration bench: a 1 kHz sine of 2 V peak to peak on channel 1
        // and the instrument's own square-wave output on channel 2.
        tavilon::sim::SimOptions bench;
        bench.bench[0] = {tavilon::sim::ChannelBench::Tip::Source, 1,
                          {tavilon::sim::SourceSpec::Shape::Sine, 1.0, 0.0, 1000.0}};
        bench.bench[1] = {tavilon::sim::ChannelBench::Tip::Generator, 1, {}};
        server = std::make_unique<tavilon::sim::PtyServer>(bench);
        if (server->start()) {
            options.preferredPort = server->portPath();
            std::fprintf(stderr, "virtual instrument on %s\n", qPrintable(server->portPath()));
            tavilon::startupTrace("virtual instrument served");
        } else {
            std::fprintf(stderr, "could not start the virtual instrument (no pseudo-terminal)\n");
        }
    }
    if (parser.isSet(port))
        options.onlyPort = parser.value(port);
    // Screenshots show the factory panel, whatever was kept at the last exit.
    options.defaults = parser.isSet(defaults) || parser.isSet(screenshot);

    std::optional<tavilon::scpi::ListenAddress> listen;
    if (parser.isSet(remote)) {
        listen = tavilon::scpi::parseListenAddress(parser.value(remote));
        if (!listen) {
            std::fprintf(stderr, "tavilon: invalid value '%s' for --remote; allowed: [ADDR:]PORT with a port from 0 "
                                 "to 65535\n",
                         qPrintable(parser.value(remote)));
            return 2;
        }
    }

    int result = 0;
    {
        tavilon::Program program(options);
        tavilon::startupTrace("windows made");
        if (listen) {
            tavilon::scpi::Server& remoteServer = program.remoteServer();
            QObject::connect(&remoteServer, &tavilon::scpi::Server::event, [](const QString& text) {
                std::fprintf(stderr, "tavilon: %s\n", qPrintable(text));
            });
            if (!remoteServer.listen(*listen))
                std::fprintf(stderr, "tavilon: cannot listen on %s: %s\n", qPrintable(parser.value(remote)),
                             qPrintable(remoteServer.errorString()));
        }
        ShownTrace shown(program.panel());
        tavilon::launch(program.start(), [&program](const std::string& what) {
            program.state().prompts.message(
                QStringLiteral("The program could not start: %1").arg(QString::fromStdString(what)),
                QStringLiteral("Tavilon II"), tavilon::Prompts::Buttons::Ok, tavilon::Prompts::Icon::Critical);
            QCoreApplication::exit(1);
        });
        if (parser.isSet(screenshot)) {
            const QString dir = parser.value(screenshot);
            // The panel is shown at the end of the start-up; grab it then.
            auto* poll = new QTimer(&app);
            poll->setInterval(50);
            QObject::connect(poll, &QTimer::timeout, [poll, &program, dir, &server] {
                if (!program.panel().isVisible())
                    return;
                poll->stop();
                takeScreenshots(program, dir, [s = server.get()] {
                    if (!s)
                        return;
                    s->withInstrument([](tavilon::sim::VirtualInstrument& instrument) {
                        for (int ch = 1; ch <= 2; ++ch)
                            instrument.frontEnd().bench(ch).tip = tavilon::sim::ChannelBench::Tip::Ground;
                        instrument.frontEnd().refresh();
                    });
                });
            });
            poll->start();
        }
        result = app.exec();
    }
    if (server)
        server->stop();
    return result;
}
