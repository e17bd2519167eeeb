#pragma once

#include "utterancemeasures.h"

#include <QString>

#include <array>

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

    // A logistic model in the measures, in which how much each measure of fit counts
    // depends on the phrase and the grammar, since one weight per measure kept fewer
    // commands at the same share of ordinary talk taken. The score is linear in
    // the measures of fit, with weights that keep their sign, so a worse fit never raises
    // it (a full quadratic did not keep that). Each measure is first held to the range the
    // fit saw, then standardized.
    static constexpr int kFitMeasures = 5; // the first five of FeaturesOf; the rest describe
                                           // the phrase and the grammar
    static constexpr int kShapeMeasures = kFeatureCount - kFitMeasures;
    static constexpr int kTermCount =
        kFeatureCount + kFitMeasures * kShapeMeasures + kShapeMeasures * (kShapeMeasures + 1) / 2;
    using Terms = std::array<double, kTermCount>;
    struct Model
    {
        Features low, high;   // the range each measure is held to
        Features mean, scale; // standardizing, after holding
        Terms weights;
        double bias;
    };
    // Which way each measure of fit counts: up for the scores, down for the phone errors.
    static constexpr std::array<int, kFitMeasures> kFitSigns = {1, 1, 1, 1, -1};
    // The standardized measures z; then each measure of fit times each shape measure,
    // row by row; then the products of shape measures z[i] * z[j] for i <= j.
    static Terms TermsOf(const Model& model, const Features& f);
    // Where the product of measure of fit m and shape measure j (counted from the first
    // shape measure) sits in Terms.
    static constexpr int PairTerm(int m, int j) { return kFeatureCount + m * kShapeMeasures + j; }
    // How much measure of fit m counts in the shape of these terms, before its sign is held.
    static double FitWeight(const Model& model, const Terms& t, int m);
    // Log odds that the utterance is the command heard. How much a measure of fit counts
    // in a given shape is held to its own sign (zero at worst), whatever the fit says.
    static double Evaluate(const Model& model, const Features& f);

    // The model the program uses.
    static const Model& Shipped();

    // A command is an utterance on its own: it follows a pause, its words take most of
    // the stretch between its first and last sound, and it is spoken at a pace a phrase
    // can have. A phrase found inside longer talk, or in a fragment of it, is none.
    static constexpr double kMinQuietBeforeMs = 300;
    static constexpr double kMinCoverage = 0.5;
    static constexpr double kMinFramesPerPhone = 3;
    static constexpr double kMaxFramesPerPhone = 30;
    static bool IsWholeUtterance(const UtteranceMeasures& m);

    // How far above the fit's even odds a phrase's line lies at the default strictness.
    // The short phrases take ordinary sound far more readily than the long ones, so a
    // phrase may be given a line of its own (the tune mode prints one for each); a phrase
    // without one, as every phrase is now, has the common line.
    static double PhraseOffset(const QString& phrase);

    // lineOffset: how far this user's line lies above the common one (below when negative),
    // learnt from their own recordings.
    explicit Verifier(double strictness = kDefaultStrictness, double lineOffset = 0);
    // Above 0 means accepted. `phrase`: the words heard, for their own line.
    double Score(const UtteranceMeasures& m, const QString& phrase = {}) const;
    // Strictness 0 takes whatever the fit allows, on its own or not (a listener that
    // follows a stream of speech, rather than a clock waiting for a command).
    bool Accept(const UtteranceMeasures& m, const QString& phrase = {}) const
    {
        return (strictness == 0 || IsWholeUtterance(m)) && Score(m, phrase) > 0;
    }
    double Strictness() const { return strictness; }
    double LineOffset() const { return lineOffset; }
    // One line with the measures and the verdict, for the tuning tools.
    static QString Describe(const UtteranceMeasures& m);

private:
    double strictness;
    double lineOffset;
};
