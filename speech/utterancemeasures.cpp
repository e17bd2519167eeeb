/*
 * Reduces two searches over one utterance, the grammar's and the all-phone one, to the numbers a
 * verifier judges. Each word's acoustic score is set against the phones that overlap its frames,
 * and the expected phones are compared with the decoded ones by edit distance. Without a
 * hypothesis the per-frame scores and the phone errors keep their defaults, while levels and quiet
 * are still filled in.
 */
#include "utterancemeasures.h"

#include <algorithm>

namespace {

// Levenshtein distance in a single row: until a cell is overwritten, row[j] holds the value for
// one element of a fewer, and diagonal the value to the left of that one. An empty a gives the
// length of b.
int EditDistance(const QStringList& a, const QStringList& b)
{
    std::vector<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

} // namespace

UtteranceMeasures MeasureUtterance(const UtteranceFacts& f)
{
    const std::vector<PathSegment>& words = f.grammar.segments;
    const std::vector<PathSegment>& phones = f.phones.segments;

    // The all-phone search's acoustic score over frames [first, last], shared out by
    // overlap where a phone straddles the edge.
    const auto phoneScore = [&](int first, int last) {
        double sum = 0;
        for (const PathSegment& p : phones) {
            // A phone over frames 10 to 19 that scores -100 gives -50 to a word covering frames 0
            // to 14, as five of its ten frames overlap.
            const int a = std::max(first, p.first), b = std::min(last, p.last);
            if (a <= b)
                sum += double(p.acousticScore) * (b - a + 1) / (p.last - p.first + 1);
        }
        return sum;
    };

    UtteranceMeasures m;
    m.frames = f.grammar.frames;
    QStringList decodedPhones;
    for (const PathSegment& p : phones)
        decodedPhones.append(p.name);
    int wordFrames = 0;
    double wordScore = 0, phoneSum = 0;
    for (const PathSegment& w : words) {
        const int n = w.last - w.first + 1;
        const double ps = phoneScore(w.first, w.last);
        wordFrames += n;
        wordScore += w.acousticScore;
        phoneSum += ps;
        const double c = (w.acousticScore - ps) / n;
        // The first word has to replace the -1e9 default, which would otherwise win every minimum.
        m.minWordConfidence = (&w == &words.front()) ? c : std::min(m.minWordConfidence, c);
    }
    m.phones = int(f.expectedPhones.size());
    m.words = int(words.size());
    m.grammarPhrases = f.grammarPhrases;
    if (wordFrames > 0 && !f.hypothesis.isEmpty()) {
        m.grammarPerFrame = wordScore / wordFrames;
        m.confidence = (wordScore - phoneSum) / wordFrames;
        m.pathConfidence = double(f.grammar.pathScore) / std::max(m.frames, 1) -
                           double(f.phones.pathScore) / std::max(f.phones.frames, 1);
        m.framesPerPhone = double(wordFrames) / std::max(m.phones, 1);
        m.phoneErrors = double(EditDistance(f.expectedPhones, decodedPhones)) /
                        std::max<qsizetype>(f.expectedPhones.size(), 1);
    }
    // How much of the stretch between the first and the last sound the phrase's words
    // take: a phrase found inside longer talk leaves most of it to the fillers.
    if (!phones.empty() && wordFrames > 0)
        m.coverage =
            std::min(1.0, double(wordFrames) / (phones.back().last - phones.front().first + 1));
    m.quietBeforeMs = f.quietBeforeMs;
    m.levelDb = f.levelDb;
    m.snrDb = f.levelDb - f.backgroundDb;
    return m;
}
