#pragma once

#include "files/DataExport.h"

#include <QObject>

namespace tavilon {

struct AppState;
struct PanelControls;
class PlotController;
struct SpectrumSettings;

// The display record's conversion into seconds and volts as a file takes it
// (the time view): its points, the interval and scales the record was taken
// with, each reference's own scale (none for a reference holding nothing).
ExportInputs recordExportInputs(const AppState& state, const PlotController& plot);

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
