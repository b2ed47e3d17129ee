#include "sim/VirtualInstrument.h"

#include "SimTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavilon::sim;
using namespace tavilon::sim::test;

namespace {

// Writes every byte with command 67 and returns what command 10 reads back.
QByteArray writeAndReadBack(VirtualInstrument& instrument, const QByteArray& image)
{
    for (int address = 0; address < 256; ++address)
        EXPECT_EQ(send(instrument, {67, address, u8(image, address)}), bytes({67}));
    const QByteArray reply = send(instrument, {10});
    EXPECT_EQ(reply.size(), 257);
    return reply.mid(1);
}

QByteArray pattern()
{
    QByteArray image;
    for (int i = 0; i < 256; ++i)
        image.append(static_cast<char>((i * 37 + 11) % 256));
    image[254] = 48; // word 127 = 12345
    image[255] = 57;
    return image;
}

TEST(StoredImage, WrittenBytesAreReadBack)
{
    VirtualInstrument instrument(quietOptions());
    EXPECT_EQ(writeAndReadBack(instrument, pattern()), pattern());
    EXPECT_EQ(instrument.imageWord(127), 12345);
}

TEST(StoredImage, AFileKeepsTheImageAcrossRestarts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SimOptions options = quietOptions();
    options.imageFile = dir.filePath(QStringLiteral("unit.img"));
    options.factory = SimOptions::Factory::NeverCalibrated;
    {
        VirtualInstrument fresh(options);
        // A missing file starts from the factory state: erased, no validity mark.
        EXPECT_EQ(send(fresh, {10}).mid(1), QByteArray(256, '\xFF'));
        writeAndReadBack(fresh, pattern());
    }
    {
        VirtualInstrument restarted(options);
        EXPECT_EQ(send(restarted, {10}).mid(1), pattern());
    }
    // A damaged file (wrong length) is replaced by the factory image.
    {
        QFile file(options.imageFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("short");
    }
    options.factory = SimOptions::Factory::Calibrated;
    VirtualInstrument repaired(options);
    EXPECT_EQ(repaired.imageWord(127), 12345);
    QFile file(options.imageFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().size(), 256);
}

// A nominal calibrated unit holds the nominal zero codes and mid-scale
// readings, unit gain and the trim every new unit runs with.
TEST(StoredImage, TheFactoryImageOfANominalUnit)
{
    VirtualInstrument instrument(quietOptions());
    for (int row = 0; row < 7; ++row) {
        for (int ch = 0; ch < 2; ++ch) {
            const int base = 14 * row + 7 * ch;
            EXPECT_EQ(instrument.imageWord(base + 0), 1435);
            EXPECT_EQ(instrument.imageWord(base + 2), 1626);
            EXPECT_EQ(instrument.imageWord(base + 4), 1650);
            EXPECT_EQ(instrument.imageWord(base + 5), 512);
        }
    }
    EXPECT_EQ(instrument.imageWord(1), 512); // row 0, 1:1: 0.08 counts below
    EXPECT_EQ(instrument.imageWord(98), 20000);
    EXPECT_EQ(instrument.imageWord(105), quietOptions().serialNumber);
    EXPECT_EQ(instrument.imageWord(109), 2);
    EXPECT_EQ(instrument.imageWord(110), 50000);
    EXPECT_EQ(instrument.imageWord(127), 12345);
}

} // namespace
