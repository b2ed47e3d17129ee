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
    name = withExtension(name, QLatin1StringView(".csv"));
    if (!mayWrite(prompts, name))
        return;

    ExportInputs in;
    in.data = &m_state.DisplayData;
    in.view = m_c.DoFFT->isChecked() ? ExportView::Spectrum
              : m_c.ModeXY->isChecked() ? ExportView::XY
                                        : ExportView::Time;
    in.points = m_state.instrument.ValidRecordLength;
    const int index = m_c.TimeBase->currentIndex();
    // The nominal interval of the time base: its time label per division / 10.
    in.sampleInterval = SecondsPerDiv(index, m_c.ScopeMode->isChecked()) / 10;
    in.hertzPerDiv = HertzPerDiv(index);
    in.logarithmic = m_spectrum.FFTScaleVal != 1;
    for (int ch : {1, 2}) {
        const auto i = static_cast<std::size_t>(ch);
        in.voltsPerUnit[i] = VoltsPerUnit(m_c.AmpGain[i]->currentIndex(), m_state.timing.ProbeFactor[i]);
        in.groundLevel[i] = 100 - m_plot.GetGndPos(ch);
    }
    if (!writeFileWhole(name, exportData(in)).isEmpty())
        prompts.message(QStringLiteral("Make sure the file is not already open in another program."),
                        QStringLiteral("Could not open file!"), Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

} // namespace tavilon
