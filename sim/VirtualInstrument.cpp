#include "sim/VirtualInstrument.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavilon::sim {

namespace {

constexpr std::array<int, 4> kPrescalerDivisor{1, 8, 64, 256};

} // namespace

// Rounds to the nearest integer, halves to even, and limits to lo..hi (also
// for values no int can hold).
int VirtualInstrument::roundClamped(double x, int lo, int hi)
{
    if (std::isnan(x))
        return lo;
    return static_cast<int>(std::clamp(std::nearbyint(x), static_cast<double>(lo), static_cast<double>(hi)));
}

VirtualInstrument::VirtualInstrument(SimOptions options)
    : m_options(std::move(options)),
      m_frontEnd(m_options),
      m_blockLength(m_options.firmware >= 107 ? 205 : 220),
      m_memory(static_cast<std::size_t>(8 * m_blockLength), 0),
      m_rng(m_options.seed)
{
    m_settings.postTriggerCount = recordLength() - 3;
    m_fault = m_options.fault;
    m_image = factoryImage(m_options);
    if (!m_options.imageFile.isEmpty()) {
        QFile file(m_options.imageFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray stored = file.read(257);
            if (stored.size() == 256)
                std::copy(stored.begin(), stored.end(), m_image.begin());
            else
                saveImage(); // a damaged file is replaced by the factory image
        } else {
            saveImage();
        }
    }
}

// ---------------------------------------------------------------- time

void VirtualInstrument::advance(double seconds)
{
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return;
    m_now += seconds;
    emitDuePackets();
}

double VirtualInstrument::clockMultiplier() const
{
    // The trim is a six-bit two's complement step; the unit's clock error is
    // given at step -1, the setting every factory-fresh unit runs with. A step
    // up makes the oscillator faster, so samples come closer together.
    const int step = m_settings.oscTrimCode >= 32 ? m_settings.oscTrimCode - 64 : m_settings.oscTrimCode;
    return (1.0 + m_options.errors.clockError) / (1.0 + kTrimStep * (step + 1));
}

double VirtualInstrument::timerInterval() const
{
    const int period = std::max(1, m_settings.timerPeriod);
    return kPrescalerDivisor[static_cast<std::size_t>(m_settings.prescaler)] * period * kTick * clockMultiplier();
}

// A converter reading with the converter's noise: the only draw from the
// instrument's generator besides a garbage fault's bytes, so the order of
// these calls fixes the noise every record and packet gets.
double VirtualInstrument::noisyReading(int channel, double t)
{
    double reading = m_frontEnd.adc10(channel, t);
    if (m_options.noise > 0.0)
        reading += m_options.noise * m_normal(m_rng);
    return reading;
}

// ---------------------------------------------------------------- bytes out

QByteArray VirtualInstrument::takeOutput()
{
    strikeOutputFault();
    QByteArray out;
    out.swap(m_out);
    m_outputTaken += out.size();
    return out;
}

// ---------------------------------------------------------------- image

void VirtualInstrument::writeImageByte(int address, int data)
{
    m_image[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(data);
    saveImage();
}

void VirtualInstrument::saveImage() const
{
    if (m_options.imageFile.isEmpty())
        return;
    // Written beside the file and renamed over it, so that an interrupted
    // write never leaves half an image; no sync to disk, which would hold up
    // every one of the 256 writes of a save.
    const QString temporary = m_options.imageFile + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const auto size = static_cast<qsizetype>(m_image.size());
    const bool written = file.write(reinterpret_cast<const char*>(m_image.data()), size) == size;
    file.close();
    if (!written || std::rename(QFile::encodeName(temporary).constData(),
                                QFile::encodeName(m_options.imageFile).constData()) != 0)
        QFile::remove(temporary);
}

std::array<std::uint8_t, 256> VirtualInstrument::factoryImage(const SimOptions& options)
{
    std::array<std::uint8_t, 256> bytes{};
    if (options.factory == SimOptions::Factory::NeverCalibrated) {
        bytes.fill(0xFF); // erased memory: no validity mark
        return bytes;
    }
    std::array<int, 128> words{};
    const auto& e = options.errors;
    // Reading of a grounded input of channel n (0-based) in column c at a DAC code.
    auto reading = [&](int n, int row, int c, double dac) {
        const double g = e.gain[static_cast<std::size_t>(n)];
        const double d = AnalogFrontEnd::kRowGain[static_cast<std::size_t>(row)];
        const double r = 512.0 + e.eAdc[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)]
            - g * d * AnalogFrontEnd::dacSlope(c)
                * (dac - AnalogFrontEnd::zeroCode(c) - e.eDac[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)]);
        return roundClamped(r, 0, 1023);
    };
    auto zeroDac = [&](int n, int row, int c) {
        const double g = e.gain[static_cast<std::size_t>(n)];
        const double d = AnalogFrontEnd::kRowGain[static_cast<std::size_t>(row)];
        const double code = AnalogFrontEnd::zeroCode(c) + e.eDac[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)]
            + e.eAdc[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)] / (g * d * AnalogFrontEnd::dacSlope(c));
        return roundClamped(code, 0, 4095);
    };
    for (int row = 0; row < 7; ++row) {
        for (int n = 0; n < 2; ++n) {
            const int base = 14 * row + 7 * n;
            for (int c = 0; c < 3; ++c) {
                const int dac = zeroDac(n, row, c);
                words[static_cast<std::size_t>(base + 2 * c)] = dac;
                words[static_cast<std::size_t>(base + 2 * c + 1)] = reading(n, row, c, dac);
            }
        }
    }
    // AC-coupled, a grounded input reads the amplifier's own mid-point at
    // every row, whatever the DAC holds.
    for (int row = 0; row < 7; ++row)
        for (int n = 0; n < 2; ++n)
            words[static_cast<std::size_t>(14 * row + 7 * n + 6)] =
                roundClamped(AnalogFrontEnd::acBias(e, n + 1), 0, 1023);

    // Gain as the stepped-DAC measurement finds it.
    double gains = 0;
    for (int n = 0; n < 2; ++n)
        gains += (reading(n, 0, 0, 419) - reading(n, 0, 0, 2419)) / 713.0;
    words[98] = roundClamped(gains / 2.0 * 20000.0, 0, 65535);
    words[99] = 20;
    words[100] = 2026;
    words[101] = 1;
    words[102] = 15;
    words[103] = 9;
    words[104] = 30;
    words[105] = options.serialNumber;
    words[106] = words[107] = words[108] = 5;
    // Best oscillator trim (list index 0..4 = steps -3..+1) and the factor
    // that corrects what is left.
    int bestIndex = 2;
    double bestMultiplier = 1.0 + e.clockError;
    for (int index = 0; index < 5; ++index) {
        const int step = index - 3;
        const double m = (1.0 + e.clockError) / (1.0 + kTrimStep * (step + 1));
        if (std::abs(m - 1.0) < std::abs(bestMultiplier - 1.0) - 1e-12) {
            bestIndex = index;
            bestMultiplier = m;
        }
    }
    words[109] = bestIndex;
    words[110] = roundClamped(std::clamp(1.0 / bestMultiplier, 0.99, 1.01) * 50000.0, 0, 65535);
    words[127] = 12345;
    for (int i = 0; i < 128; ++i) {
        const int w = std::clamp(words[static_cast<std::size_t>(i)], 0, 65535);
        bytes[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(w / 256);
        bytes[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(w % 256);
    }
    return bytes;
}

} // namespace tavilon::sim
