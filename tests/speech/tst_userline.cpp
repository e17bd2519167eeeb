/*
 * Checks how a user's acceptance line is chosen from two sets of scores, those of commands and
 * those of sentences that should not pass as commands. ChooseUserLine is tried with the default
 * rule, with a rise added, and with a changed share and margin; ScoreRise, which measures such a
 * rise between two models, is tested on its own. The tables hold plain lists, which Scores turns
 * into vectors just before the calls.
 */
#include "userline.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Stands for a recording not heard as the phrase wanted. Minus infinity lies below every real
// score, and adding a margin to it changes nothing.
constexpr double kNever = -std::numeric_limits<double>::infinity();

std::vector<double> Scores(const QList<double>& list)
{
    return {list.begin(), list.end()};
}

// Ten commands heard right, scoring 0.5 to 5.
const QList<double> kTen = {5, 4.5, 4, 3.5, 3, 2.5, 2, 1.5, 1, 0.5};

} // namespace

Q_DECLARE_METATYPE(QList<double>)

class TestUserLine : public QObject
{
    Q_OBJECT
private slots:
    // The line with the default rule: keep 90 % of the commands heard right, lie 0.25
    // above the best sentence, at most 0.2 below the common line and 3 above it.
    void choosesTheLine_data()
    {
        QTest::addColumn<QList<double>>("commands");
        QTest::addColumn<QList<double>>("sentences");
        QTest::addColumn<double>("line");
        QTest::newRow("nothing heard") << QList<double>{} << QList<double>{} << 0.0;
        // The best sentence, -1, plus 0.25 gives -0.75, which is already under the common line at
        // 0, so the line is not lowered to meet it.
        QTest::newRow("sentences refused already: the common line")
            << kTen << QList<double>{-1, -2.5} << 0.0;
        QTest::newRow("sentences never taken for a phrase: the common line")
            << kTen << QList<double>{kNever, kNever} << 0.0;
        QTest::newRow("rises above the best sentence")
            << kTen << QList<double>{0.25, kNever, -3} << 0.5;
        // The sentence asks for 2.75, but keeping nine of ten commands allows no more than the
        // ninth highest, 1. The commands win.
        QTest::newRow("no higher than the ninth of ten commands")
            << kTen << QList<double>{2.5} << 1.0;
        // Were the two unheard commands counted, 90 % of twelve would reach past the ten real
        // scores to minus infinity and pull the line down to its lower bound.
        QTest::newRow("commands never heard right do not count")
            << (QList<double>{kNever, kNever} + kTen) << QList<double>{2.5} << 1.0;
        // The ninth highest command is -0.1, still above the bound of -0.2, so the line drops just
        // that far.
        QTest::newRow("falls as far as the commands need")
            << QList<double>{-0.3, -0.1, 0.4, 0.6, 0.8, 1, 1.2, 1.4, 1.6, 1.8} << QList<double>{-1}
            << -0.1;
        QTest::newRow("but falls a small step at most")
            << QList<double>{-1, -1, -1} << QList<double>{} << -0.2;
        // The sentence asks for 9.25 and the commands would allow nearly 20, so the cap of 3
        // decides.
        QTest::newRow("and rises no further than the cap")
            << QList<double>{20, 20, 20} << QList<double>{9} << 3.0;
        QTest::newRow("no command heard right: the sentences alone")
            << QList<double>{kNever} << QList<double>{0.5} << 0.75;
    }
    void choosesTheLine()
    {
        QFETCH(QList<double>, commands);
        QFETCH(QList<double>, sentences);
        QFETCH(double, line);
        const double chosen = ChooseUserLine(Scores(commands), Scores(sentences));
        // Held by a command, the line lies just below it, so that the command is kept.
        QVERIFY2(std::abs(chosen - line) < 1e-9,
                 qPrintable(QStringLiteral("chose %1, not %2").arg(chosen).arg(line)));
    }

    // The line follows its share of the rise of the sentences' scores, within its bounds
    // and below the commands it keeps.
    void followsTheRise_data()
    {
        QTest::addColumn<double>("riseShare");
        QTest::addColumn<double>("rise");
        QTest::addColumn<double>("line");
        QTest::newRow("no share of it") << 0.0 << 1.0 << 0.0;
        QTest::newRow("half of it") << 0.5 << 1.0 << 0.5;
        QTest::newRow("all of it, below the ninth command") << 1.0 << 1.0 << 1.0 - 1e-12;
        // The sentences give no bound here, so the line starts from the share of the rise, 2, and
        // is held under the ninth command at 1.
        QTest::newRow("no higher than the ninth command") << 1.0 << 2.0 << 1.0;
        QTest::newRow("a fall, a small step at most") << 1.0 << -1.0 << -0.2;
    }
    void followsTheRise()
    {
        QFETCH(double, riseShare);
        QFETCH(double, rise);
        QFETCH(double, line);
        UserLineRule rule;
        rule.riseShare = riseShare;
        // The one sentence was never heard as a phrase, which leaves the rise as the only thing
        // that can lift the line.
        const double chosen = ChooseUserLine(Scores(kTen), {kNever}, rule, rise);
        QVERIFY2(std::abs(chosen - line) < 1e-9,
                 qPrintable(QStringLiteral("chose %1, not %2").arg(chosen).arg(line)));
    }

    // The rise is the median over the sentences both models heard as a phrase.
    void measuresTheRise_data()
    {
        QTest::addColumn<QList<double>>("shipped");
        QTest::addColumn<QList<double>>("learnt");
        QTest::addColumn<double>("rise");
        QTest::newRow("nothing heard") << QList<double>{} << QList<double>{} << 0.0;
        QTest::newRow("one") << QList<double>{-2} << QList<double>{-1.5} << 0.5;
        // Scores are paired by position and the differences sorted: 1, 0.5 and 3 give a median of
        // 1.
        QTest::newRow("the middle of three")
            << QList<double>{-2, -3, -1} << QList<double>{-1, -2.5, 2} << 1.0;
        QTest::newRow("between the middle two")
            << QList<double>{0, 0, 0, 0} << QList<double>{-1, 1, 2, 5} << 1.5;
        // A pair counts only if both scores are real. Here just the last one does, from -4 to -3;
        // the others would bring in infinite differences.
        QTest::newRow("a sentence one model heard as no phrase")
            << QList<double>{kNever, -2, -4} << QList<double>{3, kNever, -3} << 1.0;
        QTest::newRow("a fall") << QList<double>{1, 1} << QList<double>{0, 0.5} << -0.75;
    }
    void measuresTheRise()
    {
        QFETCH(QList<double>, shipped);
        QFETCH(QList<double>, learnt);
        QFETCH(double, rise);
        QCOMPARE(ScoreRise(Scores(shipped), Scores(learnt)), rise);
    }

    // The share kept and the margin are the rule's: ten commands, one sentence at 2.
    void followsTheRule_data()
    {
        QTest::addColumn<double>("keepShare");
        QTest::addColumn<double>("margin");
        QTest::addColumn<int>("kept");
        QTest::newRow("all commands kept") << 1.0 << 0.25 << 10;
        // The seventh highest command is 2, below the 2.25 the sentence asks for, so the line goes
        // just under 2 and seven stay above it.
        QTest::newRow("seven of ten") << 0.7 << 0.25 << 7;
        // Half the commands would allow a line near 3, but the sentence asks only for 2.25, which
        // leaves six above it.
        QTest::newRow("the sentence alone bounds it") << 0.5 << 0.25 << 6;
        QTest::newRow("a wider margin") << 0.5 << 1.0 << 5;
    }
    void followsTheRule()
    {
        QFETCH(double, keepShare);
        QFETCH(double, margin);
        QFETCH(int, kept);
        UserLineRule rule;
        rule.keepShare = keepShare;
        rule.margin = margin;
        const double line = ChooseUserLine(Scores(kTen), {2.0}, rule);
        // The comparison is strict, so a command that sets the line is counted only because the
        // line lies slightly below its score.
        QCOMPARE(std::count_if(kTen.begin(), kTen.end(), [&](double s) { return s > line; }), kept);
    }
};

QTEST_GUILESS_MAIN(TestUserLine)
#include "tst_userline.moc"
