#pragma once

#include "files/OpenWaveformDialog.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace tavilon {

struct AppState;
struct PanelControls;
class PlotController;

// File > "Save Waveforms" (the time view's record as a sigrok session) and
// "Open Waveform" (a channel of a session or of this program's CSV into REF1
// or REF2), and the references kept between runs: REF1 and REF2 are written
// to the user's data folder whenever one is saved or loaded and put back at
// start.
class WaveformController final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSessionFilter = "sigrok Session Files (*.sr)";
    static constexpr const char* kOpenFilter =
        "Waveform Files (*.sr *.csv);;sigrok Session Files (*.sr);;ASCII Data Files (*.csv)";
    static constexpr const char* kSaveTitle = "Save Waveforms";
    static constexpr const char* kOpenTitle = "Open Waveform";
    static constexpr const char* kNothingToSave = "There is no waveform to save.";
    static constexpr const char* kSaveFailed = "The session file %1 could not be written: %2";
    static constexpr const char* kOpenFailed = "Cannot open %1: %2";
    static constexpr const char* kLoadedStatus = "%1: %2 of %3";
    static constexpr const char* kResampledStatus =
        "%1: %2 of %3, resampled from %4 to %5 (nearest point)";
    static constexpr const char* kReferencesNotKept = "The references could not be kept: %1";
    static constexpr const char* kReferencesDamaged =
        "The kept references could not be read and were left out.";
    // Files larger than this are refused before they are read.
    static constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;

    WaveformController(const PanelControls& c, AppState& state, PlotController& plot, QObject* parent = nullptr);

    void menuSaveWaveforms_Click();
    void menuOpenWaveform_Click();

    // Asks which channel of the file goes into which reference; the dialog
    // by default (tests may answer it).
    std::function<std::optional<OpenWaveformDialog::Choice>(const QString& file, const QStringList& channels)>
        chooseChannel;

    // Whether REF1, REF2 hold a waveform (saved from a channel or loaded).
    bool holds(int ref) const { return m_holds[static_cast<std::size_t>(ref - 1)]; }

    // Whether the references are kept in the user's data folder (the window
    // program; tests that do not test it leave that folder alone).
    bool userFolders = false;

    // Where the references are kept.
    static QString referencesPath();
    // Puts the kept references back into the display record; with `show`,
    // those holding data are switched on. A damaged file is left out with a
    // note in the status line.
    void restoreReferences(bool show);
    // At exit: writes the references again when their last write failed.
    // Why it failed again, or an empty string.
    QString keepUnkeptReferences();

private:
    // A reference was filled: remember it and write the file.
    void referenceFilled(int ref);
    // Writes the file; why it failed, or an empty string.
    QString keepReferences();
    bool timeView() const;
    void updateAvailability();
    void setStatus(const QString& text);

    const PanelControls& m_c;
    AppState& m_state;
    PlotController& m_plot;
    std::array<bool, 2> m_holds{false, false};
    bool m_unkept = false; // the last write of the references failed
};

} // namespace tavilon
