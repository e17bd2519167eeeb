#include "verifier.h"

#include <QTest>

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

    // A close fit is taken in the shapes of the shipped grammars' phrases, spoken at a
    // natural pace with the quiet the decoder hears around them.
    void aCloseFitIsTakenInEveryShippedShape()
    {
        const Verifier verifier;
        for (UtteranceMeasures m : Shapes()) {
            if (m.words > 4 || m.phones > 12 || m.grammarPhrases < 3 || m.grammarPhrases > 7 ||
                m.framesPerPhone < 5 || m.framesPerPhone > 20 || m.phones < m.words * 2 ||
                m.frames < m.framesPerPhone * m.phones + 40)
                continue;
            Apply(m, kCloseFit);
            QVERIFY2(verifier.Accept(m), qPrintable(Verifier::Describe(m)));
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
        UtteranceMeasures m;
        m.words = 2;
        m.phones = 7;
        m.grammarPhrases = 7;
        m.framesPerPhone = framesPerPhone;
        m.frames = int(framesPerPhone * m.phones) + 60;
        m.quietBeforeMs = quietBeforeMs;
        m.coverage = coverage;
        Apply(m, kCloseFit);
        QCOMPARE(Verifier().Accept(m, QStringLiteral("list alarms")), taken);
        QVERIFY(Verifier(0.0).Accept(m, QStringLiteral("list alarms")));
    }
};

QTEST_APPLESS_MAIN(TestVerifier)
#include "tst_verifier.moc"
