#include "verifier.h"

#include <QTest>

#include <cmath>
#include <vector>

namespace {

// Utterances of every shape the shipped grammars and their users make, and beyond:
// one to six words, short and long phones, small and large grammars.
std::vector<UtteranceMeasures> Shapes()
{
    std::vector<UtteranceMeasures> out;
    for (int words : {1, 2, 3, 4, 6})
        for (int phones : {2, 4, 8, 12, 20})
            for (int phrases : {1, 3, 5, 7, 12})
                for (double framesPerPhone : {2.0, 5.0, 10.0, 20.0, 40.0})
                    for (int pause : {0, 40}) {
                        UtteranceMeasures m;
                        m.words = words;
                        m.phones = phones;
                        m.grammarPhrases = phrases;
                        m.framesPerPhone = framesPerPhone;
                        m.frames = int(framesPerPhone * phones) + pause;
                        out.push_back(m);
                    }
    return out;
}

struct Fit
{
    double confidence, minWord, path, perFrame, phoneErrors;
};

constexpr Fit kCloseFit = {5, 0, 15, -15, 0.3};
constexpr Fit kNoFit = {-300, -600, -80, -200, 8};

void Apply(UtteranceMeasures& m, const Fit& f)
{
    m.confidence = f.confidence;
    m.minWordConfidence = f.minWord;
    m.pathConfidence = f.path;
    m.grammarPerFrame = f.perFrame;
    m.phoneErrors = f.phoneErrors;
}

// "list alarms", a close fit at the given pace, with quiet around it.
UtteranceMeasures CloseListAlarms(double framesPerPhone)
{
    UtteranceMeasures m;
    m.words = 2;
    m.phones = 7;
    m.grammarPhrases = 7;
    m.framesPerPhone = framesPerPhone;
    m.frames = int(framesPerPhone * m.phones) + 60;
    Apply(m, kCloseFit);
    return m;
}

} // namespace

class TestVerifier : public QObject
{
    Q_OBJECT
private slots:
    // A sound that fits the phrase worse in any one respect never scores higher, whatever
    // the phrase's shape: otherwise some odd sound would pass where a clean command fails.
    void aWorseFitNeverScoresHigher()
    {
        const Verifier verifier;
        const std::vector<Fit> fits = {kCloseFit,
                                       {-10, -25, 5, -30, 0.8},
                                       {-35, -70, -5, -45, 1.5},
                                       {-70, -160, -20, -70, 3.5},
                                       kNoFit};
        // The same fit, worse in one measure at a time.
        struct Step
        {
            double Fit::*measure;
            double by;
        };
        const Step steps[] = {{&Fit::confidence, -4},
                              {&Fit::minWord, -8},
                              {&Fit::path, -3},
                              {&Fit::perFrame, -3},
                              {&Fit::phoneErrors, 0.25}};
        for (UtteranceMeasures m : Shapes())
            for (const Fit& fit : fits)
                for (int which = 0; which < int(std::size(steps)); ++which) {
                    Apply(m, fit);
                    const double before = verifier.Score(m);
                    Fit worse = fit;
                    worse.*steps[which].measure += steps[which].by;
                    Apply(m, worse);
                    const double after = verifier.Score(m);
                    if (after > before + 1e-9)
                        QFAIL(qPrintable(QStringLiteral("measure %1 made worse raised the score "
                                                        "%2 -> %3: %4")
                                             .arg(which)
                                             .arg(before)
                                             .arg(after)
                                             .arg(Verifier::Describe(m))));
                }
    }

    // Sound that fits no phrase at all is rejected in every shape, even by the most
    // lenient setting.
    void noFitIsRejectedInEveryShape()
    {
        for (double strictness : {0.0, 0.5, 1.0}) {
            const Verifier verifier(strictness);
            for (UtteranceMeasures m : Shapes()) {
                Apply(m, kNoFit);
                QVERIFY2(!verifier.Accept(m), qPrintable(Verifier::Describe(m)));
            }
        }
    }

    // A close fit is taken in the shapes of the shipped grammars' phrases, said slowly, at
    // an everyday pace and fast, with the quiet the decoder hears around them.
    void aCloseFitIsTakenInEveryShippedShape()
    {
        struct Phrase
        {
            const char* words;
            int wordCount, phones, grammarPhrases;
        };
        constexpr Phrase kShipped[] = {
            {"what time is it", 4, 10, 7},
            {"tell me the time", 4, 10, 7},
            {"list alarms", 2, 10, 7},
            {"list my alarms", 3, 12, 7},
            {"alarms", 1, 6, 7},
            {"what can I say", 4, 9, 7},
            {"help", 1, 4, 7},
            {"yes", 1, 3, 3},
            {"no", 1, 2, 3},
            {"what can I say, to the question", 4, 9, 3},
        };
        const Verifier verifier;
        for (const Phrase& p : kShipped)
            for (double framesPerPhone : {5.0, 10.0, 20.0}) {
                UtteranceMeasures m;
                m.words = p.wordCount;
                m.phones = p.phones;
                m.grammarPhrases = p.grammarPhrases;
                m.framesPerPhone = framesPerPhone;
                m.frames = int(framesPerPhone * p.phones) + 40;
                Apply(m, kCloseFit);
                QVERIFY2(verifier.Accept(m), qPrintable(QStringLiteral("%1: %2").arg(
                                                 QLatin1String(p.words), Verifier::Describe(m))));
            }
    }

    // A close fit is still no command when it is not an utterance on its own: it came
    // straight after other speech, its words take little of the sound heard, or it was
    // said at a pace no phrase has.
    void onlyAWholeUtteranceIsTaken_data()
    {
        QTest::addColumn<double>("quietBeforeMs");
        QTest::addColumn<double>("coverage");
        QTest::addColumn<double>("framesPerPhone");
        QTest::addColumn<bool>("taken");
        QTest::newRow("on its own") << 1000.0 << 1.0 << 9.0 << true;
        QTest::newRow("at the shortest pause") << Verifier::kMinQuietBeforeMs << 1.0 << 9.0 << true;
        QTest::newRow("straight after speech") << 120.0 << 1.0 << 9.0 << false;
        QTest::newRow("inside longer talk") << 1000.0 << 0.4 << 9.0 << false;
        QTest::newRow("far too fast") << 1000.0 << 1.0 << 2.0 << false;
        QTest::newRow("far too slow") << 1000.0 << 1.0 << 40.0 << false;
    }
    void onlyAWholeUtteranceIsTaken()
    {
        QFETCH(double, quietBeforeMs);
        QFETCH(double, coverage);
        QFETCH(double, framesPerPhone);
        QFETCH(bool, taken);
        UtteranceMeasures m = CloseListAlarms(framesPerPhone);
        m.quietBeforeMs = quietBeforeMs;
        m.coverage = coverage;
        QCOMPARE(Verifier().Accept(m, QStringLiteral("list alarms")), taken);
        QVERIFY(Verifier(0.0).Accept(m, QStringLiteral("list alarms")));
    }

    // Where the line lies above the fit's even odds at each strictness: the middle is the
    // common line, 0 stays where the take-anything listener needs it, and a user's own line
    // moves every setting alike. Settings outside 0..1 are held to the ends.
    void theLineFollowsTheStrictness_data()
    {
        QTest::addColumn<double>("strictness");
        QTest::addColumn<double>("line");
        QTest::newRow("most lenient") << 0.0 << -1.5;
        QTest::newRow("a quarter") << 0.25 << 0.0;
        QTest::newRow("the middle") << 0.5 << 1.5;
        QTest::newRow("three quarters") << 0.75 << 2.5;
        QTest::newRow("strictest") << 1.0 << 3.5;
        QTest::newRow("below the range") << -1.0 << -1.5;
        QTest::newRow("above the range") << 2.0 << 3.5;
    }

    void theLineFollowsTheStrictness()
    {
        QFETCH(double, strictness);
        QFETCH(double, line);
        const UtteranceMeasures m = CloseListAlarms(9);
        const double evenOdds = Verifier::Evaluate(Verifier::Shipped(), Verifier::FeaturesOf(m));
        for (double userLine : {0.0, 0.7, -0.4}) {
            const double got = evenOdds - Verifier(strictness, userLine).Score(m);
            QVERIFY2(
                std::abs(got - (line + userLine)) < 1e-9,
                qPrintable(
                    QStringLiteral("user line %1: the line lies at %2").arg(userLine).arg(got)));
        }
    }
};

QTEST_APPLESS_MAIN(TestVerifier)
#include "tst_verifier.moc"
