// The compensation image codec: an image from 256 arbitrary bytes (word i =
// byte 2i * 256 + byte 2i+1) as the instrument would send it, and arbitrary
// texts typed into the compensation window's cells.
//
// Input: 256 image bytes, a flag byte, the Offset bars' maximum and value
// (two bytes each),
// seven small numbers of the window (clock adjust index, averaging count,
// date and time, two bytes each), then one text per line ('\n'): the 112
// cells (group-major, rows 0..7), then GainCorrCH1, GainCorrCH2, GainCorrAvg,
// TimebaseFactor, SerialNumber and the three tolerances. Cells without a line
// keep what the image put there.
//
// Properties:
// - compensationFromImage marks exactly the images with the validity word
//   as calibrated, keeps such an image (only an out-of-range clock adjust
//   index becomes 2), keeps the reserved words of any image, and gives
//   finite tables and a positive clock factor;
// - showing an image and building it again gives the same image (a clock
//   factor outside 0.99..1.01 becomes 1);
// - building an image from any cells gives words of 0..65535 with the
//   validity mark and the reserved words kept, and that image is a fixed
//   point of show-and-build;
// - the tables built from any cells are finite and give offset-DAC codes of
//   0..4095 for any bar position; the sanity check and the nominal row cope
//   with any text.
#include "calibration/CompensationImage.h"
#include "frontend/FrontEndTables.h"

#include "FuzzSupport.h"

#include <cmath>

using namespace tavilon;

namespace {

using Image = CompensationTables::Image;

void checkTablesFinite(const CompensationTables& t)
{
    FUZZ_CHECK(std::isfinite(t.GainCorrection) && t.GainCorrection != 0.0);
    FUZZ_CHECK(std::isfinite(t.TimebaseFactor) && t.TimebaseFactor > 0.0);
    for (int n = 1; n <= 2; ++n)
        for (int r = 0; r < CompensationTables::kRows; ++r)
            for (int c = 0; c < CompensationTables::kColumns; ++c) {
                FUZZ_CHECK(std::isfinite(t.offsetScale(n, r, c)));
                FUZZ_CHECK(std::isfinite(t.zeroLevelADC(n, r, c)));
                FUZZ_CHECK(std::isfinite(t.zeroOffsetDAC(n, r, c)));
            }
}

// The offset-DAC code the tables give for any Offset bar position: always a
// code the DAC takes, whatever the tables hold.
void checkOffsetCodes(const CompensationTables& t, int offsetValue, int offsetMaximum)
{
    for (int n = 1; n <= 2; ++n)
        for (int r = 0; r < kGainSteps; ++r)
            for (int c = 0; c < CompensationTables::kColumns; ++c) {
                const int code = offsetDacCode(t, n, r, c, offsetValue, offsetMaximum);
                FUZZ_CHECK(code >= 0 && code <= kOffsetDacMax);
            }
}

void checkWords(const Image& image)
{
    for (int w : image)
        FUZZ_CHECK(w >= 0 && w <= 65535);
    FUZZ_CHECK(image[kWordValidity] == kValidityMark);
}

// What show-and-build does to a built image: the clock factor word falls
// back to 1 (50000) when the factor it holds lies outside 0.99..1.01.
int rebuiltClockWord(int word)
{
    const double factor = word / 50000.0;
    return factor < 0.99 || factor > 1.01 ? 50000 : word;
}

void checkRebuildKeeps(const Image& built)
{
    Image shown = built;
    CompensationCells cells;
    ImageToCells(shown, cells);
    FUZZ_CHECK(shown[kWordClockAdjust] >= 0 && shown[kWordClockAdjust] < kClockAdjustEntries);
    Image rebuilt = shown;
    CellsToImage(cells, rebuilt);
    for (int i = 0; i < CompensationTables::kImageWords; ++i) {
        if (i == kWordTimebaseFactor)
            FUZZ_CHECK(rebuilt[i] == rebuiltClockWord(shown[i]));
        else
            FUZZ_CHECK(rebuilt[i] == shown[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    const Image image = fuzz::imageFromBytes<Image>(in.take(kImageBytes));
    const std::uint8_t flags = in.u8();
    const bool instrumentPresent = flags & 1;
    const int offsetMaximum = std::max<int>(1, in.u16());
    const int offsetValue = in.u16() % (offsetMaximum + 1);

    // The image as the program takes it from the instrument.
    const StoredCompensation stored = compensationFromImage(image, offsetMaximum);
    FUZZ_CHECK(stored.calibrated == (image[kWordValidity] == kValidityMark));
    checkWords(stored.tables.CompensationImage);
    checkTablesFinite(stored.tables);
    checkOffsetCodes(stored.tables, offsetValue, offsetMaximum);
    const Image& taken = stored.tables.CompensationImage;
    for (int i = kWordFirstReserved; i < kWordValidity; ++i)
        FUZZ_CHECK(taken[i] == image[i]);
    if (stored.calibrated) {
        for (int i = 0; i < CompensationTables::kImageWords; ++i) {
            if (i == kWordClockAdjust) {
                const int adjust = image[i];
                FUZZ_CHECK(taken[i] == (adjust < kClockAdjustEntries ? adjust : kClockAdjustDefault));
            } else {
                FUZZ_CHECK(taken[i] == image[i]);
            }
        }
    }
    const int trim = GetOsctune(stored.tables);
    FUZZ_CHECK(trim == 61 || trim == 62 || trim == 63 || trim == 0 || trim == 1);
    checkRebuildKeeps(taken);

    // The window's values, edited.
    CompensationCells cells = stored.cells;
    cells.ClockAdjust = in.s16();
    cells.AvgCount = in.s16();
    cells.CompYear = in.s16();
    cells.CompMonth = in.s16();
    cells.CompDay = in.s16();
    cells.CompHour = in.s16();
    cells.CompMinute = in.s16();
    const auto nextText = [&in](QString& text) {
        if (!in.empty())
            text = QString::fromUtf8(in.line());
    };
    for (auto& group : cells.cells)
        for (QString& cell : group)
            nextText(cell);
    for (QString* text : {&cells.GainCorrCH1, &cells.GainCorrCH2, &cells.GainCorrAvg, &cells.TimebaseFactor,
                          &cells.SerialNumber, &cells.GainTolerance, &cells.DACTolerance, &cells.ADCTolerance})
        nextText(*text);

    Image built = taken;
    CellsToImage(cells, built);
    checkWords(built);
    for (int i = kWordFirstReserved; i < kWordValidity; ++i)
        FUZZ_CHECK(built[i] == taken[i]);
    checkRebuildKeeps(built);

    CompensationTables tables;
    UpdateCompensationTable(cells, [offsetMaximum](int) { return offsetMaximum; }, tables);
    tables.TimebaseFactor = timebaseFactorValue(cells.TimebaseFactor);
    checkTablesFinite(tables);
    checkOffsetCodes(tables, offsetValue, offsetMaximum);

    CompensationCells checked = cells;
    const ToleranceReport report = CheckTolerances(checked, instrumentPresent);
    (void)report.passed();
    for (int k = 0; k < kCellGroups; ++k) {
        bool ok = false;
        checked.cell(k, kNominalRow).toInt(&ok);
        FUZZ_CHECK(ok); // the nominal row holds whole numbers
    }
    (void)CompDateText(cells);
    (void)CompTimeText(cells);
    return 0;
}
