/*
 * Builds the complete main panel with its vertical, trigger, time base and axis controllers, for
 * tests that drive it through real widgets. SetUp attaches an in-memory port that answers each
 * write, then connects the callbacks by which the controllers reach each other, and only then runs
 * Init, which works through those hooks. Tests find widgets by name, click them and read the bytes
 * sent with take.
 */
#pragma once

#include "app/AppState.h"
#include "app/MainPanel.h"
#include "frontend/AxisController.h"
#include "frontend/TimeBaseController.h"
#include "frontend/TriggerController.h"
#include "frontend/VerticalController.h"
#include "link/InstrumentLink.h"
#include "platform/FindControl.h"
#include "platform/MemoryTransport.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>
#include "common/Bytes.h"

namespace tavilon::test {

// The real main panel with the front-end controllers, connected the way the
// start-up connects them, over an instrument (firmware 1.07) that
// acknowledges every frame. Init has run when a test starts.
struct PanelFixture : ::testing::Test {
    // The order of declaration matters: later members are built from earlier ones, and destruction
    // runs the other way.
    InstantClock clock;
    InstrumentLink link{clock};
    MemoryTransport* port = nullptr;
    ScriptedPrompts prompts;
    AppState state{link, clock, prompts};
    MainPanel panel{state};
    VerticalController vertical{panel, state};
    TriggerController trigger{panel, state};
    TimeBaseController timeBase{panel, state};
    AxisController axis{panel, state};
    int plots = 0;
    double factor = 1.0;
    QList<int> vertCursorChanges;

    void SetUp() override
    {
        auto t = std::make_unique<MemoryTransport>();
        // The pointer is taken before the move below, because the link owns the transport after
        // attach. It is valid only as long as the link keeps that transport.
        port = t.get();
        port->setResponder([](const QByteArray&) { return bytes({0xAA}); });
        link.attach(std::move(t));
        link.setTimeouts(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
        state.instrument.ScopeCommPort = 3;
        state.instrument.setFirmware(1, 7);

        // The four controllers and Init share this counter, so plots counts redraw requests from
        // whichever of them asks.
        const auto plot = [this] { ++plots; };
        vertical.UpdatePlot = plot;
        trigger.UpdatePlot = plot;
        timeBase.UpdatePlot = plot;
        axis.UpdatePlot = plot;
        // Reads factor at each call, so a test can change it after SetUp.
        timeBase.TimebaseFactor = [this] { return factor; };
        timeBase.scale_x_axis = [this](int lo, int hi) { axis.scale_x_axis(lo, hi); };
        // old and changed are passed on by reference, so the caller must keep them alive until the
        // task is done.
        timeBase.UpdateTriggerPolarity = [this](int& old, bool& changed) {
            return trigger.UpdateTriggerPolarity(old, changed);
        };
        axis.VertCursorScrollbar_Change = [this](int bar) { vertCursorChanges << bar; };

        MainPanel::InitHooks& h = panel.initHooks;
        h.fillSkipTable = [this] { timeBase.InitSkipTable(); };
        h.ShowFullRecord_Click = [this] { timeBase.ShowFullRecord_Click(); };
        h.UpdatePlot = plot;
        h.InitGain_Combo = [this](int ch, int gain) { vertical.InitGain_Combo(ch, gain); };
        h.SetHorAxisUnits = [this](int units) { timeBase.SetHorAxisUnits(units); };
        h.scale_x_axis = [this](int lo, int hi) { axis.scale_x_axis(lo, hi); };
        h.scale_y_axis = [this] { axis.scale_y_axis(); };
        h.HorPos_Change = [this] { timeBase.HorPos_Change(); };
        // What the scope-mode switch does for the horizontal controls.
        h.ScopeMode_Click = [this] { enterMode(true, 8); };

        panel.Init();
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
        settle();
    }

    // The acquisition's mode switch as far as the time base is concerned.
    void enterMode(bool scope, int index)
    {
        control<QRadioButton>(scope ? "ScopeMode" : "RollMode")->setChecked(true);
        // The range ends at the last index of the list: 20 for the 21 scope entries and 16 for the
        // 17 roll entries.
        control<UpDown>("UpDownTimeBase")->setRange(0, scope ? 20 : 16);
        control<QComboBox>("TimeBase")->setCurrentIndex(index);
        timeBase.SetHorAxisUnits(1);
        // Called directly because choosing an index that is already current emits no change
        // signal.
        timeBase.TimeBase_Click();
    }

    template <typename T>
    T* control(const QString& name) const
    {
        return findControl<T>(panel, name);
    }
    template <typename T>
    T* control(const char* name) const
    {
        return control<T>(QString::fromLatin1(name));
    }

    // Lets started coroutines (a direct gain change) finish.
    void settle()
    {
        // A resumed coroutine can post further events, so one round may not be enough. The fixed
        // number keeps a task that never ends from hanging the test.
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
    }
    // A click on the button's own box, where a user clicks.
    static void click(QAbstractButton* button)
    {
        // The middle of a wide check box can lie to the right of its text, where a click has no
        // effect.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    QByteArray take()
    {
        // Pending sends are finished first, or their bytes would turn up in the next take.
        settle();
        const QByteArray all = port->allWritten();
        port->writes.clear();
        return all;
    }
    QStringList items(const char* name) const
    {
        QStringList out;
        auto* list = control<QComboBox>(name);
        for (int i = 0; i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    }
};

} // namespace tavilon::test
