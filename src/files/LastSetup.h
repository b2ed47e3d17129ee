#pragma once

#include "files/SetupCodec.h"

#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QComboBox;

namespace tavilon {

struct PanelControls;
class SetupController;
class VbScrollBar;

// The panel kept between runs: saved as a setup file in the user's
// configuration folder when the program ends and applied after the next
// start-up, through the same loader as File > Load Setup. It also keeps the
// factory panel as the start-up left it, for File > Restore Defaults and for
// a saved setup that turns out damaged.
//
// Choices that a setup file does not hold (the math trace, the statistics)
// are kept beside it in a small key=value file of their own, so that the
// setup file stays what Save Setup writes.
class LastSetup {
public:
    static constexpr const char* kFileName = "last-setup.vrx";
    static constexpr const char* kMoreFileName = "last-view.ini";
    static constexpr const char* kDamagedStatus =
        "The last setup could not be used (%1); the panel starts with its defaults.";
    static constexpr const char* kNotSavedStatus = "The setup could not be kept for the next start: %1";
    static constexpr const char* kAppliedStatus = "The last setup was restored.";

    LastSetup(SetupController& setup, const PanelControls& c);

    static QString path();
    static QString morePath();

    // A choice kept beside the setup file: its key, its value as text, and
    // how a kept text is applied (a text the control refuses changes
    // nothing). Register them before rememberFactory(), in the order they
    // are to be applied. Those marked `beforeSetup` are applied before the
    // setup file (the probe and coupling, which the gains and offsets are
    // read against; the full-record view, which sets the time base list and
    // the cursor bars' ranges the file's values are for), the others after.
    struct KeptValue {
        QString key;
        std::function<QString()> get;
        std::function<void(const QString&)> set;
        bool beforeSetup = false;
    };
    void keep(KeptValue value) { m_kept.push_back(std::move(value)); }
    // A check box or option button, a list or a scroll bar, under its
    // objectName or the key given.
    void keep(QAbstractButton* checkBox, const QString& key = {}, bool beforeSetup = false);
    void keep(QComboBox* list, const QString& key = {}, bool beforeSetup = false);
    void keep(VbScrollBar* bar, const QString& key = {});

    // Remembers the panel as it stands as the factory panel (right after the
    // start-up's Init).
    void rememberFactory();
    // Applies the saved setup, if there is one. A file that cannot be read
    // or applied whole changes nothing and leaves a note in the status line.
    // Returns whether a setup was applied.
    bool applySaved();
    // Writes the panel as it stands; an empty string, or why it failed.
    QString save();
    // Gives the panel its factory values again.
    void applyFactory();
    // Whether the applied setup had reference `ref` (1, 2) shown; true when
    // no setup was applied.
    bool referenceShown(int ref) const;

    // How long the note that the last setup was restored stays over the
    // cursor read-out, which takes the status line at every redraw.
    static constexpr int kAppliedNoteMs = 8000;

private:
    void setStatus(const QString& text);
    bool applyMore(bool beforeSetup);
    QString saveMore();
    void applyMoreFactory(bool beforeSetup);

    SetupController& m_setup;
    const PanelControls& m_c;
    std::vector<SetupValue> m_factory;
    std::vector<KeptValue> m_kept;
    std::vector<QString> m_keptFactory;
    std::vector<SetupValue> m_applied;
};

} // namespace tavilon
