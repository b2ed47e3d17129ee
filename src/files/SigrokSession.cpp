/*
 * Turns waveforms into the bytes of a sigrok session archive and back, wholly in memory; opening
 * and saving files is left to the callers. Writing checks the waveforms first, builds the metadata
 * text and one block of floats per channel, has libzip pack them into a memory buffer and copies
 * the finished archive out of it. Reading goes from the zip directory to the version, then to the
 * metadata, and unpacks samples once the declared channels are known. Both directions stop at the
 * first problem with a text for the user, and no partial result is handed out.
 */
#include "files/SigrokSession.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace tavilon::sigrok {

namespace {

// The version of the session's layout written into [global]; readers of the
// format check only the "version" entry.
constexpr const char* kWriterVersion = "0.5.2";
// The prefix of the (absent) logic data: no logic channel is written, and an
// empty first chunk keeps readers that look for it content.
constexpr const char* kCaptureFile = "logic-1";

// Frees an archive without writing anything back, which suits one opened just for reading. It also
// releases the source that the archive took over.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
// Drops one reference to a source; the memory goes when the last reference does.
struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
// Closes an entry opened inside an archive. The handle must go before its archive, which holds
// here because it is a local of the lambda that reads the entry.
struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Packs the first `count` values as 32-bit floats, low byte first whatever the machine's own
// order. The value 1.0 has the bits 0x3F800000 and becomes the bytes 00 00 80 3F. The caller must
// make sure that `values` holds at least `count` items.
QByteArray floatBytes(const std::vector<double>& values, std::size_t count)
{
    QByteArray out(static_cast<qsizetype>(count * 4), '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < count; ++i) {
        const float f = static_cast<float>(values[i]);
        quint32 bits = 0;
        // Copying the bits is the defined way to see a float as an integer; a pointer cast would
        // break the aliasing rules.
        std::memcpy(&bits, &f, sizeof bits);
        qToLittleEndian(bits, p + 4 * i);
    }
    return out;
}

// Copies the message into a string of its own, since libzip's text belongs to `error` and ends
// with zip_error_fini.
QString errorText(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

} // namespace

// Looks at the first four bytes alone, the signature of a zip's local file header. Shorter input
// gives false, and so does a zip without entries, which starts with a different signature.
bool looksLikeSession(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArrayLiteral("PK\x03\x04"));
}

QByteArray write(const Waveforms& waveforms, QString* why)
{
    // Shared way out for failures: an empty array is the sign of failure, and the reason is stored
    // if the caller passed a place for it.
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return QByteArray();
    };
    // Must come before the call of front() below, which needs at least one channel.
    if (waveforms.channels.empty())
        return fail(QStringLiteral("there is no channel to write"));
    // The first channel sets the length that the others must match. A length of 0 passes here;
    // menuSaveWaveforms_Click turns that case away before it calls.
    const std::size_t count = waveforms.channels.front().volts.size();
    for (const Waveforms::Channel& c : waveforms.channels)
        if (c.volts.size() != count)
            return fail(QStringLiteral("the channels hold different numbers of samples"));
    // The finite test is needed because NaN compares false with both limits and would otherwise
    // reach llround.
    if (!std::isfinite(waveforms.sampleRate) || waveforms.sampleRate > kMaxSampleRate)
        return fail(QStringLiteral("the sample rate is not a rate a session can hold"));
    if (waveforms.sampleRate < 1)
        return fail(QStringLiteral("a sample rate below 1 Hz cannot be written to a session"));
    // The upper limit of 1e15 keeps the result inside a long long. A fraction is lost: 100100.4 is
    // written as 100100, so the rate read back can differ slightly from the one given.
    const long long rate = std::llround(waveforms.sampleRate);

    QByteArray metadata = "[global]\nsigrok version=";
    metadata += kWriterVersion;
    metadata += "\n\n[device 1]\ncapturefile=";
    metadata += kCaptureFile;
    metadata += "\ntotal probes=0\nsamplerate=" + QByteArray::number(rate);
    metadata += "\ntotal analog=" + QByteArray::number(static_cast<qsizetype>(waveforms.channels.size())) + '\n';
    // Channels are numbered from 1, and the same number must appear in the name of the sample
    // entry below, as read() pairs the two by it.
    for (std::size_t i = 0; i < waveforms.channels.size(); ++i)
        metadata += "analog" + QByteArray::number(static_cast<qsizetype>(i + 1)) + '='
                    + waveforms.channels[i].name.toUtf8() + '\n';
    metadata += "unitsize=1\n";

    // Name and content of every entry, kept alive until the archive is closed.
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    entries.emplace_back("version", "2");
    entries.emplace_back("metadata", metadata);
    entries.emplace_back(QByteArray(kCaptureFile) + "-1", QByteArray());
    // The whole record goes into a single chunk: two channels give "analog-1-1-1" and
    // "analog-1-2-1".
    for (std::size_t i = 0; i < waveforms.channels.size(); ++i)
        entries.emplace_back("analog-1-" + QByteArray::number(static_cast<qsizetype>(i + 1)) + "-1",
                             floatBytes(waveforms.channels[i].volts, count));

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        return fail(errorText(&error));
    // ZIP_TRUNCATE starts a new archive whatever the source holds. On success the archive owns one
    // reference to the source; on failure it stays with `buffer`, whose deleter frees it.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        const QString text = errorText(&error);
        zip_error_fini(&error);
        return fail(text);
    }
    // The archive takes the buffer over; keep it for reading back the bytes.
    zip_source_keep(buffer.get());
    for (const auto& [name, content] : entries) {
        // The last argument of 0 leaves the memory with `entries`: libzip keeps a pointer to it
        // and reads the content at zip_close.
        zip_source_t* source = zip_source_buffer(archive, content.constData(),
                                                 static_cast<zip_uint64_t>(content.size()), 0);
        // Adding an entry hands its source to the archive only on success, so after a failed add
        // it still has to be freed here.
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            // The text is copied before the discard, which frees the archive and its message with
            // it.
            const QString text = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            return fail(text);
        }
    }
    // The packing happens here, so errors in the content also surface here. A successful close
    // frees the archive; a failed one leaves it open, and it must be discarded.
    if (zip_close(archive) < 0) {
        const QString text = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        return fail(text);
    }

    if (zip_source_open(buffer.get()) < 0)
        return fail(QString::fromUtf8(zip_error_strerror(zip_source_error(buffer.get()))));
    QByteArray out;
    char chunk[65536];
    for (;;) {
        // A read may return less than a full chunk; 0 marks the end and a negative number an
        // error. An archive of 150000 bytes could arrive as 65536, 65536 and 18928 bytes, then 0.
        const zip_int64_t n = zip_source_read(buffer.get(), chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(buffer.get());
            return fail(QString::fromUtf8(zip_error_strerror(zip_source_error(buffer.get()))));
        }
        if (n == 0)
            break;
        out.append(chunk, static_cast<qsizetype>(n));
    }
    zip_source_close(buffer.get());
    return out;
}

// The pattern must cover the whole text: digits with an optional fraction, then an optional prefix
// and an optional "Hz". "100 kHz" gives 100 and "k", hence 100000. A sign or an exponent, as in
// "1e6", does not match and gives 0.
double parseSampleRate(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]*)?)\\s*([kKmMgG]?)(?:[hH][zZ])?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    double value = m.captured(1).toDouble(&ok);
    if (!ok)
        return 0;
    // Case is dropped, so "m" means mega just as "M" does; there is no milli.
    const QString prefix = m.captured(2).toLower();
    if (prefix == QLatin1String("k"))
        value *= 1e3;
    else if (prefix == QLatin1String("m"))
        value *= 1e6;
    else if (prefix == QLatin1String("g"))
        value *= 1e9;
    return std::isfinite(value) && value <= kMaxSampleRate ? value : 0;
}

WaveformsRead read(const QByteArray& bytes)
{
    WaveformsRead result;
    // Returns a copy of `result` with the error set. The waveforms are stored in it at the very
    // end, so a refusal carries none.
    const auto refuse = [&result](const QString& text) {
        result.error = text;
        return result;
    };
    if (!looksLikeSession(bytes))
        return refuse(QStringLiteral("The file is not a sigrok session."));

    zip_error_t error;
    zip_error_init(&error);
    // The source refers to the caller's bytes without copying them; they must stay unchanged while
    // the archive is open, which ends with this call.
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source)
        return refuse(QStringLiteral("The file could not be read as a zip archive."));
    // Once opened, the archive owns the source. If opening fails, ownership stays here, hence the
    // explicit free below.
    std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        zip_error_fini(&error);
        return refuse(QStringLiteral("The file is not a sigrok session (not a readable zip archive)."));
    }

    const zip_int64_t entryCount = zip_get_num_entries(archive.get(), 0);
    if (entryCount < 0 || entryCount > kMaxEntries)
        return refuse(QStringLiteral("The session holds more than %1 entries.").arg(kMaxEntries));

    QHash<QString, zip_uint64_t> index;
    for (zip_int64_t i = 0; i < entryCount; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // libzip marks in `valid` which fields it filled in; name and size may be used only when
        // their bits are set.
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) < 0 || !(st.valid & ZIP_STAT_NAME)
            || !(st.valid & ZIP_STAT_SIZE))
            return refuse(QStringLiteral("The session's zip directory is damaged."));
        const QString name = QString::fromUtf8(st.name);
        // This is the unpacked size. It is checked before any content is read because the lambda
        // below allocates that many bytes at once.
        if (st.size > static_cast<zip_uint64_t>(kMaxEntryBytes))
            return refuse(QStringLiteral("The session entry \"%1\" is larger than %2 MB.")
                              .arg(name)
                              .arg(kMaxEntryBytes / (1024 * 1024)));
        // Should a name occur twice, the later entry replaces the earlier one.
        index.insert(name, static_cast<zip_uint64_t>(i));
    }

    // Reads one entry whole (its size checked above); nullopt when it fails.
    const auto entry = [&archive](zip_uint64_t i) -> std::optional<QByteArray> {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) < 0)
            return std::nullopt;
        std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive.get(), i, 0));
        if (!file)
            return std::nullopt;
        QByteArray data(static_cast<qsizetype>(st.size), '\0');
        zip_int64_t done = 0;
        // zip_fread may deliver less than asked, so it is repeated until the stated size is
        // reached. An end before that counts as a failure; an entry of size 0 skips the loop and
        // gives an empty array.
        while (done < static_cast<zip_int64_t>(st.size)) {
            const zip_int64_t n = zip_fread(file.get(), data.data() + done, st.size - static_cast<zip_uint64_t>(done));
            if (n <= 0)
                return std::nullopt;
            done += n;
        }
        return data;
    };

    // Without this test value() would return 0 for a missing name, and the archive's first entry
    // would be read in its place.
    if (!index.contains(QStringLiteral("version")) || !index.contains(QStringLiteral("metadata")))
        return refuse(QStringLiteral("The file is a zip archive but not a sigrok session (no version or metadata)."));
    const auto version = entry(index.value(QStringLiteral("version")));
    if (!version)
        return refuse(QStringLiteral("The session's version entry cannot be read."));
    if (version->trimmed() != "2")
        return refuse(QStringLiteral("The session is of version \"%1\"; only version 2 is read.")
                          .arg(QString::fromUtf8(version->trimmed().left(16))));
    const auto metadata = entry(index.value(QStringLiteral("metadata")));
    if (!metadata)
        return refuse(QStringLiteral("The session's metadata cannot be read."));

    // The [device 1] section of the metadata.
    QHash<QString, QString> device;
    bool inDevice = false;
    bool sawDevice = false;
    for (const QByteArray& raw : metadata->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section header switches collecting off again, so keys of [global] do not
            // mix with the device's.
            inDevice = line == QLatin1String("[device 1]");
            sawDevice = sawDevice || inDevice;
            continue;
        }
        // Splits at the first "=", so a channel name may contain one: "analog1=A=B" gives the key
        // "analog1" and the value "A=B". A line without a key is passed over.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inDevice && eq > 0)
            device.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    if (!sawDevice)
        return refuse(QStringLiteral("The session's metadata has no [device 1] section."));

    Waveforms w;
    w.sampleRate = parseSampleRate(device.value(QStringLiteral("samplerate")));
    if (!(w.sampleRate > 0))
        return refuse(QStringLiteral("The session's sample rate is 0, missing or not a rate."));

    // Declared analog channels, by their index.
    static const QRegularExpression analogKey(QStringLiteral("^analog([0-9]{1,6})$"));
    // The map sorts by number, which the hash does not, so channels come out in index order, 2
    // before 10. The pattern's limit of six digits keeps toInt within range.
    std::map<int, QString> declared;
    for (auto it = device.cbegin(); it != device.cend(); ++it) {
        const QRegularExpressionMatch m = analogKey.match(it.key());
        if (m.hasMatch())
            declared[m.captured(1).toInt()] = it.value();
    }
    bool totalOk = false;
    // A missing entry counts as 0, so it passes only if no analog channel is named, and the next
    // check refuses that session.
    const int totalAnalog = device.value(QStringLiteral("total analog"), QStringLiteral("0")).toInt(&totalOk);
    if (!totalOk || totalAnalog != static_cast<int>(declared.size()))
        return refuse(QStringLiteral("The session's sample counts do not match its metadata: "
                                     "\"total analog\" does not match the analog channels named."));
    if (declared.empty())
        return refuse(QStringLiteral("The session holds no analog channel."));

    // The chunks of every analog channel, in chunk order.
    static const QRegularExpression analogEntry(QStringLiteral("^analog-1-([0-9]{1,6})-([0-9]{1,9})$"));
    // Chunks are ordered by number as well: sorted as text, chunk 10 would come before chunk 2 and
    // the samples would be joined in the wrong order.
    std::map<int, std::map<int, zip_uint64_t>> chunks;
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        const QRegularExpressionMatch m = analogEntry.match(it.key());
        if (!m.hasMatch())
            continue;
        const int channel = m.captured(1).toInt();
        if (!declared.contains(channel))
            return refuse(QStringLiteral("The session's sample counts do not match its metadata: "
                                         "samples of an analog channel %1 it does not name.")
                              .arg(channel));
        chunks[channel][m.captured(2).toInt()] = it.value();
    }

    qint64 total = 0;
    for (const auto& [channel, name] : declared) {
        Waveforms::Channel c;
        c.name = name;
        const auto found = chunks.find(channel);
        if (found == chunks.end())
            return refuse(QStringLiteral("The session's sample counts do not match its metadata: "
                                         "no samples for the channel \"%1\".")
                              .arg(name));
        QByteArray data;
        for (const auto& [chunk, at] : found->second) {
            const auto bytesOf = entry(at);
            if (!bytesOf)
                return refuse(QStringLiteral("The session's samples of \"%1\" cannot be read.").arg(name));
            // The limit for one entry does not bound their sum, so the bytes of all channels are
            // counted together and checked before they are appended.
            total += bytesOf->size();
            if (total > kMaxEntryBytes)
                return refuse(QStringLiteral("The session's samples are larger than %1 MB in all.")
                                  .arg(kMaxEntryBytes / (1024 * 1024)));
            data += *bytesOf;
        }
        // Tested after the chunks are joined, so a value may be split between two of them: 6 and 2
        // bytes together make two floats.
        if (data.size() % 4 != 0)
            return refuse(QStringLiteral("The session's sample counts do not match its metadata: "
                                         "the samples of \"%1\" are not whole 32-bit values.")
                              .arg(name));
        const qsizetype n = data.size() / 4;
        c.volts.resize(static_cast<std::size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            // Reverses floatBytes: the bytes 00 00 80 3F give the bits 0x3F800000, which is 1.0.
            const quint32 bits = qFromLittleEndian<quint32>(data.constData() + 4 * i);
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            // NaN is a gap (no data there), as the sigrok tools show it.
            if (std::isinf(f))
                return refuse(QStringLiteral("The session holds an infinite value in \"%1\".")
                                  .arg(name));
            c.volts[static_cast<std::size_t>(i)] = f;
        }
        if (!w.channels.empty() && w.channels.front().volts.size() != c.volts.size())
            return refuse(QStringLiteral("The session's sample counts do not match its metadata: "
                                         "its channels hold different numbers of samples."));
        w.channels.push_back(std::move(c));
    }
    // front() is valid because at least one channel was declared and each pass of the loop adds
    // one or refuses. Having equal lengths, the first channel speaks for the rest.
    if (w.channels.front().volts.empty())
        return refuse(QStringLiteral("The session holds no samples."));
    result.waveforms = std::move(w);
    return result;
}

} // namespace tavilon::sigrok
