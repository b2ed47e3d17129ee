#include "spectrum/SpectrumController.h"

#include "frontend/TimeBaseController.h"
#include "model/AppState.h"
#include "panel/PanelControls.h"
#include "platform/VbScrollBar.h"
#include "spectrum/FFTSetupPanel.h"

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>

namespace tavilon {

SpectrumController::SpectrumController(const PanelControls& c, AppState& state, TimeBaseController& timeBase,
                                       QWidget& windowParent, QObject* parent)
    : QObject(parent)
    , m_options(state.flags)
    , settings(m_options.values())
    , m_state(state)
    , m_timeBase(timeBase)
    , m_c(c)
    , m_windowParent(windowParent)
{
    connect(c.DoFFT, &QCheckBox::toggled, this, &SpectrumController::DoFFT_Click);
    // A choice in the window starts the averages afresh as the panel's Clear does.
    connect(&m_options, &SpectrumOptions::clearData, c.ClearData, &QAbstractButton::click);
}

SpectrumController::~SpectrumController() = default;

void SpectrumController::DoFFT_Click()
{
    // The panel's availability rules have already taken pre-trigger mode,
    // the X/Y view, the position and "full record" out of reach (or given
    // them back).
    m_c.ShowRef[1]->setChecked(false);
    m_c.ShowRef[2]->setChecked(false);
    if (m_c.DoFFT->isChecked()) {
        showSetup(true);
        m_timeBase.SetHorAxisUnits(2);
        m_c.HorPos->setVbValue(m_c.HorPos->vbMin());
        emit clearMeasurementsRequested();
    } else {
        showSetup(false);
        m_timeBase.SetHorAxisUnits(1);
    }
}

FFTSetupPanel* SpectrumController::setupPanel() const
{
    return m_setupPanel;
}

bool SpectrumController::setupShown() const
{
    return m_setupPanel && m_setupPanel->isVisible();
}

void SpectrumController::showSetup(bool shown)
{
    if (!shown) {
        if (m_setupPanel)
            m_setupPanel->hide();
        return;
    }
    if (!m_setupPanel)
        m_setupPanel = new FFTSetupPanel(m_options, &m_windowParent);
    m_setupPanel->show();
}

void SpectrumController::setSpectrumDefaults()
{
    m_options.setDefaults();
}

void SpectrumController::processFrame(std::vector<double>& FFTInput, int channel, int n, int leadingSkip)
{
    // The analysed stretch starts after the points that are not valid for
    // the time base (CH1's skip, for either channel).
    dropLeadingPoints(FFTInput, leadingSkip);
    m_engine.RealFFT(FFTInput, settings.FFTFilterVal);
    m_engine.ProcessSpectrum(DisplayRecord::channelY(channel), n, settings, m_state.DisplayData);
}

} // namespace tavilon
