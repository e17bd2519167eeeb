/*
 * Checks a transform file by walking through it as a flat list of numbers. The file gives a class
 * count and a stream count, then for each stream its length and as many values as that length
 * calls for; the walk must end exactly at the last word. StreamLengths reads the layout to compare
 * with from the model's feat.params, and where it finds none only the file's own counts are
 * checked.
 */
#include "speakertransform.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace {

// The lengths of the model's feature streams: its sub-vectors ("-svspec 0-12/13-25/26-38")
// or the one stream of its feature type. Nothing when the type is one Horvik does not know.
std::optional<QList<int>> StreamLengths(const QString& hmmDir)
{
    QFile f(QDir(hmmDir).filePath(QStringLiteral("feat.params")));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString feat, svspec;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QStringList words = QString::fromLatin1(raw).split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.size() != 2)
            continue;
        if (words[0] == QLatin1String("-feat"))
            feat = words[1];
        else if (words[0] == QLatin1String("-svspec"))
            svspec = words[1];
    }
    QList<int> lengths;
    // Sub-vectors take precedence over the feature type. "0-12/13-25/26-38" gives 13, 13 and 13; a
    // lone index counts as one, so "0-11,36" gives 13.
    if (!svspec.isEmpty()) {
        for (const QString& group : svspec.split(QLatin1Char('/'))) {
            int n = 0;
            for (const QString& range : group.split(QLatin1Char(','))) {
                const QStringList ends = range.split(QLatin1Char('-'));
                bool ok1 = false, ok2 = ends.size() == 1;
                const int from = ends[0].toInt(&ok1);
                const int to = ends.size() == 2 ? ends[1].toInt(&ok2) : from;
                if (!ok1 || !ok2 || ends.size() > 2 || to < from)
                    return std::nullopt;
                n += to - from + 1;
            }
            lengths.append(n);
        }
        return lengths;
    }
    if (feat == QLatin1String("1s_c_d_dd"))
        return QList<int>{39};
    return std::nullopt;
}

} // namespace

bool SpeakerTransformFits(const QString& path, const QString& hmmDir)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> words = f.readAll().simplified().split(' ');
    qsizetype at = 0;
    const auto next = [&](double* value) {
        if (at >= words.size())
            return false;
        bool ok = false;
        *value = words[at++].toDouble(&ok);
        return ok && std::isfinite(*value);
    };
    // Reads a whole number from atLeast to 10000. Like next, it moves at forward, so the calls
    // must follow the order of the file.
    const auto count = [&](int* n, int atLeast) {
        double v = 0;
        if (!next(&v) || v != std::floor(v) || v < atLeast || v > 10000)
            return false;
        *n = int(v);
        return true;
    };
    int classes = 0, streams = 0;
    if (!count(&classes, 1) || !count(&streams, 1))
        return false;
    const std::optional<QList<int>> model = StreamLengths(hmmDir);
    if (model && streams != model->size())
        return false;
    for (int s = 0; s < streams; ++s) {
        int length = 0;
        if (!count(&length, 1) || (model && length != model->at(s)))
            return false;
        // With one class, a stream of 39 needs 39 * 39 + 78 = 1599 values. Counts near 10000 take
        // the product past the range of int, hence qint64.
        const qint64 values = qint64(classes) * (qint64(length) * length + 2 * length);
        double v = 0;
        for (qint64 i = 0; i < values; ++i)
            if (!next(&v))
                return false;
    }
    return at == words.size();
}
