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
    , m_state(state)
    , m_timeBase(timeBase)
    , m_c(c)
    , m_setupPanel(new FFTSetupPanel(settings, state, *c.ClearData, &windowParent))
{
    connect(c.DoFFT, &QCheckBox::toggled, this, &SpectrumController::DoFFT_Click);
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
        m_setupPanel->showPanel();
        m_timeBase.SetHorAxisUnits(2);
        m_c.HorPos->setVbValue(m_c.HorPos->vbMin());
        emit clearMeasurementsRequested();
    } else {
        m_setupPanel->hide();
        m_timeBase.SetHorAxisUnits(1);
    }
}

void SpectrumController::setSpectrumDefaults()
{
    settings.FFTFilterVal = 2;
    settings.FFTScaleVal = 1;
    settings.FFTDisplayVal = 1;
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
