// Fills PanelControls from the controls the panel has built, by their names.

#include "panel/MainPanel.h"

#include "platform/FindControl.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <type_traits>

namespace tavilon {

namespace {

// A control this panel has built, found by its name; a missing one is a
// fault of the panel itself.
template <typename T>
T* built(const QObject& root, const QString& name)
{
    // The search is recursive and matches type and name together: a control with the right name
    // but another type counts as missing.
    T* control = root.findChild<T*>(name);
    // qFatal ends the program, so the returned pointer is never null and callers need no check of
    // their own.
    if (!control)
        qFatal("MainPanel: no control %s", qPrintable(name));
    return control;
}

} // namespace

// Runs once the controls and the menus exist, since a name not found is fatal. The pointers stored
// here do not own anything; the controls belong to the panel's object tree.
void MainPanel::collectControls()
{
    // The macros below refer to this reference by its name c.
    PanelControls& c = m_controls;
// The field's name is also the object name looked up, and its declared type picks the class:
// RunScan becomes c.RunScan = built<QPushButton>(*this, "RunScan"). Renaming a field therefore
// means renaming the control's object name as well.
#define TAVILON_CONTROL(member) c.member = built<std::remove_pointer_t<decltype(c.member)>>(*this, QStringLiteral(#member))
// The same for an array of controls: value_type is the pointer type, and controlName makes the
// object name from the field and the channel. AmpGain becomes two assignments, to c.AmpGain[1] and
// c.AmpGain[2], both looked up as QComboBox. Index 0 is never assigned and stays null.
#define TAVILON_CHANNEL_CONTROL(member)                                                                  \
    for (int ch = 1; ch <= 2; ++ch)                                                                        \
    c.member[ch] = built<std::remove_pointer_t<decltype(c.member)::value_type>>(*this, controlName(#member, ch))
    // A field added to PanelControls needs a line here too; without one it compiles but stays
    // null.
    TAVILON_CONTROL(RunScan);
    TAVILON_CONTROL(StopScan);
    TAVILON_CONTROL(ClearData);
    TAVILON_CONTROL(RunCont);
    TAVILON_CONTROL(RunSingle);
    TAVILON_CONTROL(AcqAvg);
    TAVILON_CONTROL(UpDownAcqAvg);
    TAVILON_CONTROL(Label2);
    TAVILON_CONTROL(AcqCount);
    TAVILON_CONTROL(LogToFile);
    TAVILON_CONTROL(ScopeMode);
    TAVILON_CONTROL(RollMode);
    TAVILON_CHANNEL_CONTROL(Offset);
    TAVILON_CHANNEL_CONTROL(ResetOffset);
    TAVILON_CONTROL(TriggerLevel);
    TAVILON_CONTROL(ResetTriggerLevel);
    TAVILON_CHANNEL_CONTROL(ShowChan);
    TAVILON_CHANNEL_CONTROL(SaveToRef);
    TAVILON_CHANNEL_CONTROL(ShowRef);
    TAVILON_CONTROL(DisplayVectors);
    TAVILON_CONTROL(LinesBold);
    TAVILON_CONTROL(DisplayDots);
    TAVILON_CONTROL(Persistence);
    TAVILON_CONTROL(DisplayLevels);
    TAVILON_CONTROL(Cursors);
    TAVILON_CHANNEL_CONTROL(Cursor);
    TAVILON_CONTROL(CursorMath);
    TAVILON_CONTROL(ShowMath);
    TAVILON_CONTROL(MathOp);
    TAVILON_CONTROL(MathScale);
    TAVILON_CONTROL(MathPos);
    TAVILON_CONTROL(MathScaleLabel);
    TAVILON_CONTROL(ModeXY);
    TAVILON_CONTROL(DoFFT);
    TAVILON_CONTROL(FFTSetup);
    TAVILON_CHANNEL_CONTROL(AmpGain);
    TAVILON_CHANNEL_CONTROL(UpDownGain);
    TAVILON_CHANNEL_CONTROL(Attenuation);
    TAVILON_CHANNEL_CONTROL(Coupling);
    TAVILON_CONTROL(TimeBase);
    TAVILON_CONTROL(UpDownTimeBase);
    TAVILON_CONTROL(SampleRate);
    TAVILON_CONTROL(DelayLabelText);
    TAVILON_CONTROL(PretrigLabelText);
    TAVILON_CONTROL(DelayLabel);
    TAVILON_CONTROL(Delay);
    TAVILON_CONTROL(PreTriggerMode);
    TAVILON_CONTROL(TriggerAuto);
    TAVILON_CONTROL(TriggerCH1);
    TAVILON_CONTROL(TriggerCH2);
    TAVILON_CONTROL(TriggerRising);
    TAVILON_CONTROL(TriggerFalling);
    TAVILON_CONTROL(TriggerBoth);
    TAVILON_CONTROL(NoiseReject);
    TAVILON_CONTROL(HoldoffLabel);
    TAVILON_CONTROL(Holdoff);
    TAVILON_CONTROL(UpDownHoldoff);
    // Declared as a plain QWidget, so a widget of whatever class matches as long as it has this
    // name.
    TAVILON_CONTROL(PlotArea);
    TAVILON_CONTROL(HorPos);
    TAVILON_CONTROL(HorPosFine);
    TAVILON_CONTROL(HorPosDisplay);
    TAVILON_CONTROL(ShowFullRecord);
    TAVILON_CONTROL(FrameRate);
    TAVILON_CONTROL(StatusBar);
    // The menu actions are children of their menus, not of the panel itself, and are reached
    // because the search is recursive. Entries that buildMenus has hidden are found too, as hiding
    // does not remove them from the object tree.
    TAVILON_CONTROL(menuLoadSetup);
    TAVILON_CONTROL(menuSaveSetupAs);
    TAVILON_CONTROL(menuExportData);
    TAVILON_CONTROL(menuSavePicture);
    TAVILON_CONTROL(menuCopyPicture);
    TAVILON_CONTROL(menuSaveWaveforms);
    TAVILON_CONTROL(menuOpenWaveform);
    TAVILON_CONTROL(menuRestoreDefaults);
    TAVILON_CONTROL(menuRemoteControl);
    TAVILON_CONTROL(menuExit);
    TAVILON_CONTROL(menuMeasurements);
    TAVILON_CONTROL(menuFFTMeasurements);
    TAVILON_CONTROL(menuDMM_Display);
    TAVILON_CONTROL(menuSignalGen);
    TAVILON_CONTROL(menuProbeCalibration);
    TAVILON_CONTROL(menuLevelCompensation);
    TAVILON_CONTROL(menuCommSetup);
    TAVILON_CONTROL(menuAbout);
#undef TAVILON_CHANNEL_CONTROL
#undef TAVILON_CONTROL
    // These arrays are indexed by bar, not by channel, and their names are formed by appending the
    // number: bar 2 gives "VertCursorScrollbar2" and "HorCursorScrollbar2". That is why they do
    // not go through the channel macro.
    for (int bar = 1; bar <= 2; ++bar) {
        c.VertCursorScrollbar[bar] = built<VbScrollBar>(*this, QStringLiteral("VertCursorScrollbar%1").arg(bar));
        c.HorCursorScrollbar[bar] = built<VbScrollBar>(*this, QStringLiteral("HorCursorScrollbar%1").arg(bar));
    }
}

} // namespace tavilon
