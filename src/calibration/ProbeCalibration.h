#pragma once

#include "panel/PanelControls.h"

#include <QWidget>

class QPainter;

namespace tavilon {

struct RunFlags;
class SignalGenerator;

// The "Probe Compensation" window: instructions for adjusting a probe's
// compensation trimmer on the instrument's calibration output, and a picture
// of an over-, a correctly and an undercompensated square wave. Creating it
// puts the panel into the state for that job (InitProbeCal); it keeps no
// state of its own, and closing it destroys it and leaves every setting as it
// is.
class ProbeCalibration final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Probe Compensation";
    static constexpr const char* kConnectText =
        "Connect probe(s) to compensation output at the back of the oscilloscope "
        "(probe tip to \"CAL\", ground wire to \"GND\").";
    static constexpr const char* kAdjustText =
        "Adjust the compensation trimmer of the probe (or the cal trimmer inside the scope) "
        "so that the displayed waveform is a sharp square wave without any overshoot and "
        "without any slow dribble-up (see pictures below).";
    static constexpr const char* kCloseText = "Close this window to go back to normal scope mode.";

    // The reference picture's size in pixels.
    static constexpr int kPictureWidth = 346;
    static constexpr int kPictureHeight = 234;

    // `c` are the main panel's controls the set-up works through, `flags` tell
    // whether an acquisition runs, `generator` is the square-wave output the
    // probe is compensated on. The set-up runs here, before the window is
    // shown.
    ProbeCalibration(const PanelControls& c, const RunFlags& flags, SignalGenerator& generator,
                     QWidget* parent = nullptr);
    ~ProbeCalibration() override;

    // Puts the panel into continuous scope mode at 50 us/div, auto trigger on
    // the rising slope with noise rejection, both channels AC-coupled at
    // 0.5 V/div and centred, nothing drawn but the two live traces, and the
    // generator on 2 kHz. Every change is made on the panel's own controls
    // (and the generator's "2 kHz" preset action), so each has exactly the
    // effect of the same user action; a running acquisition is stopped first.
    void InitProbeCal();

    // Draws the reference picture (kPictureWidth x kPictureHeight, black on
    // white) with the painter's origin at its top left corner.
    static void drawReferencePicture(QPainter& painter);

private:
    const PanelControls& m_c;
    const RunFlags& m_flags;
    SignalGenerator& m_generator;
};

} // namespace tavilon
