#include "verifier.h"

#include <algorithm>
#include <cmath>

Verifier::Verifier(double strictness, double lineOffset)
    : strictness(std::clamp(strictness, 0.0, 1.0)), lineOffset(lineOffset)
{
}

Verifier::Features Verifier::FeaturesOf(const UtteranceMeasures& m)
{
    // Counts beyond the grammars and phrases of the corpus the fit was made on (3 to 7
    // phrases, phrases of 1 to 4 words) are held to that range: the fit knows nothing of a
    // longer phrase or a larger grammar.
    const int phrases = std::clamp(m.grammarPhrases, 3, 7);
    const int words = std::clamp(m.words, 1, 4);
    // Nor of more or fewer phones than its phrases of as many words have (a long single
    // word), where the words-by-phones terms run wild: the phones are held to the hull of
    // the words and phones of its phrases, the frames scaled with them to keep the pace.
    struct Span
    {
        double fewest, most;
    };
    static constexpr Span kPhonesByWords[] = {{2, 6}, {13.0 / 3, 9}, {20.0 / 3, 12}, {9, 11}};
    const Span& span = kPhonesByWords[words - 1];
    const double phones = std::clamp(double(m.phones), span.fewest, span.most);
    const double frames = double(m.frames) * phones / std::max(m.phones, 1);
    return {m.confidence,
            m.minWordConfidence,
            m.pathConfidence,
            m.grammarPerFrame,
            m.phoneErrors,
            std::log(std::max(m.framesPerPhone, 1.0)),
            std::log(std::max(frames, 1.0)),
            double(words),
            std::log(double(phrases)),
            std::log(phones),
            phones};
}

Verifier::Terms Verifier::TermsOf(const Model& model, const Features& f)
{
    Features z;
    for (int i = 0; i < kFeatureCount; ++i)
        z[i] = (std::clamp(f[i], model.low[i], model.high[i]) - model.mean[i]) / model.scale[i];
    Terms t;
    int at = 0;
    for (int i = 0; i < kFeatureCount; ++i)
        t[at++] = z[i];
    for (int i = 0; i < kFitMeasures; ++i)
        for (int j = kFitMeasures; j < kFeatureCount; ++j)
            t[at++] = z[i] * z[j];
    for (int i = kFitMeasures; i < kFeatureCount; ++i)
        for (int j = i; j < kFeatureCount; ++j)
            t[at++] = z[i] * z[j];
    return t;
}

double Verifier::FitWeight(const Model& model, const Terms& t, int m)
{
    double weight = model.weights[m];
    for (int j = 0; j < kShapeMeasures; ++j)
        weight += model.weights[PairTerm(m, j)] * t[kFitMeasures + j];
    return weight;
}

double Verifier::Evaluate(const Model& model, const Features& f)
{
    const Terms t = TermsOf(model, f);
    double z = model.bias;
    for (int i = kFitMeasures; i < kFeatureCount; ++i)
        z += model.weights[i] * t[i];
    for (int m = 0; m < kFitMeasures; ++m) {
        const double weight = FitWeight(model, t, m);
        z += (kFitSigns[m] > 0 ? std::max(weight, 0.0) : std::min(weight, 0.0)) * t[m];
    }
    for (int at = PairTerm(kFitMeasures, 0); at < kTermCount; ++at)
        z += model.weights[at] * t[at];
    return z;
}

namespace {

// Fitted by tools/speechtune on the tuning voices; bench_speech judges it on the held-out
// voices. Measures in the order of FeaturesOf.
// clang-format off
constexpr Verifier::Model kModel = {
    /* low */ {-70.5167, -171.042, -20.5, -65.0532, 0, 1.34373, 3.93183, 1, 1.09861, 0.693147, 2},
    /* high */ {11.5, 11.5, 22.4317, -6.5, 2, 3.23868, 5.72685, 4, 1.94591, 2.48491, 12},
    /* mean */ {-32.5657, -57.3027, 0.153495, -36.3794, 0.932198, 2.27427, 4.72991, 3.29019, 1.64627, 2.08409, 8.80745},
    /* scale */ {15.666, 32.4674, 9.13728, 11.9603, 0.239512, 0.305197, 0.364386, 1.19811, 0.405093, 0.497971, 2.81231},
    /* weights */ {0.000639507, 0.673443, 1.41589, 1.60297, -1.06948, 0.40541, -1.62988, -1.87156, 0.814376, -0.311836, -0.560105, 0.000125987, 0.000342174, 0.000332153, 0.000169913, -7.55293e-05, -0.000271359, 0.0236358, 0.0340068, 0.0477254, 0.0358165, -0.519052, 0.698029, -0.105367, 0.435666, -0.218089, -0.346456, -1.65584, 1.67719, 0.0694914, 0.0579579, -0.310386, -0.28932, -0.505027, 1.3182, 0.0578249, -0.266546, -0.760872, -0.485732, -0.449389, 1.31574, 0.00693808, 0.450506, -0.615274, -0.119909, -0.0994492, 0.346785, -0.564845, 1.32541, 0.236101, 1.85999, -2.83957, -1.84045, -0.732824, -0.159553, 0.218783, -0.498594, -0.512733, 1.46521, -1.62783, 0.148246, 1.48227},
    /* bias */ -0.958517,
};
// clang-format on

} // namespace

const Verifier::Model& Verifier::Shipped()
{
    return kModel;
}

bool Verifier::IsWholeUtterance(const UtteranceMeasures& m)
{
    return m.quietBeforeMs >= kMinQuietBeforeMs && m.coverage >= kMinCoverage &&
           m.framesPerPhone >= kMinFramesPerPhone && m.framesPerPhone <= kMaxFramesPerPhone;
}

double Verifier::PhraseOffset(const QString& phrase)
{
    // tools/speechtune prints, for each phrase, the line at which it gets a
    // given number of false replies per hour of talk on the tuning set. Lines set so that
    // every phrase got as many as every other took no more commands on the held-out set
    // than this common line at the same replies per hour, so only the common one is set.
    struct Line
    {
        const char* phrase;
        double offset;
    };
    static constexpr Line kLines[] = {
        {"", 1.5},
    };
    for (const Line& l : kLines)
        if (phrase == QLatin1String(l.phrase))
            return l.offset;
    return kLines[0].offset;
}

double Verifier::Score(const UtteranceMeasures& m, const QString& phrase) const
{
    if (m.words == 0 || m.frames == 0)
        return -1;
    // 0.6 a tenth below the middle, so strictness 0 keeps the take-anything line; 0.4 above.
    const double fromMiddle = strictness - kDefaultStrictness;
    const double shift = fromMiddle < 0 ? fromMiddle * 6.0 : fromMiddle * 4.0;
    return Evaluate(kModel, FeaturesOf(m)) - PhraseOffset(phrase) - lineOffset - shift;
}

QString Verifier::Describe(const UtteranceMeasures& m)
{
    return QStringLiteral("frames=%1 phones=%2 words=%3 conf=%4 gpf=%5 per=%6 fpp=%7 level=%8 "
                          "snr=%9 minword=%10 path=%11 phrases=%12 cover=%13 quiet=%14")
        .arg(m.frames)
        .arg(m.phones)
        .arg(m.words)
        .arg(m.confidence, 0, 'f', 2)
        .arg(m.grammarPerFrame, 0, 'f', 1)
        .arg(m.phoneErrors, 0, 'f', 2)
        .arg(m.framesPerPhone, 0, 'f', 1)
        .arg(m.levelDb, 0, 'f', 1)
        .arg(m.snrDb, 0, 'f', 1)
        .arg(m.minWordConfidence, 0, 'f', 2)
        .arg(m.pathConfidence, 0, 'f', 2)
        .arg(m.grammarPhrases)
        .arg(m.coverage, 0, 'f', 2)
        .arg(m.quietBeforeMs, 0, 'f', 0);
}
