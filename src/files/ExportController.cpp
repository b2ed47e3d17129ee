/*
 * Turns the display record and its scales into export inputs and, on the menu command, writes them
 * to a file the user names. recordExportInputs() fills in the time view; the click handler then
 * sets the view and the spectrum fields before exportData() formats the text. A cancelled dialog
 * or a refusal by mayWrite() ends the command with nothing written.
 */
#include "files/ExportController.h"

#include "display/PlotController.h"
#include "files/DataExport.h"
#include "model/AppState.h"
#include "model/GlobalFunctions.h"
#include "panel/PanelControls.h"
#include "platform/FileNames.h"
#include "spectrum/SpectrumEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

namespace tavilon {

ExportInputs recordExportInputs(const AppState& state, const PlotController& plot)
{
    ExportInputs in;
    const DisplayRecord& d = state.DisplayData;
    // Points at the state's record instead of copying it, so the inputs must be used before that
    // record changes or goes away.
    in.data = &d;
    in.view = ExportView::Time;
    in.points = state.instrument.ValidRecordLength;
    // The time the read-outs give: the record's own interval, timing
    // correction included.
    in.sampleInterval = plot.recordInterval();
    for (int n : {1, 2}) {
        const auto i = static_cast<std::size_t>(n);
        const TraceScale channel = plot.traceScale(n);
        in.voltsPerUnit[i] = channel.voltsPerUnit;
        in.groundLevel[i] = channel.groundLevel();
        const TraceScale& ref = d.scale(DisplayRecord::refTrace(n));
        in.refVoltsPerUnit[i] = ref.known() ? ref.voltsPerUnit : 0;
        in.refGroundLevel[i] = ref.groundLevel();
    }
    return in;
}

ExportController::ExportController(const PanelControls& c, AppState& state, PlotController& plot,
                                   const SpectrumSettings& spectrum, QObject* parent)
    : QObject(parent)
    , m_c(c)
    , m_state(state)
    , m_plot(plot)
    , m_spectrum(spectrum)
{
}

void ExportController::menuExportData_Click()
{
    Prompts& prompts = m_state.prompts;
    QString name = prompts.saveFile(QString(), QStringLiteral("ASCII Data Files (*.csv)"));
    if (name.isEmpty())
        return; // cancelled: nothing is written
    // The extension comes first, so that mayWrite() judges the very name that is written.
    name = withExtension(name, QLatin1StringView(".csv"));
    if (!mayWrite(prompts, name))
        return;

    ExportInputs in = recordExportInputs(m_state, m_plot);
    // The spectrum wins when both DoFFT and ModeXY are checked.
    in.view = m_c.DoFFT->isChecked() ? ExportView::Spectrum
              : m_c.ModeXY->isChecked() ? ExportView::XY
                                        : ExportView::Time;
    // The frequencies the spectrum's read-outs give, timing correction
    // included.
    in.hertzPerDiv = m_state.timing.FFTFreqPerDiv;
    in.logarithmic = m_spectrum.FFTScaleVal != 1;
    // An empty string means success; the reason for a failure is dropped in favour of one fixed
    // message.
    if (!writeFileWhole(name, exportData(in)).isEmpty())
        prompts.message(QStringLiteral("Make sure the file is not already open in another program."),
                        QStringLiteral("Could not open file!"), Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

} // namespace tavilon
