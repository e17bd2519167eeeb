/*
 * Checks the arithmetic of MeasureUtterance() on search results written out by hand, with no audio
 * or decoder involved. A row pairs a UtteranceFacts, holding both searches' outcomes, the expected
 * phones and the sound levels, with the UtteranceMeasures it must give. Qt Test calls
 * measures_data() first to fill the table, then measures() once for each row, which fetches both
 * columns by name.
 */
#include "utterancemeasures.h"

#include <QTest>

// Qt Test keeps table columns by metatype, so this has to come before the type is used in
// addColumn and QFETCH, and at global scope rather than inside a namespace.
Q_DECLARE_METATYPE(UtteranceFacts)

namespace {

// Segments are given as name, first frame, last frame and score. The last frame is included: 10 to
// 49 is 40 frames.
SearchOutcome Outcome(std::vector<PathSegment> segments, int pathScore, int frames)
{
    SearchOutcome o;
    o.segments = std::move(segments);
    o.pathScore = pathScore;
    o.frames = frames;
    return o;
}

QStringList Phones(const char* text)
{
    // Skipping empty parts keeps a doubled space or an empty text from yielding an empty phone,
    // which would count as an extra one in the edit distance.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// The measures the verifier judges, computed from what the two searches returned, with
// figures worked out by hand.
class TestUtteranceMeasures : public QObject
{
    Q_OBJECT
private slots:
    void measures_data()
    {
        // The names and types here must match the QFETCH calls in measures(), and rows must stream
        // facts before expected.
        QTest::addColumn<UtteranceFacts>("facts");
        QTest::addColumn<UtteranceMeasures>("expected");

        {
            // One word whose phones the all-phone search found exactly.
            UtteranceFacts f;
            f.hypothesis = QStringLiteral("help");
            f.grammar = Outcome({{QStringLiteral("help"), 10, 49, -4000}}, -5000, 60);
            f.phones = Outcome({{QStringLiteral("HH"), 10, 14, -600},
                                {QStringLiteral("EH"), 15, 29, -1200},
                                {QStringLiteral("L"), 30, 39, -700},
                                {QStringLiteral("P"), 40, 49, -500}},
                               -4400, 60);
            f.expectedPhones = Phones("HH EH L P");
            f.grammarPhrases = 5;
            f.quietBeforeMs = 1200;
            f.levelDb = -30;
            f.backgroundDb = -55;
            UtteranceMeasures m;
            m.frames = 60;
            m.phones = 4;
            m.words = 1;
            // The -3000 is the sum of the four phones' scores, and 40 is the word's frames,
            // without the silence around it.
            m.confidence = -25;        // (-4000 - -3000) / 40
            m.minWordConfidence = -25; // the only word
            m.pathConfidence = -10;    // -5000 / 60 - -4400 / 60
            // Taken from the word alone, -4000 / 40, not from the path score over all 60 frames.
            m.grammarPerFrame = -100;
            m.phoneErrors = 0;
            m.framesPerPhone = 10;
            m.levelDb = -30;
            m.snrDb = 25;
            m.grammarPhrases = 5;
            // Measured against the 40 frames the phones span, not the 60 of the utterance, so
            // silence at the ends does not lower it.
            m.coverage = 1;
            m.quietBeforeMs = 1200;
            QTest::newRow("one word, phones found exactly") << f << m;
        }
        {
            // Two words; the all-phone search's IH straddles their edge (frames 10-24: two
            // thirds in the first word, a third in the second) and a last phone follows them.
            UtteranceFacts f;
            f.hypothesis = QStringLiteral("list alarms");
            f.grammar = Outcome(
                {{QStringLiteral("list"), 0, 19, -2000}, {QStringLiteral("alarms"), 20, 59, -5000}},
                -8000, 70);
            f.phones = Outcome({{QStringLiteral("L"), 0, 9, -1000},
                                {QStringLiteral("IH"), 10, 24, -1500},
                                {QStringLiteral("S"), 25, 59, -3000},
                                {QStringLiteral("T"), 60, 69, -800}},
                               -7000, 70);
            f.expectedPhones = Phones("L IH S T AH L AA R M Z");
            f.grammarPhrases = 7;
            f.quietBeforeMs = 400;
            f.levelDb = -20;
            f.backgroundDb = -40;
            UtteranceMeasures m;
            m.frames = 70;
            m.phones = 10;
            m.words = 2;
            m.confidence = -25;          // (-7000 - -5500) / 60
            // IH's -1500 is shared by frames: -1000 to "list", -500 to "alarms". That makes -2000
            // and -3500 for the words, together -5500; T lies outside both and is left out.
            m.minWordConfidence = -37.5; // "alarms": (-5000 - -3500) / 40; "list" scores 0
            m.pathConfidence = -1000.0 / 70;
            m.grammarPerFrame = -7000.0 / 60;
            // T counts here although it follows the words: L IH S T match, and the other six
            // phones are missing.
            m.phoneErrors = 0.6; // six of the ten phones missing
            m.framesPerPhone = 6;
            m.levelDb = -20;
            m.snrDb = 20;
            m.grammarPhrases = 7;
            m.coverage = 60.0 / 70;
            m.quietBeforeMs = 400;
            QTest::newRow("two words, a phone across their edge") << f << m;
        }
        {
            // A phrase found inside longer talk takes a fifth of its sound.
            UtteranceFacts f;
            f.hypothesis = QStringLiteral("help");
            f.grammar = Outcome({{QStringLiteral("help"), 100, 139, -4000}}, -20000, 200);
            f.phones = Outcome({{QStringLiteral("AH"), 0, 99, -9000},
                                {QStringLiteral("HH"), 100, 139, -3600},
                                {QStringLiteral("OW"), 140, 199, -5000}},
                               -18000, 200);
            f.expectedPhones = Phones("HH EH L P");
            f.grammarPhrases = 5;
            f.quietBeforeMs = 0;
            f.levelDb = -25;
            f.backgroundDb = -35;
            UtteranceMeasures m;
            m.frames = 200;
            m.phones = 4;
            m.words = 1;
            // Only HH lies under the word: (-4000 - -3600) / 40.
            m.confidence = -10;
            m.minWordConfidence = -10;
            m.pathConfidence = -10;
            m.grammarPerFrame = -100;
            // AH and OW count too, though they lie outside the word. With HH matched, AH is one
            // edit and turning OW into EH L P takes three.
            m.phoneErrors = 1; // four edits for four phones
            m.framesPerPhone = 10;
            m.levelDb = -25;
            m.snrDb = 10;
            m.grammarPhrases = 5;
            m.coverage = 0.2;
            m.quietBeforeMs = 0;
            QTest::newRow("a phrase inside longer talk") << f << m;
        }
        {
            // The grammar search found no words: the measures of fit stay at their worst.
            UtteranceFacts f;
            f.grammar = Outcome({}, -3000, 30);
            f.phones = Outcome({{QStringLiteral("S"), 5, 24, -2000}}, -2500, 30);
            f.grammarPhrases = 3;
            f.quietBeforeMs = 800;
            f.levelDb = -45;
            f.backgroundDb = -50;
            // Fields not set here keep the defaults of UtteranceMeasures, so the row checks that
            // MeasureUtterance() leaves them alone. Those that need no words are still filled in.
            UtteranceMeasures m;
            m.frames = 30;
            m.grammarPhrases = 3;
            m.quietBeforeMs = 800;
            m.levelDb = -45;
            m.snrDb = 5;
            QTest::newRow("no words") << f << m;
        }
    }

    void measures()
    {
        QFETCH(UtteranceFacts, facts);
        QFETCH(UtteranceMeasures, expected);
        // Fields are compared one by one so that a failure names the measure; the first mismatch
        // ends the row. Floating-point values are compared with a relative tolerance, so an
        // expected 0 must be met exactly.
        const UtteranceMeasures m = MeasureUtterance(facts);
        QCOMPARE(m.frames, expected.frames);
        QCOMPARE(m.phones, expected.phones);
        QCOMPARE(m.words, expected.words);
        QCOMPARE(m.confidence, expected.confidence);
        QCOMPARE(m.minWordConfidence, expected.minWordConfidence);
        QCOMPARE(m.pathConfidence, expected.pathConfidence);
        QCOMPARE(m.grammarPerFrame, expected.grammarPerFrame);
        QCOMPARE(m.phoneErrors, expected.phoneErrors);
        QCOMPARE(m.framesPerPhone, expected.framesPerPhone);
        QCOMPARE(m.levelDb, expected.levelDb);
        QCOMPARE(m.snrDb, expected.snrDb);
        QCOMPARE(m.grammarPhrases, expected.grammarPhrases);
        QCOMPARE(m.coverage, expected.coverage);
        QCOMPARE(m.quietBeforeMs, expected.quietBeforeMs);
    }
};

QTEST_GUILESS_MAIN(TestUtteranceMeasures)
#include "tst_utterancemeasures.moc"
