// tavilon-soak: plays random sessions of the whole program for a while and
// stops at the first broken invariant or crash, printing its seed and the
// minimal steps that still break it.
//
//   tavilon-soak --seconds N [--seed S] [--stride D] [--steps K] [--journal FILE]
//       sessions with seeds S, S+D, S+2D, ... for N seconds; each session's
//       steps go to FILE as they are played (a crash leaves them there)
//   tavilon-soak --replay FILE [--seed S]     plays the steps in FILE once
//   tavilon-soak --minimize FILE [--seed S]   cuts FILE's steps down to the
//       fewest that still fail the same way (each candidate in a fresh process)
//
// A steps file is one step a line; a line "# seed S" gives the seed.
// Exit status 0: no violation; 1: a violation (printed); 2: bad arguments.
#include "soak/Soak.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <set>

using namespace tavilon::soak;

namespace {

void print(const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QByteArray stepsFile(std::uint64_t seed, const std::vector<Step>& steps)
{
    QByteArray out = "# seed " + QByteArray::number(static_cast<qulonglong>(seed)) + "\n";
    for (const Step& s : steps)
        out += s.toString().toUtf8() + "\n";
    return out;
}

bool readSteps(const QString& path, std::uint64_t& seed, std::vector<Step>& steps)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression seedLine(QStringLiteral("^#\\s*seed\\s+(\\d+)"));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (const auto m = seedLine.match(text); m.hasMatch())
            seed = m.captured(1).toULongLong();
        else if (auto s = Step::parse(text))
            steps.push_back(*s);
    }
    return true;
}

// How a replay in a fresh process ends: "" when it keeps every invariant,
// else the broken invariant's name or "crash".
QString replayElsewhere(const QString& self, std::uint64_t seed, const std::vector<Step>& steps, const QString& dir)
{
    const QString path = dir + QStringLiteral("/candidate.steps");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("unwritable");
    f.write(stepsFile(seed, steps));
    f.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(self, {QStringLiteral("--replay"), path, QStringLiteral("--seed"), QString::number(seed)});
    p.waitForFinished(-1);
    if (p.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crash");
    if (p.exitCode() == 0)
        return {};
    static const QRegularExpression violation(QStringLiteral("VIOLATION seed \\d+ step \\d+: (\\w+):"));
    const auto m = violation.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1) : QStringLiteral("exit %1").arg(p.exitCode());
}

int minimizeAndReport(const QString& self, std::uint64_t seed, const std::vector<Step>& steps, const QString& how)
{
    QTemporaryDir dir;
    print(QStringLiteral("minimizing %1 steps (%2)...").arg(steps.size()).arg(how));
    const auto small = minimize(
        steps, [&](const std::vector<Step>& c) { return replayElsewhere(self, seed, c, dir.path()) == how; },
        [](const QString& p) { print(QStringLiteral("  ") + p); });
    print(QStringLiteral("minimal steps for %1 (seed %2):").arg(how).arg(seed));
    print(QString::fromUtf8(stepsFile(seed, small)).trimmed());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's folders go to a temporary home: a soak never touches the
    // user's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toLocal8Bit());
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Play sessions for this long."), QStringLiteral("N"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("The first session's seed."), QStringLiteral("S"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("stride"), QStringLiteral("Seeds go up by this much."), QStringLiteral("D"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("steps"), QStringLiteral("Steps per session."), QStringLiteral("K"), QStringLiteral("300")});
    parser.addOption({QStringLiteral("journal"), QStringLiteral("Write each session's steps here as played."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("replay"), QStringLiteral("Play the steps in FILE."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("minimize"), QStringLiteral("Minimize the failing steps in FILE."), QStringLiteral("FILE")});
    parser.process(app);

    bool ok = true;
    std::uint64_t seed = parser.value(QStringLiteral("seed")).toULongLong(&ok);
    if (!ok)
        return 2;

    for (const char* mode : {"replay", "minimize"}) {
        const QString option = QString::fromLatin1(mode);
        if (!parser.isSet(option))
            continue;
        std::vector<Step> steps;
        if (!readSteps(parser.value(option), seed, steps))
            return 2;
        if (option == QLatin1String("minimize")) {
            QTemporaryDir dir;
            const QString how = replayElsewhere(self, seed, steps, dir.path());
            if (how.isEmpty()) {
                print(QStringLiteral("%1 steps, no violation").arg(steps.size()));
                return 0;
            }
            return minimizeAndReport(self, seed, steps, how);
        }
        const Outcome o = replay(seed, steps);
        if (!o.failed()) {
            print(QStringLiteral("%1 steps, no violation").arg(steps.size()));
            return 0;
        }
        print(QStringLiteral("VIOLATION seed %1 step %2: %3: %4")
                  .arg(seed)
                  .arg(o.failedAt + 1)
                  .arg(o.violation.invariant, o.violation.detail));
        return 1;
    }

    const std::uint64_t stride = std::max<qulonglong>(1, parser.value(QStringLiteral("stride")).toULongLong());
    const int stepsPerSession = std::max(1, parser.value(QStringLiteral("steps")).toInt());
    const QString journalPath = parser.value(QStringLiteral("journal"));
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = parser.value(QStringLiteral("seconds")).toLongLong() * 1000;
    long long sessions = 0, steps = 0;
    std::map<QString, long long> actions;
    std::set<QString> used;
    while (clock.elapsed() < limit) {
        std::vector<Step> played;
        QFile journal(journalPath);
        if (!journalPath.isEmpty()) {
            if (!journal.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                return 2;
            journal.write(stepsFile(seed, {}));
        }
        const Outcome o = playRandom(seed, stepsPerSession, played, [&](const Step& s) {
            if (journal.isOpen())
                journal.write(s.toString().toUtf8() + "\n");
        });
        ++sessions;
        steps += o.failed() ? o.failedAt + 1 : static_cast<long long>(played.size());
        for (const Step& s : played)
            if (const QString t = targetOf(s); !t.isEmpty())
                used.insert(t);
        for (const Step& s : played)
            ++actions[s.action + (s.action == QLatin1String("fault") ? QLatin1Char(' ') + s.args.value(0) : QString())];
        if (o.failed()) {
            played.resize(static_cast<std::size_t>(o.failedAt) + 1);
            print(QStringLiteral("VIOLATION seed %1 step %2: %3: %4")
                      .arg(seed)
                      .arg(o.failedAt + 1)
                      .arg(o.violation.invariant, o.violation.detail));
            return minimizeAndReport(self, seed, played, o.violation.invariant);
        }
        seed += stride;
    }
    QStringList mix;
    for (const auto& [name, n] : actions)
        mix << QStringLiteral("%1 %2").arg(name).arg(n);
    print(QStringLiteral("no violation: %1 sessions, %2 steps (%3)").arg(sessions).arg(steps).arg(mix.join(QStringLiteral(", "))));
    // How much of what was offered the steps touched: controls (per window)
    // and menu entries; and the windows the player reached.
    int controls = 0, controlsUsed = 0, entries = 0, entriesUsed = 0;
    QStringList windows, untouched;
    for (const QString& o : coverage().offered) {
        if (o.startsWith(QLatin1String("window:"))) {
            windows << o.mid(7);
            continue;
        }
        const bool isEntry = o.startsWith(QLatin1String("menu/"));
        (isEntry ? entries : controls) += 1;
        if (used.count(o))
            (isEntry ? entriesUsed : controlsUsed) += 1;
        else
            untouched << o;
    }
    print(QStringLiteral("covered: %1 of %2 controls, %3 of %4 menu entries; windows reached (%5): %6")
              .arg(controlsUsed)
              .arg(controls)
              .arg(entriesUsed)
              .arg(entries)
              .arg(windows.size())
              .arg(windows.join(QStringLiteral(", "))));
    if (!untouched.isEmpty())
        print(QStringLiteral("never used: %1").arg(untouched.join(QStringLiteral(", "))));
    return 0;
}
