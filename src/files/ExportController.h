#pragma once

#include <QObject>

namespace tavilon {

struct AppState;
struct PanelControls;
class PlotController;
struct SpectrumSettings;

// File > "Export Data": the display record of the current view to a
// comma-separated file.
class ExportController final : public QObject {
    Q_OBJECT
public:
    ExportController(const PanelControls& c, AppState& state, PlotController& plot,
                     const SpectrumSettings& spectrum, QObject* parent = nullptr);

    void menuExportData_Click();

private:
    const PanelControls& m_c;
    AppState& m_state;
    PlotController& m_plot;
    const SpectrumSettings& m_spectrum;
};

} // namespace tavilon
