#include "calibration/ProbeCalibration.h"

#include "model/InstrumentInfo.h"
#include "platform/VbScrollBar.h"
#include "siggen/SignalGenerator.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavilon {
namespace {

// The time-base entry for 50 us/div in scope mode, which shows a few cycles
// of the 2 kHz calibration signal.
constexpr int kTimeBaseIndex = 7;
// The coupling entry "AC".
constexpr int kCouplingAC = 1;
// 0.5 V/div in the gain list of a 1:10 probe and of a 1:1 probe.
constexpr int kGainWithProbe10 = 4;
constexpr int kGainWithProbe1 = 1;

// The picture box: a sunken frame around the reference drawing, which it
// paints at the screen's resolution.
class PictureBox final : public QFrame {
public:
    explicit PictureBox(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("Picture1"));
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        const int border = frameWidth();
        setFixedSize(ProbeCalibration::kPictureWidth + 2 * border,
                     ProbeCalibration::kPictureHeight + 2 * border);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.translate(contentsRect().topLeft());
        ProbeCalibration::drawReferencePicture(painter);
    }
};

// A paragraph of the instructions, wrapped to the width of the picture.
QLabel* instruction(const char* text, int width, QWidget* parent)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    label->setFixedHeight(label->heightForWidth(width));
    return label;
}

// One sketched square wave of four cycles between `left` and `right`,
// centred on `mid`: flat low, then eight edges half a cycle apart, ending
// low. `segment` draws the stretch after an edge from the level the trace
// has reached (`from`) towards the new level (`to`), `length` pixels long,
// starting at x.
template <typename Segment>
QPainterPath squareWave(double left, double right, double mid, double swing, Segment segment)
{
    constexpr int kEdges = 8;
    const double half = (right - left) / kEdges; // half a cycle
    const double high = mid - swing;
    const double low = mid + swing;
    QPainterPath path(QPointF(left, low));
    double level = low;
    for (int k = 0; k < kEdges; ++k) {
        const double edge = left + half / 2 + k * half;
        const double length = k + 1 < kEdges ? half : right - edge;
        path.lineTo(edge, level);
        level = segment(path, edge, length, level, k % 2 == 0 ? high : low);
    }
    path.lineTo(right, level);
    return path;
}

} // namespace

ProbeCalibration::ProbeCalibration(const PanelControls& c, const RunFlags& flags,
                                   SignalGenerator& generator, QWidget* parent)
    : QWidget(parent, Qt::Window), m_c(c), m_flags(flags), m_generator(generator)
{
    setObjectName(QStringLiteral("ProbeCalibration"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* picture = new PictureBox(this);
    const int width = picture->width();
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(instruction(kConnectText, width, this));
    layout->addWidget(instruction(kAdjustText, width, this));
    layout->addWidget(instruction(kCloseText, width, this));
    layout->addSpacing(4);
    layout->addWidget(picture);

    InitProbeCal();
}

ProbeCalibration::~ProbeCalibration() = default;

void ProbeCalibration::InitProbeCal()
{
    const PanelControls& c = m_c;
    // 1. A running acquisition stops as from the Stop button.
    if (m_flags.ScanRunning)
        c.StopScan->click();
    // 2. The time view of scope mode.
    c.ScopeMode->setChecked(true);
    c.ModeXY->setChecked(false);
    c.DoFFT->setChecked(false);
    c.PreTriggerMode->setChecked(false);
    // 3. 50 us/div, no horizontal position, no delay.
    c.TimeBase->setCurrentIndex(kTimeBaseIndex);
    c.HorPos->setVbValue(0);
    c.Delay->setVbValue(0);
    // 4. Free-running trigger on the rising slope, noise rejected.
    c.TriggerAuto->setChecked(true);
    c.TriggerRising->setChecked(true);
    c.NoiseReject->setChecked(true);
    // 5. Continuous acquisition; only the live traces are drawn.
    c.RunCont->setChecked(true);
    c.Persistence->setChecked(false);
    c.Cursors->setChecked(false);
    c.DisplayLevels->setChecked(false);
    // 6. Trigger level to the centre.
    c.ResetTriggerLevel->click();
    // 7. Both channels centred, AC-coupled, at 0.5 V/div whatever the probe,
    //    shown without their references. (An AC-coupled channel's offset is
    //    held at the centre and its reset button is off.)
    for (int ch = 1; ch <= 2; ++ch) {
        c.ResetOffset[ch]->click();
        c.Coupling[ch]->setCurrentIndex(kCouplingAC);
        c.AmpGain[ch]->setCurrentIndex(c.Attenuation[ch]->currentIndex() != 0 ? kGainWithProbe10
                                                                                : kGainWithProbe1);
        c.ShowChan[ch]->setChecked(true);
        c.ShowRef[ch]->setChecked(false);
    }
    // 8. The calibration output to 2 kHz, keeping its duty cycle.
    m_generator.setFrequency(2000);
}

void ProbeCalibration::drawReferencePicture(QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(0, 0, kPictureWidth, kPictureHeight), Qt::white);

    QFont captionFont = painter.font();
    captionFont.setPixelSize(16);
    captionFont.setBold(true);
    QFont noteFont = painter.font();
    noteFont.setPixelSize(11);
    const QFontMetricsF captionMetrics(captionFont);
    const QFontMetricsF noteMetrics(noteFont);

    struct Row {
        const char* caption;
        const char* note;
    };
    const Row rows[] = {
        {"wrong", "(overcompensated)"},
        {"correct", nullptr},
        {"wrong", "(undercompensated)"},
    };

    // The captions share one column at the right, as far from the edge as
    // the waves are from the left; the waves take the rest.
    constexpr double kMargin = 14;
    constexpr double kGap = 18;
    double columnWidth = 0;
    for (const Row& row : rows) {
        columnWidth = std::max(columnWidth, captionMetrics.horizontalAdvance(QString::fromLatin1(row.caption)));
        if (row.note)
            columnWidth = std::max(columnWidth, noteMetrics.horizontalAdvance(QString::fromLatin1(row.note)));
    }
    const double columnCentre = kPictureWidth - kMargin - columnWidth / 2;
    const double waveLeft = kMargin;
    const double waveRight = columnCentre - columnWidth / 2 - kGap;
    const double half = (waveRight - waveLeft) / 8;
    constexpr double kSwing = 18;     // half the step between the levels
    constexpr double kOvershoot = 11; // height of the spikes of the top wave
    // The waves stand the same distance apart as from the top and bottom
    // edges, the spikes of the top one included.
    const double extent[3] = {2 * (kSwing + kOvershoot), 2 * kSwing, 2 * kSwing};
    const double space = (kPictureHeight - extent[0] - extent[1] - extent[2]) / 4;
    double mids[3];
    double y = 0;
    for (int i = 0; i < 3; ++i) {
        mids[i] = y + space + extent[i] / 2;
        y += space + extent[i];
    }

    // Top: every edge overshoots into a spike that decays back to the level.
    const auto overshooting = [&](QPainterPath& path, double x, double length, double from, double to) {
        const double spike = to > from ? kOvershoot : -kOvershoot;
        const double tau = half / 6;
        for (double t = 0; t <= length; t += 0.5)
            path.lineTo(x + t, to + spike * std::exp(-t / tau));
        return to;
    };
    // Middle: sharp edges, flat levels.
    const auto sharp = [](QPainterPath& path, double x, double, double, double to) {
        path.lineTo(x, to);
        return to;
    };
    // Bottom: every edge creeps towards the new level along a rounded curve.
    const auto creeping = [&](QPainterPath& path, double x, double length, double from, double to) {
        const double tau = half / 4;
        double y = from;
        for (double t = 0; t <= length; t += 0.5) {
            y = to + (from - to) * std::exp(-t / tau);
            path.lineTo(x + t, y);
        }
        return y;
    };

    QPen pen(Qt::black, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    for (int i = 0; i < 3; ++i) {
        const double mid = mids[i];
        QPainterPath wave;
        if (i == 0)
            wave = squareWave(waveLeft, waveRight, mid, kSwing, overshooting);
        else if (i == 1)
            wave = squareWave(waveLeft, waveRight, mid, kSwing, sharp);
        else
            wave = squareWave(waveLeft, waveRight, mid, kSwing, creeping);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(wave);

        // The caption, with its note in small type below, centred on the
        // wave's middle line.
        const Row& row = rows[i];
        const QString caption = QString::fromLatin1(row.caption);
        const double captionHeight = captionMetrics.ascent() + captionMetrics.descent();
        const double noteGap = 1;
        const double noteHeight = row.note ? noteGap + noteMetrics.ascent() + noteMetrics.descent() : 0;
        const double top = mid - (captionHeight + noteHeight) / 2;
        painter.setPen(Qt::black);
        painter.setFont(captionFont);
        painter.drawText(QPointF(columnCentre - captionMetrics.horizontalAdvance(caption) / 2,
                                 top + captionMetrics.ascent()),
                         caption);
        if (row.note) {
            const QString note = QString::fromLatin1(row.note);
            painter.setFont(noteFont);
            painter.drawText(QPointF(columnCentre - noteMetrics.horizontalAdvance(note) / 2,
                                     top + captionHeight + noteGap + noteMetrics.ascent()),
                             note);
        }
    }
    painter.restore();
}

} // namespace tavilon
