#pragma once

#include "files/SetupCodec.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tavilon {

struct AppState;
struct PanelControls;
class SpectrumController;

// File > "Save Setup As" and "Load Setup": the main panel's state in a
// setup file. Loading applies each value at once through its control, so the
// control's handlers run as for a user's change, in the order of the file.
class SetupController final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFilter = "Setup Files (*.vrx)";

    SetupController(const PanelControls& c, AppState& state, SpectrumController& spectrum,
                    QObject* parent = nullptr);

    void menuSaveSetupAs_Click();
    void menuLoadSetup_Click();

    // The 90 values of the panel as they stand, in file order.
    std::vector<SetupValue> panelValues() const;
    // Applies the values of complete groups in file order; on a value that a
    // control would not take, stops and returns the group's key (empty when
    // every group was applied). Every value is checked against what its
    // control takes before anything is applied; only a value outside a range
    // that an earlier group sets (the mode's time base list, the pre-trigger
    // delay, the view's cursor bars) is found while applying, after the
    // groups before it.
    QString applyValues(const std::vector<SetupValue>& values);
    // The key of the first complete group holding a value its control never
    // takes, or empty.
    QString refusedValue(const std::vector<SetupValue>& values) const;

signals:
    // A setup is about to be loaded or saved while an acquisition runs: it
    // is stopped first (Stop's handler).
    void stopAcquisitionRequested();

private:
    struct Group;
    std::vector<Group> groups() const;
    // Gives `take` the values of each complete group in file order; returns
    // the key of the group it refuses, or empty.
    QString forEachCompleteGroup(const std::vector<SetupValue>& values,
                                 const std::function<bool(const Group&, const SetupValue*)>& take) const;

    const PanelControls& m_c;
    AppState& m_state;
    SpectrumController& m_spectrum;
};

} // namespace tavilon
