#include "verifier.h"

#include <algorithm>
#include <cmath>

Verifier::Verifier(double strictness) : strictness(std::clamp(strictness, 0.0, 1.0)) {}

Verifier::Features Verifier::FeaturesOf(const UtteranceMeasures& m)
{
    // The fit is linear in these: outside the range of grammars and phrases it was fitted
    // on (3 to 7 phrases, phrases of 1 to 4 words and 2 to 12 phones) it would grow ever
    // more lenient or ever stricter with a longer phrase or a larger grammar, so they are
    // held to that range.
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

double Verifier::Score(const UtteranceMeasures& m) const
{
    if (m.words == 0 || m.frames == 0)
        return -1;
    // A logistic model fitted by the bench_speech "tune" mode on the tuning voices;
    // the held-out voices judge it. Order as in FeaturesOf.
    static constexpr Features kWeights = {-0.01063, 0.02116, 0.11611, 0.09166,
                                          -0.67644, 0.15490, -0.40006, -0.73083,
                                          1.54326,  -0.19131, 0.22697};
    static constexpr double kBias = 3.01173;
    // Strictness 0.5 sits 0.85 below the fit's even odds. The decoder's hiss came after
    // the fit: there, about as many ordinary sentences of the tuning voices pass (1.5 %
    // clean, 2.3 % in white and 2.8 % in babble noise) as passed at 0.75 without it (1.7,
    // 3.0 and 1.6 %). Each tenth of strictness moves it 0.4.
    double z = kBias - 0.85 - (strictness - kDefaultStrictness) * 4.0;
    const Features f = FeaturesOf(m);
    for (int i = 0; i < kFeatureCount; ++i)
        z += kWeights[i] * f[i];
    return z;
}

QString Verifier::Describe(const UtteranceMeasures& m)
{
    return QStringLiteral("frames=%1 phones=%2 words=%3 conf=%4 gpf=%5 per=%6 fpp=%7 level=%8 "
                          "snr=%9 minword=%10 path=%11 phrases=%12")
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
        .arg(m.grammarPhrases);
}
