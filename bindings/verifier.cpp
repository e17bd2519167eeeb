#include "verifier.h"

#include <algorithm>
#include <cmath>

Verifier::Verifier(double strictness) : strictness(std::clamp(strictness, 0.0, 1.0)) {}

Verifier::Features Verifier::FeaturesOf(const UtteranceMeasures& m)
{
    return {m.confidence,
            m.minWordConfidence,
            m.pathConfidence,
            m.grammarPerFrame,
            m.phoneErrors,
            std::log(std::max(m.framesPerPhone, 1.0)),
            std::log(std::max(m.frames, 1)),
            double(m.words)};
}

double Verifier::Score(const UtteranceMeasures& m) const
{
    if (m.words == 0 || m.frames == 0)
        return -1;
    // A logistic model fitted by the bench_speech "tune" mode on the tuning voices;
    // the held-out voices judge it. Order as in FeaturesOf.
    static constexpr Features kWeights = {-0.02486, 0.02942,  0.14861, 0.07821,
                                          -1.38200, -0.37320, 0.46661, -0.51626};
    static constexpr double kBias = 3.31174;
    // Strictness 0.5 sits 0.75 below the fit's even odds, where about 2.5 % of ordinary
    // sentences passed on the tuning voices; each tenth of strictness moves it 0.4.
    double z = kBias - 0.75 - (strictness - kDefaultStrictness) * 4.0;
    const Features f = FeaturesOf(m);
    for (int i = 0; i < kFeatureCount; ++i)
        z += kWeights[i] * f[i];
    return z;
}

QString Verifier::Describe(const UtteranceMeasures& m)
{
    return QStringLiteral("frames=%1 phones=%2 words=%3 conf=%4 gpf=%5 per=%6 fpp=%7 level=%8 "
                          "snr=%9 minword=%10 path=%11")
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
        .arg(m.pathConfidence, 0, 'f', 2);
}
