#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <vector>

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
    double levelDb = -100;      // speech level, dB of full scale
    double snrDb = 0;           // speech level over the background level before it
    int grammarPhrases = 0;     // phrases the searched grammar holds: the fewer there are, the
                                // more readily any sound fits one of them
    double coverage = 1;        // share of the stretch from first to last sound that the words take
    double quietBeforeMs = 1e9; // quiet between the speech before and this utterance's speech
};
Q_DECLARE_METATYPE(UtteranceMeasures)

// One word or phone on a search's best path: frames [first, last] and its acoustic score.
struct PathSegment
{
    QString name;
    int first = 0;
    int last = 0;
    int acousticScore = 0;
};

// What one whole-utterance search returned.
struct SearchOutcome
{
    std::vector<PathSegment> segments; // words or phones, fillers and silence left out
    int pathScore = 0;                 // the whole best path's score
    int frames = 0;                    // frames the search decoded
};

// Everything the measures are computed from, as plain values.
struct UtteranceFacts
{
    QString hypothesis;         // the grammar search's words; empty when none
    SearchOutcome grammar;      // the grammar search
    SearchOutcome phones;       // the all-phone search
    QStringList expectedPhones; // the pronunciations of the grammar search's words, in order
    int grammarPhrases = 0;
    double quietBeforeMs = 1e9;
    double levelDb = -100; // the utterance's speech level
    double backgroundDb = -90;
};

UtteranceMeasures MeasureUtterance(const UtteranceFacts& facts);
