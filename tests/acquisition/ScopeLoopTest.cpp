#include "common/ProgramFixture.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include <QTimer>

using namespace tavilon;
using namespace tavilon::test;

namespace {

constexpr int kCh1Code = 100;
constexpr int kCh2Code = 150;

// The program against a scripted instrument that has a record ready at every
// poll: the trigger words come from a list (then a good one), the four
// blocks hold constant codes for CH1 and CH2.
struct ScopeLoop : ProgramFixture {
    std::deque<int> words;
    int goodWord = 100;
    std::function<void(int code)> onCommand;
    QByteArray sent;

    static QByteArray block(int blockLength)
    {
        QByteArray b;
        for (int i = 0; i < blockLength; ++i) {
            b.append(static_cast<char>(kCh1Code));
            b.append(static_cast<char>(kCh2Code));
        }
        return b;
    }

    void SetUp() override
    {
        ProgramFixture::SetUp();
        port->setResponder([this](const QByteArray& frame) {
            const int code = static_cast<unsigned char>(frame.at(0));
            sent.append(static_cast<char>(code));
            if (onCommand)
                onCommand(code);
            const int bl = state.instrument.BlockLength;
            if (code == 23) {
                int word = goodWord;
                if (!words.empty()) {
                    word = words.front();
                    words.pop_front();
                }
                return bytes({1, word / 256, word % 256}) + block(bl);
            }
            if (code >= 34 && code <= 36)
                return bytes({0xAA}) + block(bl);
            return bytes({0xAA});
        });
        control<QRadioButton>("TriggerCH1")->setChecked(true);
    }

    void runToEnd()
    {
        click(control<QPushButton>("RunScan"));
        ASSERT_TRUE(runUntil([&] { return !program.acquisition().running(); }, std::chrono::seconds(30)));
    }
};

TEST_F(ScopeLoop, ARecordWhoseTriggerCannotBePlacedIsNoAcquisition)
{
    control<QRadioButton>("RunSingle")->setChecked(true);
    control<QComboBox>("AcqAvg")->setCurrentIndex(2); // "Avg 5"
    // In pre-trigger mode the word places the record; words of 2 x
    // RecordLength or more put the trigger outside it.
    control<QCheckBox>("PreTriggerMode")->setChecked(true);
    words = {4000, 100, 5000, 5000, 100, 100, 6000, 100, 100};
    std::vector<Frame> frames;
    QObject::connect(&program.acquisition(), &ScopeAcquisition::frameReady, &panel,
                     [&](const Frame& f) { frames.push_back(f); });

    runToEnd();

    // Five good records end the single shot; the four bad ones were not
    // counted, averaged or handed on.
    EXPECT_EQ(control<QLabel>("AcqCount")->text(), "5");
    EXPECT_TRUE(words.empty());
    ASSERT_EQ(frames.size(), 5u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].acquisitions, static_cast<int>(i) + 1);
}

TEST_F(ScopeLoop, AFrameCarriesBothChannelsAsDisplayedAndAsCodes)
{
    control<QRadioButton>("RunSingle")->setChecked(true);
    std::vector<Frame> frames;
    QObject::connect(&program.acquisition(), &ScopeAcquisition::frameReady, &panel,
                     [&](const Frame& f) { frames.push_back(f); });

    runToEnd();

    ASSERT_EQ(frames.size(), 1u);
    const Frame& f = frames[0];
    EXPECT_EQ(f.view, FrameView::Time);
    EXPECT_DOUBLE_EQ(f.sampleInterval, state.timing.SampleInterval);
    EXPECT_EQ(f.triggerPoint, 50);
    const int points = state.instrument.ValidRecordLength;
    for (int ch : {1, 2}) {
        const Frame::Channel& c = f.channel(ch);
        ASSERT_EQ(static_cast<int>(c.display.size()), points);
        ASSERT_EQ(static_cast<int>(c.raw.size()), points);
        EXPECT_EQ(c.raw[10], ch == 1 ? kCh1Code : kCh2Code);
        for (int k : {10, 400, points - 1})
            EXPECT_DOUBLE_EQ(c.display[static_cast<std::size_t>(k)],
                             state.DisplayData(k + 1, DisplayRecord::channelY(ch)));
    }
    // Different codes, different places on the plot.
    EXPECT_LT(f.channel(1).display[400], f.channel(2).display[400]);
}

TEST_F(ScopeLoop, StopWhileTheSettingsGoOutIsTheInstrumentsLastCommand)
{
    bool stopped = false;
    onCommand = [&](int code) {
        // Stop pressed while the first gain is being sent.
        if (code == 52 && !stopped) {
            stopped = true;
            click(control<QPushButton>("StopScan"));
        }
    };
    click(control<QPushButton>("RunScan"));
    ASSERT_TRUE(runUntil([&] { return !program.acquisition().running(); }, std::chrono::seconds(30)));
    settle();

    ASSERT_TRUE(stopped);
    const int gain = static_cast<int>(sent.indexOf(char(52)));
    ASSERT_GE(gain, 0);
    // After the gain only Stop's command went out: no further setting, no arm.
    EXPECT_EQ(sent.mid(gain + 1), bytes({6}));
    EXPECT_FALSE(state.flags.ScanRunning);
    EXPECT_TRUE(control<QPushButton>("RunScan")->isEnabled());
}

// The instrument cannot have a record before it has sampled all its points:
// after an arm the loop asks no sooner (a spectrum record has twice the
// points), keeps looking at the panel while it waits (a gain changed then is
// sent and re-arms before any poll), and a Stop then ends the run at once.
TEST_F(ScopeLoop, TheFirstPollWaitsUntilTheRecordIsSampled)
{
    control<QRadioButton>("RunSingle")->setChecked(true);
    control<QComboBox>("TimeBase")->setCurrentIndex(14); // 1 ms a point
    std::vector<std::pair<int, Clock::TimePoint>> timeline;
    for (const bool spectrum : {false, true}) {
        SCOPED_TRACE(spectrum ? "spectrum view" : "time view");
        control<QCheckBox>("DoFFT")->setChecked(spectrum);
        control<QCheckBox>("ShowChan(2)")->setChecked(false);
        bool changed = false;
        timeline.clear();
        onCommand = [&](int code) {
            timeline.emplace_back(code, clock.now());
            if ((code == 9 || code == 37) && !changed) {
                changed = true;
                QTimer::singleShot(0, &panel, [&] {
                    auto* gain = control<QComboBox>("AmpGain(1)");
                    gain->setCurrentIndex((gain->currentIndex() + 1) % gain->count());
                });
            }
        };
        runToEnd();

        const auto sampling = std::chrono::duration<double>(
            (spectrum ? 2 : 1) * state.instrument.RecordLength * state.timing.SampleInterval);
        std::vector<int> codes;
        for (const auto& [code, at] : timeline)
            codes.push_back(code);
        const int arm = spectrum ? 37 : 9;
        const auto first = std::find(codes.begin(), codes.end(), arm);
        const auto second = std::find(first + 1, codes.end(), arm);
        ASSERT_NE(second, codes.end()) << "the gain change re-armed";
        EXPECT_EQ(std::count(first, second, 52), 1) << "the gain went out between the arms";
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 23), 1) << "one poll, when the record was ready";
        const auto poll = std::find(second, codes.end(), 23);
        ASSERT_NE(poll, codes.end());
        const auto waited = timeline[static_cast<std::size_t>(poll - codes.begin())].second
            - timeline[static_cast<std::size_t>(second - codes.begin())].second;
        EXPECT_GE(waited, sampling);
        EXPECT_LE(waited, sampling + 2 * InstrumentLink::kCommandPause) << "no later than a pause after it";
    }

    // At 100 ms a point the record takes 82 s: a Stop during the wait ends
    // the run without a poll.
    control<QCheckBox>("DoFFT")->setChecked(false);
    control<QComboBox>("TimeBase")->setCurrentIndex(20);
    sent.clear();
    onCommand = [&](int code) {
        if (code == 9)
            QTimer::singleShot(0, &panel, [&] { click(control<QPushButton>("StopScan")); });
    };
    const auto began = clock.now();
    runToEnd();
    EXPECT_FALSE(sent.contains(char(23)));
    EXPECT_TRUE(sent.endsWith(char(6)));
    EXPECT_LT(clock.now() - began, std::chrono::seconds(1));
}

} // namespace
