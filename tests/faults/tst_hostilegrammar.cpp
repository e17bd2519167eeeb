#include "grammar.h"

#include <QTest>

namespace {

QString Repeated(const QString& piece, int times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Grammar files a user or another program wrote: however deep or however many phrases
// they spell, the reader refuses them as it refuses any bad grammar, quickly and without
// exhausting the stack or the memory.
class HostileGrammar : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhatWouldExhaustTheProgram_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        const QString topic = QStringLiteral("topic: x\n");
        QTest::newRow("50000 round brackets")
            << topic + Repeated(QStringLiteral("("), 50000) + QStringLiteral("a") +
                   Repeated(QStringLiteral(")"), 50000)
            << QStringLiteral("nested");
        QTest::newRow("100000 open square brackets")
            << topic + Repeated(QStringLiteral("["), 100000) << QStringLiteral("nested");
        QTest::newRow("alternatives nested 200 deep")
            << topic + Repeated(QStringLiteral("(a | "), 200) + QStringLiteral("b") +
                   Repeated(QStringLiteral(")"), 200)
            << QStringLiteral("nested");
        // 2^24 phrases from 388 bytes; 2^36 from a few more. Each is also longer than any
        // command, which is refused first.
        for (int repeats : {24, 36})
            QTest::addRow("(what | which) x %d", repeats)
                << QStringLiteral("topic: what time is it\n") +
                       Repeated(QStringLiteral("(what | which) "), repeats) +
                       QStringLiteral("time\n")
                << QStringLiteral("words");
        QTest::newRow("optional words x 1000")
            << topic + Repeated(QStringLiteral("[a] "), 1000) + QStringLiteral("b")
            << QStringLiteral("words");
        // The same explosions within the length of a command: 8^8 = 2^24 and 2^19 phrases.
        QTest::newRow("(a | ... | h) x 8")
            << topic + Repeated(QStringLiteral("(a | b | c | d | e | f | g | h) "), 8)
            << QStringLiteral("phrases");
        QTest::newRow("optional words x 19")
            << topic + Repeated(QStringLiteral("[a] "), 19) + QStringLiteral("b")
            << QStringLiteral("phrases");
        // One phrase of 200,000 words in a megabyte: refused for its length before it costs
        // more than its text.
        QTest::newRow("a phrase of 200000 words")
            << topic + Repeated(QStringLiteral("a "), 200000) << QStringLiteral("words");
        QTest::newRow("21 words") << topic + Repeated(QStringLiteral("a "), 21)
                                  << QStringLiteral("more than 20 words");
        QTest::newRow("21 words through brackets")
            << topic + QStringLiteral("a (b c (d e [f g]) | h) ") +
                   Repeated(QStringLiteral("i "), 14)
            << QStringLiteral("more than 20 words");
        QTest::newRow("many phrase lines")
            << topic + Repeated(QStringLiteral("(a | b | c | d) (e | f | g | h) (i | j)\n"), 400)
            << QStringLiteral("phrases");
    }

    void refusesWhatWouldExhaustTheProgram()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!Grammar::Parse(text, &error).has_value());
        // Checking the reason keeps a row from passing on some unrelated syntax error.
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // Nesting and phrase counts of a reasonable grammar stay well inside the limits, and
    // the count is what listing the phrases gives.
    void acceptsAndCountsReasonableGrammars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("phrases");
        QTest::newRow("ten brackets deep")
            << QStringLiteral("topic: x\n") + Repeated(QStringLiteral("("), 10) +
                   QStringLiteral("a") + Repeated(QStringLiteral(")"), 10)
            << qint64(1);
        QTest::newRow("(what | which) x 8")
            << QStringLiteral("topic: what time is it\n") +
                   Repeated(QStringLiteral("(what | which) "), 8) + QStringLiteral("time\n")
            << qint64(256);
        QTest::newRow("20 words, the longest a phrase may be")
            << QStringLiteral("topic: x\n") + Repeated(QStringLiteral("a "), 18) +
                   QStringLiteral("(b | c) [d]")
            << qint64(4);
        QTest::newRow("two topics")
            << QStringLiteral("topic: a\nlist [my] alarms\nalarms\ntopic: b\n(tell | give) me "
                              "[the] time | time please\n")
            << qint64(8);
    }

    void acceptsAndCountsReasonableGrammars()
    {
        QFETCH(QString, text);
        QFETCH(qint64, phrases);
        QString error;
        const std::optional<Grammar> g = Grammar::Parse(text, &error);
        // A failure here returns from the test, so the empty optional is not dereferenced below.
        QVERIFY2(g.has_value(), qPrintable(error));
        QCOMPARE(g->PhraseCount(), phrases);
        QCOMPARE(qint64(g->Phrases().size()), phrases);
    }
};

QTEST_GUILESS_MAIN(HostileGrammar)
#include "tst_hostilegrammar.moc"
