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
    // phrases, phrases of 1 to 4 words and 2 to 12 phones) are held to that range: the
    // fit knows nothing of a longer phrase or a larger grammar.
    const int phrases = std::clamp(m.grammarPhrases, 3, 7);
    const int words = std::clamp(m.words, 1, 4);
    const int phones = std::clamp(m.phones, 2, 12);
    return {m.confidence,
            m.minWordConfidence,
            m.pathConfidence,
            m.grammarPerFrame,
            m.phoneErrors,
            std::log(std::max(m.framesPerPhone, 1.0)),
            std::log(std::max(m.frames, 1)),
            double(words),
            std::log(double(phrases)),
            std::log(double(phones)),
            double(phones)};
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
    /* low */ {-78.4813, -178, -22.4054, -71.5, 0.333333, 1.29928, 3.3673, 1, 1.09861, 0.693147, 2},
    /* high */ {11.1154, 11.1154, 24.411, -6.6875, 4, 3.44999, 5.65599, 4, 1.94591, 2.48491, 12},
    /* mean */ {-31.0768, -54.9083, 1.2629, -36.0176, 1.00824, 2.3628, 4.7387, 3.17219, 1.57747, 2.0252, 8.46608},
    /* scale */ {15.2419, 32.9971, 9.36012, 11.6339, 0.415053, 0.347683, 0.437469, 1.26967, 0.420036, 0.542919, 3.02055},
    /* weights */ {0.291147, 0.708965, 1.48729, 0.90971, -0.841091, -0.144254, -0.537529, -1.51225, 0.953996, -0.109314, -0.168933, 0.0798098, -0.000800293, -0.121418, 0.00605468, -0.214229, 0.362501, 0.0339891, 3.98236e-05, -0.0269977, -0.00701962, -0.371157, 0.733688, -0.148889, 0.198299, -0.533402, -0.479452, -0.035209, 1.07171, 0.121832, -0.0136442, 0.104795, -0.196791, 0.034564, 0.133068, 0.0257874, 0.160296, -0.373454, -0.416178, -1.07632, 1.49646, -0.0185979, 0.243074, -0.358144, -0.248517, 0.324933, -0.229056, -0.280353, 0.278432, 0.427596, 0.590952, -1.04411, -0.793765, -0.344503, 0.551602, -0.152537, -0.250796, -0.754783, 1.22499, -1.07945, 0.291323, 0.693268},
    /* bias */ -1.49521,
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
        {"", 0.625},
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
    // Each tenth of strictness moves the line 0.4.
    return Evaluate(kModel, FeaturesOf(m)) - PhraseOffset(phrase) - lineOffset -
           (strictness - kDefaultStrictness) * 4.0;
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
