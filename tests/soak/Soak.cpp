#include "soak/Soak.h"

#include "acquisition/RollStream.h"

#include "acquisition/DataLog.h"
#include "acquisition/ScopeAcquisition.h"
#include "app/Program.h"
#include "calibration/Compensation.h"
#include "device/CommandCodes.h"
#include "device/Instrument.h"
#include "display/PlotController.h"
#include "measure/WaveformMeasurer.h"
#include "files/SetupCodec.h"
#include "link/Framing.h"
#include "link/InstrumentLink.h"
#include "panel/MainPanel.h"
#include "panel/PanelAvailability.h"
#include "panel/RuledControls.h"
#include "platform/Clock.h"
#include "platform/Transport.h"
#include "platform/VbScrollBar.h"
#include "siggen/SignalGenerator.h"
#include "sim/SteppedSimTransport.h"
#include "sim/VirtualInstrument.h"

#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace tavilon::soak {

// ---------------------------------------------------------------- steps ---

QString Step::toString() const
{
    QStringList parts{action};
    parts += args;
    return parts.join(QStringLiteral(" | "));
}

std::optional<Step> Step::parse(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return std::nullopt;
    QStringList parts = trimmed.split(QStringLiteral(" | "));
    Step s;
    s.action = parts.takeFirst().trimmed();
    for (QString& p : parts)
        s.args << p.trimmed();
    return s;
}

std::uint64_t Random::below(std::uint64_t n)
{
    // The largest multiple of n the engine reaches; draws above it are
    // thrown away so every result is equally likely.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
    std::uint64_t x = m_engine();
    while (x >= limit)
        x = m_engine();
    return x % n;
}

int Random::weighted(const std::vector<int>& weights)
{
    int total = 0;
    for (int w : weights)
        total += std::max(0, w);
    if (total == 0)
        return -1;
    int pick = static_cast<int>(below(static_cast<std::uint64_t>(total)));
    for (std::size_t i = 0; i < weights.size(); ++i) {
        pick -= std::max(0, weights[i]);
        if (pick < 0)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

using namespace std::chrono_literals;

// How long one turn of the event loop may take before the program counts as
// hung. Far beyond anything a loaded machine or a sanitizer build needs; the
// link's own limits (one second) end every wait well before.
constexpr qint64 kAnswerLimitMs = 20000;

// The link's limit for a reply and for a block, in the wall clock's time.
constexpr auto kLinkLimit = 5000ms;


// ------------------------------------------------------------ transport ---

// The parameter ranges a frame's code allows; nullopt: any byte.
bool parametersInRange(int code, const std::array<int, 4>& p, QString& why)
{
    auto fail = [&](const char* what) {
        why = QString::fromLatin1(what);
        return false;
    };
    const int word = p[0] * 256 + p[1];
    switch (code) {
    case cmd::kTriggerSource: return p[0] <= 2 || fail("trigger source above 2");
    case cmd::kTriggerSlope: return p[0] <= 1 || fail("slope above 1");
    case cmd::kTimeBase: return p[0] <= 20 || fail("time base above 20");
    case cmd::kNoiseReject: return p[0] <= 1 || fail("noise reject above 1");
    case cmd::kPreTrigger: return p[0] <= 1 || fail("pre-trigger above 1");
    case cmd::kPrescaler: return p[0] <= 3 || fail("prescaler above 3");
    case cmd::kPollRecord:
    case cmd::kFetchBlock2:
    case cmd::kFetchBlock3:
    case cmd::kFetchBlock4: return p[0] > 0 || fail("block length 0");
    case cmd::kArmSingleChannel: return (p[0] == 1 || p[0] == 2) || fail("channel not 1 or 2");
    case cmd::kTriggerMode: return (p[0] == 1 || p[0] == 3 || p[0] == 5) || fail("trigger mode not 1, 3, 5");
    case cmd::kOscTrim: return (p[0] >= 61 || p[0] <= 1) || fail("trim code not 61..63, 0, 1");
    case cmd::kTriggerLevel: return word <= 1023 || fail("trigger level above 1023");
    case cmd::kGain: return ((p[0] == 1 || p[0] == 2) && p[1] <= 6) || fail("gain channel or index");
    case cmd::kOffsetDac: return ((p[0] >= 16 && p[0] < 32) || (p[0] >= 144 && p[0] < 160)) || fail("offset DAC selector");
    case cmd::kCoupling: return ((p[0] == 1 || p[0] == 2) && p[1] <= 1) || fail("coupling channel or value");
    case cmd::kRollStart: return word > 0 || fail("roll stream of 0 points");
    case cmd::kSamplePeriod: return word > 0 || fail("sample period 0");
    default: return true;
    }
}

const std::set<int>& knownCodes()
{
    static const std::set<int> codes = {
        cmd::kInit, cmd::kIdentify, cmd::kFirmwareVersion, cmd::kStop, cmd::kReadConverters, cmd::kArmRecord,
        cmd::kReadImage, cmd::kTriggerSource, cmd::kTriggerSlope, cmd::kPollRecord, cmd::kTimeBase,
        cmd::kNoiseReject, cmd::kFineDelay, cmd::kPreTrigger, cmd::kPrescaler, cmd::kFetchBlock2,
        cmd::kFetchBlock3, cmd::kFetchBlock4, cmd::kArmSingleChannel, cmd::kGenPrescaler, cmd::kTriggerMode,
        cmd::kOscTrim, cmd::kTriggerLevel, cmd::kGain, cmd::kOffsetDac, cmd::kCoarseDelay, cmd::kSamplePeriod,
        cmd::kPostTriggerCount, cmd::kRollStart, cmd::kGenPeriod, cmd::kGenOnTime, cmd::kCoupling,
        cmd::kWriteImageByte};
    return codes;
}

// Reads every frame the program sends to the instrument (the transport's
// write hook) and notes what breaks the wire's rules.
class WireRules {
public:
    explicit WireRules(const sim::SteppedSimTransport& transport) : m_transport(transport) {}

    QStringList wireProblems;
    int frames = 0;
    // Whether a fault was set since this instrument started (the reply
    // rules are not checked after one: the link then discards what it
    // cannot use).
    bool faultSet = false;
    // The program's clock, and the least time the record an arm (its code)
    // asks for takes to sample with the program's settings of the moment:
    // no status poll may come sooner after its arm.
    const Clock* clock = nullptr;
    std::function<std::chrono::nanoseconds(int armCode)> samplingOf;

    void observe(const QByteArray& bytes)
    {
        for (const char c : bytes)
            observe(static_cast<unsigned char>(c));
    }
    int lastCode() const { return m_lastCode; }

private:
    void observe(int byte)
    {
        if (m_need == 0) {
            // A new frame begins.
            const auto count = cmd::parameterCount(byte);
            if (!count || !knownCodes().contains(byte)) {
                wireProblems << QStringLiteral("byte %1 is no command").arg(byte);
                return;
            }
            if (m_streamOpen && byte != cmd::kStop)
                wireProblems << QStringLiteral("command %1 while the roll stream runs (63 not ended by 6)").arg(byte);
            const sim::VirtualInstrument& unit = m_transport.instrument();
            const qint64 unread = m_transport.bytesAvailable() + unit.pendingOutput();
            if (!faultSet && !unit.streaming() && !m_streamOpen && unread > 0)
                wireProblems << QStringLiteral("command %1 sent while %2 reply bytes of %3 were unread")
                                    .arg(byte)
                                    .arg(unread)
                                    .arg(m_lastCode);
            m_code = byte;
            m_params = {};
            m_got = 0;
            m_need = *count;
            if (m_need == 0)
                finish();
            return;
        }
        m_params[static_cast<std::size_t>(m_got++)] = byte;
        if (--m_need == 0)
            finish();
    }
    void finish()
    {
        ++frames;
        if (clock && samplingOf) {
            if (m_code == cmd::kArmRecord || m_code == cmd::kArmSingleChannel) {
                m_armedAt = clock->now();
                m_sampling = samplingOf(m_code);
                m_pollAfterArm = true;
            } else if (m_code == cmd::kPollRecord && std::exchange(m_pollAfterArm, false)) {
                const auto after = clock->now() - m_armedAt;
                if (after < m_sampling)
                    wireProblems << QStringLiteral("status poll %1 us after its arm, before the record's %2 us")
                                        .arg(std::chrono::duration_cast<std::chrono::microseconds>(after).count())
                                        .arg(std::chrono::duration_cast<std::chrono::microseconds>(m_sampling).count());
            }
        }
        QString why;
        if (!parametersInRange(m_code, m_params, why))
            wireProblems << QStringLiteral("frame %1 %2,%3,%4,%5: %6")
                                .arg(m_code)
                                .arg(m_params[0])
                                .arg(m_params[1])
                                .arg(m_params[2])
                                .arg(m_params[3])
                                .arg(why);
        if (m_code == cmd::kRollStart)
            m_streamOpen = true;
        else if (m_code == cmd::kStop)
            m_streamOpen = false;
        m_lastCode = m_code;
    }

    const sim::SteppedSimTransport& m_transport;
    int m_need = 0;
    int m_got = 0;
    int m_code = 0;
    int m_lastCode = 0;
    std::array<int, 4> m_params{};
    bool m_streamOpen = false;
    Clock::TimePoint m_armedAt{};
    std::chrono::nanoseconds m_sampling{};
    bool m_pollAfterArm = false;
};

} // namespace

// -------------------------------------------------------------- session ---

// One program and its instrument, played step by step.
class Session {
public:
    explicit Session(std::uint64_t seed);
    ~Session();

    Step pick(Random& rng);
    void perform(const Step& step);
    std::optional<Violation> check();
    // Ends the program through File > Exit; a violation when something
    // keeps running.
    std::optional<Violation> exit();

private:
    using Invariant = std::optional<Violation> (Session::*)();
    struct NamedInvariant {
        const char* name;
        Invariant check;
    };

public:
    static const std::vector<NamedInvariant>& invariants();

private:
    // Invariants.
    std::optional<Violation> eventLoopAnswers();
    std::optional<Violation> panelFollowsRules();
    std::optional<Violation> framesValid();
    std::optional<Violation> logFileWhole();
    std::optional<Violation> readoutsAreNumbers();
    std::optional<Violation> filesCompleteOrAbsent();
    std::optional<Violation> setupSavesTheSameBytes();
    std::optional<Violation> oneMessagePerFault();
    std::optional<Violation> runWorksAfterReturn();
    std::optional<Violation> mathOnlyFromData();
    std::optional<Violation> statisticsCountRecords();

    void connectInstrument();
    // Turns of the event loop until nothing is busy (at least minTurns;
    // a run that goes on by itself gets runningTurns).
    void settle(int minTurns = 3, int runningTurns = 40);
    bool busy();
    QList<QWidget*> reachableWindows();
    std::map<QString, QWidget*> controlsOf(QWidget* window);
    QWidget* window(const QString& name);
    QString path(const QString& name) const { return m_dir.filePath(name); }
    std::vector<QAction*> menuEntries();
    void answerWith(const QString& file, const QString& answer);
    void roundTrip(const QString& name);

    std::uint64_t m_seed;
    QTemporaryDir m_dir;
    InstantClock m_clock;
    test::ScriptedPrompts m_prompts;
    std::unique_ptr<Program> m_program;
    sim::SteppedSimTransport* m_transport = nullptr;
    // The wire's rules over what the program sends to the unit of the moment.
    std::shared_ptr<WireRules> m_wire;
    // The first picture whose math trace held a value where a channel held
    // none (empty: none did).
    QString m_mathFromNoData;
    // Records of the time view since the statistics' last reset, as seen
    // here: their count and the reset count they came after.
    long long m_framesSinceReset = 0;
    long long m_framesResetEpoch = 0;
    int m_units = 0;
    bool m_portLost = false;
    // Messages at the moment the last fault was set.
    qsizetype m_messagesAtFault = -1;
    // The command the last fault was set at (-1: a roll packet).
    int m_faultCode = -1;
    Prompts::Answer m_answer = Prompts::Answer::Yes;
    QString m_hang;
    // Points the program took while each log file was open (since the file
    // was last created), and the log open at the last look.
    std::map<QString, qint64> m_logPoints;
    QString m_openLog;
    void followLog();
    QString m_roundTripProblem;
    QString m_returnProblem;
    // The file a save on a full disk was aimed at, and what it held before.
    struct DiskSave {
        QString name;
        bool existed = false;
        QByteArray before;
    };
    std::optional<DiskSave> m_diskSave;
    QTimer m_dialogWatch;
};

namespace {

const char* const kCategories[] = {"runStop", "click", "select", "slide", "tool", "menu", "close",
                                   "wait", "fault", "return", "roundTrip", "guided", "diskFull"};

// The menu entries that write a file the invariants can read back whole, and
// the names their dialogs get.
const std::map<QString, QStringList>& savingEntries()
{
    static const std::map<QString, QStringList> entries = {
        {QStringLiteral("menuSaveSetupAs"), {QStringLiteral("setup1.vrx"), QStringLiteral("setup2.vrx"), QStringLiteral("setup3.vrx")}},
        {QStringLiteral("menuExportData"), {QStringLiteral("data1.csv"), QStringLiteral("data2.csv")}},
        {QStringLiteral("menuSavePicture"), {QStringLiteral("picture1.png"), QStringLiteral("picture2.png"), QStringLiteral("picture.svg")}},
    };
    return entries;
}

// Files may grow to at most `bytes` while it lives, as on a disk that is
// full: a write beyond fails (EFBIG; the signal that would end the process
// is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        if (!m_ok)
            return;
        rlimit lower = m_saved;
        lower.rlim_cur = std::min(bytes, m_saved.rlim_max);
        m_ok = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_ok)
            setrlimit(RLIMIT_FSIZE, &m_saved);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    bool m_ok = false;
};

// Windows that the random player leaves alone: the port form would open the
// machine's real serial ports.
bool offLimits(const QString& window) { return window == QLatin1String("CommSetupForm"); }

bool offLimitsControl(const QString& name)
{
    // The guided procedure has its own, rare action. The remote server
    // would listen on a network port of this machine: its own tests drive
    // it on ports chosen free (tests/remote); the soak opens its window.
    return name == QLatin1String("LevelCompensationStart") || name == QLatin1String("RemoteListen")
           || name == QLatin1String("RemoteAddress");
}

QString keyOf(QWidget* w)
{
    const QString name = w->objectName();
    if (name.isEmpty())
        return {};
    QWidget* parent = w->parentWidget();
    if ((name == QLatin1String("up") || name == QLatin1String("down")) && parent && !parent->objectName().isEmpty())
        return parent->objectName() + QLatin1Char('/') + name;
    return name;
}

} // namespace

Session::Session(std::uint64_t seed) : m_seed(seed)
{
    Startup::Options options;
    options.onlyPort = QStringLiteral("/dev/null-tavilon-none");
    m_program = std::make_unique<Program>(options, Program::Environment{&m_prompts, &m_clock, nullptr});
    test::runTask(m_program->start());
    m_prompts.messages.clear(); // that no instrument was found
    m_prompts.respond = [this](const test::ScriptedPrompts::Message& m) -> std::optional<Prompts::Answer> {
        // The user does on the bench what the guided procedure asks.
        if (m.text.startsWith(QStringLiteral("Please short both probes")) && m_transport) {
            for (int ch = 1; ch <= 2; ++ch)
                m_transport->instrument().frontEnd().bench(ch).tip = sim::ChannelBench::Tip::Ground;
            m_transport->instrument().frontEnd().refresh();
        }
        switch (m.buttons) {
        case Prompts::Buttons::Ok: return Prompts::Answer::Ok;
        case Prompts::Buttons::YesNo:
            return m_answer == Prompts::Answer::Yes ? Prompts::Answer::Yes : Prompts::Answer::No;
        case Prompts::Buttons::OkCancel:
            return m_answer == Prompts::Answer::Yes ? Prompts::Answer::Ok : Prompts::Answer::Cancel;
        }
        return std::nullopt;
    };
    // The program's own small questions (which channel of a waveform file
    // goes into which reference) are answered as the step says, as a user
    // answers them: the lists set, then OK or Cancel.
    m_dialogWatch.setInterval(5);
    QObject::connect(&m_dialogWatch, &QTimer::timeout, [this] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->objectName() != QLatin1String("OpenWaveformDialog"))
            return;
        if (auto* ref = dialog->findChild<QComboBox*>(QStringLiteral("WaveformReference")))
            ref->setCurrentIndex(m_answer == Prompts::Answer::Yes ? 0 : 1);
        if (m_answer == Prompts::Answer::No && m_prompts.messages.size() % 2 == 1)
            dialog->reject();
        else
            dialog->accept();
    });
    m_dialogWatch.start();
    MainPanel& p = m_program->panel();
    p.unloadHooks.endProgram = [] {};
    connectInstrument();
    QObject::connect(&m_program->device().link(), &InstrumentLink::connectionLost, &p, [this] { m_portLost = true; });
    // Each picture: the math trace holds no value where a channel holds none.
    QObject::connect(&m_program->plot(), &PlotController::plotUpdated, &p, [this] {
        if (!m_mathFromNoData.isEmpty())
            return;
        const DisplayRecord& d = m_program->state().DisplayData;
        for (int r = 1; r <= DisplayRecord::kRows; ++r) {
            const bool channelsHold = d(r, DisplayRecord::kCh1Y) != DisplayRecord::kNoData
                                      && d(r, DisplayRecord::kCh2Y) != DisplayRecord::kNoData;
            if (!channelsHold && d(r, DisplayRecord::kMathY) != DisplayRecord::kNoData) {
                m_mathFromNoData = QStringLiteral("point %1: math %2 from CH1 %3, CH2 %4")
                                       .arg(r)
                                       .arg(d(r, DisplayRecord::kMathY))
                                       .arg(d(r, DisplayRecord::kCh1Y))
                                       .arg(d(r, DisplayRecord::kCh2Y));
                return;
            }
        }
    });
    QObject::connect(&m_program->acquisition(), &ScopeAcquisition::frameReady, &p, [this](const Frame& frame) {
        if (frame.view != FrameView::Time)
            return;
        const long long epoch = m_program->measurements().statisticsResets();
        if (epoch != m_framesResetEpoch) {
            m_framesResetEpoch = epoch;
            m_framesSinceReset = 0;
        }
        ++m_framesSinceReset;
    });
}

// File > Exit, as a user ends the program: the unload stops the instrument
// and closes the port; every loop and procedure then ends by itself.
std::optional<Violation> Session::exit()
{
    m_dialogWatch.stop();
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
        QApplication::activeModalWidget()->close();
        settle();
    }
    MainPanel& p = m_program->panel();
    p.menuBar()->setEnabled(true); // the guided procedure's lock leaves the close box
    p.close();
    // The unit's time goes on while the program ends, as on the bench: a
    // stall resumes. A hung unit leaves each transaction still queued (the
    // run's, the generator's, the unload's own stop) to end at the link's
    // limit, one after the other: the limit allows a dozen of them.
    const bool ended = test::runUntil(
        [&] {
            if (m_transport->isOpen()
                && (m_transport->instrument().streaming() || m_transport->instrument().stalled()))
                m_transport->advance(0.003);
            return p.unloaded() && !m_program->acquisition().running()
                   && !m_program->compensation().procedureRunning()
                   && !m_program->compensation().transferRunning() && !m_program->generator().sending();
        },
        12 * kLinkLimit);
    if (ended)
        return std::nullopt;
    return Violation{QStringLiteral("programEnds"),
                     QStringLiteral("after Exit: unloaded %1, acquisition %2, procedure %3, transfer %4, generator %5, "
                                    "ScanRunning %6, port open %7; unit streaming %8, stalled %9, %10 bytes unread, "
                                    "last command %11")
                         .arg(p.unloaded())
                         .arg(m_program->acquisition().running())
                         .arg(m_program->compensation().procedureRunning())
                         .arg(m_program->compensation().transferRunning())
                         .arg(m_program->generator().sending())
                         .arg(m_program->state().flags.ScanRunning)
                         .arg(m_program->device().isOpen())
                         .arg(m_transport->instrument().streaming())
                         .arg(m_transport->instrument().stalled())
                         .arg(m_transport->bytesAvailable())
                         .arg(m_wire->lastCode())};
}

Session::~Session()
{
    m_dialogWatch.stop();
    m_program->device().link().shutdown();
    m_program.reset();
    // Windows closed by the program go at the next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The instrument connected as the start-up connects the one it finds: Stop,
// Init, the firmware's sizes and the compensation values it stores; then
// Run and the instrument's functions are offered. The unit keeps its stored
// values in a file of the session, so a unit that returns still has what
// was saved into it.
void Session::connectInstrument()
{
    sim::SimOptions sim;
    sim.seed = m_seed;
    sim.noise = 1.0;
    sim.imageFile = path(QStringLiteral("unit-image.bin"));
    // The channels differ: CH2 a 1:10 probe on a triangle with an offset.
    sim.bench[1] = sim::ChannelBench{sim::ChannelBench::Tip::Source, 10,
                                     {sim::SourceSpec::Shape::Triangle, 3.0, 1.0, 500.0}};
    // Each record poll moves the unit on by 20 us to 3 ms, drawn from the
    // session's seed and the unit's number.
    auto t = std::make_unique<sim::SteppedSimTransport>(
        sim, [rng = Random(m_seed * 7919 + static_cast<std::uint64_t>(m_units))]() mutable {
            return 0.00002 + static_cast<double>(rng.below(3000)) * 1e-6;
        });
    auto wire = std::make_shared<WireRules>(*t);
    t->onWrite = [wire](const QByteArray& bytes) { wire->observe(bytes); };
    // In a roll run every read of a packet's four bytes is a point the
    // program took; it belongs to the log open at that moment.
    t->onRead = [this](qint64 n) {
        if (n != 4 || !m_program->controls().RollMode->isChecked() || !m_program->acquisition().running())
            return;
        followLog();
        if (!m_openLog.isEmpty())
            ++m_logPoints[m_openLog];
    };
    wire->clock = &m_clock;
    wire->samplingOf = [this](int armCode) {
        const AppState& st = m_program->state();
        return samplingTime(armCode == cmd::kArmSingleChannel, st.instrument.RecordLength,
                            st.timing.SampleInterval, st.comp.TimebaseFactor);
    };
    m_transport = t.get();
    m_wire = std::move(wire);
    ++m_units;
    Instrument& device = m_program->device();
    device.link().attach(std::move(t));
    // See the fault step: the limits a stall stays within and a hang
    // outlasts.
    device.link().setTimeouts(kLinkLimit, kLinkLimit);
    test::runTask(device.stop());
    test::runTask(device.initialize());
    InstrumentInfo& info = m_program->state().instrument;
    info.portName = QStringLiteral("/dev/ttyUSB1");
    info.ScopeCommPort = 1;
    info.setFirmware(1, 7);
    Compensation& levelComp = m_program->compensation();
    levelComp.InitialLoad = true;
    test::runTask(levelComp.load());
    levelComp.InitialLoad = false;
    m_portLost = false;
    // As the panel's Init ends with an instrument: its rules applied.
    m_program->panel().instrumentReturned();
}

bool Session::busy()
{
    return m_program->acquisition().running() || m_program->compensation().procedureRunning()
           || m_program->compensation().transferRunning() || m_program->generator().sending()
           || !m_transport->quiet();
}

void Session::settle(int minTurns, int runningTurns)
{
    QElapsedTimer turn;
    for (int i = 0; i < 400; ++i) {
        sim::VirtualInstrument& unit = m_transport->instrument();
        if (unit.streaming() || unit.stalled())
            m_transport->advance(0.003);
        turn.start();
        try {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        } catch (const std::exception& e) {
            m_hang = QStringLiteral("an exception reached the event loop: %1").arg(QString::fromLocal8Bit(e.what()));
            return;
        }
        if (turn.elapsed() > kAnswerLimitMs) {
            m_hang = QStringLiteral("one turn of the event loop took %1 ms").arg(turn.elapsed());
            return;
        }
        // A run goes on by itself; a few turns let it move.
        if (i >= minTurns && (!busy() || (i >= runningTurns && m_program->acquisition().running())))
            return;
    }
}

QList<QWidget*> Session::reachableWindows()
{
    QList<QWidget*> out;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        out << modal;
        return out;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !w->objectName().isEmpty() && !offLimits(w->objectName()))
            out << w;
    }
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->objectName() < b->objectName(); });
    return out;
}

QWidget* Session::window(const QString& name)
{
    for (QWidget* w : reachableWindows())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// The controls of a window a user can reach now, by a name unique in it.
std::map<QString, QWidget*> Session::controlsOf(QWidget* window)
{
    std::map<QString, QWidget*> out;
    std::set<QString> twice;
    const auto all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<VbScrollBar*>(w))
            continue;
        const QString key = keyOf(w);
        if (key.isEmpty() || offLimitsControl(key))
            continue;
        if (out.contains(key))
            twice.insert(key);
        out[key] = w;
    }
    for (const QString& k : twice)
        out.erase(k);
    std::erase_if(out, [](const auto& kv) { return !kv.second->isVisible() || !kv.second->isEnabled(); });
    return out;
}

std::vector<QAction*> Session::menuEntries()
{
    std::vector<QAction*> out;
    MainPanel& p = m_program->panel();
    if (!p.menuBar()->isEnabled() || QApplication::activeModalWidget())
        return out;
    const auto actions = p.findChildren<QAction*>();
    for (QAction* a : actions) {
        const QString name = a->objectName();
        if (!name.startsWith(QLatin1String("menu")) || name == QLatin1String("menuExit")
            || name == QLatin1String("menuCommSetup") || !a->isEnabled() || !a->isVisible())
            continue;
        out.push_back(a);
    }
    std::sort(out.begin(), out.end(), [](QAction* a, QAction* b) { return a->objectName() < b->objectName(); });
    return out;
}

Coverage& coverage()
{
    static Coverage c;
    return c;
}

QString targetOf(const Step& step)
{
    if (step.action == QLatin1String("click") || step.action == QLatin1String("select")
        || step.action == QLatin1String("slide"))
        return step.args.value(0) + QLatin1Char('/') + step.args.value(1);
    if (step.action == QLatin1String("menu"))
        return QStringLiteral("menu/") + step.args.value(0);
    return {};
}

namespace {

// The commands the generator sends when it is set.
const int kGeneratorCodes[] = {cmd::kGenPrescaler, cmd::kGenPeriod, cmd::kGenOnTime};

bool isGeneratorCode(int code)
{
    return std::find(std::begin(kGeneratorCodes), std::end(kGeneratorCodes), code) != std::end(kGeneratorCodes);
}

} // namespace

Step Session::pick(Random& rng)
{
    for (QWidget* w : reachableWindows())
        coverage().offered.insert(QStringLiteral("window:") + w->objectName());
    const bool lost = m_portLost;
    const bool faultOn = m_wire->faultSet && !m_transport->instrument().faultHappened();
    // Faults come more often while the generator or a compensation window is
    // open: their commands meet a failing unit in combinations (a run going
    // on, the window's own transactions) that are rare otherwise.
    // The probe compensation sets the generator (and starts a run) when its
    // window opens.
    const bool generator = window(QStringLiteral("SignalGen")) || window(QStringLiteral("ProbeCalibration"));
    const bool compensation = window(QStringLiteral("LevelCompensation")) != nullptr;
    const int faultWeight = (lost || faultOn) ? 0 : (generator || compensation) ? 12 : 2;
    std::vector<int> weights = {10, 30, 20, 10, 16, 10, 4, 8, faultWeight, lost ? 40 : 0, 2, 1, 3};
    // Now and then a unit that vanishes at the generator's next command,
    // whatever window is open: with what follows it is the way a lost port
    // meets a run and the generator's change together.
    if (!lost && !faultOn && rng.chance(2))
        return {QStringLiteral("fault"),
                {QStringLiteral("vanish"), QString::number(kGeneratorCodes[rng.below(std::size(kGeneratorCodes))]),
                 QStringLiteral("1")}};
    // A fault waiting at one of the generator's commands: often what sends
    // them next. Opening the probe compensation sets the generator while it
    // starts a run, so the failing unit meets both at once (a lost port must
    // still be told once); its window is closed first when it is open, and
    // the generator's own controls send them too. Chance alone seldom
    // brings a fault there and then opens that window.
    if (faultOn && isGeneratorCode(m_faultCode) && rng.chance(60)) {
        const auto entries = menuEntries();
        const bool probeOffered = std::any_of(entries.begin(), entries.end(), [](QAction* e) {
            return e->objectName() == QLatin1String("menuProbeCalibration");
        });
        QWidget* signalGen = window(QStringLiteral("SignalGen"));
        if (signalGen && rng.chance(30)) {
            const auto controls = controlsOf(signalGen);
            if (!controls.empty()) {
                auto it = controls.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(rng.below(controls.size())));
                if (auto* combo = qobject_cast<QComboBox*>(it->second); combo && combo->count() > 0)
                    return {QStringLiteral("select"),
                            {signalGen->objectName(), it->first,
                             QString::number(rng.below(static_cast<std::uint64_t>(combo->count()))), QStringLiteral("-"),
                             QStringLiteral("yes")}};
                if (qobject_cast<QAbstractButton*>(it->second))
                    return {QStringLiteral("click"), {signalGen->objectName(), it->first, QStringLiteral("-"), QStringLiteral("yes")}};
            }
        }
        if (window(QStringLiteral("ProbeCalibration")))
            return {QStringLiteral("close"), {QStringLiteral("ProbeCalibration")}};
        if (probeOffered)
            return {QStringLiteral("menu"), {QStringLiteral("menuProbeCalibration"), QStringLiteral("-"), QStringLiteral("yes")}};
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString category = QString::fromLatin1(kCategories[rng.weighted(weights)]);
        const QString answer = rng.chance(80) ? QStringLiteral("yes") : QStringLiteral("no");
        if (category == QLatin1String("runStop")) {
            const PanelControls& c = m_program->controls();
            QPushButton* b = c.RunScan->isEnabled() ? c.RunScan : c.StopScan;
            if (!b->isEnabled() || !window(QStringLiteral("MainPanel")))
                continue;
            return {QStringLiteral("click"), {QStringLiteral("MainPanel"), b->objectName(), answer}};
        }
        if (category == QLatin1String("click") || category == QLatin1String("select")
            || category == QLatin1String("slide") || category == QLatin1String("tool")) {
            const auto windows = reachableWindows();
            QWidget* w = nullptr;
            if (category == QLatin1String("tool")) {
                QList<QWidget*> tools;
                for (QWidget* t : windows)
                    if (t->objectName() != QLatin1String("MainPanel"))
                        tools << t;
                if (tools.isEmpty())
                    continue;
                w = tools[static_cast<qsizetype>(rng.below(static_cast<std::uint64_t>(tools.size())))];
            } else {
                w = window(QStringLiteral("MainPanel"));
            }
            if (!w)
                continue;
            const auto controls = controlsOf(w);
            for (const auto& [key, c] : controls)
                coverage().offered.insert(w->objectName() + QLatin1Char('/') + key);
            std::vector<std::pair<QString, QWidget*>> fitting;
            for (const auto& [key, c] : controls) {
                const bool isButton = qobject_cast<QAbstractButton*>(c) != nullptr;
                const bool isCombo = qobject_cast<QComboBox*>(c) != nullptr;
                const bool isBar = qobject_cast<VbScrollBar*>(c) != nullptr;
                if ((category == QLatin1String("click") && isButton) || (category == QLatin1String("select") && isCombo)
                    || (category == QLatin1String("slide") && isBar) || category == QLatin1String("tool"))
                    fitting.emplace_back(key, c);
            }
            if (fitting.empty())
                continue;
            const auto& [key, c] = fitting[rng.below(fitting.size())];
            // A file a dialog this opens may ask for (the log's).
            const QString file = QStringLiteral("log%1.csv").arg(rng.between(1, 3));
            if (auto* combo = qobject_cast<QComboBox*>(c)) {
                if (combo->count() == 0)
                    continue;
                return {QStringLiteral("select"),
                        {w->objectName(), key, QString::number(rng.below(static_cast<std::uint64_t>(combo->count()))),
                         file, answer}};
            }
            if (auto* bar = qobject_cast<VbScrollBar*>(c)) {
                const int lo = std::min(bar->vbMin(), bar->vbMax());
                const int hi = std::max(bar->vbMin(), bar->vbMax());
                // The ends of the range as often as the rest.
                const int v = rng.chance(20) ? (rng.chance(50) ? lo : hi) : rng.between(lo, hi);
                return {QStringLiteral("slide"), {w->objectName(), key, QString::number(v), file, answer}};
            }
            return {QStringLiteral("click"), {w->objectName(), key, file, answer}};
        }
        if (category == QLatin1String("menu")) {
            const auto entries = menuEntries();
            for (QAction* e : entries)
                coverage().offered.insert(QStringLiteral("menu/") + e->objectName());
            if (entries.empty())
                continue;
            QAction* a = entries[rng.below(entries.size())];
            const QString name = a->objectName();
            QString file;
            if (name == QLatin1String("menuSaveSetupAs") || name == QLatin1String("menuLoadSetup"))
                file = QStringLiteral("setup%1.vrx").arg(rng.between(1, 3));
            else if (name == QLatin1String("menuExportData"))
                file = QStringLiteral("data%1.csv").arg(rng.between(1, 2));
            else if (name == QLatin1String("menuSavePicture"))
                file = rng.chance(70) ? QStringLiteral("picture%1.png").arg(rng.between(1, 2)) : QStringLiteral("picture.svg");
            else if (name == QLatin1String("menuSaveWaveforms") || name == QLatin1String("menuOpenWaveform"))
                file = rng.chance(70) ? QStringLiteral("wave%1.sr").arg(rng.between(1, 2)) : QStringLiteral("data1.csv");
            if (rng.chance(10))
                file = QStringLiteral("-"); // the dialog cancelled
            return {QStringLiteral("menu"), {name, file.isEmpty() ? QStringLiteral("-") : file, answer}};
        }
        if (category == QLatin1String("close")) {
            QList<QWidget*> tools;
            for (QWidget* t : reachableWindows())
                if (t->objectName() != QLatin1String("MainPanel"))
                    tools << t;
            if (tools.isEmpty())
                continue;
            return {QStringLiteral("close"),
                    {tools[static_cast<qsizetype>(rng.below(static_cast<std::uint64_t>(tools.size())))]->objectName()}};
        }
        if (category == QLatin1String("wait"))
            return {QStringLiteral("wait"), {QString::number(rng.between(5, 400))}};
        if (category == QLatin1String("fault")) {
            static const char* const kinds[] = {"vanish", "stall", "garbage", "short", "wrong", "extra", "hang"};
            static const int codes[] = {cmd::kPollRecord, cmd::kFetchBlock2, cmd::kFetchBlock4, cmd::kStop,
                                        cmd::kTimeBase,   cmd::kGain,        cmd::kRollStart,   cmd::kGenPeriod,
                                        cmd::kReadImage,  cmd::kTriggerLevel};
            // A unit that vanishes under those windows' transactions, often.
            const QString kind = (generator || compensation) && rng.chance(30)
                                     ? QStringLiteral("vanish")
                                     : QString::fromLatin1(kinds[rng.below(std::size(kinds))]);
            if (rng.chance(25))
                return {QStringLiteral("fault"), {kind, QStringLiteral("packet"), QString::number(rng.between(1, 400))}};
            // With the generator or a compensation window open, often at one
            // of the commands that window sends.
            static const int compensationCodes[] = {cmd::kReadImage, cmd::kWriteImageByte, cmd::kStop};
            int code = codes[rng.below(std::size(codes))];
            if (generator && rng.chance(50))
                code = kGeneratorCodes[rng.below(std::size(kGeneratorCodes))];
            else if (compensation && rng.chance(50))
                code = compensationCodes[rng.below(std::size(compensationCodes))];
            return {QStringLiteral("fault"), {kind, QString::number(code), QString::number(rng.between(1, 3))}};
        }
        if (category == QLatin1String("return")) {
            if (!lost)
                continue;
            return {QStringLiteral("return"), {}};
        }
        if (category == QLatin1String("roundTrip")) {
            if (QApplication::activeModalWidget() || !m_program->panel().menuBar()->isEnabled())
                continue;
            return {QStringLiteral("roundTrip"), {QStringLiteral("trip%1").arg(rng.between(1, 2))}};
        }
        if (category == QLatin1String("diskFull")) {
            // A save on a full disk: mostly over a file saved before, which
            // must survive the failed save.
            std::vector<QAction*> saving;
            for (QAction* e : menuEntries())
                if (savingEntries().contains(e->objectName()))
                    saving.push_back(e);
            if (saving.empty())
                continue;
            const QString entry = saving[rng.below(saving.size())]->objectName();
            const QStringList& names = savingEntries().at(entry);
            QStringList existing;
            for (const QString& n : names)
                if (QFile::exists(path(n)))
                    existing << n;
            const QStringList& from = !existing.isEmpty() && rng.chance(80) ? existing : names;
            const QString file = from[static_cast<qsizetype>(rng.below(static_cast<std::uint64_t>(from.size())))];
            // Room for the whole file about half the time: up to twice the
            // size of the file there (of 2000 bytes for a new one).
            const QFileInfo there(path(file));
            const int room = static_cast<int>(std::min<qint64>(2 * (there.exists() ? there.size() : 1000), 1 << 24));
            return {QStringLiteral("diskFull"), {entry, file, QString::number(rng.between(0, room)), answer}};
        }
        if (category == QLatin1String("guided")) {
            QWidget* w = window(QStringLiteral("LevelCompensation"));
            if (!w)
                continue;
            return {QStringLiteral("click"), {QStringLiteral("LevelCompensation"), QStringLiteral("LevelCompensationStart"),
                                              QStringLiteral("-"), answer}};
        }
    }
    return {QStringLiteral("wait"), {QStringLiteral("10")}};
}

void Session::answerWith(const QString& file, const QString& answer)
{
    m_prompts.files.clear();
    if (!file.isEmpty() && file != QLatin1String("-"))
        m_prompts.files << path(file);
    else
        m_prompts.files << QString();
    m_answer = answer == QLatin1String("no") ? Prompts::Answer::No : Prompts::Answer::Yes;
}

void Session::perform(const Step& s)
{
    const QString& a = s.action;
    auto arg = [&](int i) { return i < s.args.size() ? s.args[i] : QString(); };
    if (a == QLatin1String("click") || a == QLatin1String("select") || a == QLatin1String("slide")) {
        QWidget* w = window(arg(0));
        if (!w)
            return;
        QWidget* c = nullptr;
        // The guided procedure's button is reached by name, not through the
        // random player's list.
        if (arg(1) == QLatin1String("LevelCompensationStart")) {
            auto* b = w->findChild<QAbstractButton*>(arg(1));
            if (b && b->isVisible() && b->isEnabled())
                c = b;
        } else {
            const auto controls = controlsOf(w);
            const auto it = controls.find(arg(1));
            if (it != controls.end())
                c = it->second;
        }
        if (!c)
            return; // not there or not offered now: a user could not do it
        if (a == QLatin1String("click")) {
            answerWith(arg(2), arg(3));
            if (auto* b = qobject_cast<QAbstractButton*>(c))
                b->click();
        } else if (a == QLatin1String("select")) {
            answerWith(arg(3), arg(4));
            if (auto* combo = qobject_cast<QComboBox*>(c)) {
                const int i = arg(2).toInt();
                if (i >= 0 && i < combo->count())
                    combo->setCurrentIndex(i);
            }
        } else {
            answerWith(arg(3), arg(4));
            if (auto* bar = qobject_cast<VbScrollBar*>(c)) {
                const int lo = std::min(bar->vbMin(), bar->vbMax());
                const int hi = std::max(bar->vbMin(), bar->vbMax());
                bar->setVbValue(std::clamp(arg(2).toInt(), lo, hi));
            }
        }
        settle();
    } else if (a == QLatin1String("menu")) {
        const auto entries = menuEntries();
        const auto it = std::find_if(entries.begin(), entries.end(), [&](QAction* e) { return e->objectName() == arg(0); });
        if (it == entries.end())
            return;
        answerWith(arg(1), arg(2));
        (*it)->trigger();
        settle();
    } else if (a == QLatin1String("close")) {
        if (QWidget* w = window(arg(0)))
            w->close();
        settle();
    } else if (a == QLatin1String("wait")) {
        const int ms = std::max(1, arg(0).toInt());
        for (int done = 0; done < ms; done += 5) {
            m_transport->advance(0.005);
            settle(1, 4);
            if (!m_hang.isEmpty())
                return;
        }
    } else if (a == QLatin1String("fault")) {
        sim::FaultSpec f;
        static const std::map<QString, sim::FaultSpec::Kind> kinds = {
            {QStringLiteral("vanish"), sim::FaultSpec::Kind::Vanish},
            {QStringLiteral("stall"), sim::FaultSpec::Kind::Stall},
            {QStringLiteral("hang"), sim::FaultSpec::Kind::Stall},
            {QStringLiteral("garbage"), sim::FaultSpec::Kind::Garbage},
            {QStringLiteral("short"), sim::FaultSpec::Kind::ShortBlock},
            {QStringLiteral("wrong"), sim::FaultSpec::Kind::WrongReply},
            {QStringLiteral("extra"), sim::FaultSpec::Kind::ExtraBytes}};
        const auto k = kinds.find(arg(0));
        if (k == kinds.end() || m_portLost)
            return;
        f.kind = k->second;
        if (arg(1) == QLatin1String("packet")) {
            f.moment = sim::FaultSpec::Moment::RollPacket;
            // Counted from the unit's start.
            f.count = m_transport->instrument().streamTally().packets + arg(2).toLongLong();
        } else {
            f.moment = sim::FaultSpec::Moment::Command;
            f.code = arg(1).toInt();
            f.occurrence = std::max(1, arg(2).toInt());
        }
        // The unit's time moves with the event loop's turns (a few ms of
        // it per turn), the link's limits with the wall clock. A stall
        // resumes after a moment of the unit's time, far within the link's
        // limit however slow the machine; a hang outlasts the limit however
        // fast the turns come (at most some 3 s of the unit's time pass in
        // the link's 5 s): either way the same steps end the same way.
        if (arg(0) == QLatin1String("stall"))
            f.resumeAfter = 0.2;
        else if (arg(0) == QLatin1String("hang"))
            f.resumeAfter = 30.0;
        m_faultCode = f.moment == sim::FaultSpec::Moment::Command ? f.code : -1;
        m_wire->faultSet = true;
        m_transport->instrument().setFault(f);
        m_messagesAtFault = m_prompts.messages.size();
        settle();
    } else if (a == QLatin1String("return")) {
        if (!m_portLost)
            return;
        // The unit is plugged in again and found (the search itself is
        // tested on a real terminal); then it is started as at the start.
        connectInstrument();
        m_messagesAtFault = -1; // what is said from here on is about the new unit
        test::runTask(m_program->generator().UpdateFrequencyAndDuty(true));
        m_program->panel().instrumentReturned();
        settle();
        // Run works again: a single record arrives.
        const PanelControls& c = m_program->controls();
        if (!m_program->acquisition().running() && c.ScopeMode->isChecked() && c.RunScan->isEnabled()
            && !QApplication::activeModalWidget()) {
            const bool wasSingle = c.RunSingle->isChecked();
            c.RunSingle->setChecked(true);
            const auto frames = m_program->panel().FrameCount;
            const int sent = m_wire->frames;
            c.RunScan->click();
            // Up to two minutes of instrument time: the slowest time base's
            // record with its trigger wait.
            // A channel trigger may wait for ever on a signal that does not
            // cross its level: then the program must be polling for the record.
            const bool autoTrigger = c.TriggerAuto->isChecked();
            const int polls = autoTrigger ? 240 : 10;
            for (int i = 0; i < polls && m_hang.isEmpty() && m_program->panel().FrameCount == frames; ++i) {
                m_transport->advance(0.5);
                settle(1, 10);
            }
            const bool polling = m_program->acquisition().running() && m_wire->frames > sent + 5;
            if (m_program->panel().FrameCount == frames && (autoTrigger || !polling))
                m_returnProblem = QStringLiteral("no record after the instrument returned (running %1, "
                                                 "frames sent %2, time base %3, last message \"%4\")")
                                      .arg(m_program->acquisition().running())
                                      .arg(m_wire->frames)
                                      .arg(c.TimeBase->currentText())
                                      .arg(m_prompts.messages.isEmpty() ? QString() : m_prompts.messages.last().text);
            settle();
            if (m_program->acquisition().running())
                c.StopScan->click();
            settle();
            (wasSingle ? static_cast<QRadioButton*>(c.RunSingle) : c.RunCont)->setChecked(true);
        } else if (!c.RunScan->isEnabled() && !m_program->acquisition().running()) {
            m_returnProblem = QStringLiteral("Run is not offered after the instrument returned");
        }
    } else if (a == QLatin1String("roundTrip")) {
        roundTrip(arg(0));
    } else if (a == QLatin1String("diskFull")) {
        const auto entries = menuEntries();
        const auto it = std::find_if(entries.begin(), entries.end(), [&](QAction* e) { return e->objectName() == arg(0); });
        if (it == entries.end() || arg(1).isEmpty())
            return;
        QFile before(path(arg(1)));
        m_diskSave = DiskSave{arg(1), before.open(QIODevice::ReadOnly), {}};
        if (m_diskSave->existed)
            m_diskSave->before = before.readAll();
        before.close();
        answerWith(arg(1), arg(3));
        {
            // The save itself runs within the trigger; the limit ends before
            // the event loop lets a run write its log.
            const FileSizeLimit full(static_cast<rlim_t>(std::max(0, arg(2).toInt())));
            (*it)->trigger();
        }
        settle();
    }
}

// Save, load the file back and save again: the two files hold the same bytes.
void Session::roundTrip(const QString& name)
{
    const QString first = path(name + QStringLiteral("a.vrx"));
    const QString second = path(name + QStringLiteral("b.vrx"));
    QFile::remove(first);
    QFile::remove(second);
    const PanelControls& c = m_program->controls();
    answerWith(QFileInfo(first).fileName(), QStringLiteral("yes"));
    c.menuSaveSetupAs->trigger();
    settle();
    if (!QFile::exists(first))
        return; // a save that could not be made now (said so)
    answerWith(QFileInfo(first).fileName(), QStringLiteral("yes"));
    c.menuLoadSetup->trigger();
    settle();
    answerWith(QFileInfo(second).fileName(), QStringLiteral("yes"));
    c.menuSaveSetupAs->trigger();
    settle();
    QFile a(first), b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) {
        m_roundTripProblem = QStringLiteral("the second save is missing");
        return;
    }
    const QList<QByteArray> la = a.readAll().split('\n'), lb = b.readAll().split('\n');
    for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const QByteArray x = i < la.size() ? la[i] : QByteArray("(none)");
        const QByteArray y = i < lb.size() ? lb[i] : QByteArray("(none)");
        if (x != y) {
            m_roundTripProblem = QStringLiteral("line %1: saved %2, after loading it saves %3")
                                     .arg(i + 1)
                                     .arg(QString::fromLatin1(x.trimmed()), QString::fromLatin1(y.trimmed()));
            return;
        }
    }
}

// ----------------------------------------------------------- invariants ---

const std::vector<Session::NamedInvariant>& Session::invariants()
{
    static const std::vector<NamedInvariant> all = {
        {"eventLoopAnswers", &Session::eventLoopAnswers},
        {"panelFollowsRules", &Session::panelFollowsRules},
        {"framesValid", &Session::framesValid},
        {"logFileWhole", &Session::logFileWhole},
        {"readoutsAreNumbers", &Session::readoutsAreNumbers},
        {"filesCompleteOrAbsent", &Session::filesCompleteOrAbsent},
        {"setupSavesTheSameBytes", &Session::setupSavesTheSameBytes},
        {"oneMessagePerFault", &Session::oneMessagePerFault},
        {"runWorksAfterReturn", &Session::runWorksAfterReturn},
        {"mathOnlyFromData", &Session::mathOnlyFromData},
        {"statisticsCountRecords", &Session::statisticsCountRecords},
    };
    return all;
}

std::optional<Violation> Session::check()
{
    for (const NamedInvariant& i : invariants()) {
        if (auto v = (this->*i.check)()) {
            v->invariant = QString::fromLatin1(i.name);
            return v;
        }
    }
    return std::nullopt;
}

std::optional<Violation> Session::eventLoopAnswers()
{
    if (!m_hang.isEmpty())
        return Violation{{}, m_hang};
    return std::nullopt;
}

std::optional<Violation> Session::panelFollowsRules()
{
    MainPanel& p = m_program->panel();
    const PanelControls& c = p.controls();
    const PanelAvailability a = panelAvailability(p.modes());
    QStringList wrong;
    auto compare = [&](QWidget* w, const ControlRule& r) {
        // The control's own state, not its frame's (the guided procedure
        // locks the whole panel).
        const bool enabled = !w->testAttribute(Qt::WA_ForceDisabled);
        if (enabled != r.enabled)
            wrong << QStringLiteral("%1 %2").arg(w->objectName(), enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        if (r.visible && w->isHidden() == *r.visible)
            wrong << QStringLiteral("%1 %2").arg(w->objectName(), w->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && r.checked && b->isChecked() != *r.checked)
            wrong << QStringLiteral("%1 %2").arg(w->objectName(), b->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    };
    forEachRuledControl(c, a, [&](QWidget* w, ControlRule r) {
        // REF1 is the X/Y view's own reference: entering an X/Y run hides it,
        // and the user may show it again (it stays offered).
        if (w == c.ShowRef[1] && r.enabled)
            r.checked.reset();
        compare(w, r);
    });
    // The panel's lock follows the acquisition.
    if (p.modes().running != m_program->state().flags.ScanRunning && !m_program->acquisition().running())
        wrong << QStringLiteral("the panel is locked with no acquisition running");

    // A few rules of its own, as the user sees them, not taken from the
    // rules the panel applies (a wrong rule there would be checked against
    // itself): what a mode leaves unchecked and greyed, or hidden.
    auto offAndGrey = [&](QAbstractButton* b, const QString& because) {
        if (b->isChecked() || !b->testAttribute(Qt::WA_ForceDisabled))
            wrong << QStringLiteral("%1 %2 %3 (%4)")
                         .arg(b->objectName(), b->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"),
                              b->testAttribute(Qt::WA_ForceDisabled) ? QStringLiteral("disabled") : QStringLiteral("enabled"),
                              because);
    };
    auto grey = [&](QWidget* w, const QString& because) {
        if (!w->testAttribute(Qt::WA_ForceDisabled))
            wrong << QStringLiteral("%1 enabled (%2)").arg(w->objectName(), because);
    };
    auto hidden = [&](QWidget* w, const QString& because) {
        if (!w->isHidden())
            wrong << QStringLiteral("%1 shown (%2)").arg(w->objectName(), because);
    };
    if (c.RollMode->isChecked()) {
        const QString roll = QStringLiteral("roll mode");
        for (QCheckBox* b : {c.DoFFT, c.ModeXY, c.PreTriggerMode, c.Persistence})
            offAndGrey(b, roll);
        grey(c.RunSingle, roll);
        if (!c.RunCont->isChecked())
            wrong << QStringLiteral("RunCont unchecked (roll mode)");
        hidden(c.ShowFullRecord, roll);
        grey(c.HorPos, roll);
    } else {
        offAndGrey(c.LogToFile, QStringLiteral("scope mode"));
    }
    if (c.ModeXY->isChecked()) {
        offAndGrey(c.DoFFT, QStringLiteral("X/Y view"));
        hidden(c.ShowFullRecord, QStringLiteral("X/Y view"));
        grey(c.HorPos, QStringLiteral("X/Y view"));
    }
    if (c.DoFFT->isChecked()) {
        offAndGrey(c.ModeXY, QStringLiteral("spectrum view"));
        offAndGrey(c.PreTriggerMode, QStringLiteral("spectrum view"));
        hidden(c.ShowFullRecord, QStringLiteral("spectrum view"));
        grey(c.HorPos, QStringLiteral("spectrum view"));
    }
    if (c.PreTriggerMode->isChecked())
        offAndGrey(c.DoFFT, QStringLiteral("pre-trigger mode"));
    if (c.ShowFullRecord->isChecked())
        grey(c.HorPos, QStringLiteral("full record"));
    if (m_program->state().flags.ScanRunning) {
        const QString running = QStringLiteral("acquiring");
        grey(c.RunScan, running);
        grey(c.ScopeMode, running);
        grey(c.RollMode, running);
        if (c.StopScan->testAttribute(Qt::WA_ForceDisabled))
            wrong << QStringLiteral("StopScan disabled (acquiring)");
        if (c.ModeXY->isChecked() && c.ScopeMode->isChecked()) {
            const QString xyRun = QStringLiteral("X/Y run");
            for (int ch = 1; ch <= 2; ++ch) {
                grey(c.ShowChan[ch], xyRun);
                if (!c.ShowChan[ch]->isChecked())
                    wrong << QStringLiteral("%1 unchecked (X/Y run)").arg(c.ShowChan[ch]->objectName());
            }
            offAndGrey(c.Cursors, xyRun);
            offAndGrey(c.ShowRef[2], xyRun);
            grey(c.SaveToRef[2], xyRun);
        }
    } else if (!m_program->acquisition().running()) {
        grey(c.StopScan, QStringLiteral("no acquisition"));
    }
    if (wrong.isEmpty())
        return std::nullopt;
    return Violation{{}, wrong.join(QStringLiteral(", "))};
}

std::optional<Violation> Session::framesValid()
{
    if (m_wire->wireProblems.isEmpty())
        return std::nullopt;
    return Violation{{}, m_wire->wireProblems.join(QStringLiteral("; "))};
}

// A log opened afresh (the file is created or cut to its header) starts
// its count of points again.
void Session::followLog()
{
    const ScopeAcquisition& acq = m_program->acquisition();
    const QString now = m_program->controls().LogToFile->isChecked() && !acq.LogFileName.isEmpty()
                            ? QFileInfo(acq.LogFileName).fileName()
                            : QString();
    if (now != m_openLog && !now.isEmpty())
        m_logPoints[now] = 0;
    m_openLog = now;
}

std::optional<Violation> Session::logFileWhole()
{
    followLog();
    const QDir dir(m_dir.path());
    for (const QString& name : dir.entryList({QStringLiteral("log*.csv")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = f.readAll();
        const QByteArray header(DataLog::kHeader);
        if (all.isEmpty())
            continue; // created, its header not written yet (or refused)
        if (!all.startsWith(header))
            return Violation{{}, QStringLiteral("%1 does not start with the header").arg(name)};
        if (!all.endsWith("\r\n"))
            return Violation{{}, QStringLiteral("%1 ends inside a line").arg(name)};
        const QList<QByteArray> lines = all.mid(header.size()).split('\n');
        double last = -std::numeric_limits<double>::infinity();
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].trimmed().split(',');
            bool ok[3] = {false, false, false};
            if (fields.size() != 3)
                return Violation{{}, QStringLiteral("%1 line %2: %3").arg(name).arg(i + 2).arg(QString::fromLatin1(lines[i]))};
            const double t = fields[0].toDouble(&ok[0]);
            const double v1 = fields[1].toDouble(&ok[1]);
            const double v2 = fields[2].toDouble(&ok[2]);
            if (!ok[0] || !ok[1] || !ok[2] || !std::isfinite(t) || !std::isfinite(v1) || !std::isfinite(v2))
                return Violation{{}, QStringLiteral("%1 line %2 not numbers: %3").arg(name).arg(i + 2).arg(QString::fromLatin1(lines[i]))};
            // The log stays open from run to run while its box stays
            // checked, and each run counts its time from 0 again.
            if (!(t > last) && t != 0.0)
                return Violation{{}, QStringLiteral("%1 line %2: time %3 after %4").arg(name).arg(i + 2).arg(t).arg(last)};
            last = t;
            // The widest any setting allows: 10 divisions of the least
            // sensitive gain (5 V) through a 1:10 probe, and the offset.
            if (std::abs(v1) > 1000 || std::abs(v2) > 1000)
                return Violation{{}, QStringLiteral("%1 line %2 beyond any range: %3").arg(name).arg(i + 2).arg(QString::fromLatin1(lines[i]))};
        }
        // One line per point taken while the file was the open log. A run
        // writes its lines out at the end of each pass: during a run the
        // open log may lack the points of the pass going on.
        const auto taken = m_logPoints.find(name);
        if (taken != m_logPoints.end()) {
            const qint64 written = lines.size() - 1;
            const bool passGoingOn = name == m_openLog && m_program->acquisition().running();
            const qint64 unwritten = taken->second - written;
            if (unwritten < 0 || unwritten > (passGoingOn ? RollStream::kPacketsPerPass : 0))
                return Violation{{}, QStringLiteral("%1 has %2 lines for %3 points taken while it was open")
                                         .arg(name)
                                         .arg(written)
                                         .arg(taken->second)};
        }
    }
    return std::nullopt;
}

std::optional<Violation> Session::mathOnlyFromData()
{
    if (!m_mathFromNoData.isEmpty())
        return Violation{{}, m_mathFromNoData};
    return std::nullopt;
}

std::optional<Violation> Session::statisticsCountRecords()
{
    const WaveformMeasurer& m = m_program->measurements();
    const WaveformStatistics& stats = m.statistics();
    // No record came since the last reset if the reset came after the last
    // record seen here.
    const long long frames = m.statisticsResets() == m_framesResetEpoch ? m_framesSinceReset : 0;
    for (int trace = 1; trace <= kWaveTraceCount; ++trace) {
        const long long records = stats.records(trace);
        if (records > frames)
            return Violation{{}, QStringLiteral("trace %1: %2 records in the statistics, %3 acquired since the reset")
                                     .arg(trace)
                                     .arg(records)
                                     .arg(frames)};
        for (int k = 0; k < kWaveMeasureCount; ++k) {
            const RunningStatistics& s = stats.at(trace, static_cast<WaveMeasure>(k));
            if (s.count() + s.notFound() != records)
                return Violation{{}, QStringLiteral("trace %1, measurement %2: %3 found + %4 not found, %5 records")
                                         .arg(trace)
                                         .arg(k)
                                         .arg(s.count())
                                         .arg(s.notFound())
                                         .arg(records)};
            const double slack = 1e-9 * std::max({1.0, std::fabs(s.min()), std::fabs(s.max())});
            if (s.count() > 0 && !(s.min() - slack <= s.mean() && s.mean() <= s.max() + slack))
                return Violation{{}, QStringLiteral("trace %1, measurement %2: mean %3 outside %4 .. %5")
                                         .arg(trace)
                                         .arg(k)
                                         .arg(s.mean())
                                         .arg(s.min())
                                         .arg(s.max())};
        }
    }
    return std::nullopt;
}

std::optional<Violation> Session::readoutsAreNumbers()
{
    static const QRegularExpression bad(QStringLiteral("\\b(nan|inf|infinity)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && l->text().contains(bad))
                return Violation{{}, QStringLiteral("%1/%2 reads \"%3\"").arg(w->objectName(), l->objectName(), l->text())};
        for (QLineEdit* l : w->findChildren<QLineEdit*>())
            if (l->isVisible() && l->text().contains(bad))
                return Violation{{}, QStringLiteral("%1/%2 reads \"%3\"").arg(w->objectName(), l->objectName(), l->text())};
    }
    for (const auto& m : m_prompts.messages)
        if (m.text.contains(bad))
            return Violation{{}, QStringLiteral("message \"%1\"").arg(m.text)};
    return std::nullopt;
}

std::optional<Violation> Session::filesCompleteOrAbsent()
{
    const QDir dir(m_dir.path());
    // A save on a full disk either wrote the file whole (checked below with
    // the others) or left the one it would have replaced as it was.
    if (const auto save = std::exchange(m_diskSave, std::nullopt); save && save->existed) {
        QFile f(dir.filePath(save->name));
        if (!f.open(QIODevice::ReadOnly))
            return Violation{{}, QStringLiteral("%1 is gone after a save on a full disk").arg(save->name)};
        if (const QByteArray now = f.readAll(); now != save->before && now.isEmpty())
            return Violation{{}, QStringLiteral("%1 is empty after a save on a full disk").arg(save->name)};
    }
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = f.readAll();
        if (name.endsWith(QLatin1String(".vrx"))) {
            const SetupReadResult r = readSetup(all);
            if (!r.ok)
                return Violation{{}, QStringLiteral("%1 is no whole setup: line %2, %3").arg(name).arg(r.failedLine).arg(r.detail)};
        } else if (name.startsWith(QLatin1String("data")) && name.endsWith(QLatin1String(".csv"))) {
            if (!all.isEmpty() && !all.endsWith('\n'))
                return Violation{{}, QStringLiteral("%1 ends inside a line").arg(name)};
        } else if (name.endsWith(QLatin1String(".png"))) {
            if (QImage::fromData(all, "PNG").isNull())
                return Violation{{}, QStringLiteral("%1 is no whole picture").arg(name)};
        } else if (name.endsWith(QLatin1String(".svg"))) {
            if (!all.trimmed().endsWith("</svg>"))
                return Violation{{}, QStringLiteral("%1 is no whole drawing").arg(name)};
        }
    }
    return std::nullopt;
}

std::optional<Violation> Session::setupSavesTheSameBytes()
{
    if (m_roundTripProblem.isEmpty())
        return std::nullopt;
    return Violation{{}, m_roundTripProblem};
}

std::optional<Violation> Session::oneMessagePerFault()
{
    static const QRegularExpression failureWords(QStringLiteral("lost|did not answer|failed at|stopped|[Cc]ould not"));
    for (const auto& m : m_prompts.messages)
        if (m.text.trimmed().isEmpty())
            return Violation{{}, QStringLiteral("an empty message titled \"%1\"").arg(m.title)};
    // The acquisition's failures are told in its own words, nothing else
    // (an exception text under its title would be a fault that escaped).
    static const std::map<QString, QStringList> acquisitionTexts = {
        {ScopeAcquisition::kErrorTitle, {ScopeAcquisition::kNoAnswerText, ScopeAcquisition::kPortLostText}},
        {ScopeAcquisition::kRollProblemTitle, {ScopeAcquisition::kOverrunText, ScopeAcquisition::kLogWriteFailedText}},
    };
    for (const auto& m : m_prompts.messages)
        if (const auto known = acquisitionTexts.find(m.title);
            known != acquisitionTexts.end() && !known->second.contains(m.text))
            return Violation{{}, QStringLiteral("\"%1\" titled \"%2\"").arg(m.text, m.title)};
    if (m_messagesAtFault < 0)
        return std::nullopt;
    // Failures that concern the instrument (a file refused for its own
    // reasons is not the fault's message).
    static const QRegularExpression instrument(QStringLiteral("oscilloscope|instrument"));
    QStringList failures;
    for (qsizetype i = m_messagesAtFault; i < m_prompts.messages.size(); ++i)
        if (m_prompts.messages[i].text.contains(failureWords) && m_prompts.messages[i].text.contains(instrument))
            failures << m_prompts.messages[i].text.left(100);
    if (failures.size() <= 1)
        return std::nullopt;
    return Violation{{}, failures.join(QStringLiteral(" / "))};
}

std::optional<Violation> Session::runWorksAfterReturn()
{
    if (m_returnProblem.isEmpty())
        return std::nullopt;
    return Violation{{}, m_returnProblem};
}

// --------------------------------------------------------------- driver ---

namespace {

Outcome play(std::uint64_t seed, const std::function<std::optional<Step>(Session&, int)>& next)
{
    Outcome out;
    Session session(seed);
    for (int i = 0;; ++i) {
        const auto step = next(session, i);
        if (!step) {
            if (auto v = session.exit()) {
                out.failedAt = i - 1;
                out.violation = *v;
            }
            break;
        }
        QElapsedTimer took;
        took.start();
        session.perform(*step);
        if (qEnvironmentVariableIsSet("SOAK_TIMING") && took.elapsed() > 300)
            std::fprintf(stderr, "step %d took %lld ms: %s\n", i + 1, static_cast<long long>(took.elapsed()),
                         qPrintable(step->toString()));
        if (auto v = session.check()) {
            out.failedAt = i;
            out.violation = *v;
            break;
        }
    }
    return out;
}

} // namespace

Outcome playRandom(std::uint64_t seed, int steps, std::vector<Step>& played,
                   const std::function<void(const Step&)>& before)
{
    Random rng(seed);
    return play(seed, [&](Session& s, int i) -> std::optional<Step> {
        if (i >= steps)
            return std::nullopt;
        played.push_back(s.pick(rng));
        if (before)
            before(played.back());
        return played.back();
    });
}

Outcome replay(std::uint64_t seed, const std::vector<Step>& steps)
{
    return play(seed, [&](Session&, int i) -> std::optional<Step> {
        if (i >= static_cast<int>(steps.size()))
            return std::nullopt;
        return steps[static_cast<std::size_t>(i)];
    });
}

std::vector<Step> minimize(std::vector<Step> steps, const std::function<bool(const std::vector<Step>&)>& fails,
                           const std::function<void(const QString&)>& progress)
{
    // Chunks from half the list down to single steps; after a cut the same
    // chunk size is tried again from the start.
    std::size_t chunk = std::max<std::size_t>(1, steps.size() / 2);
    while (true) {
        bool cut = false;
        for (std::size_t start = 0; start < steps.size();) {
            std::vector<Step> candidate;
            candidate.insert(candidate.end(), steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(start));
            const std::size_t end = std::min(steps.size(), start + chunk);
            candidate.insert(candidate.end(), steps.begin() + static_cast<std::ptrdiff_t>(end), steps.end());
            if (!candidate.empty() && fails(candidate)) {
                steps = std::move(candidate);
                cut = true;
                if (progress)
                    progress(QStringLiteral("%1 steps").arg(steps.size()));
            } else {
                start += chunk;
            }
        }
        if (chunk == 1 && !cut)
            break;
        if (!cut)
            chunk = std::max<std::size_t>(1, chunk / 2);
    }
    return steps;
}

QStringList invariantNames()
{
    QStringList out;
    for (const auto& i : Session::invariants())
        out << QString::fromLatin1(i.name);
    return out;
}

QStringList actionNames()
{
    QStringList out;
    for (const char* c : kCategories)
        out << QString::fromLatin1(c);
    return out;
}

} // namespace tavilon::soak
