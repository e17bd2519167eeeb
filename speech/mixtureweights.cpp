/*
 * Turns quantised, one-byte mixture weights into plain floats in sphinxbase's binary format. The
 * input is read whole into memory, and a forward-only cursor checks bounds as it hands out header
 * strings, counts and then weight rows, so the reads must follow the file's order. Each byte
 * becomes a probability through a lookup table. The result is encoded in memory, and the output
 * path is touched only once everything before has succeeded.
 */
#include "mixtureweights.h"

#include "atomicfile.h"

#include <QByteArray>
#include <QFile>

#include <sphinxbase/bio.h>
#include <sphinxbase/ckd_alloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The compact file: length-prefixed header strings ending with an empty one, then the
// codeword and senone counts, then for each feature stream and codeword one byte per
// senone, each a negative log probability (base 1.0001) shifted right by mixw_shift.
class Reader
{
public:
    explicit Reader(const QByteArray& bytes) : bytes(bytes) {}

    std::optional<quint32> Word()
    {
        if (at + 4 > bytes.size())
            return std::nullopt;
        quint32 v = 0;
        // Copied rather than cast: strings of any length come before, so the offset may not be a
        // multiple of four.
        std::memcpy(&v, bytes.constData() + at, 4);
        at += 4;
        // The first word is a short string's length: a huge one means the other order.
        if (first) {
            first = false;
            // A length of 10 in the other byte order reads as 167772160, so this and every later
            // word is swapped.
            swapped = v > 65536;
        }
        return swapped ? __builtin_bswap32(v) : v;
    }

    // The length counts the trailing zero: 16 yields 15 characters and moves the cursor by 16.
    // Zero is refused here, since the subtraction below needs at least one byte.
    std::optional<QByteArray> String(quint32 length)
    {
        if (length == 0 || at + qsizetype(length) > bytes.size())
            return std::nullopt;
        const QByteArray s = bytes.mid(at, qsizetype(length) - 1); // without its trailing 0
        at += qsizetype(length);
        return s;
    }

    // The pointer leads into the caller's buffer and is not a copy. When too few bytes remain the
    // result is null and the cursor stays put.
    const uchar* Take(qsizetype n)
    {
        if (n < 0 || at + n > bytes.size())
            return nullptr;
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        at += n;
        return p;
    }

    bool AtEnd() const { return at == bytes.size(); }

private:
    // Held by reference, so the array must outlive the reader.
    const QByteArray& bytes;
    qsizetype at = 0;
    bool first = true;
    bool swapped = false;
};

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool RebuildMixtureWeights(const QString& sendumpPath, const QString& outPath, QString* error)
{
    QFile in(sendumpPath);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(error, QStringLiteral("cannot read %1").arg(sendumpPath));
    const QByteArray bytes = in.readAll();
    Reader r(bytes);
    const QString malformed =
        QStringLiteral("%1 is not a model's mixture weights").arg(sendumpPath);

    // A header without a shift gets 10; one without a feature count keeps 0 and is refused below.
    int features = 0, shift = 10, clusters = 0;
    for (int n = 0;; ++n) {
        const std::optional<quint32> length = r.Word();
        if (!length || n > 1000)
            return Fail(error, malformed);
        if (*length == 0)
            break;
        const std::optional<QByteArray> line = r.String(*length);
        if (!line)
            return Fail(error, malformed);
        const QList<QByteArray> field = line->simplified().split(' ');
        if (field.size() != 2)
            continue;
        if (field[0] == "feature_count")
            features = field[1].toInt();
        else if (field[0] == "mixw_shift")
            shift = field[1].toInt();
        else if (field[0] == "cluster_count")
            clusters = field[1].toInt();
    }
    // Declarators are initialised left to right, so the codeword count is read first, as the file
    // has it.
    const std::optional<quint32> codewords = r.Word(), senones = r.Word();
    // Clustered (further compressed) weights are not what Debian ships; refuse them.
    if (!codewords || !senones || clusters != 0 || features < 1 || features > 8 || shift < 0 ||
        shift > 16 || *codewords == 0 || *codewords > 1024 || *senones == 0 || *senones > 100000)
        return Fail(error, malformed);

    float*** weights = static_cast<float***>(
        ckd_calloc_3d(*senones, std::size_t(features), *codewords, sizeof(float)));
    // Frees the array on every return below, early failures included.
    const std::unique_ptr<float**, void (*)(float***)> owner(weights,
                                                             [](float*** w) { ckd_free_3d(w); });
    // With shift 10, byte 0 gives 1.0 and byte 1 gives 1.0001^-1024, about 0.903. The largest
    // shift allowed, 16, keeps 255 << 16 within an int.
    double table[256];
    for (int b = 0; b < 256; ++b)
        table[b] = std::pow(1.0001, -double(b << shift));
    for (int f = 0; f < features; ++f)
        for (quint32 c = 0; c < *codewords; ++c) {
            const uchar* row = r.Take(qsizetype(*senones));
            if (!row)
                return Fail(error, malformed);
            // The file runs by feature, codeword, senone; the array is indexed senone first, so
            // each row is scattered across it.
            for (quint32 s = 0; s < *senones; ++s)
                weights[s][f][c] = float(table[row[s]]);
        }
    if (!r.AtEnd())
        return Fail(error, malformed);

    // sphinxbase writes the file format; its bytes then go in place whole.
    QByteArray encoded;
    {
        char* buffer = nullptr;
        std::size_t size = 0;
        FILE* mem = open_memstream(&buffer, &size);
        if (!mem)
            return Fail(error, QStringLiteral("out of memory"));
        uint32 checksum = 0, ignored = 0;
        bool ok = bio_writehdr(mem, "version", "1.0", "chksum0", "yes", nullptr) == 0 &&
                  bio_fwrite_3d(reinterpret_cast<void***>(weights), sizeof(float), *senones,
                                uint32(features), *codewords, mem, &checksum) >= 0;
        // The checksum's own bytes go with a separate accumulator, leaving the value being written
        // alone.
        ok = ok && bio_fwrite(&checksum, sizeof(checksum), 1, mem, 0, &ignored) == 1;
        // Closing comes first in the expression so that it happens even after a failed write;
        // buffer and size are final only once the stream is closed.
        ok = std::fclose(mem) == 0 && ok;
        if (ok)
            encoded = QByteArray(buffer, qsizetype(size));
        std::free(buffer);
        if (!ok)
            return Fail(error, QStringLiteral("the weights could not be encoded"));
    }
    if (!WriteFileAtomically(outPath, encoded))
        return Fail(error, QStringLiteral("cannot write %1").arg(outPath));
    return true;
}
