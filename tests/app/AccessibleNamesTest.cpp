// Accessible names: every control of every window, as the program builds and
// opens them, has a name a screen reader can say, that name is what Qt's
// accessibility interface reports, and no two like controls side by side
// share one. Representative names show the rules at work in real windows.
// Read-outs say the value they show, and follow it.
#include "calibration/LevelCompensation.h"
#include "calibration/ProbeCalibration.h"
#include "measure/DMM_Display.h"
#include "measure/FFT_Measurements.h"
#include "measure/Measurements.h"
#include "panel/CommSetupForm.h"
#include "panel/StartupScreen.h"
#include "panel/frmAbout.h"
#include "remote/RemoteControlWindow.h"
#include "platform/AccessibleNames.h"
#include "siggen/SignalGen.h"
#include "spectrum/FFTSetupPanel.h"
#include "spectrum/SpectrumController.h"

#include "common/ProgramFixture.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QToolButton>

#include <functional>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace tavilon;
using namespace tavilon::test;

namespace {

// What a user operates or reads a value from. The parts Qt makes inside a
// drop-down list, a spin box or a table (its scroll bars and corner
// button), and Qt's own helper widgets ("qt_..."), belong to their control.
bool isControl(const QWidget& w)
{
    if (w.objectName().startsWith(QLatin1String("qt_")))
        return false;
    for (const QWidget* p = w.parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)
            || qobject_cast<const QAbstractItemView*>(p))
            return false;
    return qobject_cast<const QAbstractButton*>(&w) || qobject_cast<const QComboBox*>(&w)
           || qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QAbstractSlider*>(&w)
           || qobject_cast<const QAbstractSpinBox*>(&w) || qobject_cast<const QProgressBar*>(&w)
           || isReadout(&w);
}

// The name a control is given: the accessible name, or a button's caption
// (Qt reads it from the text), or a read-out's caption (screen readers get
// it with the value). Qt's last resort, the title of the frame around a
// control, names nothing.
QString nameOf(const QWidget& w)
{
    if (isReadout(&w))
        return readoutCaption(&w);
    if (!w.accessibleName().isEmpty())
        return w.accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        QString text = button->text();
        return text.remove(QLatin1Char('&')).trimmed();
    }
    return {};
}

QString describe(const QWidget& w)
{
    return QStringLiteral("%1 (%2)").arg(w.objectName().isEmpty() ? QStringLiteral("<no objectName>") : w.objectName(),
                                         QLatin1String(w.metaObject()->className()));
}

// The whole program with every window built and opened as its menus open
// them. The instrument never has a record ready, so the run that probe
// compensation starts keeps polling until it is stopped.
struct Windows : ProgramFixture {
    void SetUp() override
    {
        ProgramFixture::SetUp();
        port->setResponder([](const QByteArray& frame) {
            return bytes({static_cast<unsigned char>(frame.at(0)) == 23 ? 0 : 0xAA});
        });
        control<QAction>("menuDMM_Display")->trigger();
        control<QAction>("menuSignalGen")->trigger();
        // Made the first time the spectrum view shows it.
        program.spectrum().showSetup(true);
        control<QAction>("menuCommSetup")->trigger();
        control<QAction>("menuRemoteControl")->trigger();
        control<QAction>("menuProbeCalibration")->trigger();
        settle();
    }
    void TearDown() override { stopRunAndWait(); }

    QList<QWidget*> windows()
    {
        QList<QWidget*> all{&panel,
                            &program.levelCompensationWindow(),
                            panel.findChild<ProbeCalibration*>(),
                            program.signalGen(),
                            &program.measurementsWindow(),
                            program.dmm().window(),
                            program.spectrum().setupPanel(),
                            &program.fftMeasurementsWindow(),
                            panel.findChild<CommSetupForm*>(),
                            panel.findChild<RemoteControlWindow*>(),
                            &program.about(),
                            &program.splash()};
        return all;
    }

    template <typename T>
    T* in(QWidget* window, const char* name)
    {
        return findControl<T>(*window, QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(Windows, EveryControlHasANameThatScreenReadersGet)
{
    for (QWidget* window : windows()) {
        ASSERT_NE(window, nullptr);
        const QString title = window->objectName();
        QStringList unnamed;
        QStringList misreported;
        QMap<QPair<QObject*, QString>, QStringList> byName; // parent and class, name -> controls
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->window() != window || !isControl(*w))
                continue;
            const QString name = nameOf(*w);
            if (name.isEmpty()) {
                unnamed << describe(*w);
                continue;
            }
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            // On Linux Qt reports a drop-down list's current entry as its
            // name; tools take its label from the label relation instead.
            const bool entryAsName = qobject_cast<QComboBox*>(w) && face
                                     && face->text(QAccessible::Name) == static_cast<QComboBox*>(w)->currentText();
            if (isReadout(w)) {
                // The caption and then the value shown, as name and value;
                // no fixed name, which would keep Qt from announcing a new
                // value.
                const QString shown = static_cast<QLabel*>(w)->text();
                const QString spoken = face ? face->text(QAccessible::Name) : QString();
                if (!spoken.startsWith(name) || !spoken.endsWith(shown) || !w->accessibleName().isEmpty())
                    misreported << describe(*w) + QStringLiteral(": ") + spoken;
                if (face && face->text(QAccessible::Value) != shown)
                    misreported << describe(*w) + QStringLiteral(": value ") + face->text(QAccessible::Value);
            } else if (!face || (face->text(QAccessible::Name) != name && !entryAsName)) {
                misreported << describe(*w) + QStringLiteral(": ") + (face ? face->text(QAccessible::Name) : QString());
            }
            byName[{w->parent(), QLatin1String(w->metaObject()->className()) + QLatin1Char('/') + name}]
                << w->objectName();
        }
        EXPECT_TRUE(unnamed.isEmpty()) << title.toStdString() << " has controls without a name: "
                                       << unnamed.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(misreported.isEmpty()) << title.toStdString() << ": "
                                           << misreported.join(QStringLiteral(", ")).toStdString();
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            EXPECT_EQ(it.value().size(), 1) << title.toStdString() << ": \"" << it.key().second.toStdString()
                                            << "\" names " << it.value().join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(Windows, NamesComeFromTheLabelsTheUserReads)
{
    LevelCompensation* compensation = &program.levelCompensationWindow();
    const struct {
        QWidget* window;
        const char* control;
        const char* name;
    } cases[] = {
        // A grid row's label and its column heading; a colon is dropped.
        {&panel, "AmpGain(1)", "CH1 Voltage Scale"},
        {&panel, "Coupling(2)", "CH2 Coupling"},
        {&panel, "UpDownGain(2)", "CH2 Voltage Scale"},
        // The label before it in a row; read-outs alike.
        {&panel, "FrameRate", "Acqs/s"},
        {&panel, "AcqCount", "Acqs"},
        {&panel, "HorPos", "Position"},
        // The one of two captions sharing a place that is shown.
        {&panel, "DelayLabel", "Sweep Delay"},
        // Set where the label says too little ("X") or nothing is near.
        {&panel, "ResetOffset(1)", "Reset CH1 offset"},
        {&panel, "SaveToRef(2)", "Save CH2 to REF2"},
        {&panel, "TimeBase", "Time base"},
        // A form's row label, also through a row of two boxes.
        {compensation, "GainCorrCH1", "CH1 gain correction"},
        {compensation, "CompDate", "Compensation Date"},
        {compensation, "CompTime", "Compensation Time"},
        {compensation, "CH2_ADC_AC(6)", "CH2 AC ADC, scale 7 (min)"},
        // A heading above in the column.
        {panel.findChild<CommSetupForm*>(), "CommPort", "Port"},
        // A title over the whole table is no column heading.
        {&program.fftMeasurementsWindow(), "THDN", "THD+N"},
        {&program.fftMeasurementsWindow(), "PeakWidth", "Peak Width (pts.)"},
        {program.dmm().window(), "DMM_Update_Rate", "Update rate"},
        {&program.measurementsWindow(), "RiseTimeCH(2)", "CH2 Rise Time"},
        {program.signalGen(), "Digit(3)", "Frequency 1 kHz digit"},
        {program.signalGen(), "DutyDown(1)", "Duty 10 % digit down"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.window, nullptr) << c.control;
        EXPECT_EQ(nameOf(*in<QWidget>(c.window, c.control)), QString::fromUtf8(c.name)) << c.control;
    }

    // A list named after one label is linked to it, for tools that read
    // the label from that link.
    auto* rate = in<QComboBox>(program.dmm().window(), "DMM_Update_Rate");
    const auto labels = QAccessible::queryAccessibleInterface(rate)->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), "Update rate:");

    // The arrows of an up-down control say what they step.
    auto* timeBase = in<QWidget>(&panel, "UpDownTimeBase");
    EXPECT_EQ(nameOf(*findControl<QToolButton>(*timeBase, QStringLiteral("up"))), "Time base up");
    EXPECT_EQ(nameOf(*findControl<QToolButton>(*timeBase, QStringLiteral("down"))), "Time base down");
}

TEST_F(Windows, TheDelayBarIsNamedAfterTheCaptionShown)
{
    auto* bar = control<QWidget>("Delay");
    auto* readout = control<QWidget>("DelayLabel");
    EXPECT_EQ(nameOf(*bar), "Sweep Delay");
    control<QCheckBox>("PreTriggerMode")->setChecked(true);
    EXPECT_EQ(nameOf(*bar), "Trigger Position");
    EXPECT_EQ(nameOf(*readout), "Trigger Position");
    control<QCheckBox>("PreTriggerMode")->setChecked(false);
    EXPECT_EQ(nameOf(*bar), "Sweep Delay");
    EXPECT_EQ(nameOf(*readout), "Sweep Delay");
}

TEST_F(Windows, AButtonsNameFollowsItsCaption)
{
    // Qt reads a button's name from its text, so a caption that changes
    // (Unlock / Lock) is never read out stale.
    auto* unlock = in<QPushButton>(&program.levelCompensationWindow(), "UnlockCompValues");
    const QString before = unlock->text();
    unlock->setText(QStringLiteral("Lock Comp Values"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(unlock)->text(QAccessible::Name), "Lock Comp Values");
    unlock->setText(before);
}

namespace {

using Readouts = ProgramFixture;

} // namespace

TEST_F(Readouts, SpeakTheValuesTheyShowAndFollowThem)
{
    const struct {
        const char* readout;
        const char* change;
        std::function<void(Readouts&)> act;
        const char* spoken;
    } cases[] = {
        {"SampleRate", "the time base", [](Readouts& t) { t.enterMode(true, 10); }, "Sample rate: 20 kSamples/sec"},
        {"HorPosDisplay", "the position", [](Readouts& t) { t.control<VbScrollBar>("HorPos")->setVbValue(35); },
         "Position: 3.5 divs (1.750 ms)"},
        {"DelayLabel", "the sweep delay", [](Readouts& t) { t.control<VbScrollBar>("Delay")->setVbValue(120); },
         "Sweep Delay: 12.0 divs (6.000 ms)"},
        {"DelayLabel", "pre-trigger mode",
         [](Readouts& t) { t.control<QCheckBox>("PreTriggerMode")->setChecked(true); },
         "Trigger Position: 10.0 divs (5.000 ms)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        auto* label = control<QLabel>(c.readout);
        const QString shownBefore = label->text();
        c.act(*this);
        ASSERT_NE(label->text(), shownBefore) << "the change shows a new value";
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.spoken));
        EXPECT_EQ(face->text(QAccessible::Value), label->text());
        // Qt announces a label's new text to screen readers only while the
        // label has no accessible name of its own.
        EXPECT_TRUE(label->accessibleName().isEmpty()) << label->accessibleName().toStdString();
    }
}
