#include "files/SetupController.h"

#include "files/DataExport.h"
#include "model/AppState.h"
#include "panel/PanelControls.h"
#include "platform/FileNames.h"
#include "platform/VbScrollBar.h"
#include "spectrum/SpectrumController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace tavilon {

namespace {

// A control's own enabled flag (not what its parents make of it).
bool ownEnabled(const QWidget* w)
{
    return w->isEnabledTo(w->parentWidget());
}

SetupValue flag(bool on)
{
    return SetupValue::boolean(on);
}

} // namespace

// One group of the file: how the panel gives its values and how they are
// checked and applied. `check` gets exactly the group's values and says
// whether its control can take them whatever the groups before it change
// (run for every group before anything is applied); `apply` applies them and
// returns false, with nothing of the group applied, for a value outside a
// range that the groups before it set (the time base list of the mode, the
// delay of the pre-trigger mode, the cursor bars of the view).
struct SetupController::Group {
    std::function<void(std::vector<SetupValue>&)> save;
    std::function<bool(const SetupValue*)> apply;
    std::function<bool(const SetupValue*)> check = [](const SetupValue*) { return true; };
};

SetupController::SetupController(const PanelControls& c, AppState& state, SpectrumController& spectrum,
                                 QObject* parent)
    : QObject(parent)
    , m_c(c)
    , m_state(state)
    , m_spectrum(spectrum)
{
}

std::vector<SetupController::Group> SetupController::groups() const
{
    const PanelControls& c = m_c;
    std::vector<Group> g;
    const auto option = [&g](QRadioButton* b) {
        g.push_back({[b](std::vector<SetupValue>& v) {
                         v.push_back(flag(b->isChecked()));
                         v.push_back(flag(ownEnabled(b)));
                     },
                     [b](const SetupValue* v) {
                         // Selecting one button of a group deselects the
                         // others; a stored "not selected" changes nothing.
                         if (v[0].isTrue())
                             b->setChecked(true);
                         b->setEnabled(v[1].isTrue());
                         return true;
                     }});
    };
    const auto check = [&g](QCheckBox* b) {
        g.push_back({[b](std::vector<SetupValue>& v) {
                         v.push_back(SetupValue::integer(b->isChecked() ? 1 : 0));
                         v.push_back(flag(ownEnabled(b)));
                     },
                     [b](const SetupValue* v) {
                         b->setChecked(v[0].number == 1);
                         b->setEnabled(v[1].isTrue());
                         return true;
                     },
                     [](const SetupValue* v) { return v[0].number == 0 || v[0].number == 1; }});
    };
    // Every list of the file must have an entry selected: a gain, time base
    // or average of none leaves every volt, time or count at 0. A list whose
    // entries follow the mode (the time base) is held to its length when its
    // group is applied; the others have the same length throughout.
    const auto list = [&g](QComboBox* l, bool lengthFollowsMode = false) {
        g.push_back({[l](std::vector<SetupValue>& v) {
                         v.push_back(SetupValue::integer(l->currentIndex()));
                         v.push_back(flag(ownEnabled(l)));
                     },
                     [l](const SetupValue* v) {
                         if (v[0].number >= l->count())
                             return false;
                         l->setCurrentIndex(static_cast<int>(v[0].number));
                         l->setEnabled(v[1].isTrue());
                         return true;
                     },
                     [l, lengthFollowsMode](const SetupValue* v) {
                         return v[0].number >= 0 && (lengthFollowsMode || v[0].number < l->count());
                     }});
    };
    const auto position = [&g](VbScrollBar* s) {
        g.push_back({[s](std::vector<SetupValue>& v) {
                         v.push_back(SetupValue::integer(s->vbValue()));
                         v.push_back(flag(ownEnabled(s)));
                     },
                     [s](const SetupValue* v) {
                         const int lo = std::min(s->vbMin(), s->vbMax());
                         const int hi = std::max(s->vbMin(), s->vbMax());
                         if (v[0].number < lo || v[0].number > hi)
                             return false;
                         s->setVbValue(static_cast<int>(v[0].number));
                         s->setEnabled(v[1].isTrue());
                         return true;
                     }});
    };
    const auto label = [&g](QLabel* l) {
        g.push_back({[l](std::vector<SetupValue>& v) { v.push_back(flag(ownEnabled(l))); },
                     [l](const SetupValue* v) {
                         l->setEnabled(v[0].isTrue());
                         return true;
                     }});
    };
    const auto ranged = [&g](VbScrollBar* s) {
        g.push_back({[s](std::vector<SetupValue>& v) {
                         v.push_back(SetupValue::integer(s->vbMax()));
                         v.push_back(SetupValue::integer(s->singleStep()));
                         v.push_back(SetupValue::integer(s->pageStep()));
                         v.push_back(SetupValue::integer(s->vbValue()));
                         v.push_back(flag(ownEnabled(s)));
                     },
                     [s](const SetupValue* v) {
                         s->setVbMax(static_cast<int>(v[0].number));
                         s->setSmallChange(static_cast<int>(v[1].number));
                         s->setLargeChange(static_cast<int>(v[2].number));
                         s->setVbValue(static_cast<int>(v[3].number));
                         s->setEnabled(v[4].isTrue());
                         return true;
                     },
                     [s](const SetupValue* v) {
                         // A range of 0 or below, a step of 0 or below or a
                         // value outside the range would break the offset
                         // and level arithmetic that divides by the maximum.
                         const auto max = v[0].number;
                         return max > 0 && max > s->vbMin() && v[1].number > 0 && v[2].number > 0
                                && v[3].number >= s->vbMin() && v[3].number <= max;
                     }});
    };
    // A spectrum option: the number of one of the FFT Setup window's buttons.
    SpectrumOptions* options = &m_spectrum.options();
    const auto setting = [&g, options](SpectrumOptions::Option which) {
        const int last = SpectrumOptions::last(which);
        g.push_back({[options, which](std::vector<SetupValue>& v) {
                         v.push_back(SetupValue::longValue(options->value(which)));
                     },
                     [options, which](const SetupValue* v) {
                         options->set(which, static_cast<int>(v[0].number));
                         return true;
                     },
                     [last](const SetupValue* v) { return v[0].number >= 1 && v[0].number <= last; }});
    };

    option(c.RunCont);                  // 1
    option(c.RunSingle);                // 2
    list(c.AcqAvg);                     // 3
    check(c.ShowChan[1]);               // 4
    check(c.ShowChan[2]);               // 5
    check(c.ShowRef[1]);                // 6
    check(c.ShowRef[2]);                // 7
    check(c.ModeXY);                    // 8
    check(c.DoFFT);                     // 9
    check(c.DisplayVectors);            // 10
    check(c.DisplayDots);               // 11
    check(c.Persistence);               // 12
    check(c.DisplayLevels);             // 13
    check(c.Cursors);                   // 14
    option(c.Cursor[1]);                // 15
    option(c.Cursor[2]);                // 16
    position(c.HorCursorScrollbar[1]);  // 17
    position(c.HorCursorScrollbar[2]);  // 18
    position(c.VertCursorScrollbar[1]); // 19
    position(c.VertCursorScrollbar[2]); // 20
    list(c.AmpGain[1]);                 // 21
    list(c.AmpGain[2]);                 // 22
    option(c.ScopeMode);                // 23
    option(c.RollMode);                 // 24
    list(c.TimeBase, true);             // 25
    check(c.PreTriggerMode);            // 26
    label(c.DelayLabelText);            // 27
    label(c.PretrigLabelText);          // 28
    position(c.Delay);                  // 29
    option(c.TriggerCH1);               // 30
    option(c.TriggerCH2);               // 31
    option(c.TriggerAuto);              // 32
    option(c.TriggerRising);            // 33
    option(c.TriggerFalling);           // 34
    check(c.NoiseReject);               // 35
    position(c.Delay);                  // 36
    ranged(c.Offset[1]);                // 37
    ranged(c.Offset[2]);                // 38
    ranged(c.TriggerLevel);             // 39
    setting(SpectrumOptions::Option::Scale);   // 40: linear, logarithmic
    setting(SpectrumOptions::Option::Display); // 41: voltage, power
    setting(SpectrumOptions::Option::Filter);  // 42: none, Hamming, Hanning, Blackman
    SpectrumController* spectrum = &m_spectrum;
    g.push_back({[spectrum](std::vector<SetupValue>& v) { v.push_back(flag(spectrum->setupShown())); }, // 43
                 [spectrum](const SetupValue* v) {
                     spectrum->showSetup(v[0].isTrue());
                     return true;
                 }});
    QCheckBox* bold = c.LinesBold;      // 44
    g.push_back({[bold](std::vector<SetupValue>& v) { v.push_back(SetupValue::integer(bold->isChecked() ? 1 : 0)); },
                 [bold](const SetupValue* v) {
                     bold->setChecked(v[0].number == 1);
                     return true;
                 },
                 [](const SetupValue* v) { return v[0].number == 0 || v[0].number == 1; }});
    return g;
}

std::vector<SetupValue> SetupController::panelValues() const
{
    std::vector<SetupValue> values;
    for (const Group& group : groups())
        group.save(values);
    return values;
}

QString SetupController::forEachCompleteGroup(
    const std::vector<SetupValue>& values,
    const std::function<bool(const Group&, const SetupValue*)>& take) const
{
    const std::span<const SetupLine> lines = setupLines();
    const std::vector<Group> all = groups();
    std::size_t line = 0;  // position in the table
    std::size_t taken = 0; // values used
    for (std::size_t gi = 0; gi < all.size(); ++gi) {
        const SetupLine& keyLine = lines[line];
        std::size_t count = 0;
        while (line + 1 + count < lines.size() && lines[line + 1 + count].item != SetupItem::Key)
            ++count;
        if (taken + count > values.size())
            return {}; // the rest of the file was not read: nothing more to take
        if (!take(all[gi], values.data() + taken))
            return QString::fromLatin1(keyLine.key);
        taken += count;
        line += 1 + count;
    }
    return {};
}

QString SetupController::refusedValue(const std::vector<SetupValue>& values) const
{
    return forEachCompleteGroup(values, [](const Group& group, const SetupValue* v) { return group.check(v); });
}

QString SetupController::applyValues(const std::vector<SetupValue>& values)
{
    // Every value is checked before the first is applied.
    const QString refused = refusedValue(values);
    if (!refused.isEmpty())
        return refused;
    return forEachCompleteGroup(values, [](const Group& group, const SetupValue* v) { return group.apply(v); });
}

void SetupController::menuSaveSetupAs_Click()
{
    Prompts& prompts = m_state.prompts;
    const QString chosen = prompts.saveFile(QString(), QString::fromLatin1(kFilter));
    if (chosen.isEmpty())
        return; // cancelled: nothing is written
    const QString name = setupFileName(chosen);
    if (!mayWrite(prompts, name))
        return;
    if (m_state.flags.ScanRunning)
        emit stopAcquisitionRequested();
    QString why;
    const QByteArray bytes = writeSetup(panelValues(), &why);
    if (why.isEmpty() && !bytes.isEmpty())
        why = writeFileWhole(name, bytes);
    else if (why.isEmpty())
        why = QStringLiteral("nothing to write");
    // A save that fails says so rather than leaving the user to find out.
    if (!why.isEmpty())
        prompts.message(QStringLiteral("The setup file could not be written."), QStringLiteral("Save Setup"),
                        Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

void SetupController::menuLoadSetup_Click()
{
    Prompts& prompts = m_state.prompts;
    const QString chosen = prompts.openFile(QString(), QString::fromLatin1(kFilter));
    if (chosen.isEmpty())
        return; // cancelled: nothing changes
    const QString name = setupFileName(chosen);
    const QString title = QStringLiteral("Cannot load setup file");
    if (!QFileInfo::exists(name)) {
        prompts.message(setupMissingMessage(name), title, Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    if (m_state.flags.ScanRunning)
        emit stopAcquisitionRequested();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        prompts.message(setupLoadProblemMessage(QString()), title, Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    const SetupReadResult read = readSetup(file.readAll(), false);
    file.close();
    // Every complete group is applied; the first value a control would not
    // take, or the place where reading failed, is reported. A value refused
    // leaves the panel as it was before the load: nothing is applied when
    // the value is outside what its control ever takes, and the panel of
    // before is applied again when it is outside a range the groups before it
    // set.
    const std::vector<SetupValue> before = panelValues();
    const QString refused = applyValues(read.values);
    if (!refused.isEmpty()) {
        if (panelValues() != before)
            applyValues(before);
        prompts.message(setupLoadProblemMessage(refused), title, Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    if (!read.ok) {
        prompts.message(setupLoadProblemMessage(read.lastKey), title, Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    prompts.message(setupLoadedMessage(name), QStringLiteral("Load Setup"), Prompts::Buttons::Ok,
                    Prompts::Icon::Information);
}

} // namespace tavilon
