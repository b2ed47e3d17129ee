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
    // every group was applied).
    QString applyValues(const std::vector<SetupValue>& values);

    // Stops a running acquisition (Stop's handler).
    std::function<void()> stopAcquisition;

private:
    struct Group;
    std::vector<Group> groups() const;

    const PanelControls& m_c;
    AppState& m_state;
    SpectrumController& m_spectrum;
};

} // namespace tavilon
