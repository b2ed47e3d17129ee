// The dialect's parser and the command table over a scope held in memory:
// the server's logic without a socket.
#include "MemoryScope.h"
#include "common/RunTask.h"
#include "remote/ScpiSession.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace tavilon;
using namespace tavilon::scpi;
using tavilon::test::MemoryScope;
using tavilon::test::runTask;

namespace {

// Joins a session to a scope in memory and collects the answers, so a test can check both what was
// said and what reached the scope. Each test gets fresh objects, so settings, error queue and
// status registers start from their defaults.
class SessionTest : public ::testing::Test {
protected:
    SessionTest() : session(scope, QStringLiteral("0.1.0"))
    {
        QObject::connect(&session, &Session::answerReady, [this](const QByteArray& bytes) { answers.push_back(bytes); });
    }

    // The answer of one message (empty when it has none).
    QByteArray send(const QByteArray& line)
    {
        // Clearing first makes sure that back() below belongs to this message. The closing newline
        // is kept.
        answers.clear();
        runTask(session.execute(line));
        return answers.empty() ? QByteArray() : answers.back();
    }
    // Only for messages that answer: chopped(1) needs at least one byte, the newline it removes.
    QByteArray query(const QByteArray& line) { return send(line).chopped(1); }
    int nextErrorCode() { return query(":SYST:ERR?").split(',').front().toInt(); }

    // Declared before the session, which is built from it: members are made in this order and
    // destroyed in reverse.
    MemoryScope scope;
    Session session;
    std::vector<QByteArray> answers;
};

TEST(ScpiParserTest, NumbersTakeUnitsAndMultipliers)
{
    struct Case {
        QByteArray text;
        QByteArray unit;
        double value;
    };
    // The meaning of M depends on the unit asked for: 0.1 MS is read as milliseconds, 2MHZ as
    // megahertz. A multiplier may stand without its unit, so 2k is 2000.
    const Case cases[] = {
        {"500mV", "V", 0.5},     {"0.5", "V", 0.5},      {"0.1ms", "S", 1e-4},   {"0.1 MS", "S", 1e-4},
        {"2kHz", "HZ", 2000},    {"2MHZ", "HZ", 2e6},    {"1E-3", "S", 1e-3},    {"+.5e1", "V", 5},
        {"10PCT", "PCT", 10},    {"10%", "PCT", 10},     {"20us", "S", 2e-5},    {"2k", "HZ", 2000},
    };
    for (const Case& c : cases) {
        // X is not a real command. Parsing looks at the form alone, so any well-formed header will
        // do to carry the number.
        const Message m = parseMessage(":X " + c.text);
        ASSERT_FALSE(m.error) << c.text.constData();
        const Quantity q = quantity(m.units.front().parameters.front(), c.unit);
        ASSERT_FALSE(q.error) << c.text.constData();
        // The tolerance grows with values above 1: it is 2e-6 for 2e6 and stays at 1e-12 for the
        // small ones.
        EXPECT_NEAR(q.value, c.value, 1e-12 * std::max(1.0, c.value)) << c.text.constData();
    }
    const Message wrongUnit = parseMessage(":X 5 Hz");
    EXPECT_EQ(quantity(wrongUnit.units.front().parameters.front(), "V").error->code, kInvalidSuffix);
}

TEST(ScpiParserTest, UnitsSplitAtSemicolonsOutsideStringsAndKeepTheirPath)
{
    // Six units come out, as the semicolon inside the quotes does not split. A header without a
    // leading colon takes over the path of the one before it, less the last node; a leading colon
    // starts again at the root.
    const Message m = parseMessage(":TRIG:SOUR CHAN1;LEV 0;*CLS;SLOP NEG;:CHAN2:SCAL? ;X \"a;b\"");
    ASSERT_FALSE(m.error);
    ASSERT_EQ(m.units.size(), 6u);
    EXPECT_EQ(m.units[1].nodes.size(), 2u); // :TRIG:LEV
    EXPECT_EQ(m.units[1].nodes[0].mnemonic, "TRIG");
    EXPECT_TRUE(m.units[2].common);
    EXPECT_EQ(m.units[3].nodes[0].mnemonic, "TRIG"); // a common command keeps the path
    EXPECT_TRUE(m.units[4].query);
    EXPECT_EQ(m.units[4].nodes[0].suffix, 2);
    EXPECT_EQ(m.units[5].parameters.front().text, "a;b");
    EXPECT_EQ(m.units[5].nodes[0].mnemonic, "CHAN"); // relative to :CHAN2
}

TEST_F(SessionTest, IdentifiesAsTheInstrument)
{
    EXPECT_EQ(send("*IDN?"), "Tavilon,Tavilon II,SN4711,V1.7/0.1.0\n");
}

TEST_F(SessionTest, ShortAndLongFormsInAnyCaseReachTheSameSetting)
{
    send("CHAN1:SCAL 0.5");
    EXPECT_EQ(query(":CHANnel1:SCALe?"), "0.5");
    send(":channel1:scale 200mV");
    EXPECT_EQ(query("chan1:scal?"), "0.2");
    // Index 2 is 0.2 V/div, so 200mV was converted to volts before it was looked up in the list.
    EXPECT_EQ(scope.gainIndex(1), 2);
    EXPECT_EQ(scope.gainIndex(2), 0); // the other channel untouched
    // Several queries in one message: answered in order, separated by ';'.
    EXPECT_EQ(send(":TRIG:SOUR CHAN2;SLOP NEG;:TRIG:SOUR?;SLOP?;:CHAN1:SCAL?"), "CHAN2;NEG;0.2\n");
}

TEST_F(SessionTest, EverySettingReadsBackWhatWasWritten)
{
    struct Case {
        QByteArray set;
        QByteArray query;
        QByteArray answer;
    };
    // The rows share one scope and run in order, so each starts from what the earlier ones left.
    // Channel 2 is first set to 0.05 V/div, an entry that the 10:1 probe then turns into 0.5. Both
    // edges are accepted because the time base is 0.1 ms and pre-trigger mode is still off. A row
    // that starts with a query checks a side effect of the rows before it.
    const Case cases[] = {
        {":CHAN2:SCAL 0.05", ":CHAN2:SCAL?", "0.05"},
        {":CHAN2:PROB 10", ":CHAN2:PROB?", "10"},
        {":CHAN2:SCAL 0.5", ":CHAN2:SCAL?", "0.5"}, // 10 times the 1:1 list
        {":CHAN1:POS 2.5", ":CHAN1:POS?", "2.5"},
        {":CHAN1:COUP AC", ":CHAN1:COUP?", "AC"},
        {":CHAN1:POS?", ":CHAN1:POS?", "0"}, // AC holds the centre
        {":CHAN2:DISP OFF", ":CHAN2:DISP?", "0"},
        {":TIM:SCAL 0.1ms", ":TIM:SCAL?", "0.0001"},
        {":TIM:DEL 150", ":TIM:DEL?", "150"},
        {":TRIG:SOUR CHAN1", ":TRIG:SOUR?", "CHAN1"},
        {":TRIG:SLOP EITH", ":TRIG:SLOP?", "EITH"},
        {":TRIG:NREJ ON", ":TRIG:NREJ?", "1"},
        {":TRIG:LEV MAX", ":TRIG:LEV?", "10"}, // the top of the plot: CH1 at 1 V/div, 0 V mid-screen
        {":TRIG:PRET 200", ":TRIG:PRET?", "200"},
        {":TRIG:SLOP?", ":TRIG:SLOP?", "POS"}, // pre-trigger mode took "both" back
        {":TRIG:PRET OFF", ":TRIG:PRET?", "OFF"},
        {":ACQ:AVER 20", ":ACQ:AVER?", "20"},
        {":ACQ:MODE ROLL", ":ACQ:MODE?", "ROLL"},
        {":ACQ:MODE NORM", ":ACQ:MODE?", "NORM"},
        {":WAV:SOUR REF2", ":WAV:SOUR?", "REF2"},
        {":WAV:FORM REAL", ":WAV:FORM?", "REAL"},
        {":SPEC:STAT ON", ":SPEC:STAT?", "1"},
        {":SPEC:STAT OFF", ":SPEC:STAT?", "0"},
        {":MATH:DISP ON", ":MATH:DISP?", "1"},
        {":MATH:OPER SUB21", ":MATH:OPER?", "SUB21"},
        {":MEAS:STAT ON", ":MEAS:STAT?", "1"},
        {":GEN:FREQ 10kHz", ":GEN:FREQ?", "10000"},
        {":GEN:DUTY 25", ":GEN:DUTY?", "25"},
    };
    for (const Case& c : cases) {
        send(c.set);
        EXPECT_EQ(query(c.query), c.answer) << c.set.constData();
        // One look after both messages is enough, since an error from either would still be
        // queued.
        EXPECT_EQ(nextErrorCode(), 0) << c.set.constData();
    }
    // Asks the scope itself, so the values are known to have arrived there. Setting the duty has
    // kept the frequency.
    EXPECT_EQ(scope.generatorFrequency(), 10000);
    EXPECT_EQ(scope.generatorDuty(), 25);
}

TEST_F(SessionTest, TriggerLevelIsInVoltsOfTheTriggerChannel)
{
    send(":CHAN1:SCAL 0.5;:CHAN2:SCAL 0.1;:TRIG:SOUR CHAN1;LEV 1.25");
    // The level is held in steps and reads back to within one of them: 20 divisions of 0.5 V over
    // 1023 steps make about 9.8 mV.
    EXPECT_NEAR(query(":TRIG:LEV?").toDouble(), 1.25, 0.5 * 20 / 1023.0);
    send(":TRIG:SOUR CHAN2;LEV -0.3");
    EXPECT_NEAR(query(":TRIG:LEV?").toDouble(), -0.3, 0.1 * 20 / 1023.0);
    send(":TRIG:LEV 2"); // 10 divisions at 0.1 V/div end at 1 V
    EXPECT_EQ(nextErrorCode(), kDataOutOfRange);
}

TEST_F(SessionTest, BadInputsGiveTheirErrorCodes)
{
    struct Case {
        QByteArray message;
        int code;
    };
    // A refused message changes no setting, so the last rows can rely on the defaults: no record,
    // spectrum view and statistics off. 1E300GV would be 1e309, beyond the largest double of about
    // 1.8e308.
    const Case cases[] = {
        {":FOO", kUndefinedHeader},
        {":CHAN3:SCAL 1", kUndefinedHeader},
        {":CHAN1:SCAL 0.3", kDataOutOfRange},     // not in the list: never rounded
        {":CHAN1:SCAL", kMissingParameter},
        {":CHAN1:SCAL 1,2", kParameterNotAllowed},
        {":RUN 5", kParameterNotAllowed},
        {"*IDN? 1", kParameterNotAllowed},
        {":ACQ:STAT RUN", kUndefinedHeader},        // query only
        {":CHAN1:COUP XX", kIllegalParameterValue},
        {":CHAN1:COUP 5", kDataTypeError},
        {":CHAN1:SCAL ON", kDataTypeError},
        {":CHAN1:SCAL 0.5Hz", kInvalidSuffix},
        {":CHAN1:SCAL 1E300GV", kDataOutOfRange},   // no infinite volts matching every entry
        {":CHAN1:SCAL 1 2", kSyntaxError},
        {"::CHAN1:SCAL 1", kSyntaxError},
        {":CHAN1:SCAL \"1", kSyntaxError},
        {"*ESE 300", kDataOutOfRange},
        {":ACQ:AVER 3", kDataOutOfRange},
        {":TIM:SCAL 3ms", kDataOutOfRange},
        {":TIM:DEL 2001", kDataOutOfRange},
        {":CHAN1:POS 10.5", kDataOutOfRange},
        {":GEN:FREQ 100", kDataOutOfRange},
        {":GEN:DUTY 0", kDataOutOfRange},
        {":REF1:STOR CHAN2", kIllegalParameterValue},
        {":WAV:SOUR CHAN3", kIllegalParameterValue},
        {":WAV:DATA?", kExecutionError},             // no record yet
        {":SPEC:DATA?", kSettingsConflict},          // the spectrum view is off
        {":MEAS:STAT:FREQ?", kSettingsConflict},     // statistics are off
        {"\x01\xff\x80garbage", kSyntaxError},
    };
    for (const Case& c : cases) {
        send(c.message);
        EXPECT_EQ(nextErrorCode(), c.code) << c.message.constData();
        // The second read must find the queue empty, so each bad message has to leave exactly one
        // error.
        EXPECT_EQ(nextErrorCode(), 0) << c.message.constData();
    }
}

TEST_F(SessionTest, ThePanelsRulesRefuseWhatItWouldRefuse)
{
    send(":TRIG:PRET 100");
    send(":TRIG:SLOP EITH");
    EXPECT_EQ(query(":SYST:ERR?").left(5), "-221,");
    // MemoryScope would store this time base and the delay below as they come, so these two
    // refusals are made by the session.
    send(":TIM:SCAL 1us");
    EXPECT_EQ(nextErrorCode(), kSettingsConflict);
    send(":TIM:DEL 10");
    EXPECT_EQ(nextErrorCode(), kSettingsConflict);
    EXPECT_EQ(query(":TRIG:SLOP?;:TIM:SCAL?"), "POS;0.0001"); // unchanged
    // The coupling is accepted and takes effect before the position is looked at, so only the
    // second command fails, with the scope's own refusal.
    send(":CHAN1:COUP AC;:CHAN1:POS 1");
    EXPECT_EQ(nextErrorCode(), kSettingsConflict);
}

TEST_F(SessionTest, AHeldPanelRefusesChangesAndStillAnswers)
{
    // MemoryScope merely reports this text; keeping the changes back is the session's work.
    scope.held = QStringLiteral("the level and timing compensation is measuring");
    send(":CHAN1:SCAL 0.5");
    EXPECT_EQ(query(":SYST:ERR?"), "-200,\"Execution error; the level and timing compensation is measuring\"");
    EXPECT_EQ(scope.gainIndex(1), 0);
    // A refused command does not stop the rest of the message, so both leave an error.
    send(":RUN;*RST");
    EXPECT_EQ(nextErrorCode(), kExecutionError);
    EXPECT_EQ(nextErrorCode(), kExecutionError);
    // run() logs its call even when it refuses, so an empty log shows that the scope was never
    // asked.
    EXPECT_TRUE(scope.calls.empty());
    EXPECT_EQ(query(":CHAN1:SCAL?"), "1");
}

TEST_F(SessionTest, WithoutAnInstrumentItsQueriesAnswerHardwareMissing)
{
    // There is no record either, yet :WAV:DATA? must name the missing hardware and not give the
    // execution error it gives when an instrument is present.
    scope.present = false;
    for (const QByteArray& m : {QByteArray(":WAV:DATA?"), QByteArray(":MEAS:FREQ? CHAN1"), QByteArray(":RUN"),
                                QByteArray(":SING")}) {
        send(m);
        EXPECT_EQ(nextErrorCode(), kHardwareMissing) << m.constData();
    }
    // A self-test answers 0 when it passes, so 1 reports a failure.
    EXPECT_EQ(query("*TST?"), "1");
}

TEST_F(SessionTest, TheQueueKeepsSixteenAndMarksTheOverflow)
{
    // Of the twenty errors the first fifteen keep their places. The sixteenth place goes to the
    // overflow mark, so five errors are lost.
    for (int i = 0; i < 20; ++i)
        send(":NOPE");
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(nextErrorCode(), kUndefinedHeader);
    EXPECT_EQ(query(":SYST:ERR:NEXT?"), "-350,\"Queue overflow\"");
    EXPECT_EQ(query(":SYST:ERR?"), "0,\"No error\"");
}

TEST_F(SessionTest, StatusRegistersFollowTheErrors)
{
    // Reading this register clears it, so the power-on bit is gone before the error below sets its
    // own.
    EXPECT_EQ(query("*ESR?"), "128"); // power on
    send(":NOPE");
    send("*ESE 32");
    // 0x04 says that the error queue is not empty, 0x20 that an event enabled by *ESE has
    // occurred, and 0x40 sums these up: 4 + 32 + 64 = 100.
    EXPECT_EQ(query("*STB?"), QByteArray::number(0x04 | 0x20 | 0x40));
    EXPECT_EQ(query("*ESR?"), "32");
    EXPECT_EQ(query("*ESR?"), "0");
    // The error has stayed queued until here. *CLS empties the queue but leaves the *ESE mask
    // alone.
    send("*CLS");
    EXPECT_EQ(query("*STB?"), "0");
    EXPECT_EQ(query("*ESE?"), "32");
}

TEST_F(SessionTest, OperationCompleteWaitsForTheSingleRecord)
{
    send(":TIM:SCAL 0.1ms");
    answers.clear();
    bool finished = false;
    // send() would wait for an end that comes only with completeSingle() below, so the coroutine
    // is started and left suspended. Its captures live in this lambda and not in the coroutine, so
    // the lambda has to exist until the coroutine is done.
    auto task = [&]() -> QCoro::Task<> {
        co_await session.execute(":SING;*OPC?");
        finished = true;
    };
    task();
    QCoreApplication::processEvents();
    // The events have just been processed, so an answer given too early would show here.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(answers.empty());
    scope.completeSingle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front(), "1\n");
    EXPECT_EQ(scope.calls, std::vector<QString>{QStringLiteral("single")});
}

TEST_F(SessionTest, AnAbandonedMessageSendsNothing)
{
    bool finished = false;
    auto task = [&]() -> QCoro::Task<> {
        co_await session.execute(":SING;*OPC?;*IDN?");
        finished = true;
    };
    task();
    // Called while the message waits at *OPC?. The message still runs to its end once the shot
    // completes, but neither that answer nor the one to *IDN? goes out.
    session.abandon();
    scope.completeSingle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(answers.empty());
}

TEST_F(SessionTest, WaveformDataIsTheRecordInVoltsAsBlockOrText)
{
    send(":CHAN1:SCAL 0.5;:CHAN1:POS 1;:TIM:SCAL 0.1ms");
    scope.completeSingle();
    const QByteArray block = query(":WAV:SOUR CHAN1;FORM REAL;DATA?");
    // The 4 says that four digits follow, and these give the length: 800 points of 4 bytes are
    // 3200. With the # and the 4 the header takes 6 bytes.
    ASSERT_TRUE(block.startsWith("#43200")) << block.left(10).constData();
    ASSERT_EQ(block.size(), 6 + 3200);
    const double vpu = scope.voltsPerUnit(1);
    const double gnd = scope.groundPosition(1);
    // Rows count from 1 and the bytes from 0, hence i - 1. A step of 37 meets the 100-point period
    // at many different phases.
    for (int i = 1; i <= 800; i += 37) {
        const float v = qFromLittleEndian<float>(block.constData() + 6 + 4 * (i - 1));
        // The first check undoes the scope's conversion to plot units; the second compares with
        // the sine itself and so does not depend on the scales.
        EXPECT_FLOAT_EQ(v, static_cast<float>(vpu * (scope.display()(i, 2) - (100 - gnd)))) << i;
        EXPECT_NEAR(v, std::sin(2 * M_PI * 1000 * (i - 1) * 1e-5), 1e-6) << i;
    }
    // The items count from 0, so item 25 lies 25 times 10 us, or 0.25 ms, into a period of 1 ms.
    const QList<QByteArray> text = query(":WAV:FORM ASC;DATA?").split(',');
    ASSERT_EQ(text.size(), 800);
    EXPECT_NEAR(text[25].toDouble(), 1.0, 1e-6); // a quarter period in
    EXPECT_EQ(query(":WAV:POIN?;XINC?"), "800;1E-05");
    // CH2 is the inverse, and the math trace their difference.
    EXPECT_NEAR(query(":WAV:SOUR CHAN2;DATA?").split(',')[25].toDouble(), -1.0, 1e-6);
    // CH1 stands at 1 V and CH2 at -1 V here, so the difference is 2 V.
    EXPECT_NEAR(query(":MATH:OPER SUB12;:WAV:SOUR MATH;DATA?").split(',')[25].toDouble(), 2.0, 1e-6);
}

// A held record keeps the volts and the time it was taken with: a scale,
// position, probe or time base changed afterwards changes neither the data
// nor the measurements (nor a reference stored from it).
TEST_F(SessionTest, AHeldRecordKeepsItsVoltsAndTimeWhenTheSettingsChange)
{
    send(":CHAN1:SCAL 0.5;:CHAN2:SCAL 1;:TIM:SCAL 0.1ms;:MATH:OPER SUB12");
    scope.completeSingle();
    send(":REF1:STOR CHAN1");
    // Gives six answers. Semicolons can split them because the numbers within a trace are parted
    // by commas; item 2 is the math trace.
    const QByteArray asked = ":WAV:FORM ASC;:WAV:SOUR CHAN1;DATA?;:WAV:SOUR REF1;DATA?;:WAV:SOUR MATH;DATA?;"
                             ":WAV:XINC?;:MEAS:FREQ? CHAN1;:MEAS:VMAX? CHAN2";
    const QByteArray before = query(asked);
    send(":CHAN1:SCAL 0.1;:CHAN1:POS 2;:CHAN2:PROB 10;:TIM:SCAL 1ms");
    const QList<QByteArray> after = query(asked).split(';');
    const QList<QByteArray> held = before.split(';');
    ASSERT_EQ(after.size(), held.size());
    for (int i = 0; i < held.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(after[i].toStdString(), held[i].toStdString()) << i;
            continue;
        }
        // The math trace passes through its own scale, which follows the
        // channels' settings: equal volts up to rounding.
        const QList<QByteArray> a = after[i].split(','), h = held[i].split(',');
        ASSERT_EQ(a.size(), h.size());
        for (int k = 0; k < h.size(); ++k)
            ASSERT_NEAR(a[k].toDouble(), h[k].toDouble(), 1e-9) << k;
    }
    // Two equal answers could both be wrong, so the peak is also checked against the known
    // amplitude.
    EXPECT_NEAR(query(":WAV:SOUR CHAN1;DATA?").split(',')[25].toDouble(), 1.0, 1e-6);
}

TEST_F(SessionTest, MeasurementsAreTheWindowsNumbers)
{
    send(":TIM:SCAL 0.1ms");
    scope.completeSingle();
    EXPECT_NEAR(query(":MEAS:FREQ? CHAN1").toDouble(), 1000, 5);
    EXPECT_NEAR(query(":MEASure:VPP? CHANnel2").toDouble(), 2, 0.01);
    // The two sines cancel under the default sum. The frequency of such a flat trace is given as
    // 9.91E+37, SCPI's way of writing not-a-number.
    EXPECT_NEAR(query(":MEAS:VPP? MATH").toDouble(), 0, 1e-6); // CH1 + CH2 = 0
    // No cycle in a flat trace: the window's "???".
    EXPECT_EQ(query(":MEAS:FREQ? MATH"), "9.91E+37");
    send(":MEAS:FREQ? CHAN3");
    EXPECT_EQ(nextErrorCode(), kIllegalParameterValue);
}

TEST_F(SessionTest, StatisticsCountTheRecordsSinceTheyWereSwitchedOn)
{
    send(":TIM:SCAL 0.1ms");
    scope.completeSingle(); // before: not counted
    send(":MEAS:STAT ON");
    for (int i = 0; i < 3; ++i)
        scope.completeSingle();
    // The first of the five fields is compared with the sine's frequency, and the last is the
    // number of records counted.
    const QList<QByteArray> fields = query(":MEAS:STAT:FREQ? CHAN1").split(',');
    ASSERT_EQ(fields.size(), 5);
    EXPECT_NEAR(fields[0].toDouble(), 1000, 5);
    EXPECT_EQ(fields[4], "3");
    // Another gain makes the numbers incomparable: they start again.
    send(":CHAN1:SCAL 0.5");
    // The first record under the new gain, so the count is 1 and not 4.
    scope.completeSingle();
    EXPECT_EQ(query(":MEAS:STAT:FREQ? CHAN1").split(',')[4], "1");
    // A reset brings the count to 0, and the answer keeps all its fields, so index 4 still exists.
    send(":MEAS:STAT:RES");
    EXPECT_EQ(query(":MEAS:STAT:FREQ? CHAN1").split(',')[4], "0");
}

TEST_F(SessionTest, ActionsReachTheScope)
{
    // No record has been taken yet, and storing a reference is accepted all the same.
    send(":RUN;:STOP;*RST;:REF2:STOR CHAN2");
    EXPECT_EQ(nextErrorCode(), 0);
    const std::vector<QString> expected{QStringLiteral("run"), QStringLiteral("stop"), QStringLiteral("defaults"),
                                        QStringLiteral("ref2")};
    // The whole log is compared, so the order counts and an extra call would fail the test.
    EXPECT_EQ(scope.calls, expected);
    EXPECT_EQ(query(":ACQ:STAT?"), "STOP");
    EXPECT_EQ(query(":SYST:VERS?"), "1999.0");
}

} // namespace
