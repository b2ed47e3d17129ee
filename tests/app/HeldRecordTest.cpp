// A stopped record stays the record it was taken: a change of the panel
// while no acquisition runs redraws it at the new scale, and every read-out
// and file (measurements, math, cursors, Export Data, Save Waveforms) keeps
// its volts and its time. Leaving the spectrum view after a run shows the
// last record of the time view again, or nothing: never the spectrum over
// time. The whole program against the virtual instrument (CH1 a sine
// and CH2 the square wave of the generator).
#include "display/PlotController.h"
#include "display/Plot_Display.h"
#include "display/PlotRenderer.h"
#include "files/OpenWaveformDialog.h"
#include "files/SigrokSession.h"
#include "files/WaveformController.h"
#include "measure/FFT_Measurements.h"
#include "measure/WaveformMeasurer.h"
#include "platform/VbScrollBar.h"

#include "common/ProgramRun.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace tavilon {
namespace {

QList<QList<QByteArray>> csvRows(const QString& path)
{
    QFile f(path);
    QList<QList<QByteArray>> rows;
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            rows.append(line.trimmed().split(','));
    return rows;
}

struct HeldRecord : ::testing::Test {
    test::ProgramRun r;
    QTemporaryDir dir;

    void SetUp() override { ASSERT_TRUE(r.started); }

    template <typename T>
    T* control(const char* name) { return r.control<T>(QString::fromLatin1(name)); }

    void singleShot()
    {
        control<QRadioButton>("RunSingle")->setChecked(true);
        r.run();
        ASSERT_TRUE(r.waitUntilIdle());
        ASSERT_GE(r.panel().FrameCount, 1u);
    }

    // Export Data and Save Waveforms, as a user chooses them.
    struct Files {
        QList<QList<QByteArray>> csv;
        Waveforms session;
    };
    Files writeFiles(const QString& stem)
    {
        Files out;
        r.prompts.files = {dir.filePath(stem + ".csv")};
        control<QAction>("menuExportData")->trigger();
        out.csv = csvRows(dir.filePath(stem + ".csv"));
        r.prompts.files = {dir.filePath(stem + ".sr")};
        control<QAction>("menuSaveWaveforms")->trigger();
        QFile f(dir.filePath(stem + ".sr"));
        if (f.open(QIODevice::ReadOnly)) {
            const auto read = sigrok::read(f.readAll());
            if (read.waveforms)
                out.session = *read.waveforms;
        }
        return out;
    }

    // The height in pixels that CH1's trace covers in the picture.
    int ch1Height()
    {
        const QImage& img = r.program->plot().display().image();
        int top = img.height();
        int bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == plotcolors::kCh1) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top;
    }

    // "dt: ..." and what follows in the cursor read-out.
    QString cursorTime()
    {
        const QString text = control<QLabel>("StatusBar")->text();
        return text.mid(text.indexOf(QStringLiteral("dt:")));
    }
};

TEST_F(HeldRecord, AChangeOfScaleProbeOffsetOrTimeBaseWhileStoppedKeepsTheRecordsVoltsAndTime)
{
    control<QComboBox>("TimeBase")->setCurrentIndex(9); // 0.2 ms/div
    control<QCheckBox>("ShowMath")->setChecked(true);   // CH1 + CH2
    control<QCheckBox>("Cursors")->setChecked(true);
    singleShot();

    WaveformMeasurer& measurements = r.program->measurements();
    measurements.UpdateMeasurements();
    const WaveformResult before = measurements.results();
    const Files taken = writeFiles(QStringLiteral("taken"));
    const int height = ch1Height();
    const QString dt = cursorTime();
    ASSERT_GT(height, 10);
    ASSERT_TRUE(dt.startsWith(QStringLiteral("dt:")));
    ASSERT_GT(before[0][WaveMeasure::Amplitude], 1.0);
    ASSERT_GT(before[1][WaveMeasure::Frequency], 0);

    // CH1 from 1 V/div to 0.2 V/div with a 1:10 probe (2 V/div), its 0 V
    // moved up; the time base from 0.2 to 0.1 ms/div.
    control<QComboBox>("AmpGain(1)")->setCurrentIndex(2);
    control<QComboBox>("Attenuation(1)")->setCurrentText(QStringLiteral("1:10"));
    auto* offset = control<VbScrollBar>("Offset(1)");
    offset->setVbValue(offset->vbMax() * 3 / 10);
    control<QComboBox>("TimeBase")->setCurrentIndex(8);
    QCoreApplication::processEvents();

    measurements.UpdateMeasurements();
    const WaveformResult after = measurements.results();
    const Files held = writeFiles(QStringLiteral("held"));

    // The picture shows the record at 2 V/div: half as high as at 1 V/div.
    const double ratio = double(ch1Height()) / height;
    EXPECT_GT(ratio, 0.35);
    EXPECT_LT(ratio, 0.65);
    // Its time per division is the one it was taken with.
    EXPECT_EQ(cursorTime(), dt);

    for (WaveMeasure m : {WaveMeasure::Amplitude, WaveMeasure::High, WaveMeasure::DCMean, WaveMeasure::Frequency,
                          WaveMeasure::Period}) {
        SCOPED_TRACE(static_cast<int>(m));
        for (int trace = 0; trace < 3; ++trace)
            EXPECT_NEAR(after[trace][m], before[trace][m], 1e-9 * std::abs(before[trace][m]) + 1e-12)
                << "trace " << trace + 1;
    }

    // The files: the same times and volts, the same sample rate.
    ASSERT_GT(taken.csv.size(), 800);
    ASSERT_EQ(held.csv.size(), taken.csv.size());
    for (int row = 1; row < taken.csv.size(); ++row) {
        ASSERT_EQ(held.csv[row][0], taken.csv[row][0]) << "time, row " << row;
        ASSERT_EQ(held.csv[row][1], taken.csv[row][1]) << "CH1, row " << row;
        ASSERT_EQ(held.csv[row][3], taken.csv[row][3]) << "CH2, row " << row;
    }
    EXPECT_DOUBLE_EQ(held.session.sampleRate, taken.session.sampleRate);
    ASSERT_EQ(held.session.channels.size(), taken.session.channels.size());
    ASSERT_FALSE(taken.session.channels.empty());
    EXPECT_EQ(held.session.channels[0].volts, taken.session.channels[0].volts);
}

TEST_F(HeldRecord, AReferenceKeepsTheVoltsItWasSavedWithAndAnEmptyOneIsAnEmptyColumn)
{
    singleShot();
    control<QPushButton>("SaveToRef(1)")->click();
    control<QCheckBox>("ShowChan(1)")->setChecked(false); // only REF1 in CH1's colours
    const Files saved = writeFiles(QStringLiteral("saved"));

    control<QComboBox>("AmpGain(1)")->setCurrentIndex(1); // 0.5 V/div
    const Files later = writeFiles(QStringLiteral("later"));
    ASSERT_GT(saved.csv.size(), 800);
    for (int row = 1; row < saved.csv.size(); ++row)
        ASSERT_EQ(later.csv[row][2], saved.csv[row][2]) << "REF1, row " << row;
    // REF2 holds nothing: its column is empty.
    EXPECT_EQ(later.csv[1][4], QByteArray());
}

TEST_F(HeldRecord, PointsWithoutDataAreExportedEmptyAndOpenWaveformTakesThemAsNone)
{
    singleShot();
    const Files exported = writeFiles(QStringLiteral("record"));
    const int rows = r.state().instrument.ValidRecordLength;
    ASSERT_EQ(exported.csv.size(), 1 + rows);
    // Every row is there; those past the record's points hold nothing.
    const int withData = static_cast<int>(exported.session.channels.at(0).volts.size());
    ASSERT_LT(withData, rows);
    for (int row = 1; row <= rows; ++row) {
        const QList<QByteArray>& fields = exported.csv[row];
        ASSERT_EQ(fields.size(), 5);
        EXPECT_EQ(fields[1].isEmpty(), row > withData) << row;
        EXPECT_EQ(fields[2], QByteArray()) << "REF1 holds nothing, row " << row;
    }

    // CH1 of the file into REF1, then a session of it: the reference ends
    // where the record did, without a value that was never measured.
    r.program->waveforms().chooseChannel = [](const QString&, const QStringList&) {
        return std::optional<OpenWaveformDialog::Choice>(OpenWaveformDialog::Choice{0, 1});
    };
    r.prompts.files = {dir.filePath(QStringLiteral("record.csv"))};
    control<QAction>("menuOpenWaveform")->trigger();
    control<QCheckBox>("ShowChan(1)")->setChecked(false);
    const Files again = writeFiles(QStringLiteral("again"));
    ASSERT_EQ(again.session.channels.size(), 3u); // CH1, CH2, REF1
    const std::vector<double>& ref1 = again.session.channels[2].volts;
    EXPECT_EQ(ref1.size(), static_cast<std::size_t>(withData));
    for (double v : ref1)
        ASSERT_LT(std::abs(v), 20.0);
}

TEST_F(HeldRecord, LeavingTheSpectrumViewShowsTheLastTimeRecordOrNothing)
{
    auto* doFFT = control<QCheckBox>("DoFFT");
    control<QCheckBox>("ShowMath")->setChecked(true);
    FFT_Measurements& spectrumWindow = r.program->fftMeasurementsWindow();
    spectrumWindow.show();
    auto* fundamental = findControl<QLineEdit>(spectrumWindow, QStringLiteral("FreqHarm(1)"));
    const DisplayRecord& d = r.state().DisplayData;

    // Spectra only, since the program started: nothing of the time view.
    doFFT->setChecked(true);
    singleShot();
    ASSERT_NE(fundamental->text(), QStringLiteral("---"));
    doFFT->setChecked(false);
    QCoreApplication::processEvents();
    for (int row = 1; row <= 1000; ++row) {
        ASSERT_EQ(d(row, DisplayRecord::kCh1Y), DisplayRecord::kNoData) << row;
        ASSERT_EQ(d(row, DisplayRecord::kCh2Y), DisplayRecord::kNoData) << row;
        ASSERT_EQ(d(row, DisplayRecord::kMathY), DisplayRecord::kNoData) << row;
    }
    EXPECT_EQ(fundamental->text(), QStringLiteral("---"));

    // A record of the time view, then spectra: the record comes back.
    singleShot();
    std::vector<double> record;
    for (int row = 1; row <= 800; ++row)
        record.push_back(d(row, DisplayRecord::kCh1Y));
    doFFT->setChecked(true);
    singleShot();
    doFFT->setChecked(false);
    QCoreApplication::processEvents();
    for (int row = 1; row <= 800; ++row)
        ASSERT_EQ(d(row, DisplayRecord::kCh1Y), record[static_cast<std::size_t>(row - 1)]) << row;
    EXPECT_EQ(fundamental->text(), QStringLiteral("---"));
}

} // namespace
} // namespace tavilon
