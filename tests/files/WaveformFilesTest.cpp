/*
 * Tests how waveforms leave and enter the program as volts. Columns of a record are converted to
 * volts, written as a sigrok session, and read back from a session or a CSV file, after which they
 * become a reference trace in percent at the record's own spacing. readWaveformFile takes both
 * formats and gives either waveforms or a reason for refusing, so the tables of bad files go
 * through it. Sessions are built in memory from one good set of entries, with a single fault put
 * in at a time. The store for the two references has its own format and test, and the last tests
 * exchange files with the installed sigrok-cli.
 */
#include "files/ReferenceStore.h"
#include "files/SigrokSession.h"
#include "files/WaveformFile.h"
#include "model/DisplayRecord.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tavilon {
namespace {

// A zip archive of the given entries, built in memory with libzip.
QByteArray zipOf(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // Starts as an empty buffer without a file behind it; libzip writes the finished archive into
    // it.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // Closing the archive gives up its hold on the buffer. The extra reference keeps the buffer
    // alive so the bytes can be read afterwards.
    zip_source_keep(buffer);
    for (const auto& [name, content] : entries) {
        // The last argument 0 means libzip neither frees the data nor owns it. The bytes are read
        // when the archive is closed, so entries must stay unchanged until then.
        zip_source_t* s = zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        // On success the archive takes over the source, which is why s is not freed here.
        zip_file_add(archive, name.constData(), s, 0);
    }
    // The archive is written at this point and not before, so reading the buffer has to wait for
    // it.
    zip_close(archive);
    zip_source_open(buffer);
    QByteArray out;
    char chunk[65536];
    zip_int64_t n = 0;
    // Reads up to 64 KiB at a time; 0 means the end and a negative number an error, and both end
    // the loop.
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<qsizetype>(n));
    zip_source_close(buffer);
    // Gives back the reference kept above.
    zip_source_free(buffer);
    return out;
}

// The samples as a session stores them: 32-bit floats, low byte first on any machine. 1.0f has the
// bits 0x3F800000 and becomes the bytes 00 00 80 3F. memcpy takes the bits without breaking the
// aliasing rules.
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float f : values) {
        quint32 bits = 0;
        std::memcpy(&bits, &f, 4);
        char le[4];
        qToLittleEndian(bits, le);
        out.append(le, 4);
    }
    return out;
}

// The caller gives just the lines of the device section, so a test can leave out or spoil one of
// them while the rest stays valid.
QByteArray metadata(const QByteArray& device)
{
    return "[global]\nsigrok version=0.5.2\n\n[device 1]\n" + device;
}

// A well-formed session of two analog channels of three samples.
std::vector<std::pair<QByteArray, QByteArray>> goodEntries()
{
    // The middle number of an analog entry ties it to its name: analog-1-1-1 belongs to analog1
    // and analog-1-2-1 to analog2. Three floats make 12 bytes in each, and "total analog" has to
    // agree with both.
    return {{"version", "2"},
            {"metadata", metadata("samplerate=1 MHz\ntotal analog=2\nanalog1=A0\nanalog2=A1\n")},
            {"analog-1-1-1", floats({1.0f, 2.0f, 3.0f})},
            {"analog-1-2-1", floats({-1.0f, -2.0f, -3.0f})}};
}

// The two channels differ in sign, size and name, so swapping them would be noticed.
TEST(SigrokSession, WritesAndReadsTheSameVoltsRateAndNames)
{
    Waveforms w;
    w.sampleRate = 100100; // a timing-corrected rate is not a round number
    w.channels = {{QStringLiteral("CH1"), {0.5, -1.25, 3.3333333, 1e-4}},
                  {QStringLiteral("REF2"), {10, -20, 30.125, -0.001}}};
    QString why;
    const QByteArray bytes = sigrok::write(w, &why);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    const WaveformsRead back = sigrok::read(bytes);
    // A failed read must end the test here, because the optional is dereferenced from the next
    // line on.
    ASSERT_TRUE(back.waveforms) << back.error.toStdString();
    EXPECT_DOUBLE_EQ(back.waveforms->sampleRate, 100100);
    ASSERT_EQ(back.waveforms->channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(back.waveforms->channels[c].name, w.channels[c].name);
        ASSERT_EQ(back.waveforms->channels[c].volts.size(), 4u);
        // The session holds 32-bit floats, so the expected value takes the same way through float:
        // 0.5 returns unchanged, while 3.3333333 returns as the nearest float.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(back.waveforms->channels[c].volts[i], static_cast<double>(static_cast<float>(w.channels[c].volts[i])));
    }
}

TEST(SigrokSession, RefusesWhatItCannotWrite)
{
    QString why;
    // 10 s and 2 s a point (roll mode): the format's rate is whole hertz,
    // and 0.5 Hz must not become 1 Hz.
    for (double rate : {0.1, 0.5, 0.999}) {
        Waveforms slow;
        slow.sampleRate = rate;
        slow.channels = {{QStringLiteral("CH1"), {1, 2}}};
        EXPECT_TRUE(sigrok::write(slow, &why).isEmpty()) << rate;
        EXPECT_FALSE(why.isEmpty());
        // Emptied so that the next rate has to give a reason of its own. 0.999 is in the list to
        // show that nothing is rounded up to 1.
        why.clear();
    }
    // The lowest rate that can be written, the bound to the three refused above.
    Waveforms oneHertz;
    oneHertz.sampleRate = 1;
    oneHertz.channels = {{QStringLiteral("CH1"), {1, 2}}};
    EXPECT_FALSE(sigrok::write(oneHertz, &why).isEmpty());
    // Two samples in one channel and one in the other: the channels of a session must have equal
    // lengths.
    Waveforms uneven;
    uneven.sampleRate = 1000;
    uneven.channels = {{QStringLiteral("CH1"), {1, 2}}, {QStringLiteral("CH2"), {1}}};
    EXPECT_TRUE(sigrok::write(uneven, &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
}

// A number with an optional unit, hertz when there is none. 0 stands for anything that cannot be
// used: a word, an empty text, or a rate too large. 99999999999 GHz is about 1e20 Hz, while 64
// bits end near 1.8e19.
TEST(SigrokSession, ReadsRatesAsWritten)
{
    EXPECT_DOUBLE_EQ(sigrok::parseSampleRate(QStringLiteral("1 MHz")), 1e6);
    EXPECT_DOUBLE_EQ(sigrok::parseSampleRate(QStringLiteral("100 kHz")), 1e5);
    EXPECT_DOUBLE_EQ(sigrok::parseSampleRate(QStringLiteral("20 Hz")), 20);
    EXPECT_DOUBLE_EQ(sigrok::parseSampleRate(QStringLiteral("100100")), 100100);
    EXPECT_DOUBLE_EQ(sigrok::parseSampleRate(QStringLiteral("1.5 GHz")), 1.5e9);
    EXPECT_EQ(sigrok::parseSampleRate(QStringLiteral("fast")), 0);
    EXPECT_EQ(sigrok::parseSampleRate(QString()), 0);
    // Past what a rate in whole hertz of 64 bits holds.
    EXPECT_EQ(sigrok::parseSampleRate(QStringLiteral("99999999999 GHz")), 0);
}

// Files from elsewhere that must be refused, each with one reason and no
// waveform.
TEST(SigrokSession, RefusesHostileFiles)
{
    // Replaces the content of the entry with this name. A name that does not occur changes
    // nothing, and the archive would then be read without complaint.
    const auto with = [](const QByteArray& name, const QByteArray& content) {
        auto e = goodEntries();
        for (auto& [n, c] : e)
            if (n == name)
                c = content;
        return zipOf(e);
    };
    // Leaves out one entry and keeps the order of the others.
    const auto without = [](const QByteArray& name) {
        auto e = goodEntries();
        std::erase_if(e, [&](const auto& p) { return p.first == name; });
        return zipOf(e);
    };
    // Puts an extra entry after the good ones, which stay complete.
    const auto adding = [](const QByteArray& name, const QByteArray& content) {
        auto e = goodEntries();
        e.emplace_back(name, content);
        return zipOf(e);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The reason is checked by one word, so a file refused for another fault than the one intended
    // fails the test, while the wording around it may change.
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* says; // a word of the reason
    };
    // The cut-off archive keeps its start but loses the directory at the end of a zip file. Two
    // extra bytes make the samples 14 bytes long, which is not a multiple of 4. The oversized
    // entry is one byte past the limit; its zeros pack into very little, so it is the unpacked
    // size that counts.
    const std::vector<Case> cases{
        {"plain text", "hello, world\n", "neither"},
        {"a cut-off archive", zipOf(goodEntries()).left(60), "not"},
        {"no version entry", without("version"), "not a sigrok session"},
        {"version 3", with("version", "3"), "version"},
        {"no device section", with("metadata", "[global]\nsigrok version=0.5.2\n"), "[device 1]"},
        {"rate 0", with("metadata", metadata("samplerate=0\ntotal analog=2\nanalog1=A0\nanalog2=A1\n")), "rate"},
        {"no rate", with("metadata", metadata("total analog=2\nanalog1=A0\nanalog2=A1\n")), "rate"},
        {"total analog beyond the channels named",
         with("metadata", metadata("samplerate=1 MHz\ntotal analog=3\nanalog1=A0\nanalog2=A1\n")), "match"},
        {"a named channel without samples", without("analog-1-2-1"), "match"},
        {"samples of a channel not named", adding("analog-1-7-1", floats({1.0f})), "match"},
        {"samples that are not whole floats", with("analog-1-1-1", floats({1.0f, 2.0f, 3.0f}) + "xy"), "match"},
        {"channels of different lengths", with("analog-1-1-1", floats({1.0f, 2.0f})), "match"},
        {"infinite", with("analog-1-1-1", floats({inf, 2.0f, 3.0f})), "infinite"},
        {"an entry larger than the limit",
         adding("logic-1-1", QByteArray(static_cast<qsizetype>(sigrok::kMaxEntryBytes + 1), '\0')), "larger"},
    };
    // Goes through readWaveformFile and not sigrok::read, so that recognising the format is tested
    // along with reading it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WaveformsRead read = readWaveformFile(c.bytes);
        EXPECT_FALSE(read.waveforms);
        EXPECT_TRUE(read.error.contains(QString::fromLatin1(c.says))) << read.error.toStdString();
    }
    // The same archive without the fault is read; a NaN sample is a gap.
    EXPECT_TRUE(readWaveformFile(zipOf(goodEntries())).waveforms);
    // NaN is taken where infinity is refused. The replaced entry is that of the second channel, so
    // the gap is found at channel 1, sample 1.
    const WaveformsRead gap = readWaveformFile(with("analog-1-2-1", floats({1.0f, nan, 3.0f})));
    ASSERT_TRUE(gap.waveforms) << gap.error.toStdString();
    EXPECT_TRUE(std::isnan(gap.waveforms->channels[1].volts[1]));
}

// The unit is cut from the column name, and the rate follows from the time column: steps of 1e-05
// s give 100 kHz.
TEST(WaveformCsv, ReadsTheExportAndTheCommandLinesFirstRecord)
{
    const QByteArray exported = "\"time(s)\",\"CH1(V)\",\"REF1(V)\",\"CH2(V)\",\"REF2(V)\"\r\n"
                                "0,1.5,0,-2,0\r\n1e-05,1.25,0,-2.5,0\r\n2e-05,1,0,-3,0\r\n";
    const WaveformsRead a = readWaveformFile(exported);
    ASSERT_TRUE(a.waveforms) << a.error.toStdString();
    // Near and not equal, because the rate is calculated from times written as decimal text.
    EXPECT_NEAR(a.waveforms->sampleRate, 1e5, 1e-6);
    ASSERT_EQ(a.waveforms->channels.size(), 4u);
    EXPECT_EQ(a.waveforms->channels[2].name, QStringLiteral("CH2"));
    EXPECT_EQ(a.waveforms->channels[2].volts, (std::vector<double>{-2, -2.5, -3}));

    // The command line puts a record number in front, which is no channel. Reading stops where the
    // number changes from 1 to 2, so none of the nines of the second record may appear.
    const QByteArray cli = "\"record\",\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r\n"
                           "1,0,0.5,7\r\n1,0.001,0.25,8\r\n2,0,9,9\r\n2,0.001,9,9\r\n";
    const WaveformsRead b = readWaveformFile(cli);
    ASSERT_TRUE(b.waveforms) << b.error.toStdString();
    EXPECT_NEAR(b.waveforms->sampleRate, 1000, 1e-9);
    ASSERT_EQ(b.waveforms->channels.size(), 2u);
    EXPECT_EQ(b.waveforms->channels[0].volts, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(b.waveforms->channels[1].volts, (std::vector<double>{7, 8}));
}

// Files this program's tools and a spreadsheet write: the command line's
// math column in V^2 is passed over (it is no voltage), one in volts is a
// channel; a spreadsheet's byte-order mark and unquoted names are taken, and
// an empty field is no data.
TEST(WaveformCsv, ReadsTheMathColumnsAndASpreadsheetsFile)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList names;
        std::vector<double> last; // the last channel's volts
    };
    // With the product column passed over, the last channel is CH2 with 2 and 3, not the product
    // with 2 and 6. The sum in volts stays as a third channel with 3 and 5.
    const std::vector<Case> cases{
        {"the product in V^2",
         "\"record\",\"time(s)\",\"CH1(V)\",\"CH2(V)\",\"Math(V^2)\"\r\n1,0,1,2,2\r\n1,1e-05,2,3,6\r\n",
         {QStringLiteral("CH1"), QStringLiteral("CH2")},
         {2, 3}},
        {"the sum in V", "\"record\",\"time(s)\",\"CH1(V)\",\"CH2(V)\",\"Math(V)\"\r\n1,0,1,2,3\r\n1,1e-05,2,3,5\r\n",
         {QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("Math")},
         {3, 5}},
        {"a spreadsheet's UTF-8",
         "\xEF\xBB\xBFtime(s),CH1(V),REF1(V),CH2(V),REF2(V)\r\n0,1.5,,-2,\r\n1.00E-05,1.25,,-2.5,\r\n",
         {QStringLiteral("CH1"), QStringLiteral("REF1"), QStringLiteral("CH2"), QStringLiteral("REF2")},
         {std::nan(""), std::nan("")}},
        {"quoted after a byte-order mark", "\xEF\xBB\xBF\"time(s)\",\"CH1(V)\"\r\n0,1\r\n1e-05,2\r\n",
         {QStringLiteral("CH1")},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WaveformsRead read = readWaveformFile(c.bytes);
        ASSERT_TRUE(read.waveforms) << read.error.toStdString();
        // One check serves all cases because each has its second point at 1e-05 s.
        EXPECT_NEAR(read.waveforms->sampleRate, 1e5, 1e-6);
        QStringList names;
        for (const auto& ch : read.waveforms->channels)
            names << ch.name;
        EXPECT_EQ(names, c.names);
        // Looking at the last channel shows both whether a math column was kept and whether empty
        // fields at the end of a line were counted.
        const std::vector<double>& last = read.waveforms->channels.back().volts;
        ASSERT_EQ(last.size(), c.last.size());
        for (std::size_t i = 0; i < last.size(); ++i) {
            // NaN is not equal to itself, so the gaps need a test of their own.
            if (std::isnan(c.last[i]))
                EXPECT_TRUE(std::isnan(last[i])) << i;
            else
                EXPECT_EQ(last[i], c.last[i]) << i;
        }
    }
}

// A CSV is read only as far as the record needs: what follows (here bytes
// that are no CSV at all) is never looked at.
TEST(WaveformCsv, StopsReadingOnceTheSamplesWantedAreTaken)
{
    QByteArray text = "\"time(s)\",\"CH1(V)\",\"CH2(V)\"\r\n";
    for (int i = 0; i < 10; ++i)
        text += QByteArray::number(i * 1e-3) + ',' + QByteArray::number(i) + ",-1\r\n";
    // The position just behind the tenth data line, where the reader is expected to stop.
    const qsizetype needed = text.size();
    text += QByteArray(200000, '\xff');
    // The buffer reads text itself and not a copy, so text must not change while it is open.
    QBuffer buffer(&text);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    double rateAsked = 0;
    // The function is given the rate found in the file and answers with the number of samples
    // wanted. The number can depend on the rate, so the reader has to work out the rate from the
    // time column before it asks.
    const WaveformsRead read = readWaveformFile(buffer, [&rateAsked](double rate) {
        rateAsked = rate;
        return qint64{10};
    });
    ASSERT_TRUE(read.waveforms) << read.error.toStdString();
    EXPECT_NEAR(rateAsked, 1000, 1e-9);
    EXPECT_EQ(read.waveforms->channels[0].volts.size(), 10u);
    // The position must match exactly: a reader that fetched large blocks ahead would leave the
    // device somewhere in the bytes that follow.
    EXPECT_EQ(buffer.pos(), needed);
    // Read whole, the same bytes are refused.
    EXPECT_FALSE(readWaveformFile(text).waveforms);
}

// samplesUsed tells the reader where to stop: the reference made of that
// many samples equals the one made of the whole file.
TEST(ReferenceFromVolts, TakesNoSamplePastSamplesUsed)
{
    // Neighbouring samples of the sine differ, so taking one sample too few or the wrong one
    // changes the result.
    std::vector<double> volts(5000);
    for (std::size_t i = 0; i < volts.size(); ++i)
        volts[i] = std::sin(0.01 * static_cast<double>(i));
    const int rows = 808;
    // The record has a point every 1e-5 s, which is 100 kHz. The list holds that rate, one a hair
    // beside it, and faster and slower ones. At 1 MHz the last row, 807, wants sample 8070, past
    // the 5000 there are; at 1 kHz it wants sample 8.
    for (double fileRate : {1e5, 1e5 * (1 + 1e-7), 1e6, 3.3e5, 4e4, 1e3}) {
        SCOPED_TRACE(fileRate);
        const qint64 used = samplesUsed(fileRate, 1e-5, rows);
        ASSERT_GT(used, 0);
        // Cut to the samples there are, since the count asked for may be larger than the file.
        const std::vector<double> head(volts.begin(),
                                       volts.begin() + static_cast<std::ptrdiff_t>(std::min<qint64>(used, 5000)));
        EXPECT_EQ(referenceFromVolts(head, fileRate, 1e-5, rows, 0.1, 50).percent,
                  referenceFromVolts(volts, fileRate, 1e-5, rows, 0.1, 50).percent);
        // When more samples are asked for than exist, head is the whole file and its last sample
        // says nothing about the count.
        if (used <= 5000) {
            // One sample fewer changes the reference: none is read needlessly.
            const std::vector<double> shorter(head.begin(), head.end() - 1);
            EXPECT_NE(referenceFromVolts(shorter, fileRate, 1e-5, rows, 0.1, 50).percent,
                      referenceFromVolts(volts, fileRate, 1e-5, rows, 0.1, 50).percent);
        }
    }
}

TEST(WaveformCsv, AnEmptyFieldIsAPointWithoutData)
{
    // The export's last rows past the record's points, and a reference
    // that holds nothing.
    const QByteArray exported = "\"time(s)\",\"CH1(V)\",\"REF1(V)\",\"CH2(V)\",\"REF2(V)\"\r\n"
                                "0,1.5,,-2,\r\n1e-05,1.25,,-2.5,\r\n2e-05,,,,\r\n";
    const WaveformsRead read = readWaveformFile(exported);
    ASSERT_TRUE(read.waveforms) << read.error.toStdString();
    ASSERT_EQ(read.waveforms->channels.size(), 4u);
    // 0.5 V a percent with 0 V at 40: 1.25 V becomes 2.5 + 40 = 42.5. The empty field in the third
    // row becomes the record's mark for no data and not 0 V, which would be drawn at 40.
    const ReferenceTrace ch1 = referenceFromVolts(read.waveforms->channels[0].volts, 1e5, 1e-5, 4, 0.5, 40);
    EXPECT_DOUBLE_EQ(ch1.percent[1], 1.25 / 0.5 + 40);
    EXPECT_EQ(ch1.percent[2], DisplayRecord::kNoData);
    // A column empty from top to bottom is still a channel, and gives a trace without a point. The
    // fourth row lies past the file's three and is without data too.
    const ReferenceTrace ref1 = referenceFromVolts(read.waveforms->channels[1].volts, 1e5, 1e-5, 4, 0.5, 40);
    for (double p : ref1.percent)
        EXPECT_EQ(p, DisplayRecord::kNoData);
}

// The reason "neither" means the header fits no known format; the other reasons come from the rows
// below a good header.
TEST(WaveformCsv, RefusesHostileFiles)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* says;
    };
    const QByteArray head = "\"time(s)\",\"CH1(V)\"\r\n";
    // A written nan is refused although an empty field is taken as a gap. The rate comes from the
    // step between times, so two equal times or a single row leave it at 0.
    const std::vector<Case> cases{
        {"a spectrum", "\"freq(Hz)\",\"CH1(%)\",\"REF1(%)\",\"CH2(%)\",\"REF2(%)\"\r\n1,2,3,4,5\r\n", "neither"},
        {"JSON lines", "{\"record\":1,\"time_s\":[0]}\n", "neither"},
        {"a column that is no voltage", "\"time(s)\",\"CH1(%)\"\r\n0,1\r\n1,2\r\n", "neither"},
        {"NaN", head + "0,1\r\n1e-5,nan\r\n", "NaN"},
        {"infinite", head + "0,inf\r\n1e-5,1\r\n", "NaN"},
        {"rate 0", head + "0,1\r\n0,2\r\n", "rate is 0"},
        {"one point only", head + "0,1\r\n", "rate is 0"},
        {"a short line", head + "0,1\r\n1e-5\r\n", "fields"},
        {"a word for a number", head + "0,1\r\n1e-5,one\r\n", "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WaveformsRead read = readWaveformFile(c.bytes);
        EXPECT_FALSE(read.waveforms);
        EXPECT_TRUE(read.error.contains(QString::fromLatin1(c.says))) << read.error.toStdString();
    }
}

// The record in volts as the export converts it; the two channels differ in
// scale and 0 V level, so a mix-up of CH1 and CH2 shows, and REF2 has the
// scale it was saved with.
TEST(RecordWaveforms, ConvertsEachColumnThroughItsOwnScaleAndPadsWhatHasNoData)
{
    // All cells start without data and the rows count from 1, so just the cells set below belong
    // to a trace.
    DisplayRecord d(DisplayRecord::kNoData);
    // CH1 runs from 51 to 56 and CH2 from 19 down to 14, so no value occurs in both.
    for (int r = 1; r <= 6; ++r) {
        d(r, DisplayRecord::kCh1Y) = 50 + r;
        d(r, DisplayRecord::kCh2Y) = 20 - r;
    }
    for (int r = 1; r <= 3; ++r)
        d(r, DisplayRecord::kRef2Y) = 40; // a reference shorter than the record
    for (int r = 1; r <= 9; ++r)
        d(r, DisplayRecord::kRef1Y) = 60; // one longer
    d(6, DisplayRecord::kCh2Y) = DisplayRecord::kNoData; // CH2 ends a point earlier
    ExportInputs in;
    in.data = &d;
    // Far more than the six rows filled, to show that the length comes from the data and not from
    // this number.
    in.points = 880;
    // Indexed by channel number, with place 0 unused: CH1 has 0.2 V a unit and CH2 0.01 V. The
    // same holds for the three arrays after it.
    in.voltsPerUnit = {0, 0.2, 0.01};
    in.groundLevel = {0, 50, 25};
    in.refVoltsPerUnit = {0, 0, 0.05};
    in.refGroundLevel = {0, 0, 30};
    WaveformColumns cols;
    // The order is CH1, CH2, REF1, REF2, as the names checked below confirm.
    cols.include = {true, true, false, true};
    const Waveforms w = recordWaveforms(in, 1e5, cols);
    ASSERT_EQ(w.channels.size(), 3u);
    EXPECT_EQ(w.channels[0].name, QStringLiteral("CH1"));
    EXPECT_EQ(w.channels[1].name, QStringLiteral("CH2"));
    EXPECT_EQ(w.channels[2].name, QStringLiteral("REF2"));
    // Every channel the record's length: nothing of CH1 is cut, and what
    // the others lack is NaN.
    for (const auto& c : w.channels)
        ASSERT_EQ(c.volts.size(), 6u);
    // Volts are the scale times the distance from the 0 V level. Row 1 of CH1 is at 51 with 0 V at
    // 50, giving 0.2 V.
    EXPECT_DOUBLE_EQ(w.channels[0].volts[0], 0.2 * (51 - 50));
    EXPECT_DOUBLE_EQ(w.channels[0].volts[5], 0.2 * (56 - 50));
    // Row 5 of CH2 is at 15, below its 0 V level of 25, so the voltage is negative: -0.1 V.
    EXPECT_DOUBLE_EQ(w.channels[1].volts[4], 0.01 * (15 - 25));
    EXPECT_TRUE(std::isnan(w.channels[1].volts[5]));
    // REF2 goes by the scale and level stored for the reference: 10 units at 0.05 V make 0.5 V.
    // Its data ends with row 3, so the fourth value is NaN.
    EXPECT_DOUBLE_EQ(w.channels[2].volts[2], 0.05 * (40 - 30));
    EXPECT_TRUE(std::isnan(w.channels[2].volts[3]));

    // A column without data is left out; a reference longer than the
    // record is cut at its end.
    cols.include = {true, true, true, false};
    // REF1 has nine rows, but CH1 sets the length to six.
    const Waveforms longer = recordWaveforms(in, 1e5, cols);
    ASSERT_EQ(longer.channels.size(), 3u);
    EXPECT_EQ(longer.channels[2].name, QStringLiteral("REF1"));
    EXPECT_EQ(longer.channels[2].volts.size(), 6u);

    // Without a record the references give the length.
    cols.include = {false, false, true, true};
    // The longer reference, REF1 with nine rows, sets the length here, and REF2 is filled with NaN
    // from its fourth value on.
    const Waveforms references = recordWaveforms(in, 1e5, cols);
    ASSERT_EQ(references.channels.size(), 2u);
    EXPECT_EQ(references.channels[1].volts.size(), 9u);
    EXPECT_TRUE(std::isnan(references.channels[1].volts[3]));

    // NaN goes into a session as a gap and comes back as one.
    QString why;
    const WaveformsRead back = sigrok::read(sigrok::write(w, &why));
    ASSERT_TRUE(back.waveforms) << why.toStdString() << back.error.toStdString();
    EXPECT_TRUE(std::isnan(back.waveforms->channels[1].volts[5]));
    // Compared as floats because the session stores 32 bits: six units above 0 V at 0.2 V are 1.2
    // V.
    EXPECT_FLOAT_EQ(static_cast<float>(back.waveforms->channels[0].volts[5]), 0.2f * 6);
}

TEST(ReferenceFromVolts, SameRateCopiesOtherRatesTakeTheNearestPoint)
{
    // Each sample has its own index as its value, so a level tells which sample was taken.
    const std::vector<double> volts{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 0.5 V a percent, 0 V at 40 %.
    const ReferenceTrace same = referenceFromVolts(volts, 1000, 1e-3, 12, 0.5, 40);
    // 1000 Hz and points of 1 ms are the same spacing, so sample 3 goes to row 3: 3 / 0.5 + 40 =
    // 46.
    EXPECT_FALSE(same.resampled);
    EXPECT_DOUBLE_EQ(same.percent[3], 3 / 0.5 + 40);
    EXPECT_EQ(same.percent[10], DisplayRecord::kNoData); // past the file's end

    // A file at 4 kHz on a record of 1 ms points: every fourth sample.
    const ReferenceTrace faster = referenceFromVolts(volts, 4000, 1e-3, 4, 0.5, 40);
    // Row 1 is at 1 ms, which is sample 4 at 4 kHz, and row 2 is sample 8. Row 3 would need sample
    // 12, but the last one is 9.
    EXPECT_TRUE(faster.resampled);
    EXPECT_DOUBLE_EQ(faster.percent[1], 4 / 0.5 + 40);
    EXPECT_DOUBLE_EQ(faster.percent[2], 8 / 0.5 + 40);
    EXPECT_EQ(faster.percent[3], DisplayRecord::kNoData);

    // A file at 600 Hz on 1 ms points: the nearest sample (0.6 -> 1, 1.2 -> 1, 1.8 -> 2).
    // A rate beyond any file's: no point of the file falls on the record.
    const ReferenceTrace absurd = referenceFromVolts(volts, 1e308, 1e-3, 3, 0.5, 40);
    // Time 0 is sample 0 at any rate. Row 1 asks for sample 1e305, which no integer type holds, so
    // the end of the file has to be tested before the number is converted.
    EXPECT_DOUBLE_EQ(absurd.percent[0], 0 / 0.5 + 40);
    EXPECT_EQ(absurd.percent[1], DisplayRecord::kNoData);

    // Rounding to the nearest sample uses sample 1 twice, giving level 42 in rows 1 and 2, and
    // sample 2 gives 44 in row 3. Nothing is interpolated between samples.
    const ReferenceTrace slower = referenceFromVolts(volts, 600, 1e-3, 4, 0.5, 40);
    EXPECT_TRUE(slower.resampled);
    EXPECT_DOUBLE_EQ(slower.percent[1], 1 / 0.5 + 40);
    EXPECT_DOUBLE_EQ(slower.percent[2], 1 / 0.5 + 40);
    EXPECT_DOUBLE_EQ(slower.percent[3], 2 / 0.5 + 40);
}

TEST(ReferenceStore, KeepsBothReferencesVoltsExactlyReadsLevelFilesAndRefusesDamage)
{
    DisplayRecord d(DisplayRecord::kNoData);
    for (int r = 1; r <= DisplayRecord::kRows; ++r) {
        d(r, DisplayRecord::kRef1X) = r - 1;
        // A third plus small steps has no short decimal form, so digits lost in writing would show
        // in the exact comparison below.
        d(r, DisplayRecord::kRef1Y) = 100.0 / 3 + r * 1e-7;
    }
    d(DisplayRecord::kRows, DisplayRecord::kRef1Y) = DisplayRecord::kNoData;
    // REF1 saved at 0.5 V/div (0.1 V a percent), 0 V at 40 % from the bottom.
    const TraceScale scale{0.1, 60};
    // The flags say which references are held, and REF2 is not. The scale turns the levels of REF1
    // into volts on the way into the file.
    const QByteArray bytes = encodeReferences(d, {true, false}, {scale, TraceScale{}});
    const auto back = decodeReferences(bytes);
    ASSERT_TRUE(back);
    // False says the columns read back are volts, which need a scale before they can be shown as
    // levels.
    EXPECT_FALSE(back->percent);
    EXPECT_TRUE(back->holds[0]);
    EXPECT_FALSE(back->holds[1]);
    for (int r : {1, 2, 999}) {
        EXPECT_EQ(back->columns(r, DisplayRecord::kRef1X), d(r, DisplayRecord::kRef1X));
        // Compared exactly, so the text has to carry enough digits to give back the same double.
        EXPECT_EQ(back->columns(r, DisplayRecord::kRef1Y), scale.volts(d(r, DisplayRecord::kRef1Y)));
    }
    // A point without data has no volts.
    EXPECT_TRUE(std::isnan(back->columns(DisplayRecord::kRows, DisplayRecord::kRef1Y)));

    // A file of the first version holds levels: they are read as they are.
    const QByteArray levels = "\"tavilon references\",1\r\n\"REF1\",0\r\n\"REF2\",1\r\n"
                              + QByteArray("7,41.5\r\n").repeated(DisplayRecord::kRows);
    // The file names REF2 alone as held, so its rows have one pair of numbers, which must land in
    // the columns of REF2.
    const auto old = decodeReferences(levels);
    ASSERT_TRUE(old);
    // Tells the caller that these values are levels already and must not be scaled from volts.
    EXPECT_TRUE(old->percent);
    EXPECT_TRUE(old->holds[1]);
    EXPECT_EQ(old->columns(DisplayRecord::kRows, DisplayRecord::kRef2Y), 41.5);
    // Works on a copy and empties the level in every second row. A file of levels has no gaps of
    // this kind, so it is refused as damaged.
    EXPECT_FALSE(decodeReferences(QByteArray(levels).replace("7,41.5\r\n7,41.5", "7,41.5\r\n7,")));

    // Half a file has lost rows, and must be refused whole and not read as a shorter reference.
    EXPECT_FALSE(decodeReferences(bytes.left(bytes.size() / 2)));
    // The number after a name is 0 or 1; 2 is refused and not taken as held.
    EXPECT_FALSE(decodeReferences(QByteArray(bytes).replace("\"REF2\",0", "\"REF2\",2")));
    EXPECT_FALSE(decodeReferences("garbage"));
    QByteArray withNan = bytes;
    // The first row of values starts with X = 0. Adding 2 steps over the CR LF, so that just the
    // digit 0 is replaced by nan.
    withNan.replace(withNan.indexOf("\r\n0,") + 2, 1, "nan");
    EXPECT_FALSE(decodeReferences(withNan));
}

// The installed sigrok tools as the other side of the exchange.
class WithSigrokCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Looks in the search path and gives an empty string when the tool is not there.
        program = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
        if (program.isEmpty())
            GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(dir.isValid());
    }
    // Runs sigrok-cli; its standard output, or nullopt when it failed.
    std::optional<QByteArray> sigrokCli(const QStringList& args)
    {
        // The arguments go to the program one by one without a shell, so a path with spaces needs
        // no quoting.
        QProcess p;
        p.start(program, args);
        // Generous: CI is a loaded machine.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            // A function that returns a value cannot use ASSERT, so the failure is recorded here
            // with the tool's own message, and the caller ends the test on nullopt.
            ADD_FAILURE() << "sigrok-cli " << args.join(QLatin1Char(' ')).toStdString() << ": "
                          << p.readAllStandardError().toStdString();
            return std::nullopt;
        }
        return p.readAllStandardOutput();
    }
    QString program;
    QTemporaryDir dir;
};

// A session this program saved has to be understood by the other side, first in its summary and
// then value by value.
TEST_F(WithSigrokCli, ReadsASavedSessionsRateNamesAndValues)
{
    Waveforms w;
    w.sampleRate = 100100;
    w.channels = {{QStringLiteral("CH1"), {}}, {QStringLiteral("CH2"), {}}, {QStringLiteral("REF1"), {}}};
    // A sine, a ramp and a square alternation: three shapes that cannot be taken for one another
    // if the channels are mixed up.
    for (int i = 0; i < 50; ++i) {
        w.channels[0].volts.push_back(std::sin(i * 0.3) * 1.5);
        w.channels[1].volts.push_back(-3.0 + i * 0.125);
        w.channels[2].volts.push_back(i % 2 ? 0.25 : -0.75);
    }
    QString why;
    const QByteArray bytes = sigrok::write(w, &why);
    ASSERT_TRUE(why.isEmpty());
    const QString path = dir.filePath(QStringLiteral("saved.sr"));
    {
        // The block ends the life of f and so closes the file; the bytes must be on disk before
        // another process opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    const auto show = sigrokCli({QStringLiteral("--show"), QStringLiteral("-i"), path});
    ASSERT_TRUE(show);
    EXPECT_TRUE(show->contains("Samplerate: 100100")) << show->toStdString();
    for (const char* name : {"- CH1: analog", "- CH2: analog", "- REF1: analog"})
        EXPECT_TRUE(show->contains(name)) << show->toStdString();
    EXPECT_TRUE(show->contains("Analog sample count: 50")) << show->toStdString();

    // The same session converted to CSV on standard output, with comment lines in front of the
    // values.
    const auto csv = sigrokCli({QStringLiteral("-i"), path, QStringLiteral("-O"), QStringLiteral("csv")});
    ASSERT_TRUE(csv);
    EXPECT_TRUE(csv->contains("; Channels (3/3): CH1, CH2, REF1")) << csv->toStdString();
    EXPECT_TRUE(csv->contains("; Samplerate: 100.1 kHz")) << csv->toStdString();
    // The rows of values: every line of three numbers.
    std::vector<std::vector<double>> rows;
    for (const QByteArray& line : csv->split('\n')) {
        // Trimming takes off a carriage return. The line that lists the three channels also splits
        // into three cells, so counting cells is not enough to know a row of values.
        const QList<QByteArray> cells = line.trimmed().split(',');
        if (cells.size() != 3)
            continue;
        std::vector<double> row;
        for (const QByteArray& c : cells) {
            bool ok = false;
            row.push_back(c.toDouble(&ok));
            if (!ok)
                break;
        }
        // The loop above stores a cell before it looks at ok, so a row whose third cell is no
        // number still has size 3. The cells are therefore tested again before the row counts.
        if (row.size() == 3 && std::all_of(cells.begin(), cells.end(), [](const QByteArray& c) {
                bool ok = false;
                c.toDouble(&ok);
                return ok;
            }))
            rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 50u) << csv->toStdString();
    // The tool prints a limited number of digits, so the tolerance has a fixed and a relative
    // part: at -3 V it is 1e-4 + 3e-4 = 4e-4 V.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(rows[i][c], w.channels[c].volts[i], 1e-4 + 1e-4 * std::abs(w.channels[c].volts[i]))
                << "row " << i << " channel " << c;
}

// The other direction: a session made by sigrok's demo device is read here, with names and entries
// this program did not choose.
TEST_F(WithSigrokCli, ItsDemoSessionOpens)
{
    const QString path = dir.filePath(QStringLiteral("demo.sr"));
    ASSERT_TRUE(sigrokCli({QStringLiteral("-d"), QStringLiteral("demo"), QStringLiteral("--config"),
                           QStringLiteral("samplerate=1m"), QStringLiteral("--samples"), QStringLiteral("1000"),
                           QStringLiteral("-o"), path}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const WaveformsRead read = readWaveformFile(f.readAll());
    ASSERT_TRUE(read.waveforms) << read.error.toStdString();
    // The 1m given on the command line means one million samples a second.
    EXPECT_DOUBLE_EQ(read.waveforms->sampleRate, 1e6);
    ASSERT_FALSE(read.waveforms->channels.empty());
    EXPECT_EQ(read.waveforms->channels.front().name, QStringLiteral("A0"));
    for (const auto& c : read.waveforms->channels)
        EXPECT_EQ(c.volts.size(), 1000u);
}

} // namespace
} // namespace tavilon
