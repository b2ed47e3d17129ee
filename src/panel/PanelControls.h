#pragma once

#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tavilon {

class UpDown;
class VbScrollBar;

// A control per channel, indexed by channel 1 and 2 as the handlers are
// written ("AmpGain(1)"); index 0 stays empty.
template <typename T>
using PerChannel = std::array<T*, 3>;

// Every control of the main panel, typed. The panel fills it once when it
// builds its controls and hands it to the controllers, so that each of them
// takes the controls it works with as constructor arguments instead of
// looking them up by name. The objectNames stay for tests and tools.
struct PanelControls {
    // Acquisition.
    QPushButton* RunScan = nullptr;
    QPushButton* StopScan = nullptr;
    QPushButton* ClearData = nullptr;
    QRadioButton* RunCont = nullptr;
    QRadioButton* RunSingle = nullptr;
    QComboBox* AcqAvg = nullptr;
    UpDown* UpDownAcqAvg = nullptr;
    QLabel* Label2 = nullptr; // "Acqs:"
    QLabel* AcqCount = nullptr;
    QCheckBox* LogToFile = nullptr;
    QRadioButton* ScopeMode = nullptr;
    QRadioButton* RollMode = nullptr;

    // Levels.
    PerChannel<VbScrollBar> Offset{};
    PerChannel<QPushButton> ResetOffset{};
    VbScrollBar* TriggerLevel = nullptr;
    QPushButton* ResetTriggerLevel = nullptr;

    // Display.
    PerChannel<QCheckBox> ShowChan{};
    PerChannel<QPushButton> SaveToRef{};
    PerChannel<QCheckBox> ShowRef{};
    QCheckBox* DisplayVectors = nullptr;
    QCheckBox* LinesBold = nullptr;
    QCheckBox* DisplayDots = nullptr;
    QCheckBox* Persistence = nullptr;
    QCheckBox* DisplayLevels = nullptr;
    QCheckBox* Cursors = nullptr;
    PerChannel<QRadioButton> Cursor{};
    QRadioButton* CursorMath = nullptr; // the cursors read the math trace's scale
    QCheckBox* ModeXY = nullptr;
    QCheckBox* DoFFT = nullptr;
    QPushButton* FFTSetup = nullptr;
    // The math trace: on/off, its operation, its scale (a factor of the
    // scale chosen from the channels) and its zero.
    QCheckBox* ShowMath = nullptr;
    QComboBox* MathOp = nullptr;
    QComboBox* MathScale = nullptr;
    VbScrollBar* MathPos = nullptr;

    // Vertical.
    PerChannel<QComboBox> AmpGain{};
    PerChannel<UpDown> UpDownGain{};
    PerChannel<QComboBox> Attenuation{};
    PerChannel<QComboBox> Coupling{};

    // Horizontal.
    QComboBox* TimeBase = nullptr;
    UpDown* UpDownTimeBase = nullptr;
    QLabel* SampleRate = nullptr;
    QLabel* DelayLabelText = nullptr;
    QLabel* PretrigLabelText = nullptr;
    QLabel* DelayLabel = nullptr;
    VbScrollBar* Delay = nullptr;
    QCheckBox* PreTriggerMode = nullptr;

    // Trigger.
    QRadioButton* TriggerAuto = nullptr;
    QRadioButton* TriggerCH1 = nullptr;
    QRadioButton* TriggerCH2 = nullptr;
    QRadioButton* TriggerRising = nullptr;
    QRadioButton* TriggerFalling = nullptr;
    QRadioButton* TriggerBoth = nullptr;
    QCheckBox* NoiseReject = nullptr;
    QLabel* HoldoffLabel = nullptr;
    QComboBox* Holdoff = nullptr;
    UpDown* UpDownHoldoff = nullptr;

    // Around the plot.
    QWidget* PlotArea = nullptr; // the plot widget goes into its layout
    PerChannel<VbScrollBar> VertCursorScrollbar{}; // bars 1 and 2
    PerChannel<VbScrollBar> HorCursorScrollbar{};
    VbScrollBar* HorPos = nullptr;
    QCheckBox* HorPosFine = nullptr;
    QLabel* HorPosDisplay = nullptr;
    QCheckBox* ShowFullRecord = nullptr;
    QLineEdit* FrameRate = nullptr;
    QLabel* StatusBar = nullptr;
    QLabel* MathScaleLabel = nullptr; // "Math: 2 V/div" beside the plot

    // Menu entries.
    QAction* menuLoadSetup = nullptr;
    QAction* menuSaveSetupAs = nullptr;
    QAction* menuExportData = nullptr;
    QAction* menuSavePicture = nullptr;
    QAction* menuCopyPicture = nullptr;
    QAction* menuSaveWaveforms = nullptr;
    QAction* menuOpenWaveform = nullptr;
    QAction* menuRestoreDefaults = nullptr;
    QAction* menuExit = nullptr;
    QAction* menuMeasurements = nullptr;
    QAction* menuFFTMeasurements = nullptr;
    QAction* menuDMM_Display = nullptr;
    QAction* menuSignalGen = nullptr;
    QAction* menuProbeCalibration = nullptr;
    QAction* menuLevelCompensation = nullptr;
    QAction* menuCommSetup = nullptr;
    QAction* menuRemoteControl = nullptr;
    QAction* menuAbout = nullptr;
};

} // namespace tavilon
