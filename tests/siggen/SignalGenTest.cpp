#include "device/Instrument.h"
#include "siggen/SignalGen.h"
#include "siggen/SignalGenerator.h"

#include "model/AppState.h"
#include "link/InstrumentLink.h"
#include "platform/FindControl.h"
#include "platform/MemoryTransport.h"
#include "siggen/DigitSpinner.h"
#include "siggen/GeneratorSettings.h"

#include "common/RunTask.h"
#include "common/ScriptedPrompts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>
#include "common/Bytes.h"

using tavilon::test::bytes;

using namespace tavilon;
using namespace std::chrono_literals;
using tavilon::test::runTask;
using tavilon::test::runUntil;

namespace {

// The three frames the instrument must receive for a frequency and duty.
QList<QByteArray> framesFor(int freq, int duty)
{
    const auto s = generatorSettings(freq, duty);
    return {bytes({38, s->k}), bytes({64, s->Period / 256, s->Period % 256}),
            bytes({65, s->OnTime / 256, s->OnTime % 256})};
}

// A generator window on an in-memory instrument that acks every command.
struct SignalGenFixture : ::testing::Test {
    InstantClock clock;
    InstrumentLink link{clock};
    test::ScriptedPrompts prompts;
    Instrument device{link};
    AppState app{clock, prompts};
    MemoryTransport* port = nullptr;
    SignalGenerator generator{app, device};
    std::unique_ptr<SignalGen> gen;

    void SetUp() override
    {
        auto t = std::make_unique<MemoryTransport>();
        port = t.get();
        port->setResponder([](const QByteArray&) { return bytes({0}); });
        link.attach(std::move(t));
        link.setTimeouts(50ms, 50ms);
        gen = std::make_unique<SignalGen>(generator);
    }

    // Puts the generator on a value as another part of the program would.
    void setValues(int freq, int duty)
    {
        generator.setValues(freq, duty);
        runTask(generator.UpdateFrequencyAndDuty(false));
        port->writes.clear();
    }

    void click(const QString& name)
    {
        QTest::mouseClick(findControl<QAbstractButton>(*gen, name), Qt::LeftButton);
    }

    // Lets the handlers' coroutines run; true once `count` frames have gone
    // out and the link has nothing more to send.
    bool sent(int count)
    {
        const bool reached = runUntil([&] { return port->writes.size() >= count; });
        QCoreApplication::processEvents();
        return reached && port->writes.size() == count;
    }

    // The frequency and duty as the digit boxes show them; checks on the way
    // that every stepper stands on the value of its digit.
    QString shown(const char* box, const char* up, const char* down, int digits)
    {
        QString text;
        for (int i = digits - 1; i >= 0; --i) {
            const QString d = findControl<QLineEdit>(*gen, QStringLiteral("%1(%2)").arg(box).arg(i))->text();
            text += d;
            for (const char* spinner : {up, down})
                EXPECT_EQ(findControl<DigitSpinner>(*gen, QStringLiteral("%1(%2)").arg(spinner).arg(i))->value(),
                          d.toInt())
                    << spinner << "(" << i << ")";
        }
        return text;
    }
    QString shownFrequency() { return shown("Digit", "DigitUp", "DigitDown", 7); }
    QString shownDuty() { return shown("Duty", "DutyUp", "DutyDown", 2); }
};

TEST_F(SignalGenFixture, OpensOn2kHz50PercentWithEveryControlNamed)
{
    EXPECT_EQ(gen->windowTitle(), QStringLiteral("Signal Generator"));
    EXPECT_TRUE(gen->SpinnersLive);
    EXPECT_EQ(shownFrequency(), QStringLiteral("0002000"));
    EXPECT_EQ(shownDuty(), QStringLiteral("50"));

    gen->show();
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(findControl<QPushButton>(*gen, QStringLiteral("MHz_x1(%1)").arg(i))->isVisible(), i <= 2);
        EXPECT_EQ(findControl<QPushButton>(*gen, QStringLiteral("kHz_x10(%1)").arg(i))->text(),
                  QStringLiteral("%1 kHz").arg(10 * i));
        EXPECT_EQ(findControl<QPushButton>(*gen, QStringLiteral("Duty_x10(%1)").arg(i))->text(),
                  QStringLiteral("%1 %").arg(10 * i));
    }
    EXPECT_EQ(findControl<QPushButton>(*gen, QStringLiteral("Hz_x100(3)"))->text(), QStringLiteral("300 Hz"));
    EXPECT_EQ(gen->findChild<QPushButton*>(QStringLiteral("Hz_x100(2)")), nullptr);
    EXPECT_TRUE(port->writes.isEmpty()) << "opening the window sends nothing by itself";
}

// What a user gets from one click: the new (or refused) value on the digits,
// and the instrument set to what the digits show.
TEST_F(SignalGenFixture, ClicksStepOneDigitWithinTheRangeAndPresetsSetTheValue)
{
    struct Case {
        int freq, duty;
        const char* control;
        int expectFreq, expectDuty;
        bool sends; // false: the stepper is at the end of its range and does nothing
    };
    const std::vector<Case> cases{
        {2000, 50, "DigitUp(0)", 2001, 50, true},
        {2000, 50, "DigitDown(3)", 1000, 50, true},
        {1000000, 50, "DigitUp(6)", 2000000, 50, true},  // the top of the range is allowed
        {2000000, 50, "DigitUp(0)", 2000000, 50, true},  // 2,000,001 refused, display rewritten
        {1999000, 50, "DigitUp(6)", 1999000, 50, true},  // 2,999,000 refused
        {350, 50, "DigitDown(2)", 250, 50, true},        // the bottom of the range is allowed
        {250, 50, "DigitDown(1)", 250, 50, true},        // 240 refused
        {2009, 50, "DigitUp(0)", 2009, 50, false},       // 9 does not carry into the tens
        {2000, 50, "DigitDown(0)", 2000, 50, false},     // 0 does not borrow
        {2000, 5, "DutyDown(0)", 2000, 4, true},
        {2000, 50, "DutyUp(0)", 2000, 51, true},
        {2000, 89, "DutyUp(1)", 2000, 99, true},
        {2000, 10, "DutyDown(1)", 2000, 10, true},       // 0 % refused
        {2000, 1, "DutyDown(0)", 2000, 1, true},         // 0 % refused
        {2000, 95, "DutyUp(1)", 2000, 95, false},
        {2000, 50, "Hz_x100(3)", 300, 50, true},
        {2000, 50, "kHz_x1(5)", 5000, 50, true},
        {2000, 50, "kHz_x10(2)", 20000, 50, true},
        {2000, 50, "kHz_x100(9)", 900000, 50, true},
        {2000, 50, "MHz_x1(2)", 2000000, 50, true},
        {2000, 50, "Duty_x10(3)", 2000, 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.control << " at " << c.freq << " Hz " << c.duty << " %");
        setValues(c.freq, c.duty);
        click(QString::fromLatin1(c.control));
        EXPECT_TRUE(sent(c.sends ? 3 : 0));
        EXPECT_EQ(generator.FreqVal(), c.expectFreq);
        EXPECT_EQ(generator.DutyVal(), c.expectDuty);
        EXPECT_EQ(shownFrequency(), QString::number(c.expectFreq).rightJustified(7, QLatin1Char('0')));
        EXPECT_EQ(shownDuty(), QString::number(c.expectDuty).rightJustified(2, QLatin1Char('0')));
        if (c.sends) {
            EXPECT_EQ(port->writes, framesFor(c.expectFreq, c.expectDuty));
        }
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// A stepper acts on any change of its value, whichever way it moved; a step
// refused by the range puts it back on its digit.
TEST_F(SignalGenFixture, ARefusedStepRewritesTheDisplay)
{
    struct Case {
        int freq, duty;
        const char* spinner;
        int expectFreq, expectDuty;
    };
    const std::vector<Case> cases{
        {1999000, 50, "DigitUp(4)", 1999000, 50}, // + 10,000 would be 2,009,000
        {2000, 95, "DutyUp(1)", 2000, 95},        // + 10 would be 105 %
        {2000, 5, "DutyDown(0)", 2000, 4},        // - 1 is allowed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spinner);
        setValues(c.freq, c.duty);
        auto* spinner = findControl<DigitSpinner>(*gen, QString::fromLatin1(c.spinner));
        const int before = spinner->value();
        spinner->setValue(before == 0 ? 1 : before - 1);
        EXPECT_TRUE(sent(3));
        EXPECT_EQ(generator.FreqVal(), c.expectFreq);
        EXPECT_EQ(generator.DutyVal(), c.expectDuty);
        shownFrequency();
        shownDuty();
        EXPECT_EQ(port->writes, framesFor(c.expectFreq, c.expectDuty));
    }
}

TEST_F(SignalGenFixture, DuringARunOnlyTheLoopsRefreshSendsAndNothingIsLost)
{
    setValues(2000, 50);
    app.flags.ScanRunning = true;
    int freqOld = -1;
    int dutyOld = -1;

    // The first pass of a run always sends.
    runTask(RefreshSignalGen(generator, freqOld, dutyOld));
    EXPECT_EQ(port->writes, framesFor(2000, 50));
    EXPECT_EQ(freqOld, 2000);
    EXPECT_EQ(dutyOld, 50);
    port->writes.clear();

    // A preset during the run shows at once and is not sent by the window.
    click(QStringLiteral("kHz_x1(5)"));
    EXPECT_EQ(shownFrequency(), QStringLiteral("0005000"));
    EXPECT_TRUE(sent(0));

    // The next pass sends it, the one after has nothing to do.
    runTask(RefreshSignalGen(generator, freqOld, dutyOld));
    EXPECT_EQ(port->writes, framesFor(5000, 50));
    port->writes.clear();
    runTask(RefreshSignalGen(generator, freqOld, dutyOld));
    EXPECT_TRUE(port->writes.isEmpty());

    // A change made while the loop's send is under way stays pending for the
    // next pass instead of being taken as sent.
    port->setResponder([this](const QByteArray& w) {
        if (w.at(0) == 38 && generator.DutyVal() == 50)
            gen->Duty_x10_Click(2);
        return bytes({0});
    });
    gen->kHz_x10_Click(1);
    runTask(RefreshSignalGen(generator, freqOld, dutyOld));
    EXPECT_EQ(port->writes, framesFor(10000, 50));
    EXPECT_EQ(shownDuty(), QStringLiteral("20"));
    port->writes.clear();
    runTask(RefreshSignalGen(generator, freqOld, dutyOld));
    EXPECT_EQ(port->writes, framesFor(10000, 20));
}

TEST_F(SignalGenFixture, AnInstrumentThatStopsAnsweringIsReported)
{
    port->setResponder([](const QByteArray&) { return QByteArray(); });
    click(QStringLiteral("kHz_x1(2)"));
    // On its way until the failure has been told.
    EXPECT_TRUE(generator.sending());
    ASSERT_TRUE(runUntil([&] { return !generator.sending(); }));
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Signal Generator"));
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("did not answer")));
    EXPECT_EQ(port->writes, (QList<QByteArray>{bytes({38, 3})}));
}

TEST_F(SignalGenFixture, WithoutAnInstrumentTheStartValuesAreSetAndNothingGoesOut)
{
    port->setOpen(false);
    generator.setValues(2000, 50);
    runTask(generator.UpdateFrequencyAndDuty(false));
    click(QStringLiteral("kHz_x10(1)"));
    EXPECT_TRUE(sent(0));
    EXPECT_EQ(shownFrequency(), QStringLiteral("0010000"));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(SignalGenFixture, ClosingHidesTheWindowAndKeepsItsValues)
{
    gen->show();
    click(QStringLiteral("kHz_x100(3)"));
    EXPECT_TRUE(sent(3));
    EXPECT_FALSE(gen->close());
    EXPECT_FALSE(gen->isVisible());
    gen->show();
    EXPECT_EQ(generator.FreqVal(), 300000);
    EXPECT_EQ(shownFrequency(), QStringLiteral("0300000"));
}

// The setup, the last setup and the remote server set the generator with no
// window made: the same frames go out, values out of the controls' reach are
// refused, and a failure is told through the program's prompts.
TEST_F(SignalGenFixture, TheGeneratorWorksWithoutItsWindow)
{
    gen.reset();
    EXPECT_TRUE(generator.setFrequencyAndDuty(123400, 30));
    EXPECT_TRUE(sent(3));
    EXPECT_EQ(port->writes, framesFor(123400, 30));
    port->writes.clear();

    for (const auto& [freq, duty] : std::vector<std::pair<int, int>>{{249, 50}, {2000001, 50}, {2000, 0}, {2000, 100}})
        EXPECT_FALSE(generator.setFrequencyAndDuty(freq, duty)) << freq << " Hz " << duty << " %";
    EXPECT_TRUE(generator.setFrequencyAndDuty(123400, 30)) << "the values in force";
    EXPECT_TRUE(sent(0));
    EXPECT_EQ(generator.FreqVal(), 123400);
    EXPECT_EQ(generator.DutyVal(), 30);

    // The probe compensation's 2 kHz preset keeps the duty cycle.
    generator.setFrequency(2000);
    EXPECT_TRUE(sent(3));
    EXPECT_EQ(port->writes, framesFor(2000, 30));

    port->setResponder([](const QByteArray&) { return QByteArray(); });
    generator.setDuty(70);
    ASSERT_TRUE(runUntil([&] { return !generator.sending(); }));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Signal Generator"));
}

// A window opened after the generator was set elsewhere shows its values,
// follows later changes and the hold of the guided compensation, and its
// clicks go to the generator.
TEST_F(SignalGenFixture, AWindowOpenedLateShowsTheGeneratorAndWritesToIt)
{
    gen.reset();
    generator.setFrequencyAndDuty(1234567, 37);
    generator.setLocked(true);
    EXPECT_TRUE(sent(3));
    port->writes.clear();

    gen = std::make_unique<SignalGen>(generator);
    gen->show();
    EXPECT_EQ(shownFrequency(), QStringLiteral("1234567"));
    EXPECT_EQ(shownDuty(), QStringLiteral("37"));
    EXPECT_FALSE(gen->isEnabled()) << "made while the generator is held";
    generator.setLocked(false);
    EXPECT_TRUE(gen->isEnabled());
    EXPECT_TRUE(port->writes.isEmpty()) << "opening the window sends nothing";

    // Changed remotely while open: the digits follow.
    generator.setValues(45600, 12);
    runTask(generator.UpdateFrequencyAndDuty(false));
    EXPECT_EQ(shownFrequency(), QStringLiteral("0045600"));
    EXPECT_EQ(shownDuty(), QStringLiteral("12"));
    port->writes.clear();

    click(QStringLiteral("DigitUp(3)"));
    EXPECT_TRUE(sent(3));
    EXPECT_EQ(generator.FreqVal(), 46600);
    EXPECT_EQ(port->writes, framesFor(46600, 12));
}

} // namespace
