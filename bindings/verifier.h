#pragma once

#include <array>
#include <QMetaType>
#include <QString>

// What the decoder measured about one utterance, for deciding whether it was a
// command of the grammar at all: a closed grammar maps every sound onto some phrase.
struct UtteranceMeasures
{
    int frames = 0;                  // 10 ms frames the grammar search decoded
    int phones = 0;                  // phones of the recognized words
    int words = 0;                   // words recognized
    double confidence = -1e9;        // over the words' frames: grammar acoustic score minus the
                                     // all-phone acoustic score, per frame
    double minWordConfidence = -1e9; // the same for the word that fits worst
    double pathConfidence = -1e9;    // whole-path scores per frame, grammar minus all-phone
    double grammarPerFrame = 0;      // the words' acoustic score per frame (0 is the best a
                                     // frame can score)
    double phoneErrors = 1; // phone edit distance of the all-phone decode to the words, per phone
    double framesPerPhone = 0;
    double levelDb = -100; // speech level, dB of full scale
    double snrDb = 0;      // speech level over the background level before it
    int grammarPhrases = 0; // phrases the searched grammar holds: the fewer there are, the
                            // more readily any sound fits one of them
};
Q_DECLARE_METATYPE(UtteranceMeasures)

// Decides from the measures whether an utterance is taken as a command. Strictness 0
// takes nearly anything that sounds like a phrase, 1 only clean matches; the middle is
// what was tuned on Horvik's corpus.
class Verifier
{
public:
    static constexpr double kDefaultStrictness = 0.5;

    // The measures as the verifier weighs them (and the tuning tool fits them).
    static constexpr int kFeatureCount = 11;
    using Features = std::array<double, kFeatureCount>;
    static Features FeaturesOf(const UtteranceMeasures& m);

    explicit Verifier(double strictness = kDefaultStrictness);
    // Above 0 means accepted.
    double Score(const UtteranceMeasures& m) const;
    bool Accept(const UtteranceMeasures& m) const { return Score(m) > 0; }
    // One line with the measures and the verdict, for the tuning tools.
    static QString Describe(const UtteranceMeasures& m);

private:
    double strictness;
};
