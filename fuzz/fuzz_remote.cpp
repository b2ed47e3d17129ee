// The remote server's parser and command table on arbitrary client input:
// the input is split into lines, each executed as one program message by a
// session over a scope held in memory; a message left waiting (a *OPC? after
// :SINGle) is let go by completing the single record.
//
// Properties:
// - every message ends (after the single record at most), with at most one
//   response message, which ends with its only newline (a definite-length
//   block aside);
// - the error queue never holds more than 16 entries, and every code read
//   from it is one of the server's with its standard text;
// - whatever was sent, every setting the scope was given lies in the
//   panel's range (list indices, bar positions, averaging counts), and the
//   "both" slope never stands together with pre-trigger mode;
// - the parser's numbers are finite.
#include "remote/ScpiSession.h"
#include "tests/remote/MemoryScope.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace tavilon;

namespace {

void checkScope(const test::MemoryScope& s)
{
    for (int ch : {1, 2}) {
        FUZZ_CHECK(s.gainIndex(ch) >= 0 && s.gainIndex(ch) <= 6);
        FUZZ_CHECK(s.probe(ch) == 1 || s.probe(ch) == 10);
        FUZZ_CHECK(s.offsetBar(ch) >= 0 && s.offsetBar(ch) <= s.offsetMaximum(ch));
    }
    FUZZ_CHECK(s.timeBaseIndex() >= 0 && s.timeBaseIndex() <= 20);
    FUZZ_CHECK(s.delayBar() >= 0 && s.delayBar() <= 2000);
    FUZZ_CHECK(s.triggerLevelBar() >= 0 && s.triggerLevelBar() <= 1023);
    FUZZ_CHECK(s.triggerSource() >= 0 && s.triggerSource() <= 2);
    constexpr std::array<int, 7> kAverages{1, 2, 5, 10, 20, 50, 100};
    FUZZ_CHECK(std::find(kAverages.begin(), kAverages.end(), s.averages()) != kAverages.end());
    FUZZ_CHECK(!(s.preTrigger() && s.slope() == TriggerSlope::Both));
    FUZZ_CHECK(s.generatorFrequency() >= 250 && s.generatorFrequency() <= 2000000);
    FUZZ_CHECK(s.generatorDuty() >= 1 && s.generatorDuty() <= 99);
}

void checkAnswer(const QByteArray& answer)
{
    FUZZ_CHECK(answer.endsWith('\n'));
    // A binary block may hold any byte; a text answer holds no other newline.
    if (!answer.contains('#'))
        FUZZ_CHECK(answer.indexOf('\n') == answer.size() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ensureApplication();
    fuzz::Reader in(data, size);
    test::MemoryScope scope;
    scpi::Session session(scope, QStringLiteral("1.0"));
    std::vector<QByteArray> answers;
    QObject::connect(&session, &scpi::Session::answerReady, [&answers](const QByteArray& bytes) { answers.push_back(bytes); });

    int messages = 0;
    while (!in.empty() && messages++ < 64) {
        const QByteArray line = in.line();
        const scpi::Message parsed = scpi::parseMessage(line);
        for (const scpi::Unit& unit : parsed.units)
            for (const scpi::Parameter& p : unit.parameters)
                FUZZ_CHECK(std::isfinite(p.value));

        answers.clear();
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await session.execute(line);
            done = true;
        };
        auto task = run();
        if (!done) {
            // Waiting for the single record: it comes.
            scope.completeSingle();
            QCoreApplication::processEvents();
        }
        FUZZ_CHECK(done);
        FUZZ_CHECK(answers.size() <= 1);
        if (!answers.empty())
            checkAnswer(answers.front());
        FUZZ_CHECK(session.errors().size() <= scpi::ErrorQueue::kCapacity);
        checkScope(scope);
        // A record now and then, so that data and measurement queries answer.
        if (messages % 8 == 0)
            scope.completeSingle();
    }
    while (!session.errors().empty()) {
        const scpi::Error e = session.errors().pop();
        FUZZ_CHECK(!scpi::codeText(e.code).isEmpty());
        FUZZ_CHECK(e.code < 0);
    }
    return 0;
}
