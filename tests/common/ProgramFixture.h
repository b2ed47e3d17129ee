#pragma once

#include "acquisition/ScopeAcquisition.h"
#include "app/Program.h"
#include "display/CursorController.h"
#include "display/PlotController.h"
#include "frontend/AxisController.h"
#include "frontend/TimeBaseController.h"
#include "frontend/TriggerController.h"
#include "frontend/VerticalController.h"
#include "platform/FindControl.h"
#include "platform/MemoryTransport.h"
#include "platform/UpDown.h"
#include "platform/VbScrollBar.h"

#include "common/Bytes.h"
#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tavilon::test {

// The whole program, wired as it runs, over an instrument (firmware 1.07)
// on an in-memory port that acknowledges every frame with 0xAA. Pauses are
// instant and the link's limits short. The panel's Init has run and the
// panel is shown when a test starts; `plots` counts the redraws since.
struct ProgramFixture : ::testing::Test {
    InstantClock clock;
    ScriptedPrompts prompts;
    Program program{Startup::Options{}, Program::Environment{&prompts, &clock, nullptr}};
    AppState& state = program.state();
    MainPanel& panel = program.panel();
    VerticalController& vertical = program.vertical();
    TriggerController& trigger = program.trigger();
    TimeBaseController& timeBase = program.timeBase();
    AxisController& axis = program.axis();
    MemoryTransport* port = nullptr;
    int plots = 0;

    void SetUp() override
    {
        auto t = std::make_unique<MemoryTransport>();
        port = t.get();
        port->setResponder([](const QByteArray&) { return bytes({0xAA}); });
        InstrumentLink& link = program.device().link();
        link.attach(std::move(t));
        link.setTimeouts(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
        state.instrument.ScopeCommPort = 3;
        state.instrument.setFirmware(1, 7);
        QObject::connect(&program.plot(), &PlotController::plotUpdated, &panel, [this] { ++plots; });

        program.initPanel();
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
        settle();
        plots = 0;
    }

    // Scope or roll mode at a time-base index, as far as the time base is
    // concerned.
    void enterMode(bool scope, int index)
    {
        control<QRadioButton>(scope ? "ScopeMode" : "RollMode")->setChecked(true);
        control<UpDown>("UpDownTimeBase")->setRange(0, scope ? 20 : 16);
        control<QComboBox>("TimeBase")->setCurrentIndex(index);
        timeBase.SetHorAxisUnits(1);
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
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
    }
    // Ends whatever run a test left going: a run that is still starting is
    // stopped once its loop has begun, then its loop is waited out.
    void stopRunAndWait()
    {
        test::runUntil([&] { return state.flags.ScanRunning || !program.acquisition().running(); });
        if (state.flags.ScanRunning)
            program.controls().StopScan->click();
        EXPECT_TRUE(test::runUntil([&] { return !program.acquisition().running(); }));
        settle();
    }
    // A click on the button's own box, where a user clicks.
    static void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    QByteArray take()
    {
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
