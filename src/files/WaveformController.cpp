#include "files/WaveformController.h"

#include "display/PlotController.h"
#include "files/DataExport.h"
#include "files/ExportController.h"
#include "files/ReferenceStore.h"
#include "files/SigrokSession.h"
#include "files/WaveformFile.h"
#include "model/AppState.h"
#include "model/GlobalFunctions.h"
#include "panel/PanelControls.h"
#include "platform/FileNames.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <cmath>

namespace tavilon {

WaveformController::WaveformController(const PanelControls& c, AppState& state, PlotController& plot,
                                       QObject* parent)
    : QObject(parent)
    , m_c(c)
    , m_state(state)
    , m_plot(plot)
{
    chooseChannel = [this](const QString& file, const QStringList& channels) {
        return OpenWaveformDialog::ask(m_c.PlotArea ? m_c.PlotArea->window() : nullptr, file, channels, 1);
    };
    // Runs after the plot's own handler has copied the channel: in the X/Y
    // view either button fills REF1.
    for (int n = 1; n <= 2; ++n)
        connect(m_c.SaveToRef[static_cast<std::size_t>(n)], &QAbstractButton::clicked, this,
                [this, n] { referenceFilled(m_c.ModeXY->isChecked() ? 1 : n); });
    // A session holds a time axis: the entries are offered in the time view only.
    for (QAbstractButton* view : {static_cast<QAbstractButton*>(m_c.DoFFT), static_cast<QAbstractButton*>(m_c.ModeXY)})
        connect(view, &QAbstractButton::toggled, this, [this] { updateAvailability(); });
    updateAvailability();
}

bool WaveformController::timeView() const
{
    return !m_c.DoFFT->isChecked() && !m_c.ModeXY->isChecked();
}

void WaveformController::updateAvailability()
{
    // A session holds a time trace: the X/Y and spectrum views keep their
    // references in other terms (the X/Y pair, the spectrum's bins), which
    // a trace opened there would overwrite.
    for (QAction* entry : {m_c.menuSaveWaveforms, m_c.menuOpenWaveform})
        if (entry)
            entry->setEnabled(timeView());
}

void WaveformController::setStatus(const QString& text)
{
    if (m_c.StatusBar)
        m_c.StatusBar->setText(text);
}

namespace {

// The export's conversion of the display record at this moment.
ExportInputs timeViewInputs(const PanelControls&, const AppState& state, const PlotController& plot)
{
    return recordExportInputs(state, plot);
}

// Whether a channel's column holds a record: a display record that was
// never filled holds 0 in every point.
bool columnFilled(const DisplayRecord& d, int column, int points)
{
    for (int r = 1; r <= std::min(points, DisplayRecord::kRows); ++r)
        if (d(r, column) != 0.0)
            return true;
    return false;
}

// "1 MSa/s", "100.1 kSa/s", "0.5 Sa/s": six significant digits at most.
QString rateText(double rate)
{
    const char* prefix = "";
    double value = rate;
    if (rate >= 1e6) {
        prefix = "M";
        value = rate / 1e6;
    } else if (rate >= 1e3) {
        prefix = "k";
        value = rate / 1e3;
    }
    return QString::number(value, 'g', 6) + QLatin1Char(' ') + QLatin1String(prefix) + QStringLiteral("Sa/s");
}

} // namespace

void WaveformController::menuSaveWaveforms_Click()
{
    if (!timeView())
        return; // the entry belongs to the time view
    Prompts& prompts = m_state.prompts;
    const QString title = QString::fromLatin1(kSaveTitle);
    QString name = prompts.saveFile(title, QString::fromLatin1(kSessionFilter));
    if (name.isEmpty())
        return; // cancelled: nothing is written
    name = withExtension(name, QLatin1StringView(sigrok::kExtension));
    if (!mayWrite(prompts, name))
        return;

    // The record as it is at this moment (a running acquisition goes on:
    // nothing below yields).
    const ExportInputs in = timeViewInputs(m_c, m_state, m_plot);
    // The references that hold data and are shown; the record's channels
    // whole (a shorter reference is padded with no data).
    WaveformColumns columns;
    columns.include = {columnFilled(m_state.DisplayData, DisplayRecord::kCh1Y, in.points),
                       columnFilled(m_state.DisplayData, DisplayRecord::kCh2Y, in.points),
                       m_holds[0] && m_c.ShowRef[1]->isChecked(), m_holds[1] && m_c.ShowRef[2]->isChecked()};
    const double interval = in.sampleInterval;
    const Waveforms waveforms = recordWaveforms(in, interval > 0 ? 1.0 / interval : 0.0, columns);
    if (waveforms.channels.empty() || waveforms.channels.front().volts.empty()) {
        prompts.message(QString::fromLatin1(kNothingToSave), title, Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    QString why;
    const QByteArray bytes = sigrok::write(waveforms, &why);
    if (why.isEmpty())
        why = writeFileWhole(name, bytes);
    if (!why.isEmpty())
        prompts.message(QString::fromLatin1(kSaveFailed).arg(name, why), title, Prompts::Buttons::Ok,
                        Prompts::Icon::Warning);
}

void WaveformController::menuOpenWaveform_Click()
{
    if (!timeView())
        return; // the entry belongs to the time view
    Prompts& prompts = m_state.prompts;
    const QString title = QString::fromLatin1(kOpenTitle);
    const QString name = prompts.openFile(title, QString::fromLatin1(kOpenFilter));
    if (name.isEmpty())
        return; // cancelled: nothing changes
    const auto refuse = [&](const QString& why) {
        prompts.message(QString::fromLatin1(kOpenFailed).arg(name, why), title, Prompts::Buttons::Ok,
                        Prompts::Icon::Warning);
    };
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // A file beyond any use is refused before it is read. A session is then
    // read whole, a CSV line by line only as far as the record's points need.
    if (file.size() > kMaxFileBytes)
        return refuse(QStringLiteral("The file is larger than %1 MB.").arg(kMaxFileBytes / (1024 * 1024)));
    // The held record's own time points.
    const double recordInterval = m_plot.recordInterval();
    const int rows = std::min(m_state.instrument.RecordLength, DisplayRecord::kRows);
    const WaveformsRead read = readWaveformFile(file, [recordInterval, rows](double fileRate) {
        return samplesUsed(fileRate, recordInterval > 0 ? recordInterval : 1.0 / fileRate, rows);
    });
    if (file.error() != QFileDevice::NoError)
        return refuse(file.errorString());
    file.close();
    if (!read.waveforms)
        return refuse(read.error);
    const Waveforms& w = *read.waveforms;
    QStringList names;
    for (const Waveforms::Channel& ch : w.channels)
        names << ch.name;
    const auto choice = chooseChannel ? chooseChannel(name, names) : std::nullopt;
    if (!choice || choice->channel < 0 || choice->channel >= static_cast<int>(w.channels.size()))
        return; // cancelled: nothing changes
    const int ref = choice->reference == 2 ? 2 : 1;

    // The reference's percent-of-height form through its channel's scale
    // and 0 V level as they are now (which it keeps), on the record's own
    // time points.
    const TraceScale scale = m_plot.panelScale(ref);
    const auto i = static_cast<std::size_t>(ref);
    const double interval = recordInterval > 0 ? recordInterval : 1.0 / w.sampleRate;
    const ReferenceTrace trace = referenceFromVolts(w.channels[static_cast<std::size_t>(choice->channel)].volts,
                                                    w.sampleRate, interval, rows, scale.voltsPerUnit,
                                                    scale.groundLevel());
    DisplayRecord& d = m_state.DisplayData;
    for (int r = 1; r <= rows; ++r) {
        d(r, DisplayRecord::refX(ref)) = r - 1;
        d(r, DisplayRecord::refY(ref)) = trace.percent[static_cast<std::size_t>(r - 1)];
    }
    d.scale(DisplayRecord::refTrace(ref)) = scale;
    QCheckBox* show = m_c.ShowRef[i];
    if (!show->isChecked())
        show->setChecked(true); // its handler redraws
    else
        m_plot.UpdatePlot();

    const QString refName = QStringLiteral("REF%1").arg(ref);
    const QString shortName = QFileInfo(name).fileName();
    const QString channel = names[choice->channel];
    setStatus(trace.resampled ? QString::fromLatin1(kResampledStatus)
                                    .arg(refName, channel, shortName, rateText(w.sampleRate), rateText(1.0 / interval))
                              : QString::fromLatin1(kLoadedStatus).arg(refName, channel, shortName));
    // After the text above, so that a failure to keep the references is
    // what the status line shows.
    referenceFilled(ref);
}

QString WaveformController::referencesPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
           + QString::fromLatin1(kReferencesFileName);
}

void WaveformController::referenceFilled(int ref)
{
    m_holds[static_cast<std::size_t>(ref - 1)] = true;
    if (userFolders)
        keepReferences();
}

QString WaveformController::keepReferences()
{
    const QString path = referencesPath();
    QString why;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        why = QStringLiteral("the folder %1 cannot be made").arg(QFileInfo(path).absolutePath());
    else
        why = writeFileWhole(path, encodeReferences(m_state.DisplayData, m_holds,
                                                    {m_plot.traceScale(DisplayRecord::refTrace(1)),
                                                     m_plot.traceScale(DisplayRecord::refTrace(2))}));
    m_unkept = !why.isEmpty();
    if (m_unkept)
        setStatus(QString::fromLatin1(kReferencesNotKept).arg(why));
    return why;
}

QString WaveformController::keepUnkeptReferences()
{
    return userFolders && m_unkept ? keepReferences() : QString();
}

void WaveformController::restoreReferences(bool show)
{
    if (!userFolders)
        return;
    QFile file(referencesPath());
    if (!file.exists())
        return;
    std::optional<StoredReferences> stored;
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes)
        stored = decodeReferences(file.readAll());
    if (!stored) {
        setStatus(QString::fromLatin1(kReferencesDamaged));
        return;
    }
    DisplayRecord& d = m_state.DisplayData;
    for (int ref = 1; ref <= 2; ++ref) {
        const auto k = static_cast<std::size_t>(ref - 1);
        if (!stored->holds[k])
            continue;
        m_holds[k] = true;
        // The volts come back through the channel's scale as it is now, which
        // the reference keeps (a file of levels is read at that scale).
        const TraceScale scale = m_plot.panelScale(ref);
        for (int r = 1; r <= DisplayRecord::kRows; ++r) {
            d(r, DisplayRecord::refX(ref)) = stored->columns(r, DisplayRecord::refX(ref));
            const double y = stored->columns(r, DisplayRecord::refY(ref));
            d(r, DisplayRecord::refY(ref)) = stored->percent ? y
                                             : std::isnan(y) || !scale.known() ? DisplayRecord::kNoData
                                                                               : scale.level(y);
        }
        d.scale(DisplayRecord::refTrace(ref)) = scale;
        QCheckBox* box = m_c.ShowRef[static_cast<std::size_t>(ref)];
        if (show && box->isEnabled())
            box->setChecked(true);
    }
    m_plot.UpdatePlot();
}

} // namespace tavilon
